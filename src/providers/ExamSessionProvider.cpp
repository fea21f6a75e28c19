#include "providers/ExamSessionProvider.h"

#include "base/Clock.h"
#include "base/KioskStatus.h"
#include "base/SignalWait.h"
#include "base/UiTexts.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "services/ExamStatusService.h"
#include "services/ExamSyncService.h"
#include "services/HttpTypes.h"
#include "services/RetryPolicy.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"
#include "services/security/FullscreenGuard.h"
#include "services/security/KioskExit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

namespace vexa {

namespace {
QString errorText(const std::exception_ptr& error)
{
    return diag::describeException(error);
}

QCoro::Task<> sendEvent(ApiClient& api, const char* event, nlohmann::ordered_json details)
{
    co_await api.sendDiagnosticLog(QString::fromLatin1(event), std::move(details));
}
} // namespace

ExamSessionProvider::ExamSessionProvider(Services services, SessionTimings timings, QObject* parent)
    : QObject(parent)
    , _services(services)
    , _timings(timings)
{
    _countdown.setInterval(_timings.tick);
    _statusTimer.setInterval(_timings.statusSync);
    _flushTimer.setInterval(_timings.flush);
    connect(&_countdown, &QTimer::timeout, this, &ExamSessionProvider::_tick);
    connect(&_statusTimer, &QTimer::timeout, this,
            [this] { startDetached(_syncStatus(), "ExamSessionProvider._syncStatus"); });
    connect(&_flushTimer, &QTimer::timeout, this,
            [this] { startDetached(_flushQueues(), "ExamSessionProvider._flushQueues"); });
    connect(&_services.answers, &AnswerService::saveHealthChanged, this, &ExamSessionProvider::notify);
    connect(&_services.violations, &ViolationService::healthChanged, this, &ExamSessionProvider::notify);
    connect(&_services.answers, &AnswerService::attemptRefused, this, &ExamSessionProvider::_onAttemptRefused);
}

SaveHealth ExamSessionProvider::saveHealth() const
{
    if (_services.answers.saveHealth().failing || !_services.violations.writesFailing())
        return _services.answers.saveHealth();
    return {true, _services.violations.writeFailureKind(), _services.violations.writeFailure()};
}

bool ExamSessionProvider::answersNotStored() const
{
    return _services.answers.saveHealth().failing;
}

ExamSessionProvider::~ExamSessionProvider()
{
    if (_guardingLeaves)
        KioskExit::setHook({});
    _disposeTimers();
}

void ExamSessionProvider::notify()
{
    Q_EMIT changed();
}

const Question* ExamSessionProvider::currentQuestion() const
{
    if (!_attempt || _attempt->questions.empty())
        return nullptr;
    return &_attempt->questions[static_cast<size_t>(_currentIndex)];
}

bool ExamSessionProvider::areTimersRunning() const
{
    return _countdown.isActive() || _statusTimer.isActive() || _flushTimer.isActive();
}

QCoro::Task<bool> ExamSessionProvider::start(qint64 studentId, qint64 quizId, QString examTitle, Student student)
{
    QPointer<ExamSessionProvider> self(this);
    _studentId = studentId;
    _message.reset();

    // Submitted on this PC and not yet taken by the server: the answers are frozen, so the exam
    // does not open again (not from the cache, nor from the server's still running attempt).
    std::optional<SubmissionRecord> waiting;
    try {
        for (SubmissionRecord& record : co_await _services.database.pendingSubmissions(studentId))
            if (record.quizId == quizId)
                waiting = std::move(record);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamSessionProvider] pending submissions unreadable: %1")
                                    .arg(errorText(std::current_exception()));
    }
    if (!self || _disposed)
        co_return false;
    if (waiting) {
        _message = texts::session::submittedWaiting(waiting->submittedAt.toString(QStringLiteral("HH:mm")));
        qInfo().noquote() << QStringLiteral("[ExamSessionProvider] exam %1 not opened: its submission waits to be "
                                            "sent")
                                 .arg(quizId);
        notify();
        co_return false;
    }

