/*
 * Holds one student's exam list and does the work that goes with refreshing it. load() lets
 * requests for the same student share a run and hands a generation number to runLoad(), which
 * retries pending submissions, sends queued answers and violations, fetches the list and lays the
 * pending marks over it. Reports on kept rows, receipts and violations run detached beside that
 * path. A failure before the fetch is logged and the load goes on. Since the provider can be
 * deleted or given another student during a co_await, the load checks a QPointer to itself and the
 * generation before it publishes a result.
 */
#include "providers/ExamListProvider.h"

#include "base/Clock.h"
#include "base/SignalWait.h"
#include "base/UiTexts.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/Detached.h"
#include "services/DiagnosticDetails.h"
#include "services/DiagnosticEvents.h"
#include "services/ExamSyncService.h"
#include "services/HttpTypes.h"
#include "services/ResultSyncService.h"
#include "services/ViolationService.h"
#include "services/db/AppDatabase.h"
#include "services/security/FullscreenGuard.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace vexa {

namespace {

// Gives nothing when no attempt is cached; a database failure passes through to the caller as an
// exception.
QCoro::Task<std::optional<QString>> cachedExamToken(AppDatabase* database, qint64 quizId, qint64 studentId)
{
    const std::optional<ExamAttempt> attempt = co_await database->loadAttempt(quizId, studentId);
    if (!attempt)
        co_return std::nullopt;
    co_return attempt->examToken;
}

// Picks the text in order: the server's own message, the error's message, then a fixed one. An
// answer with status 503 and no server message gives "503" with the error's message; no response
// at all puts the offline text in place of the number.
QString loadFailureText(const HttpError& error)
{
    const QString status = error.response() ? QString::number(error.response()->status) : texts::examListLoad::offline;
    QString message = error.serverMessage().value_or(QString());
    if (message.isEmpty())
        message = error.message();
    if (message.isEmpty())
        message = texts::examListLoad::connectionLost;
    return texts::examListLoad::failed(status, message);
}

} // namespace

ExamListProvider::ExamListProvider(Services services, QObject* parent)
    : QObject(parent)
    , _services(services)
{
}

QCoro::Task<> ExamListProvider::load(qint64 studentId, Student student)
{
    // A request for a different student does not join: it falls through, takes a new generation
    // and overtakes the running load.
    if (_running && _studentId == studentId) {
        // Joins the running load, which goes round once more for this request: what changed
        // since it began (the server came back) is not missed, and nothing is sent twice at once.
        _loadAgain = true;
        // The wait is on this count, not on a single signal: the loop rechecks it after a wake-up
        // and stops once a load has ended since now. The QPointer is tested first because the
        // count is a member.
        const quint64 seen = _loadsEnded;
        QPointer<ExamListProvider> self(this);
        while (self && _loadsEnded == seen)
            if (!co_await waitForSignal(this, &ExamListProvider::loadEnded))
                co_return;
        co_return;
    }
    if (_studentId != studentId) {
        // Nothing of another student is shown while this one's list loads.
        _exams.clear();
        _lastReportTime.reset();
    }
    // Marks this load as the latest. If student 7 loads under generation 1 and student 9 then
    // starts generation 2, the answer for 7 finds its generation outdated and is dropped.
    const quint64 generation = ++_generation;
    _studentId = studentId;
    _running = true;
    QPointer<ExamListProvider> self(this);
    do {
        // Cleared before the run, so a request arriving during it sets the flag again. Three
        // requests during one run lead to one further round, not three.
        _loadAgain = false;
        co_await runLoad(studentId, student, generation);
        if (!self)
            co_return;
    } while (_loadAgain && current(generation));
    // An overtaken load must leave the flag alone, since it now belongs to the newer load or was
    // cleared by forgetStudent().
    if (current(generation))
        _running = false;
    // Raised before the signal, because the waiters compare the count when they wake. This happens
    // for an overtaken load too, so those who joined it are released.
    ++_loadsEnded;
    Q_EMIT loadEnded();
}

// Does not cancel a running load; moving the generation on makes it drop its result at its next
// check. That load will then not reset _loading, so it is done here.
void ExamListProvider::forgetStudent()
{
    ++_generation;
    _studentId.reset();
    _running = false;
    _exams.clear();
    _error.reset();
    _loading = false;
    _lastReportTime.reset();
    Q_EMIT changed();
}

