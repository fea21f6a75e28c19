#include "models/Question.h"
#include "models/TypeError.h"

#include "JsonLiteral.h"

#include <gtest/gtest.h>

using vexa::OptionItem;
using vexa::Question;
using vexa::test::J;

TEST(Question, EmptyObjectGivesTheDefaults)
{
    const Question q = Question::fromJson(J("{}"));
    EXPECT_EQ(q, Question());
    EXPECT_EQ(q.questionType, QStringLiteral("multiple_choice"));
    EXPECT_TRUE(q.questionText.isEmpty());
    EXPECT_FALSE(q.imageUrl || q.yourAnswer);
    EXPECT_TRUE(q.options.empty() && q.optionsDetail.empty());
    EXPECT_FALSE(q.isAnswered());
}

TEST(Question, ConvertsLenientlyAndKeepsOptionOrder)
{
    const Question q = Question::fromJson(J(R"({"id": "17", "question_text": 12, "question_type": "matching",
        "type_label": null, "image_url": "", "options": [1, 2.5, "B", true], "points": "2.5", "order": 17.9,
        "your_answer": 2,
        "options_detail": [{"text": "B", "image_url": "b.png"}, "junk", {"text": "B", "image_url": "dup.png"},
                           {"text": "Z"}, 7]})"));
    EXPECT_EQ(q.id, 17);
    EXPECT_EQ(q.questionText, QStringLiteral("12"));
    EXPECT_EQ(q.questionType, QStringLiteral("matching"));
    EXPECT_EQ(q.imageUrl, QString());
    EXPECT_EQ(q.options, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2.5"), QStringLiteral("B"),
                                               QStringLiteral("true")}));
    ASSERT_EQ(q.optionsDetail.size(), 3u);
    EXPECT_EQ(q.detailFor(QStringLiteral("B"))->imageUrl, QStringLiteral("b.png"));
    EXPECT_EQ(q.detailFor(QStringLiteral("b")), nullptr);
    EXPECT_EQ(q.detailFor(QStringLiteral("1")), nullptr);
    EXPECT_EQ(q.points, 2.5);
    EXPECT_EQ(q.order, 17);
    EXPECT_EQ(q.yourAnswer, QStringLiteral("2"));
    EXPECT_EQ(Question::fromJson(J(R"({"id": "x", "points": "lima"})")).id, 0);
}

TEST(Question, BlankAnswersAreKeptButDoNotCount)
{
    struct Case {
        const char* json;
        bool answered;
    };
    const Case cases[] = {
        {R"({"your_answer": "  "})", false}, {R"({"your_answer": "\n\t"})", false},
        {R"({"your_answer": ""})", false},   {R"({"your_answer": " A "})", true},
        {R"({"your_answer": null})", false}, {R"({"your_answer": "Benar"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Question q = Question::fromJson(J(c.json));
        EXPECT_EQ(q.isAnswered(), c.answered);
        EXPECT_EQ(Question::fromJson(q.toJson()).yourAnswer, q.yourAnswer);
    }
}

TEST(Question, MalformedListsAndOptionsFail)
{
    struct Case {
        const char* json;
        const char* key;
    };
    const Case cases[] = {
        {R"({"options": "A,B"})", "options"},
        {R"({"options": {"a": 1}})", "options"},
        {R"({"options_detail": {"text": "A"}})", "options_detail"},
        {R"({"options_detail": [{"text": 1}]})", "options_detail[].text"},
        {R"({"options_detail": [{"text": "A", "image_url": 5}]})", "options_detail[].image_url"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        vexa::test::expectTypeErrorAt([&] { Question::fromJson(J(c.json)); }, c.key);
    }
}

TEST(Question, WritesTenKeysAndRoundTrips)
{
    Question q;
    q.id = 9;
    q.questionText = QStringLiteral("Ibu kota Indonesia?\nPilih satu.");
    q.questionType = QStringLiteral("essay");
    q.typeLabel = QStringLiteral("Esai");
    q.imageUrl = QStringLiteral("https://lumora.local/q9.png");
    q.options = {QStringLiteral("Jakarta"), QStringLiteral(" Bandung ")};
    q.optionsDetail = {OptionItem{QStringLiteral("Jakarta"), QStringLiteral("j.png")},
                       OptionItem{QStringLiteral(" Bandung "), std::nullopt}};
    q.points = 5;
    q.order = 3;
    q.yourAnswer = QStringLiteral("Jakarta\n  dan sekitarnya  ");

    const auto j = q.toJson();
    EXPECT_EQ(j.dump(), R"({"id":9,"question_text":"Ibu kota Indonesia?\nPilih satu.","question_type":"essay",)"
                        R"("type_label":"Esai","image_url":"https://lumora.local/q9.png","options":["Jakarta",)"
                        R"(" Bandung "],"options_detail":[{"text":"Jakarta","image_url":"j.png"},{"text":)"
                        R"(" Bandung ","image_url":null}],"points":5.0,"order":3,)"
                        R"("your_answer":"Jakarta\n  dan sekitarnya  "})");
    EXPECT_EQ(Question::fromJson(j), q);
    EXPECT_EQ(Question::fromJson(Question().toJson()), Question());
}
