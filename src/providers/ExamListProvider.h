#pragma once

#include "models/Exam.h"
#include "models/ExamResult.h"
#include "models/Student.h"
#include "services/ResultSyncService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace vexa {

class AnswerService;
class ApiClient;
class AppDatabase;
class ViolationService;
class ExamSyncService;
class FullscreenGuard;
class ResultSyncService;

// The state behind the exam list screen: the catalogue, the loading flag, the last load error and
// when the last diagnostic report went out. Notifies through changed().
class ExamListProvider : public QObject {
    Q_OBJECT
public:
    struct Services {
        ExamSyncService& sync;
        ResultSyncService& results;
        AppDatabase& database;
        ApiClient& api;
        AnswerService& answers;
        ViolationService& violations;
        FullscreenGuard& fullscreen;
    };

    explicit ExamListProvider(Services services, QObject* parent = nullptr);

    // Sends what this student left on this device (offline submissions, then queued answers and
    // violations, each under the student's own exam token), then loads the catalogue; failures
    // become errorMessage(). Other students' records stay untouched. One load at a time: a load
    // asked for the same student while one runs joins it (the running one goes round once more);
    // a load whose student is no longer the one shown when it ends changes nothing.
    QCoro::Task<> load(qint64 studentId, Student student);
    // The student logged out: nothing of theirs stays, and a load still running for them is dropped.
    void forgetStudent();
    QCoro::Task<bool> sendManualDiagnostic(std::optional<Student> student);
    // The result of an exam the student submitted: from the server, or the copy kept on this
    // device; nothing while neither has one. Errors reach the caller.
    QCoro::Task<std::optional<ExamResult>> fetchResult(qint64 studentId, qint64 quizId);
    // Sends the student's submission of the exam that waits on this PC, now, with its frozen
    // answers; the list is loaded again afterwards. A submission whose attempt can no longer be
    // read here is refused with a text saying so.
    QCoro::Task<SubmitResult> sendPendingNow(qint64 studentId, qint64 quizId);
    // The receipt of the student's submission of the exam made on this PC, if any.
    QCoro::Task<std::optional<QString>> receipt(qint64 studentId, qint64 quizId);

    // Another program refused the Alt+Tab block during an exam of this run: the proctor has to
    // know.
    bool altTabRefused() const;

    const std::vector<Exam>& exams() const { return _exams; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& errorMessage() const { return _error; }
    const std::optional<QDateTime>& lastReportTime() const { return _lastReportTime; }

Q_SIGNALS:
    void changed();
    // A load ended (the calls that joined it go on).
    void loadEnded();

private:
    QCoro::Task<> sendQueuedRecords(qint64 studentId);
    // The exam token a pending submission goes under: the cached attempt's, or when that cannot be
    // read here, the server's running attempt's.
    QCoro::Task<std::optional<QString>> pendingExamToken(qint64 studentId, qint64 quizId);
    QCoro::Task<> reportViolations(qint64 studentId, qint64 quizId, std::optional<QString> token);
    // Marks the exams whose submission waits on this PC.
    QCoro::Task<> markPending(qint64 studentId, std::vector<Exam>& exams);
    // The rows kept aside (an older client's without a student, unreadable ones), reported once.
    QCoro::Task<> reportKeptRecords();
    QCoro::Task<> reportUnattributedRecords();
    QCoro::Task<> reportUnreadableRecords();

    QCoro::Task<> runLoad(qint64 studentId, Student student, quint64 generation);
    // The load of `generation` still speaks for the student shown.
    bool current(quint64 generation) const { return generation == _generation; }

    Services _services;
    // Bumped by every load that starts for another student and by forgetStudent().
    quint64 _generation = 0;
    std::optional<qint64> _studentId;
    bool _running = false;
    bool _loadAgain = false;
    bool _reportingKept = false;
    quint64 _loadsEnded = 0;
    std::vector<Exam> _exams;
    bool _loading = false;
    std::optional<QString> _error;
    std::optional<QDateTime> _lastReportTime;
};

} // namespace vexa