QCoro::Task<> ExamListProvider::runLoad(qint64 studentId, Student student, quint64 generation)
{
    QPointer<ExamListProvider> self(this);
    _loading = true;
    _error.reset();
    Q_EMIT changed();

    // A retry that fails must not keep the list from loading; the pending marks stay for next time.
    try {
        // Submissions and queued records go out before the list is fetched, so the server's list
        // can already reflect them. The callback looks up the token for an exam that is still
        // pending.
        co_await _services.results.retryPendingSubmits(
            studentId, [this, studentId](qint64 quizId) { return pendingExamToken(studentId, quizId); });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamListProvider] retry of pending submissions failed: %1")
                                    .arg(diag::describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    co_await sendQueuedRecords(studentId);
    if (!self)
        co_return;
    // Rows kept aside are reported beside the load, never holding it up.
    startDetached(reportKeptRecords(), "ExamListProvider.reportKeptRecords");

    // Receipts of submissions the server took go out beside the load, never holding it up.
    startDetached(_services.results.reportReceipts(studentId), "ExamListProvider.reportReceipts");

    // Stays empty when the fetch fails, which further down keeps the previous list in place and
    // shows it together with the error.
    std::optional<std::vector<Exam>> loaded;
    std::optional<QString> error;
    try {
        loaded = co_await _services.sync.fetchExamList(studentId, student);
    } catch (const HttpError& failure) {
        error = loadFailureText(failure);
    } catch (...) {
        // Failures other than HttpError, such as an answer that cannot be parsed, get a general
        // text on screen; the detail goes to the log.
        qWarning().noquote() << QStringLiteral("[ExamListProvider] exam list unreadable: %1")
                                    .arg(diag::describeException(std::current_exception()));
        error = texts::examListLoad::unreadable;
    }
    if (!self || !current(generation)) {
        qInfo().noquote() << QStringLiteral("[ExamListProvider] load of a student no longer shown dropped");
        co_return;
    }
    if (loaded) {
        _exams = std::move(*loaded);
        // Moves on a list that was loaded and, in sendManualDiagnostic(), on an accepted report; a
        // failed load leaves the earlier time.
        _lastReportTime = Clock::current().now().toLocalTime();
    }
    _error = error;
    // Also over a list kept from before (the load failed): a retry above may have sent some.
    std::vector<Exam> shown = _exams;
    // Old marks are removed first, so an exam whose submission has meanwhile been accepted does
    // not keep one. markPending() then sets those the database still holds.
    for (Exam& exam : shown) {
        exam.pendingSince.reset();
        exam.pendingReceipt.clear();
    }
    co_await markPending(studentId, shown);
    // Reading the database was another suspension, so the load may have been overtaken since the
    // last check; the marked copy must not replace the newer student's list.
    if (!self || !current(generation))
        co_return;
    _exams = std::move(shown);
    _loading = false;
    Q_EMIT changed();
}

QCoro::Task<> ExamListProvider::sendQueuedRecords(qint64 studentId)
{
    // Answers and violations left without a submission (the student logged out, or the program
    // ended) go out here; a failure keeps them for the exam itself or the next load.
    AppDatabase& database = _services.database;
    AnswerService& answers = _services.answers;
    ViolationService& violations = _services.violations;
    std::vector<qint64> quizIds;
    try {
        quizIds = co_await database.queuedQuizIds(studentId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamListProvider] queued records not read: %1")
                                    .arg(diag::describeException(std::current_exception()));
    }
    // Adds exams the violation service holds that the database did not name: {4, 7} with held {7,
    // 9} becomes {4, 7, 9}, so exam 7 is handled once. If the database read failed, the held ones
    // are still tried.
    for (const qint64 held : violations.heldQuizIds(studentId))
        if (std::find(quizIds.begin(), quizIds.end(), held) == quizIds.end())
            quizIds.push_back(held);
    // An exam whose records fail goes on to the next: the student's other exams are still sent.
    QPointer<ExamListProvider> self(this);
    for (const qint64 quizId : quizIds) {
        try {
            std::optional<ExamAttempt> attempt = co_await database.loadAttempt(quizId, studentId);
            // Violations go beside the load, under the token kept with them when the attempt is
            // gone (its submission was accepted); one report of the exam runs at a time.
            std::optional<QString> token;
            if (attempt)
                token = attempt->examToken;
            startDetached(reportViolations(studentId, quizId, token), "ExamListProvider.violations");
            // Without the attempt there is no token to send answers under, so they stay queued.
            if (!attempt)
                continue;
            // A resumed exam shows the cached attempt with the queue laid over it; once the queue
            // is sent and cleared, the attempt itself must already hold those answers.
            const std::vector<PendingAnswer> queued = co_await database.pendingAnswers(studentId, quizId);
            if (!queued.empty()) {
                // Lays the queue over the attempt in order, so if a question is queued twice the
                // later entry stands.
                for (const PendingAnswer& entry : queued)
                    for (Question& question : attempt->questions)
                        if (question.id == entry.questionId)
                            question.yourAnswer = entry.answer;
                // Must come before flushPending(): if saving throws, the flush is skipped and the
                // answers are still in the queue.
                co_await database.saveAttempt(studentId, *attempt);
            }
            co_await answers.flushPending(studentId, quizId, attempt->examToken);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[ExamListProvider] queued records of exam %1 not sent: %2")
                                        .arg(quizId)
                                        .arg(diag::describeException(std::current_exception()));
        }
        if (!self)
            co_return;
    }
}

// Takes the token by value because it runs detached and may outlive the loop variable it was given
// from.
QCoro::Task<> ExamListProvider::reportViolations(qint64 studentId, qint64 quizId, std::optional<QString> token)
{
    co_await _services.violations.report(studentId, quizId, std::move(token));
}

// Changes the caller's vector in place, which is sound because the caller awaits it and keeps the
// vector alive. A failed read is logged and the list is shown without marks.
QCoro::Task<> ExamListProvider::markPending(qint64 studentId, std::vector<Exam>& exams)
{
    try {
        for (const SubmissionRecord& record : co_await _services.database.pendingSubmissions(studentId))
            for (Exam& exam : exams)
                if (exam.id == record.quizId) {
                    exam.pendingSince = record.submittedAt;
                    exam.pendingReceipt = record.receipt;
                }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamListProvider] pending submissions unreadable: %1")
                                    .arg(diag::describeException(std::current_exception()));
    }
}