    std::optional<QString> failure;
    std::optional<ExamAttempt> cached;
    try {
        cached = co_await _services.sync.resumeFromCache(quizId, studentId);
    } catch (...) {
        // A cached attempt that cannot be read now (its key cannot be fetched) leaves the server's
        // attempt: the exam starts or resumes there.
        qWarning().noquote() << QStringLiteral("[ExamSessionProvider] cached attempt of exam %1 unreadable, asking "
                                               "the server: %2")
                                    .arg(quizId)
                                    .arg(errorText(std::current_exception()));
    }
    if (!self || _disposed)
        co_return false;
    if (!failure && cached && cached->localStatus == QLatin1String("in_progress")) {
        // The queue is newer than the cached attempt (that is rewritten only at status syncs): show
        // and later resend what the student gave last.
        try {
            const auto queued = co_await _services.database.pendingAnswers(studentId, quizId);
            for (const PendingAnswer& entry : queued)
                for (Question& q : cached->questions)
                    if (q.id == entry.questionId && entry.answer)
                        q.yourAnswer = entry.answer;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ExamSessionProvider] queued answers unreadable on resume: %1")
                                        .arg(errorText(std::current_exception()));
        }
        if (!self || _disposed)
            co_return false;
        // Answers given earlier in this run whose write is not confirmed are newer still.
        for (const auto& [questionId, answer] : _services.answers.heldAnswers(studentId, quizId))
            for (Question& q : cached->questions)
                if (q.id == questionId)
                    q.yourAnswer = answer;
        _attempt = std::move(cached);
        _currentIndex = 0;
        _loadRecordedLeaves();
        co_await _noteUnreadableAnswers(studentId, quizId);
        if (!self || _disposed)
            co_return false;
        _beginTimers();
        notify();
        co_return true;
    }

    std::optional<ExamAttempt> started;
    if (!failure) {
        try {
            started = co_await _services.sync.startExam(quizId, examTitle, student);
            if (self && !_disposed && !started->questions.empty()) {
                // The exam runs from memory when its copy cannot be kept here; answers still go.
                try {
                    co_await _services.database.saveAttempt(studentId, *started);
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("[ExamSessionProvider] attempt of exam %1 not cached: %2")
                                                .arg(quizId)
                                                .arg(errorText(std::current_exception()));
                }
            }
        } catch (const HttpError& e) {
            if (const std::optional<QString> message = e.serverMessage())
                failure = *message;
            else if (!e.message().isEmpty())
                failure = e.message();
            else
                failure = texts::session::contactFailed;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ExamSessionProvider] exam %1 not started: %2")
                                        .arg(quizId)
                                        .arg(errorText(std::current_exception()));
            failure = texts::session::bundleFailed;
        }
    }
    // Left while loading: nothing becomes live and no timer starts.
    if (!self || _disposed)
        co_return false;
    if (!failure && started && started->questions.empty())
        failure = texts::session::noQuestions;
    if (failure) {
        _message = failure;
        notify();
        co_return false;
    }
    _attempt = std::move(started);
    _currentIndex = 0;
    _loadRecordedLeaves();
    co_await _noteUnreadableAnswers(studentId, quizId);
    if (!self || _disposed)
        co_return false;
    _beginTimers();
    notify();
    co_return true;
}

QCoro::Task<> ExamSessionProvider::_noteUnreadableAnswers(qint64 studentId, qint64 quizId)
{
    // Answers kept on this PC that could not be read were not sent: the student gives them again.
    _notice.reset();
    try {
        // Set aside by the read of the queue (the server's attempt does not read it).
        co_await _services.database.pendingAnswers(studentId, quizId);
        if (const int unread = co_await _services.database.unreadableAnswers(studentId, quizId); unread > 0)
            _notice = texts::session::answersUnreadable(unread);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamSessionProvider] kept answers of exam %1 not checked: %2")
                                    .arg(quizId)
                                    .arg(errorText(std::current_exception()));
    }
}

void ExamSessionProvider::_beginTimers()
{
    _remaining = _attempt->remaining();
    _countdown.start();
    // Each PC of a lab on a period of its own: they drift apart instead of polling in step.
    _statusTimer.start(jittered(_timings.statusSync, 0.2));
    _flushTimer.start(jittered(_timings.flush, 0.2));
}

void ExamSessionProvider::_tick()
{
    if (!_attempt)
        return;
    _remaining = _attempt->remaining();
    // Without a known end nothing is submitted by the clock: the student submits.
    if (_remaining && _remaining->count() == 0) {
        _countdown.stop();
        _stopAnswerSends(); // the submission sends every answer once more
        _timeUp = true;
        startDetached(_autoSubmit(), "ExamSessionProvider.autoSubmit");
    }
    notify();
}

void ExamSessionProvider::_onAttemptRefused(qint64 studentId, qint64 quizId, int status)
{
    if (!_attempt || !_studentId || *_studentId != studentId || _attempt->quizId != quizId)
        return;
    if (status == 409)
        _closeByServer(QStringLiteral("answers refused: attempt closed"));
    else
        _timeOverOnServer();
}

