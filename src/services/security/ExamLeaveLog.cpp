/*
 * Keeps an append-only file of JSON lines in which a "leave" line introduces an id and later
 * "reported" and "shown" lines refer back to it. read() replays the file from the start and folds
 * those markers into the leaves, so a change of state never rewrites an earlier line. unshown()
 * and reportPending() choose from what read() rebuilds, and the two marks are independent of each
 * other. The object holds only paths, so each call works from the file as it then is.
 */
#include "services/security/ExamLeaveLog.h"

#include "services/ApiClient.h"
#include "services/DiagnosticEvents.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <map>

namespace vexa {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLogName = "exam_leaves.jsonl";
// What the client before this log kept: one note, overwritten by the next leave.
constexpr const char* kOldNoteName = "exam_left.json";

QByteArray marker(const char* kind, const QString& id)
{
    return QByteArray::fromStdString(Json{{"kind", kind}, {"id", id.toStdString()}}.dump());
}

} // namespace

ExamLeaveLog::ExamLeaveLog(QString folder)
    : _folder(std::move(folder))
    , _path(QDir(_folder).filePath(QString::fromLatin1(kLogName)))
{
}

// Creates the folder if needed. False means the line cannot be counted on to be in the file, and
// append() then returns no leave.
bool ExamLeaveLog::appendLine(const QByteArray& line)
{
    QDir().mkpath(_folder);
    QFile out(_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning().noquote() << "[ExamLeaveLog] log not writable:" << out.errorString();
        return false;
    }
    // One write of the whole line: a program killed half-way leaves at most one torn last line,
    // which read() skips.
    const QByteArray bytes = line + '\n';
    // flush() hands Qt's buffer to the system, so the line outlives the program if it ends right
    // afterwards.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        qWarning().noquote() << "[ExamLeaveLog] log not written:" << out.errorString();
        return false;
    }
    return true;
}

std::optional<ExamLeaveLog::Leave> ExamLeaveLog::append(qint64 quizId, const QString& examTitle, qint64 studentId,
                                                        const QDateTime& at, const QString& how)
{
    Leave leave;
    // A fresh id for each call: leaving the same exam twice gives two entries, each marked on its
    // own.
    leave.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    leave.quizId = quizId;
    leave.examTitle = examTitle;
    leave.studentId = studentId;
    leave.leftAt = at;
    leave.how = how;
    const Json line = {
        {"kind", "leave"},          {"id", leave.id.toStdString()},
        {"quiz_id", quizId},        {"exam_title", examTitle.toStdString()},
        {"student_id", studentId},  {"left_at", at.toString(Qt::ISODateWithMs).toStdString()},
        {"how", how.toStdString()},
    };
    if (!appendLine(QByteArray::fromStdString(line.dump())))
        return std::nullopt;
    qInfo().noquote()
        << QStringLiteral("[ExamLeaveLog] exam %1 left while running (%2): recorded").arg(quizId).arg(how);
    return leave;
}

std::vector<ExamLeaveLog::Leave> ExamLeaveLog::read() const
{
    QFile in(_path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    std::vector<Leave> leaves;
    // Maps an id to an index, not a pointer, because push_back() may move the leaves to new
    // memory.
    std::map<QString, size_t> byId;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // With exceptions turned off, a line that is not valid JSON gives a discarded value, which
        // fails the is_object() test below.
        const Json entry = Json::parse(line.toStdString(), nullptr, false);
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            continue;
        const QString id = QString::fromStdString(entry["id"].get<std::string>());
        const std::string kind = entry.value("kind", "");
        if (kind == "leave") {
            Leave leave;
            leave.id = id;
            leave.quizId = entry.value("quiz_id", qint64{0});
            leave.examTitle = QString::fromStdString(entry.value("exam_title", ""));
            leave.studentId = entry.value("student_id", qint64{0});
            leave.leftAt = QDateTime::fromString(QString::fromStdString(entry.value("left_at", "")), Qt::ISODateWithMs);
            leave.how = QString::fromStdString(entry.value("how", ""));
            // Markers find their leave through this entry, so a marker counts only after its leave
            // line. The lines leave A, reported A, leave B give A with `reported` set and B with
            // neither mark.
            byId[id] = leaves.size();
            leaves.push_back(std::move(leave));
        } else if (const auto found = byId.find(id); found != byId.end()) {
            if (kind == "reported")
                leaves[found->second].reported = true;
            else if (kind == "shown")
                leaves[found->second].shown = true;
        }
    }
    return leaves;
}

std::vector<ExamLeaveLog::Leave> ExamLeaveLog::unshown(qint64 studentId, qint64 quizId) const
{
    std::vector<Leave> out;
    for (Leave& leave : read())
        if (!leave.shown && leave.studentId == studentId && leave.quizId == quizId)
            out.push_back(std::move(leave));
    return out;
}

// A failed write is only logged; the leave then stays unshown and unshown() returns it again.
void ExamLeaveLog::markShown(const QString& id)
{
    appendLine(marker("shown", id));
}

void ExamLeaveLog::takeOldNote()
{
    const QString file = QDir(_folder).filePath(QString::fromLatin1(kOldNoteName));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const Json note = Json::parse(in.readAll().toStdString(), nullptr, false);
    // Closed before the removal below, as Windows does not delete a file that is held open.
    in.close();
    // The note is removed only once its leave is in the log. A note that is not a JSON object has
    // nothing to move and is removed straight away.
    if (note.is_object() &&
        !append(note.value("quiz_id", qint64{0}), QString::fromStdString(note.value("exam_title", "")),
                note.value("student_id", qint64{0}),
                QDateTime::fromString(QString::fromStdString(note.value("left_at", "")), Qt::ISODateWithMs),
                QStringLiteral("keys")))
        return; // kept for a later start
    QFile::remove(file);
}

// `api` must outlive the task. A QCoro task starts running at once, so the old note is moved and
// the log read before the first wait, while this object still exists.
QCoro::Task<int> ExamLeaveLog::reportPending(ApiClient& api, std::chrono::milliseconds bound)
{
    takeOldNote();
    QElapsedTimer elapsed;
    elapsed.start();
    int sent = 0;
    // Copied into the coroutine because `this` may be gone after the first co_await; the loop uses
    // only locals and `api` from there on.
    const QString path = _path;
    for (const Leave& leave : read()) {
        if (leave.reported)
            continue;
        // Tested between sends only, so a send begun just before the bound still runs to its end.
        // With a bound of 0 nothing is sent.
        if (elapsed.elapsed() >= bound.count())
            break;
        Json details = {
            {"quiz_id", leave.quizId},        {"exam_title", leave.examTitle.toStdString()},
            {"student_id", leave.studentId},  {"left_at", leave.leftAt.toString(Qt::ISODateWithMs).toStdString()},
            {"how", leave.how.toStdString()}, {"leave_id", leave.id.toStdString()},
        };
        // The "reported" marker is written only after the server has taken the event. If the
        // program ends between the two, the next call sends the leave again with the same
        // leave_id.
        if (!co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kExamLeftRunning), std::move(details)))
            break; // the server is away: the rest goes next time
        // The log object may be a temporary of the caller's: write through the path alone.
        ExamLeaveLog(QFileInfo(path).path()).appendLine(marker("reported", leave.id));
        ++sent;
        qInfo().noquote() << QStringLiteral("[ExamLeaveLog] leave of exam %1 reported").arg(leave.quizId);
    }
    co_return sent;
}

} // namespace vexa
