#include "models/ExamResult.h"
#include "models/TypeError.h"

#include "JsonLiteral.h"

#include <gtest/gtest.h>

using vexa::ExamResult;
using vexa::test::J;

TEST(ExamResult, MinimalReplyGivesTheDefaults)
{
    const ExamResult r = ExamResult::fromJson(J(R"({"kuis": {"id": 5}, "questions": []})"));
    EXPECT_EQ(r.quizId, 5);
    EXPECT_EQ(r.title, QStringLiteral("-"));
    EXPECT_EQ(r.status, QStringLiteral("-"));
    EXPECT_FALSE(r.maxScore || r.score || r.submittedAt);
    EXPECT_EQ(r.autoGradableMax, 0.0);
    EXPECT_FALSE(r.hasPendingManual);
    EXPECT_TRUE(r.questions.empty());
}

TEST(ExamResult, ReadsAFullReply)
{
    const ExamResult r = ExamResult::fromJson(J(R"({"kuis": {"id": 5, "title": "IPA", "max_score": 100},
        "status": "graded", "score": 85, "auto_gradable_max": 80, "has_pending_manual": true,
        "submitted_at": "2026-03-02T10:59:58.000001Z",
        "questions": [{"id": 1, "question_text": "2+2?", "question_type": "multiple_choice", "options": ["3", 4],
                       "points": 5, "your_answer": "4", "is_correct": true, "points_earned": 5,
                       "correct_answer": "4", "explanation": "Dua tambah dua."},
                      {"id": 2, "question_type": "essay", "is_correct": null, "points_earned": null}]})"));
    EXPECT_EQ(r.score, 85.0);
    EXPECT_EQ(r.autoGradableMax, 80.0);
    EXPECT_TRUE(r.hasPendingManual);
    ASSERT_TRUE(r.submittedAt);
    EXPECT_EQ(r.submittedAt->toIso8601(), "2026-03-02T10:59:58.000001Z");
    ASSERT_EQ(r.questions.size(), 2u);
    EXPECT_EQ(r.questions[0].options, (std::vector<QString>{QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(r.questions[0].isCorrect, true);
    EXPECT_EQ(r.questions[0].pointsEarned, 5.0);
    EXPECT_FALSE(r.questions[1].isCorrect);
    EXPECT_FALSE(r.questions[1].pointsEarned);
    EXPECT_EQ(ExamResult::fromJson(J(R"({"kuis": {"id": 1}, "questions": [], "submitted_at": "kemarin"})")).submittedAt,
              std::nullopt);
}

TEST(ExamResult, EveryWrongKindFailsTheRead)
{
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"questions": []})", "kuis"},
        {R"({"kuis": [], "questions": []})", "kuis"},
        {R"({"kuis": {}, "questions": []})", "kuis.id"},
        {R"({"kuis": {"id": "5"}, "questions": []})", "kuis.id"},
        {R"({"kuis": {"id": 5.0}, "questions": []})", "kuis.id"},
        {R"({"kuis": {"id": 5, "title": 1}, "questions": []})", "kuis.title"},
        {R"({"kuis": {"id": 5, "max_score": 99.5}, "questions": []})", "kuis.max_score"},
        {R"({"kuis": {"id": 5}})", "questions"},
        {R"({"kuis": {"id": 5}, "questions": {}})", "questions"},
        {R"({"kuis": {"id": 5}, "questions": [1]})", "questions[]"},
        {R"({"kuis": {"id": 5}, "questions": [], "score": "85"})", "score"},
        {R"({"kuis": {"id": 5}, "questions": [], "status": 2})", "status"},
        {R"({"kuis": {"id": 5}, "questions": [], "auto_gradable_max": true})", "auto_gradable_max"},
        {R"({"kuis": {"id": 5}, "questions": [], "has_pending_manual": 1})", "has_pending_manual"},
        {R"({"kuis": {"id": 5}, "questions": [], "submitted_at": 20260302})", "submitted_at"},
        {R"({"kuis": {"id": 5}, "questions": [{}]})", "questions[].id"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": null}]})", "questions[].id"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": 1, "is_correct": "true"}]})", "questions[].is_correct"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": 1, "points": "5"}]})", "questions[].points"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": 1, "options": "A"}]})", "questions[].options"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": 1, "your_answer": 4}]})", "questions[].your_answer"},
        {R"({"kuis": {"id": 5}, "questions": [{"id": 1, "explanation": []}]})", "questions[].explanation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        vexa::test::expectTypeErrorAt([&] { ExamResult::fromJson(J(c.json)); }, c.key);
    }
}

TEST(ExamResult, StoredFormKeepsKeyOrderAndRoundTrips)
{
    const ExamResult r = ExamResult::fromJson(J(R"({"kuis": {"id": 5, "title": "IPA"}, "status": "submitted",
        "has_pending_manual": true, "submitted_at": "2026-03-02T17:59:58.123456+07:00",
        "questions": [{"id": 2, "question_type": "essay", "your_answer": "  jawab  ", "points": 10,
                       "image_url": "", "correct_answer_image": "c.png"}]})"));
    const auto j = r.toJson();
    EXPECT_EQ(j.dump(),
              R"({"kuis":{"id":5,"title":"IPA","max_score":null},"status":"submitted","score":null,)"
              R"("auto_gradable_max":0.0,"has_pending_manual":true,"submitted_at":"2026-03-02T10:59:58.123456Z",)"
              R"("questions":[{"id":2,"question_text":"","question_type":"essay","type_label":"","image_url":"",)"
              R"("options":[],"points":10.0,"your_answer":"  jawab  ","is_correct":null,"points_earned":null,)"
              R"("correct_answer":null,"correct_answer_image":"c.png","explanation":null}]})");
    EXPECT_EQ(ExamResult::fromJson(nlohmann::ordered_json::parse(j.dump())), r);
}
