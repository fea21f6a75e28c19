#include "models/SubmissionReceipt.h"

#include <gtest/gtest.h>

using vexa::submissionReceipt;

// The worked example of docs/submission-receipt.md: the exam server computes the same codes from
// the same attempt, so the form must not drift. Answers are taken by question id, whatever order
// they were given in; line breaks, an empty answer and non-ASCII text are part of the form.
TEST(SubmissionReceipt, MatchesTheDocumentedExamples)
{
    const std::map<qint64, QString> answers = {
        {1002, QStringLiteral("Batang biru")},     {1001, QStringLiteral("96")},
        {1004, QStringLiteral("x = -3\nselesai")}, {1005, QString()},
        {1003, QStringLiteral("Benar é")},
    };
    EXPECT_EQ(submissionReceipt(QStringLiteral("tok-123"), 7, 1, answers), QStringLiteral("2545-EE2E-D731-04D1"));
    EXPECT_EQ(submissionReceipt(QStringLiteral("tok-123"), 7, 1, {}), QStringLiteral("9D2D-5EC0-791D-0C84"));
}

// Anything the student handed in changes the code: one answer, who, which exam, which attempt, and
// an answer moved to another question.
TEST(SubmissionReceipt, EveryPartCounts)
{
    const std::map<qint64, QString> answers = {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}};
    const QString base = submissionReceipt(QStringLiteral("t"), 7, 1, answers);
    const QString others[] = {
        submissionReceipt(QStringLiteral("t"), 7, 1, {{1, QStringLiteral("A")}, {2, QStringLiteral("C")}}),
        submissionReceipt(QStringLiteral("t"), 8, 1, answers),
        submissionReceipt(QStringLiteral("t"), 7, 2, answers),
        submissionReceipt(QStringLiteral("u"), 7, 1, answers),
        submissionReceipt(QStringLiteral("t"), 7, 1, {{1, QStringLiteral("B")}, {2, QStringLiteral("A")}}),
        // An answer that reads like the next header cannot pass for two answers.
        submissionReceipt(QStringLiteral("t"), 7, 1, {{1, QStringLiteral("A\nanswer:2:1\nB")}}),
    };
    for (const QString& other : others)
        EXPECT_NE(other, base);
}
