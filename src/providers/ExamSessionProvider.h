#pragma once

#include "models/ExamAttempt.h"
#include "models/Student.h"
#include "services/AnswerService.h"
#include "services/CoreWiring.h"
#include "services/ResultSyncService.h"
#include "services/security/ExamLeaveLog.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace vexa {

class ApiClient;
class AppDatabase;
class ExamStatusService;
class ExamSyncService;
class FullscreenGuard;
class ViolationService;
class WindowManager;

// Runs one exam while its screen is open: the live attempt, the current question, the countdown
// against the server-corrected deadline, the answer and violation queues, status polling and the
// submission. Notifies through changed().
class ExamSessionProvider : public QObject {
    Q_OBJECT
public:
    struct Services {
        ExamSyncService& sync;
        AnswerService& answers;
        ExamStatusService& status;
        ViolationService& violations;
        ResultSyncService& results;
        AppDatabase& database;
        ApiClient& api;
        FullscreenGuard& fullscreen;
    };

    ExamSessionProvider(Services services, SessionTimings timings, QObject* parent = nullptr);
    ~ExamSessionProvider() override;

    // True when an attempt runs afterwards; false with message() set.
    QCoro::Task<bool> start(qint64 studentId, qint64 quizId, QString examTitle, Student student);
    void goToQuestion(int index);
    void answerCurrent(QString answer);
    QCoro::Task<> recordViolation(QString type);
    QCoro::Task<SubmitOutcome> submit();
    void dispose();

    // The window in and out of exam mode (full screen, on top, close held back, Alt+Tab blocked);
    // errors of the window manager or the hot keys reach the caller.
    QCoro::Task<> enterExamMode();
    QCoro::Task<> exitExamMode();
    // The window the exam's lockdown watch listens to.
    WindowManager& windowManager() const;
    // Tells the proctor how many displays the exam saw and how many of them were covered.
    QCoro::Task<> reportDisplays(qint64 quizId, QString examTitle, int displays, int covered);
    // The program ends under a running exam: the leave log records it (with the way out the
    // proctor's keys named) for the next start, unless the keys' hook has already recorded it.
    void noteLeftWhileRunning(qint64 quizId, const QString& examTitle, qint64 studentId);
    // While this exam runs, the proctor's keys record the leave and report it (bounded) before the
    // program ends. Undone by dispose().
    void guardLeaves(QString examTitle);
    // Leaves of this exam recorded earlier that the student has not been told of; told once.
    const std::vector<ExamLeaveLog::Leave>& recordedLeaves() const { return _recordedLeaves; }
    void leavesShown();
    // How long the keys wait for the leave's report before the program ends.
    static constexpr std::chrono::milliseconds kLeaveReportBound{3000};

    // Set by the exam screen: shows the warning once the violation is held (its write and report
    // go on behind).
    std::function<void(const QString& type, int count)> violationCallback;

    const std::optional<ExamAttempt>& attempt() const { return _attempt; }
    const Question* currentQuestion() const;
    int currentIndex() const { return _currentIndex; }
    // None while the end of the attempt is not known (no readable deadline or duration).
    std::optional<std::chrono::microseconds> remaining() const { return _remaining; }
    int violationCount() const { return _violationCount; }
    bool isSubmitting() const { return _submitting; }
    // No answer may change: the time is up, a submission began (whatever came of it), the server
    // holds one, or the server closed the attempt.
    bool isAnswerLocked() const { return _timeUp || _submitting || _submitted || _frozen || _closed; }
    // The countdown reached zero; the automatic submission has begun.
    bool isTimeUp() const { return _timeUp; }
    // The server holds a submission of this attempt.
    bool isSubmitted() const { return _submitted; }
    // The server closed the attempt without this session's submission (submitted elsewhere, ended
    // by the teacher): nothing more is sent for it.
    bool isClosedByServer() const { return _closed; }
    // The receipt of this session's submission, once one began.
    const std::optional<QString>& receipt() const { return _receipt; }
    const std::optional<QString>& message() const { return _message; }
    // Said once the exam opens: answers kept on this PC that could not be read were not sent.
    const std::optional<QString>& notice() const { return _notice; }
    // Whether the answers and violations are being kept on this PC (the exam screen shows a strip
    // while not).
    SaveHealth saveHealth() const;
    // An answer's local write failed (the save health of the answers alone).
    bool answersNotStored() const;
    bool isCountdownRunning() const { return _countdown.isActive(); }
    bool areTimersRunning() const;
    int pendingAnswerTimers() const { return static_cast<int>(_answerTimers.size()); }

Q_SIGNALS:
    void changed();
    // The running submission ended; callers that joined it take its outcome from here.
    void submissionEnded(vexa::SubmitOutcome outcome);

private:
    friend class ExamSessionProviderProbe; // benchmarks drive one tick directly

    void _beginTimers();
    void _tick();
    QCoro::Task<> _flushQueues();
    QCoro::Task<> _syncStatus();
    QCoro::Task<> _flushViolations();
    QCoro::Task<> _flushAnswers();
    QCoro::Task<> _autoSubmit();
    QCoro::Task<SubmitOutcome> _runSubmission();
    // The server says the attempt is over: closed (409, a status of submitted or graded) or its
    // time gone (answers refused for that).
    void _closeByServer(const QString& why);
    void _timeOverOnServer();
    void _onAttemptRefused(qint64 studentId, qint64 quizId, int status);
    // The attempt cache may be written: no submission is running or has reached the server.
    bool _mayWriteAttempt() const { return !_submitting && !_submitted; }
    void _disposeTimers();
    void _stopAnswerSends();
    void notify();
    ExamLeaveLog leaveLog() const;
    void _loadRecordedLeaves();
    QCoro::Task<> _noteUnreadableAnswers(qint64 studentId, qint64 quizId);

    Services _services;
    SessionTimings _timings;

    std::optional<ExamAttempt> _attempt;
    int _currentIndex = 0;
    std::optional<std::chrono::microseconds> _remaining;
    int _violationCount = 0;
    bool _submitting = false;
    bool _timeUp = false;
    // The server holds a submission of this attempt; from then on nothing writes the attempt back.
    bool _submitted = false;
    // The accepted submission's local records are written too: nothing is left to send again.
    bool _finished = false;
    // A submission began: the answers are those it sends, whatever comes of it.
    bool _frozen = false;
    bool _closed = false;
    std::optional<QString> _receipt;
    std::optional<QString> _message;
    std::optional<QString> _notice;
    std::optional<qint64> _studentId;
    bool _disposed = false;
    bool _leaveRecorded = false;
    bool _guardingLeaves = false;
    std::vector<ExamLeaveLog::Leave> _recordedLeaves;

    QTimer _countdown;
    QTimer _statusTimer;
    QTimer _flushTimer;
    std::map<qint64, QTimer*> _answerTimers;
};

} // namespace vexa
