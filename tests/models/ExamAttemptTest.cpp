#include "models/ExamAttempt.h"
#include "models/TypeError.h"

#include "JsonLiteral.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vexa::ExamAttempt;
using vexa::Timestamp;
using vexa::test::FakeClock;
using vexa::test::J;

namespace {

QDateTime utc(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, 2), QTime(h, m, s), Qt::UTC);
}
Timestamp at(int h, int m, int s = 0)
{
    return Timestamp::fromDateTime(utc(h, m, s));
}

} // namespace

TEST(ExamAttempt, ReadsTheStartResponse)
{
    FakeClock clock(utc(10, 0));
    const ExamAttempt a = ExamAttempt::fromMulaiResponse(J(R"({
        "kuis": {"id": "7", "title": "IPA", "description": 3, "duration_minutes": "60", "max_score": 100.5},
        "quiz_id": 99, "title": "ignored", "exam_token": 123456,
        "started_at": "2026-03-02T09:59:00.250001Z", "deadline_at": "2026-03-02T11:00:00Z",
        "server_time": "2026-03-02T09:59:30Z",
        "questions": [{"id": 1, "options": ["A", "B"]}, "skip", 5, {"id": 2, "question_type": "essay"}]})"));
    EXPECT_EQ(a.quizId, 7);
    EXPECT_EQ(a.title, QStringLiteral("IPA"));
    EXPECT_EQ(a.description, QStringLiteral("3"));
    EXPECT_EQ(a.durationMinutes, 60);
    EXPECT_EQ(a.maxScore, 100);
    EXPECT_EQ(a.examToken, QStringLiteral("123456"));
    EXPECT_EQ(a.startedAt.toIso8601(), "2026-03-02T09:59:00.250001Z");
    EXPECT_EQ(a.deadlineAt, at(11, 0));
    EXPECT_EQ(a.serverTimeAtSync, at(9, 59, 30));
    EXPECT_EQ(a.localTimeAtSync, at(10, 0));
    ASSERT_EQ(a.questions.size(), 2u);
    EXPECT_EQ(a.questions[1].questionType, QStringLiteral("essay"));
    EXPECT_EQ(a.localStatus, QStringLiteral("in_progress"));
}

