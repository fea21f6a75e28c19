#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace vexa {

class ApiClient;

// Every time a running exam was left by keys (the exit chord, the close-app key) or the program
// ended under it: a log beside the local database that keeps each leave with its time and way
// out, reported to the exam server as a diagnostic event (at once when it can be, else at the next
// start) and told to the student when the exam is resumed. One line per event, appended and
// flushed: the program may end right after, and no earlier leave is ever overwritten.
class ExamLeaveLog {
public:
    // The ways out, as recorded and reported.
    static constexpr const char* kExitChord = "exit_chord";
    static constexpr const char* kCloseKey = "close_key";
    static constexpr const char* kProgramEnd = "program_end";

    struct Leave {
        QString id;
        qint64 quizId = 0;
        QString examTitle;
        qint64 studentId = 0;
        QDateTime leftAt;
        QString how;
        bool reported = false;
        bool shown = false;
    };

    // `folder`: the local database's folder.
    explicit ExamLeaveLog(QString folder);

    const QString& path() const { return _path; }
    // Appends the leave; none when the log cannot be written (said on the console).
    std::optional<Leave> append(qint64 quizId, const QString& examTitle, qint64 studentId, const QDateTime& at,
                                const QString& how);
    // Every leave, oldest first. A line that cannot be read is skipped.
    std::vector<Leave> read() const;
    // The student's leaves of the exam that the resumed exam has not told yet.
    std::vector<Leave> unshown(qint64 studentId, qint64 quizId) const;
    void markShown(const QString& id);

    // Sends every leave not yet reported (the note an older client left, too); each counts as
    // reported once the server took it. Gives up after `bound` whatever is left (for the next
    // call). Returns how many went.
    QCoro::Task<int> reportPending(ApiClient& api, std::chrono::milliseconds bound = std::chrono::seconds(30));

private:
    bool appendLine(const QByteArray& line);
    // The single note of an older client, moved into the log.
    void takeOldNote();

    QString _folder;
    QString _path;
};

} // namespace vexa
