#include "models/Exam.h"
#include "models/TypeError.h"

#include "JsonLiteral.h"

#include <gtest/gtest.h>

using vexa::Exam;
using vexa::test::J;

TEST(Exam, EmptyObjectGivesTheDefaults)
{
    const Exam e = Exam::fromJson(J("{}"));
    EXPECT_EQ(e, Exam());
    EXPECT_EQ(e.quizType, QStringLiteral("ujian"));
    EXPECT_EQ(e.title, QStringLiteral("-"));
    EXPECT_EQ(e.subject, QStringLiteral("-"));
    EXPECT_EQ(e.status, QStringLiteral("draft"));
    EXPECT_EQ(e.myStatus, QStringLiteral("not_started"));
    EXPECT_EQ(e.questionCount, 0);
    EXPECT_FALSE(e.canStart());
    EXPECT_FALSE(e.isFinished());
}

TEST(Exam, LenientNumbersAndDatesNeverFail)
{
    const Exam e = Exam::fromJson(J(R"({"id": 12.9, "duration_minutes": "90", "max_score": 100.7,
        "passing_score": "75.5", "question_count": " -3 ", "my_score": 88, "quiz_date": "kemarin",
        "started_at": 20})"));
    EXPECT_EQ(e.id, 12);
    EXPECT_EQ(e.durationMinutes, 90);
    EXPECT_EQ(e.maxScore, 100);
    EXPECT_EQ(e.passingScore, 75.5);
    EXPECT_EQ(e.questionCount, -3);
    EXPECT_EQ(e.myScore, 88.0);
    EXPECT_FALSE(e.quizDate);
    EXPECT_FALSE(e.startedAt);

    struct Case {
        const char* json;
        std::optional<qint64> duration;
        std::optional<double> passing;
    };
    const Case cases[] = {
        {R"({"duration_minutes": "n/a", "passing_score": "n/a"})", std::nullopt, std::nullopt},
        {R"({"duration_minutes": "+45", "passing_score": " 1e2 "})", 45, 100.0},
        {R"({"duration_minutes": "4 5", "passing_score": "NaN"})", std::nullopt, std::nullopt},
        {R"({"duration_minutes": "99999999999999999999", "passing_score": "Infinity"})", std::nullopt, std::nullopt},
        {R"({"duration_minutes": 1e300, "passing_score": 1e300})", std::nullopt, 1e300},
        {R"({"duration_minutes": -7.9, "passing_score": -0.5})", -7, -0.5},
        {R"({"duration_minutes": true, "passing_score": [1]})", std::nullopt, std::nullopt},
        {R"({"duration_minutes": "0x10", "passing_score": "0x10"})", std::nullopt, std::nullopt},
        {R"({"duration_minutes": 9223372036854775807, "passing_score": 3})", 9223372036854775807LL, 3.0},
        {R"({"duration_minutes": 18446744073709551615})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Exam x = Exam::fromJson(J(c.json));
        EXPECT_EQ(x.durationMinutes, c.duration);
        EXPECT_EQ(x.passingScore, c.passing);
    }
}

TEST(Exam, StartAndFinishFollowTheStatusWordsExactly)
{
    struct Case {
        const char* status;
        const char* myStatus;
        bool canStart;
        bool finished;
    };
    const Case cases[] = {
        {"active", "not_started", true, false},  {"active", "in_progress", true, false},
        {"active", "submitted", false, true},    {"active", "graded", false, true},
        {"Active", "not_started", false, false}, {"draft", "not_started", false, false},
        {"closed", "graded", false, true},       {"active", "Graded", true, false},
    };
    for (const Case& c : cases) {
        Exam e;
        e.status = QString::fromLatin1(c.status);
        e.myStatus = QString::fromLatin1(c.myStatus);
        SCOPED_TRACE(std::string(c.status) + "/" + c.myStatus);
        EXPECT_EQ(e.canStart(), c.canStart);
        EXPECT_EQ(e.isFinished(), c.finished);
    }
}

TEST(Exam, TextFieldsOfAnotherKindFail)
{
    for (const char* key :
         {"title", "quiz_type", "preferred_report_group", "description", "subject", "status", "my_status"}) {
        SCOPED_TRACE(key);
        nlohmann::ordered_json j = {{key, 1}};
        vexa::test::expectTypeErrorAt([&] { Exam::fromJson(j); }, key);
    }
}

TEST(Exam, WritesFifteenKeysInOrderAndReadsBack)
{
    const Exam e = Exam::fromJson(J(R"({"id": 4, "quiz_type": "ujian", "preferred_report_group": "uts",
        "title": "Matematika", "description": "Bab 1", "subject": "MTK", "quiz_date": "2026-03-02T08:00:00.000123Z",
        "duration_minutes": 90, "max_score": 100, "passing_score": 75, "status": "active", "question_count": 40,
        "my_status": "in_progress", "my_score": 81.25, "started_at": "2026-03-02T08:05:00"})"));
    const auto j = e.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "quiz_type", "preferred_report_group", "title", "description",
                                              "subject", "quiz_date", "duration_minutes", "max_score", "passing_score",
                                              "status", "question_count", "my_status", "my_score", "started_at"}));
    EXPECT_EQ(j["quiz_date"], "2026-03-02T08:00:00.000123Z");
    EXPECT_EQ(j["started_at"], "2026-03-02T08:05:00.000");
    EXPECT_EQ(Exam::fromJson(j), e);
    EXPECT_EQ(Exam::fromJson(Exam().toJson()), Exam());
}