TEST(ExamAttempt, StartResponseFallbacks)
{
    FakeClock clock(utc(10, 0));
    struct Case {
        const char* json;
        qint64 quizId;
        const char* title;
        bool deadline;
    };
    const Case cases[] = {
        {R"({"kuis": {}, "quiz_id": "42", "deadline_at": "2026-03-02T11:00:00Z"})", 42, "-", true},
        {R"({"kuis": {"id": "x"}, "quiz_id": 42, "title": "Top"})", 42, "Top", false},
        {R"({"kuis": null, "title": 5, "deadline_at": "nanti"})", 0, "5", false},
        {R"({"kuis": {"title": null}, "title": "Top", "deadline_at": null})", 0, "Top", false},
        {R"({})", 0, "-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ExamAttempt a = ExamAttempt::fromMulaiResponse(J(c.json));
        EXPECT_EQ(a.quizId, c.quizId);
        EXPECT_EQ(a.title, QString::fromUtf8(c.title));
        EXPECT_EQ(a.deadlineAt.has_value(), c.deadline);
        EXPECT_EQ(a.startedAt, at(10, 0));
        EXPECT_EQ(a.serverTimeAtSync, a.localTimeAtSync);
        EXPECT_EQ(a.examToken, QString());
    }
    EXPECT_THROW(ExamAttempt::fromMulaiResponse(J(R"({"kuis": []})")), vexa::TypeError);
    EXPECT_THROW(ExamAttempt::fromMulaiResponse(J(R"({"questions": {}})")), vexa::TypeError);
    EXPECT_THROW(ExamAttempt::fromMulaiResponse(J(R"({"questions": [{"options": 1}]})")), vexa::TypeError);
    EXPECT_THROW(ExamAttempt::fromMulaiResponse(J(R"("mulai")")), vexa::TypeError);
}

TEST(ExamAttempt, DeadlineIsCorrectedOntoTheDeviceClock)
{
    struct Case {
        const char* name;
        QDateTime device;
        const char* deadline;
        std::optional<Timestamp> corrected;
        std::optional<std::chrono::microseconds> remaining; // none: the end is not known
    };
    const Case cases[] = {
        {"device 300 s ahead", utc(10, 5), R"("2026-03-02T11:00:00Z")", at(11, 5), 60min},
        {"device 2 min behind", utc(9, 58), R"("2026-03-02T11:00:00Z")", at(10, 58), 60min},
        {"server in UTC+7", utc(10, 0), R"("2026-03-02T18:00:00+07:00")", at(11, 0), 60min},
        {"no deadline", utc(10, 0), "null", std::nullopt, std::nullopt},
        {"unreadable deadline", utc(10, 0), R"("besok")", std::nullopt, std::nullopt},
        {"already past", utc(10, 0), R"("2026-03-02T09:00:00Z")", at(9, 0), 0us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock(c.device);
        const std::string body =
            std::string(R"({"server_time": "2026-03-02T10:00:00Z", "deadline_at": )") + c.deadline + "}";
        const ExamAttempt a = ExamAttempt::fromMulaiResponse(J(body.c_str()));
        EXPECT_EQ(a.correctedDeadline(), c.corrected);
        EXPECT_EQ(a.remaining(), c.remaining);
    }
}

TEST(ExamAttempt, WithoutAReadableDeadlineTheDurationCountsFromTheStart)
{
    FakeClock clock(utc(10, 5)); // the device 5 minutes ahead of the server
    for (const char* deadline : {"null", R"("besok")"}) {
        SCOPED_TRACE(deadline);
        const std::string body =
            std::string(R"({"kuis": {"duration_minutes": "90"}, "started_at": "2026-03-02T10:00:00Z",
                                                 "server_time": "2026-03-02T10:00:00Z", "deadline_at": )") +
            deadline + "}";
        const ExamAttempt a = ExamAttempt::fromMulaiResponse(J(body.c_str()));
        EXPECT_EQ(a.correctedDeadline(), std::nullopt);
        EXPECT_EQ(a.effectiveDeadline(), at(11, 35));
        EXPECT_EQ(a.remaining(), 90min);
    }
    // A readable deadline wins over the duration.
    const ExamAttempt both =
        ExamAttempt::fromMulaiResponse(J(R"({"kuis": {"duration_minutes": 90}, "server_time": "2026-03-02T10:00:00Z",
              "deadline_at": "2026-03-02T10:30:00Z"})"));
    EXPECT_EQ(both.remaining(), 30min);
}

TEST(ExamAttempt, RemainingCountsDownAndNeverGoesNegative)
{
    FakeClock clock(utc(10, 5));
    const ExamAttempt a = ExamAttempt::fromMulaiResponse(
        J(R"({"server_time": "2026-03-02T10:00:00Z", "deadline_at": "2026-03-02T10:30:00.000500Z"})"));
    EXPECT_EQ(a.remaining(), 30min + 500us);
    clock.advanceSecs(29 * 60);
    EXPECT_EQ(a.remaining(), 1min + 500us);
    clock.advanceSecs(61);
    EXPECT_EQ(a.remaining(), 0us);
    clock.advanceSecs(24 * 3600);
    EXPECT_EQ(a.remaining(), 0us);
}

TEST(ExamAttempt, StatusSyncMergesStatusDeadlineAndClock)
{
    FakeClock clock(utc(10, 5));
    const ExamAttempt start = ExamAttempt::fromMulaiResponse(
        J(R"({"server_time": "2026-03-02T10:00:00Z", "deadline_at": "2026-03-02T11:00:00Z"})"));

    {
        SCOPED_TRACE("extension with a fresh server time");
        ExamAttempt a = start;
        clock.set(utc(10, 20));
        a.applyStatusSync(J(R"({"status": "in_progress", "deadline_at": "2026-03-02T11:30:00Z",
                                "server_time": "2026-03-02T10:16:00Z"})"));
        EXPECT_EQ(a.deadlineAt, at(11, 30));
        EXPECT_EQ(a.localTimeAtSync, at(10, 20));
        EXPECT_EQ(a.correctedDeadline(), at(11, 34));
        EXPECT_EQ(a.remaining(), 74min);
    }
    {
        SCOPED_TRACE("status replaced, deadline kept when absent or null");
        ExamAttempt a = start;
        a.applyStatusSync(J(R"({"status": "submitted", "deadline_at": null})"));
        EXPECT_EQ(a.localStatus, QStringLiteral("submitted"));
        EXPECT_EQ(a.deadlineAt, at(11, 0));
    }
    {
        SCOPED_TRACE("unreadable deadline removes it");
        ExamAttempt a = start;
        a.applyStatusSync(J(R"({"deadline_at": "bukan tanggal", "server_time": "2026-03-02T10:01:00Z"})"));
        EXPECT_FALSE(a.deadlineAt);
        EXPECT_EQ(a.remaining(), std::nullopt);
    }
    {
        SCOPED_TRACE("no readable server time keeps the pair of one moment");
        for (const char* body : {"{}", R"({"server_time": "jam sepuluh"})", R"({"server_time": null})"}) {
            SCOPED_TRACE(body);
            ExamAttempt a = start;
            clock.set(utc(10, 50));
            a.applyStatusSync(J(body));
            EXPECT_EQ(a, start);
            EXPECT_EQ(a.correctedDeadline(), at(11, 5));
        }
    }
    {
        SCOPED_TRACE("a non-text status fails before anything changes");
        for (const char* body : {R"({"status": 1, "deadline_at": "2026-03-02T12:00:00Z",
                                     "server_time": "2026-03-02T10:40:00Z"})",
                                 R"([])"}) {
            ExamAttempt a = start;
            EXPECT_THROW(a.applyStatusSync(J(body)), vexa::TypeError);
            EXPECT_EQ(a, start);
        }
    }
}

