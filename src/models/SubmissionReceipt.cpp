/*
 * Hashes a line-based text form of the submission with SHA-256 and shortens the digest to a code.
 * The map yields answers in ascending question id, so the order of answering does not change the
 * result.
 */
#include "models/SubmissionReceipt.h"

#include <QCryptographicHash>

namespace vexa {

QString submissionReceipt(const QString& attempt, qint64 studentId, qint64 quizId,
                          const std::map<qint64, QString>& answers)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto line = [&hash](const QByteArray& text) {
        hash.addData(text);
        hash.addData(QByteArrayView("\n"));
    };
    line(QByteArrayLiteral("VEXA-RECEIPT-1"));
    line("attempt:" + attempt.toUtf8());
    line("student:" + QByteArray::number(studentId));
    line("exam:" + QByteArray::number(quizId));
    // Length-prefixed: an answer may hold line breaks or look like the next header.
    for (const auto& [questionId, answer] : answers) {
        const QByteArray bytes = answer.toUtf8();
        // The length counts UTF-8 bytes, not characters: "é" for question 7 gives "answer:7:2".
        line("answer:" + QByteArray::number(questionId) + ':' + QByteArray::number(bytes.size()));
        line(bytes);
    }
    // Eight digest bytes give 16 hex digits, exactly four groups of four.
    const QByteArray hex = hash.result().left(8).toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 4) + '-' + hex.mid(4, 4) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4));
}

} // namespace vexa