QCoro::Task<std::optional<QString>> ExamListProvider::pendingExamToken(qint64 studentId, qint64 quizId)
{
    if (std::optional<QString> cached = co_await cachedExamToken(&_services.database, quizId, studentId))
        co_return cached;
    // The cached attempt could not be read here (it was set aside): the server's running attempt
    // is the same one, and its token carries the submission. An attempt the server holds as
    // submitted is finished here as the server closed it.
    QPointer<ExamListProvider> self(this);
    // C++ does not allow co_await inside a catch handler, so the error is copied out and dealt
    // with after the block.
    std::optional<HttpError> failure;
    HttpResponse response;
    try {
        response = co_await _services.api.http().post(api::examStart(quizId));
    } catch (const HttpError& error) {
        failure = error;
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        // Status 409 is taken as the attempt being closed on the server: acceptClosed() settles it
        // here, and no token is returned because there is nothing left to send.
        if (failure->kind() == HttpErrorKind::BadResponse && failure->status() == 409)
            co_await _services.results.acceptClosed(studentId, quizId);
        else
            qWarning().noquote() << QStringLiteral("[ExamListProvider] attempt of pending exam %1 not fetched: %2")
                                        .arg(quizId)
                                        .arg(failure->toString());
        co_return std::nullopt;
    }
    // A body that is not an object, lacks the field or holds a non-string there ends in "no token"
    // instead of a JSON exception.
    if (const auto token = response.body.is_object() ? response.body.find("exam_token") : response.body.end();
        token != response.body.end() && token->is_string())
        co_return QString::fromStdString(token->get<std::string>());
    co_return std::nullopt;
}

// Sends one exam's submission on request, apart from load(). Without a token nothing is sent and
// the caller gets a refusal with its text.
QCoro::Task<SubmitResult> ExamListProvider::sendPendingNow(qint64 studentId, qint64 quizId)
{
    const std::optional<QString> token = co_await pendingExamToken(studentId, quizId);
    if (!token)
        co_return SubmitResult::refused(texts::examList::noAttemptToSend);
    co_return co_await _services.results.submit(studentId, quizId, *token);
}

QCoro::Task<std::optional<QString>> ExamListProvider::receipt(qint64 studentId, qint64 quizId)
{
    const std::optional<SubmissionRecord> record = co_await _services.database.submission(studentId, quizId);
    // A record with an empty receipt counts as having none, so callers need not test for an empty
    // string.
    if (!record || record->receipt.isEmpty())
        co_return std::nullopt;
    co_return record->receipt;
}

QCoro::Task<> ExamListProvider::reportKeptRecords()
{
    // One report at a time: loads that follow each other quickly do not send the same rows twice.
    if (_reportingKept)
        co_return;
    QPointer<ExamListProvider> self(this);
    // A call that finds this set returns at once instead of waiting. Both steps catch their own
    // exceptions, so the flag is not left set by a failed report.
    _reportingKept = true;
    co_await reportUnattributedRecords();
    if (self)
        co_await reportUnreadableRecords();
    if (self)
        _reportingKept = false;
}