TEST(ExamAttempt, StoredFormRoundTripsEveryField)
{
    FakeClock clock(utc(10, 5));
    ExamAttempt a = ExamAttempt::fromMulaiResponse(J(R"({
        "kuis": {"id": 7, "title": "IPA", "description": "Bab 2", "duration_minutes": 60, "max_score": 100},
        "exam_token": "tok-1", "started_at": "2026-03-02T10:00:00.123456",
        "deadline_at": "2026-03-02T11:00:00.000001Z", "server_time": "2026-03-02T10:00:00.5Z",
        "questions": [{"id": 1, "options": ["A", "B"], "options_detail": [{"text": "A", "image_url": "a.png"}],
                       "image_url": "q.png", "points": 2}, {"id": 2, "question_type": "essay"}]})"));
    a.questions[0].yourAnswer = QStringLiteral("A");
    a.questions[1].yourAnswer = QStringLiteral("  ");
    a.localStatus = QStringLiteral("paused");

    const auto stored = a.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"quiz_id", "title", "description", "duration_minutes", "max_score",
                                              "exam_token", "started_at", "deadline_at", "server_time_at_sync",
                                              "local_time_at_sync", "questions", "local_status"}));
    EXPECT_EQ(stored["started_at"], "2026-03-02T10:00:00.123456");

    clock.set(utc(13, 0));
    const ExamAttempt back = ExamAttempt::fromStoredJson(nlohmann::ordered_json::parse(stored.dump()));
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.correctedDeadline(), a.correctedDeadline());

    ExamAttempt bare;
    bare.description.reset();
    EXPECT_EQ(ExamAttempt::fromStoredJson(bare.toJson()), bare);

    const ExamAttempt old = ExamAttempt::fromStoredJson(J(R"({"quiz_id": "8"})"));
    EXPECT_EQ(old.quizId, 8);
    EXPECT_EQ(old.localStatus, QStringLiteral("in_progress"));
    EXPECT_EQ(old.title, QStringLiteral("-"));
    EXPECT_THROW(ExamAttempt::fromStoredJson(J(R"({"questions": "x"})")), vexa::TypeError);
}
