/*
 * Keeps a small JSON note on disk about an exam that was left while running, and reports it later.
 * write() stores the note beside the database file, and reportPending() reads it back, sends it
 * and deletes it once the send reports success. The file is the only state the two share, so a
 * note outlasts the process.
 */
#include "services/security/ExamLeaveNote.h"

#include "services/ApiClient.h"
#include "services/DiagnosticEvents.h"
#include "services/db/AppDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

namespace vexa {

QString ExamLeaveNote::path(const AppDatabase& database)
{
    return QFileInfo(database.filePath()).dir().filePath(QStringLiteral("exam_left.json"));
}

void ExamLeaveNote::write(const AppDatabase& database, qint64 quizId, const QString& examTitle, qint64 studentId,
                          const QDateTime& at)
{
    const QString file = path(database);
    nlohmann::ordered_json note = {
        {"quiz_id", quizId},
        {"exam_title", examTitle.toStdString()},
        {"student_id", studentId},
        {"left_at", at.toString(Qt::ISODateWithMs).toStdString()},
    };
    QDir().mkpath(QFileInfo(file).path());
    // QSaveFile replaces the target only on commit(), so a failed write leaves an earlier note
    // intact; a successful one overwrites it.
    QSaveFile out(file);
    const QByteArray bytes = QByteArray::fromStdString(note.dump());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qWarning().noquote() << "[ExamLeaveNote] note not written:" << out.errorString();
        return;
    }
    qInfo().noquote() << QStringLiteral("[ExamLeaveNote] exam %1 left while running: noted").arg(quizId);
}

// `api` is held by reference across the co_await, so it must outlive the task.
QCoro::Task<> ExamLeaveNote::reportPending(const AppDatabase& database, ApiClient& api)
{
    const QString file = path(database);
    QFile in(file);
    // No file means nothing to report.
    if (!in.open(QIODevice::ReadOnly))
        co_return;
    // With exceptions turned off, broken JSON yields a discarded value, which fails the
    // is_object() test below.
    const auto note = nlohmann::ordered_json::parse(in.readAll().toStdString(), nullptr, false);
    in.close();
    if (!note.is_object()) {
        qWarning().noquote() << "[ExamLeaveNote] unreadable note dropped";
        // Removed because a note that cannot be parsed would fail again on each later call.
        QFile::remove(file);
        co_return;
    }
    const bool taken = co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kExamLeftRunning), note);
    if (!taken)
        co_return; // kept for the next start
    QFile::remove(file);
    qInfo().noquote() << "[ExamLeaveNote] reported";
}

} // namespace vexa