void ExamSessionProvider::_timeOverOnServer()
{
    // The server takes no more answers: the time is up whatever this PC's clock says.
    if (_timeUp || _submitting || _submitted || _closed || _disposed)
        return;
    qInfo().noquote()
        << QStringLiteral("[ExamSessionProvider] the server says the time of exam %1 is over").arg(_attempt->quizId);
    _countdown.stop();
    _stopAnswerSends();
    _timeUp = true;
    startDetached(_autoSubmit(), "ExamSessionProvider.autoSubmit");
    notify();
}

void ExamSessionProvider::_closeByServer(const QString& why)
{
    // Our own submission's 409 or status is that submission's business.
    if (_closed || _submitting || _submitted || _disposed || !_attempt || !_studentId)
        return;
    _closed = true;
    _disposeTimers();
    _message = texts::exam::closedByServer;
    const qint64 studentId = *_studentId;
    const qint64 quizId = _attempt->quizId;
    qInfo().noquote() << QStringLiteral("[ExamSessionProvider] exam %1 closed by the server (%2)").arg(quizId).arg(why);
    nlohmann::ordered_json details = {{"quiz_id", quizId}, {"reason", why.toStdString()}};
    startDetached(sendEvent(_services.api, diag::kExamClosedByServer, std::move(details)),
                  "ExamSessionProvider.closedReport");
    startDetached(_services.results.acceptClosed(studentId, quizId), "ExamSessionProvider.acceptClosed");
    notify();
}

QCoro::Task<> ExamSessionProvider::_autoSubmit()
{
    co_await submit();
}

void ExamSessionProvider::goToQuestion(int index)
{
    if (!_attempt || index < 0 || index >= static_cast<int>(_attempt->questions.size()))
        return;
    _currentIndex = index;
    notify();
}