QCoro::Task<> ExamListProvider::reportUnattributedRecords()
{
    // Local references, so the steps after a co_await do not read a member of a provider that may
    // be gone by then.
    AppDatabase& database = _services.database;
    ApiClient& api = _services.api;
    try {
        const std::vector<UnattributedRecords> kept = co_await database.unreportedUnattributed();
        if (kept.empty())
            co_return;
        using json = nlohmann::ordered_json;
        json groups = json::array();
        int total = 0;
        for (const UnattributedRecords& group : kept) {
            groups.push_back(
                json{{"source", group.source.toStdString()}, {"quiz_id", group.quizId}, {"count", group.count}});
            // "count" is the sum over the groups: groups of 3 and 2 rows give a count of 5 with
            // two entries in "records".
            total += group.count;
        }
        json d = json::object();
        d["count"] = total;
        d["records"] = std::move(groups);
        // Rows are marked once the log was accepted; after a refusal or an exception they stay
        // unreported and a later load tries them again.
        if (co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kLocalRecordsUnattributed), std::move(d),
                                           QString::fromLatin1(diag::kLocalRecordsUnattributedMessage)))
            co_await database.markUnattributedReported();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamListProvider] kept-aside records not reported: %1")
                                    .arg(diag::describeException(std::current_exception()));
    }
}

// Works like reportUnattributedRecords(), with a reason added to each group.
QCoro::Task<> ExamListProvider::reportUnreadableRecords()
{
    AppDatabase& database = _services.database;
    ApiClient& api = _services.api;
    try {
        const UnreadableReport report = co_await database.unreportedUnreadable();
        if (report.groups.empty())
            co_return;
        using json = nlohmann::ordered_json;
        json groups = json::array();
        int total = 0;
        for (const UnreadableRecords& group : report.groups) {
            groups.push_back(json{{"source", group.source.toStdString()},
                                  {"quiz_id", group.quizId},
                                  {"reason", group.reason.toStdString()},
                                  {"count", group.count}});
            total += group.count;
        }
        json d = json::object();
        d["count"] = total;
        d["records"] = std::move(groups);
        // The mark is given the lastId that came with the groups read above, so it refers to the
        // report that was sent.
        if (co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kLocalRecordsUnreadable), std::move(d),
                                           QString::fromLatin1(diag::kLocalRecordsUnreadableMessage)))
            co_await database.markUnreadableReported(report.lastId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[ExamListProvider] unreadable records not reported: %1")
                                    .arg(diag::describeException(std::current_exception()));
    }
}

QCoro::Task<bool> ExamListProvider::sendManualDiagnostic(std::optional<Student> student)
{
    QPointer<ExamListProvider> self(this);
    QString message;
    // The error now on screen comes first, then whether the list is empty. It is chosen before the
    // co_await, so the text matches what the student saw when sending.
    if (_error)
        message = *_error;
    else
        message = QString::fromLatin1(_exams.empty() ? diag::kManualReportEmptyListMessage
                                                     : diag::kManualReportWithExamsMessage);
    using json = nlohmann::ordered_json;
    json d = json::object();
    // The student may be absent, so the fields go through diag::fromStudent() instead of reading
    // the optional directly.
    d["student_id"] = diag::fromStudent(student, [](const Student& s) { return json(s.id); });
    d["student_name"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.name); });
    d["nis"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.nis); });
    d["nisn"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.nisn); });
    d["class_id"] = diag::fromStudent(student, [](const Student& s) { return diag::valueOrNull(s.classId); });
    d["class_name"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.className); });
    d["school_id"] = diag::fromStudent(student, [](const Student& s) { return json(s.schoolId); });
    d["school_name"] = diag::fromStudent(student, [](const Student& s) { return diag::text(s.schoolName); });
    d["current_exams_count"] = _exams.size();
    d["note"] = "Laporan manual dikirim oleh pengguna/siswa dari layar daftar ujian.";
    const bool accepted = co_await _services.api.sendDiagnosticLog(QString::fromLatin1(diag::kManualDiagnosticReport),
                                                                   std::move(d), message);
    // The server's answer is returned even when the provider has gone; the QPointer guards just
    // the fields and the signal.
    if (accepted && self) {
        _lastReportTime = Clock::current().now().toLocalTime();
        Q_EMIT changed();
    }
    co_return accepted;
}

QCoro::Task<std::optional<ExamResult>> ExamListProvider::fetchResult(qint64 studentId, qint64 quizId)
{
    // Not a coroutine itself: it hands on the service's task, so failures reach the caller when
    // that task is awaited.
    return _services.results.fetchResult(studentId, quizId);
}

bool ExamListProvider::altTabRefused() const
{
    return _services.fullscreen.altTabRefused();
}

} // namespace vexa
