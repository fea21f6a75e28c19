#pragma once

#include "models/Timestamp.h"

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace vexa {

// One question's graded outcome.
struct ExamResultQuestion {
    qint64 id = 0;
    QString questionText;
    QString questionType;
    QString typeLabel;
    std::optional<QString> imageUrl;
    std::vector<QString> options;
    double points = 0;
    std::optional<QString> yourAnswer;
    std::optional<bool> isCorrect;
    std::optional<double> pointsEarned;
    std::optional<QString> correctAnswer;
    std::optional<QString> correctAnswerImage;
    std::optional<QString> explanation;

    // Strict: every key must hold its stated kind; throws TypeError otherwise.
    static ExamResultQuestion fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const ExamResultQuestion&) const = default;
};

// The graded outcome of one submitted attempt. Read strictly: the server's reply and the stored
// form share one reader, and any value of the wrong kind fails the whole read.
struct ExamResult {
    qint64 quizId = 0;
    QString title = QStringLiteral("-");
    std::optional<qint64> maxScore;
    QString status = QStringLiteral("-");
    std::optional<double> score;
    double autoGradableMax = 0;
    bool hasPendingManual = false;
    std::optional<Timestamp> submittedAt;
    std::vector<ExamResultQuestion> questions;

    static ExamResult fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const ExamResult&) const = default;
};

} // namespace vexa
