#pragma once

#include <QString>
#include <QtGlobal>

#include <map>

namespace vexa {

// The receipt of a submission: a short code over what the student handed in (the attempt, the
// student, the exam and every answer), that the exam server can compute from what it holds. The
// form it is computed over is defined in docs/submission-receipt.md; "XXXX-XXXX-XXXX-XXXX".
// `attempt` is the attempt's exam token; `answers` maps question id to answer.
QString submissionReceipt(const QString& attempt, qint64 studentId, qint64 quizId,
                          const std::map<qint64, QString>& answers);

} // namespace vexa