void ExamSessionProvider::answerCurrent(QString answer)
{
    if (!_attempt || !_studentId || !currentQuestion())
        return;
    // A change now would reach neither the running submission's batch nor the server after it.
    if (isAnswerLocked()) {
        qInfo().noquote() << QStringLiteral("[ExamSessionProvider] answer ignored: answers are locked");
        notify(); // the input shows the kept answer again
        return;
    }
    Question& question = _attempt->questions[static_cast<size_t>(_currentIndex)];
    question.yourAnswer = answer;
    notify();

    const qint64 quizId = _attempt->quizId;
    const qint64 questionId = question.id;
    // Held in memory at once and written behind on the storage thread: the keystroke never waits
    // for the disk, and a write that fails shows in the save health.
    _services.answers.keepAnswer(*_studentId, quizId, questionId, std::move(answer));

    // One pending send per question: a newer answer restarts its 2-second wait.
    auto found = _answerTimers.find(questionId);
    if (found != _answerTimers.end()) {
        found->second->stop();
        found->second->deleteLater();
        _answerTimers.erase(found);
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(jittered(_timings.answerSend, 0.2));
    connect(timer, &QTimer::timeout, this, [this, timer, questionId] {
        auto it = _answerTimers.find(questionId);
        if (it != _answerTimers.end() && it->second == timer)
            _answerTimers.erase(it);
        timer->deleteLater();
        startDetached(_flushAnswers(), "ExamSessionProvider.answerSend");
    });
    _answerTimers[questionId] = timer;
    timer->start();
}

QCoro::Task<> ExamSessionProvider::_flushAnswers()
{
    if (!_attempt || !_studentId)
        co_return;
    co_await _services.answers.flushPending(*_studentId, _attempt->quizId, _attempt->examToken);
}

QCoro::Task<> ExamSessionProvider::_flushQueues()
{
    QPointer<ExamSessionProvider> self(this);
    if (!_attempt || !_studentId)
        co_return;
    // false (transport) still lets the violations go; any other error ends this run.
    co_await _services.answers.flushPending(*_studentId, _attempt->quizId, _attempt->examToken);
    if (!self)
        co_return;
    co_await _flushViolations();
}

QCoro::Task<> ExamSessionProvider::_syncStatus()
{
    QPointer<ExamSessionProvider> self(this);
    if (!_attempt)
        co_return;
    try {
        const nlohmann::ordered_json status =
            co_await _services.status.fetchStatus(_attempt->quizId, _attempt->examToken);
        if (!self || !_attempt)
            co_return;
        _attempt->applyStatusSync(status);
        if (_attempt->localStatus == QLatin1String("submitted") || _attempt->localStatus == QLatin1String("graded")) {
            _closeByServer(QStringLiteral("status ") + _attempt->localStatus);
            co_return;
        }
        // A submission that began or ended while the poll waited owns the cache: a write now could
        // bring back an attempt it deleted.
        if (_studentId && _mayWriteAttempt()) {
            const qint64 quizId = _attempt->quizId;
            AppDatabase& database = _services.database;
            const qint64 studentId = *_studentId;
            co_await database.saveAttempt(studentId, *_attempt);
            if (!self || _submitted)
                co_await database.deleteAttempt(studentId, quizId);
        }
    } catch (...) {
        // The next poll tries again.
        qDebug().noquote()
            << QStringLiteral("[ExamSessionProvider] status sync failed: %1").arg(errorText(std::current_exception()));
    }
}

QCoro::Task<> ExamSessionProvider::recordViolation(QString type)
{
    if (!_attempt || !_studentId || _closed)
        co_return;
    const int count = ++_violationCount;
    // Held from this moment until the server confirms it; a disk that refuses the write does not
    // lose it, nor hold up the warning.
    _services.violations.record(*_studentId, _attempt->quizId, _attempt->examToken, type, Clock::current().now());
    if (violationCallback)
        violationCallback(type, count);
    startDetached(_flushViolations(), "ExamSessionProvider._flushViolations");
}

QCoro::Task<> ExamSessionProvider::_flushViolations()
{
    // One report of the exam at a time, whoever asks (this session, a submission, a list load):
    // no violation is counted twice.
    if (!_attempt || !_studentId)
        co_return;
    co_await _services.violations.report(*_studentId, _attempt->quizId, _attempt->examToken);
}

QCoro::Task<SubmitOutcome> ExamSessionProvider::submit()
{
    if (!_attempt || !_studentId)
        co_return SubmitOutcome::error;
    // The server holds it and its records are written: sending again would only repeat the batch.
    if (_finished)
        co_return SubmitOutcome::success;
    // One submission at a time: the time-up submission and a second press join the running one.
    if (_submitting) {
        // A session that went away while its submission ran cannot say it was accepted.
        const auto outcome = co_await waitForSignal(this, &ExamSessionProvider::submissionEnded);
        co_return outcome.value_or(SubmitOutcome::error);
    }
    co_return co_await _runSubmission();
}

QCoro::Task<SubmitOutcome> ExamSessionProvider::_runSubmission()
{
    QPointer<ExamSessionProvider> self(this);
    _submitting = true;
    notify();

    SubmitResult result;
    std::optional<QString> failure;
    std::exception_ptr notSubmitted;
    bool accepted = false;
    const qint64 studentId = *_studentId;
    const qint64 quizId = _attempt->quizId;
    try {
        // Every answer goes once more with the submission: a batch the server held past our time-out
        // may have overwritten a newer answer after that one was delivered and dequeued. Handed to
        // the storage thread as one transaction; the submission does not wait for the disk, since
        // its batch takes the answers from memory until they are written.
        // A retry after an acceptance only finishes the local records: the server keeps no more answers.
        std::vector<std::pair<qint64, QString>> answers;
        for (const Question& q : _attempt->questions)
            if (q.yourAnswer && !_submitted)
                answers.emplace_back(q.id, *q.yourAnswer);
        if (!_submitted) {
            // From here on the answers are these, whatever comes of the submission; kept on this PC
            // before anything is sent, so a restart cannot open the attempt for editing either.
            _frozen = true;
            const QString examToken = _attempt->examToken;
            _receipt = co_await _services.results.freeze(studentId, quizId, examToken,
                                                         std::map<qint64, QString>(answers.begin(), answers.end()));
            if (!self)
                co_return SubmitOutcome::error;
        }
        if (!answers.empty())
            _services.answers.keepAnswers(studentId, quizId, std::move(answers));
        result = co_await _services.results.submit(studentId, quizId, _attempt->examToken, true);
    } catch (const SubmitAfterAcceptanceError& e) {
        accepted = true;
        failure = texts::session::acceptedSubmitAgain(QString::fromUtf8(e.what()));
    } catch (...) {
        notSubmitted = std::current_exception();
    }
    if (notSubmitted) {
        // Said only when it is true: every answer of the attempt is in the local queue.
        AnswerService& answerService = _services.answers;
        const bool stored = co_await answerService.settle(studentId, quizId);
        if (!self)
            co_return SubmitOutcome::error;
        // The detail goes to the log; the student reads what failed in their words.
        qWarning().noquote() << QStringLiteral("[ExamSessionProvider] exam %1 not submitted: %2")
                                    .arg(quizId)
                                    .arg(errorText(notSubmitted));
        const QString reason = texts::session::localFailure(AnswerService::failureKind(notSubmitted));
        failure = stored ? texts::session::notSubmittedKept(reason) : texts::session::notSubmittedNotKept(reason);
    }
    SubmitOutcome outcome = SubmitOutcome::error;
    if (!failure && result.success)
        outcome = SubmitOutcome::success;
    else if (!failure && result.pendingOffline)
        outcome = SubmitOutcome::pendingOffline;
    if (!self)
        co_return outcome;
    _submitting = false;
    if (result.success || accepted) {
        _submitted = true;
        _finished = result.success;
        _disposeTimers();
    }
    if (failure)
        _message = failure;
    else if (outcome == SubmitOutcome::error)
        _message = result.message;
    notify();
    Q_EMIT submissionEnded(outcome);
    co_return outcome;
}

void ExamSessionProvider::_disposeTimers()
{
    _countdown.stop();
    _statusTimer.stop();
    _flushTimer.stop();
    _stopAnswerSends();
}

void ExamSessionProvider::_stopAnswerSends()
{
    for (auto& [id, timer] : _answerTimers) {
        timer->stop();
        timer->deleteLater();
    }
    _answerTimers.clear();
}

QCoro::Task<> ExamSessionProvider::enterExamMode()
{
    return _services.fullscreen.enterExamMode();
}

QCoro::Task<> ExamSessionProvider::exitExamMode()
{
    return _services.fullscreen.exitExamMode();
}

WindowManager& ExamSessionProvider::windowManager() const
{
    return _services.fullscreen.windowManager();
}

QCoro::Task<> ExamSessionProvider::reportDisplays(qint64 quizId, QString examTitle, int displays, int covered)
{
    nlohmann::ordered_json details = {
        {"quiz_id", quizId}, {"exam_title", examTitle.toStdString()}, {"displays", displays}, {"covered", covered}};
    co_await _services.api.sendDiagnosticLog(QString::fromLatin1(diag::kExamDisplays), std::move(details));
}

ExamLeaveLog ExamSessionProvider::leaveLog() const
{
    return ExamLeaveLog(QFileInfo(_services.database.filePath()).path());
}

void ExamSessionProvider::noteLeftWhileRunning(qint64 quizId, const QString& examTitle, qint64 studentId)
{
    if (_leaveRecorded)
        return;
    _leaveRecorded = true;
    const std::string_view by = kioskLeftBy();
    const QString how = by.empty() ? QString::fromLatin1(ExamLeaveLog::kProgramEnd)
                                   : QString::fromUtf8(by.data(), static_cast<qsizetype>(by.size()));
    leaveLog().append(quizId, examTitle, studentId, Clock::current().now(), how);
}

namespace {
QCoro::Task<> reportLeaveThenEnd(ExamLeaveLog log, ApiClient& api, std::function<void()> end)
{
    co_await log.reportPending(api, ExamSessionProvider::kLeaveReportBound);
    end();
}
} // namespace

void ExamSessionProvider::guardLeaves(QString examTitle)
{
    _guardingLeaves = true;
    QPointer<ExamSessionProvider> self(this);
    KioskExit::setHook([self, examTitle](const QString& how, KioskExit::End end) {
        auto once = std::make_shared<KioskExit::End>(std::move(end));
        auto finish = [once] {
            if (KioskExit::End run = std::exchange(*once, nullptr))
                run();
        };
        if (!self || !self->_attempt || !self->_studentId || self->_leaveRecorded) {
            finish();
            return;
        }
        self->_leaveRecorded = true;
        ExamLeaveLog log = self->leaveLog();
        log.append(self->_attempt->quizId, examTitle, *self->_studentId, Clock::current().now(), how);
        // The program ends once the server has it, or when the bound is up, whichever is first.
        QTimer::singleShot(kLeaveReportBound, QCoreApplication::instance(), finish);
        startDetached(reportLeaveThenEnd(std::move(log), self->_services.api, finish), "[ExamSessionProvider] leave");
    });
}

void ExamSessionProvider::_loadRecordedLeaves()
{
    if (!_attempt || !_studentId)
        return;
    _recordedLeaves = leaveLog().unshown(*_studentId, _attempt->quizId);
}

void ExamSessionProvider::leavesShown()
{
    ExamLeaveLog log = leaveLog();
    for (const ExamLeaveLog::Leave& leave : _recordedLeaves)
        log.markShown(leave.id);
    _recordedLeaves.clear();
}

void ExamSessionProvider::dispose()
{
    if (_guardingLeaves) {
        _guardingLeaves = false;
        KioskExit::setHook({});
    }
    _disposed = true;
    _disposeTimers();
    disconnect(this, &ExamSessionProvider::changed, nullptr, nullptr);
}

} // namespace vexa
