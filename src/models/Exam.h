#pragma once

#include "models/Timestamp.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <optional>

namespace vexa {

// One entry of the exam catalogue offered to the student's class.
struct Exam {
    qint64 id = 0;
    QString quizType = QStringLiteral("ujian");
    std::optional<QString> preferredReportGroup;
    QString title = QStringLiteral("-");
    std::optional<QString> description;
    QString subject = QStringLiteral("-");
    std::optional<Timestamp> quizDate;
    std::optional<qint64> durationMinutes;
    std::optional<qint64> maxScore;
    std::optional<double> passingScore;
    QString status = QStringLiteral("draft");
    qint64 questionCount = 0;
    QString myStatus = QStringLiteral("not_started");
    std::optional<double> myScore;
    std::optional<Timestamp> startedAt;
    // Not the server's and never stored with the list: this PC holds the student's submission of
    // the exam, made at this time and waiting to be sent.
    std::optional<QDateTime> pendingSince;
    // That submission's receipt (docs/submission-receipt.md); empty for a mark an older client left.
    QString pendingReceipt;

    // Throws TypeError (naming the key) when a text field holds another kind; never for numbers or dates.
    static Exam fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool isFinished() const;
    bool canStart() const;

    bool operator==(const Exam&) const = default;

private:
    friend struct Student;
    friend struct Question;
    friend struct ExamAttempt;

    // Lenient readers shared by the records: never fail, unreadable values give none.
    static std::optional<qint64> _parseInt(const nlohmann::ordered_json& value);
    static std::optional<double> _parseDouble(const nlohmann::ordered_json& value);
};

} // namespace vexa
