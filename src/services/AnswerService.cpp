#include "services/AnswerService.h"

#include "base/SignalWait.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/Detached.h"
#include "services/DiagnosticEvents.h"
#include "services/db/AesGcmCipher.h"
#include "services/db/AppDatabase.h"
#include "services/db/SqliteDatabase.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <deque>
#include <sqlite3.h>

#include <set>

namespace vexa {

namespace {
// Started detached, so the message is taken by value and lives in the coroutine's frame. The
// ApiClient is only referenced and has to outlive the request.
QCoro::Task<> reportRefusal(ApiClient& api, qint64 studentId, qint64 quizId, int count, int status, QString message)
{
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    details["quiz_id"] = quizId;
    details["student_id"] = studentId;
    details["refused_count"] = count;
    details["status_code"] = status;
    // The result is dropped: a refusal report that fails to go out is not tried again, unlike the
    // local failures in reportFailure.
    co_await api.sendDiagnosticLog(QString::fromLatin1(diag::kAnswersRefused), std::move(details), message);
}

// Anything not derived from std::exception gets the fixed text, Indonesian for "unknown error".
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("kesalahan tidak dikenal");
    }
}

// Gives 0, SQLite's own code for success, when the error did not come from the database, so 0 in
// the report means "no SQLite code".
int sqliteCodeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        return e.code();
    } catch (...) {
        return 0;
    }
}

// The local queue could not be used for reading or cleaning up; other errors reach the caller.
bool isLocalStoreError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError&) {
        return true;
    } catch (const StorageStoppedError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A store that fails is logged and the send goes on; any other error is the caller's.
void logStoreFailure(const std::exception_ptr& error, const QString& what, qint64 quizId)
{
    // Must be tested first: an error that is not about the local store leaves through this throw
    // and is not logged here.
    if (!isLocalStoreError(error))
        std::rethrow_exception(error);
    qWarning().noquote()
        << QStringLiteral("[AnswerService] %1 of exam %2: %3").arg(what).arg(quizId).arg(describe(error));
}
} // namespace

AnswerService::AnswerService(ApiClient& api, AppDatabase& database, QObject* parent)
    : QObject(parent)
    , _api(api)
    , _database(database)
{
}

// The flag goes false before the members are destroyed. QPointer alone would not do, since it is
// cleared only in QObject's destructor, which runs after the members of this class are gone.
AnswerService::~AnswerService()
{
    *_alive = false;
}

// Overwrites an earlier held answer to the same question and gives it a fresh sequence number, so
// the settling of the earlier write can no longer remove it.
void AnswerService::keepAnswer(qint64 studentId, qint64 quizId, qint64 questionId, QString answer)
{
    const Exam exam{studentId, quizId};
    Held& held = _held[exam][questionId];
    held = {std::move(answer), ++_seq, false};
    handOver(exam, questionId, held, false, {});
}

// The map entry is made inside the loop, so an empty batch leaves no empty exam in _held;
// allStored() relies on that.
void AnswerService::keepAnswers(qint64 studentId, qint64 quizId, std::vector<std::pair<qint64, QString>> answers)
{
    const Exam exam{studentId, quizId};
    for (auto& [questionId, answer] : answers) {
        Held& held = _held[exam][questionId];
        held = {std::move(answer), ++_seq, false};
        handOver(exam, questionId, held, true, {});
    }
}

// Passes one held answer to the storage thread and routes its outcome to onWriteSettled. The
// callback carries the sequence number instead of a reference, because the held entry may be
// replaced or erased before the write ends.
void AnswerService::handOver(const Exam& exam, qint64 questionId, const Held& held, bool urgent,
                             std::function<void(std::exception_ptr)> also)
{
    QPointer<AnswerService> self(this);
    std::weak_ptr<bool> alive = _alive;
    const quint64 seq = held.seq;
    _database.writeAnswerBehind(
        exam.first, exam.second, questionId, held.answer,
        [self, alive, exam, questionId, seq, also = std::move(also)](std::exception_ptr error) {
            // Both guards must hold before the service is touched.
            if (auto live = alive.lock(); live && *live && self)
                self->onWriteSettled(exam, questionId, seq, error);
            // Runs even when the service is gone, so a coroutine awaiting its Completion is still
            // resumed.
            if (also)
                also(error);
        },
        urgent);
}

// Finds the held copy this write belongs to. Example: an answer is held with seq 7 and changed to
// seq 8 before the first write ends; the callback for 7 finds 8, leaves the copy alone, and only
// the callback for 8 removes it. A failure counts for the health even if its copy was replaced.
void AnswerService::onWriteSettled(const Exam& exam, qint64 questionId, quint64 seq, std::exception_ptr error)
{
    auto examIt = _held.find(exam);
    Held* held = nullptr;
    if (examIt != _held.end())
        if (auto it = examIt->second.find(questionId); it != examIt->second.end() && it->second.seq == seq)
            held = &it->second;

    if (error) {
        if (held)
            held->failed = true; // still sent from memory
        localFailure(error, exam.first, exam.second, "write");
    } else {
        // The exam's entry goes with its last answer. allStored() only tests whether the entry
        // exists, so an empty one left behind would read as "not stored".
        if (held) {
            examIt->second.erase(questionId);
            if (examIt->second.empty())
                _held.erase(examIt);
        }
        updateHealth();
    }
    // Emitted last, after _held and the health are up to date, because settle() checks _held again
    // when it wakes.
    Q_EMIT writeSettled();
}

// Records the failure, tells the screens and reports it to the server at most once per kind.
// _reportedKinds is not cleared when the health recovers, so a kind that was delivered stays
// silent for the life of this object.
void AnswerService::localFailure(const std::exception_ptr& error, qint64 studentId, qint64 quizId, const char* during)
{
    const QString kind = failureKind(error);
    const QString detail = describe(error);
    // Only a change from well to failing or to another kind is announced; repeats of one kind just
    // refresh the detail, so a full disk does not log and signal on every answer.
    const bool changed = !_health.failing || _health.kind != kind;
    _health = {true, kind, detail};
    if (changed) {
        qWarning().noquote() << QStringLiteral("[AnswerService] answers are not being kept on this PC (%1 on %2): %3")
                                    .arg(kind, QString::fromLatin1(during), detail);
        Q_EMIT saveHealthChanged();
    }
    // _reportingKinds covers the time a report is on its way, when several writes may fail in a
    // row for the same reason.
    if (_reportedKinds.contains(kind) || _reportingKinds.contains(kind))
        return;
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    details["student_id"] = studentId;
    details["quiz_id"] = quizId;
    details["kind"] = kind.toStdString();
    details["sqlite_code"] = sqliteCodeOf(error);
    details["held_answers"] = _held.contains({studentId, quizId}) ? _held.at({studentId, quizId}).size() : 0;
    startDetached(reportFailure(kind, std::move(details), detail), "AnswerService.reportLocalSaveFailed");
}

QCoro::Task<> AnswerService::reportFailure(QString kind, nlohmann::ordered_json details, QString message)
{
    // This part runs at once, since a QCoro task starts when it is called, so the kind is marked
    // before the next failure can be handled.
    QPointer<AnswerService> self(this);
    _reportingKinds.insert(kind);
    const bool sent =
        co_await _api.sendDiagnosticLog(QString::fromLatin1(diag::kLocalSaveFailed), std::move(details), message);
    if (!self)
        co_return;
    // Reached for failed sends as well, because sendDiagnosticLog returns false instead of
    // throwing; otherwise the kind would stay marked as being reported and be blocked for good.
    _reportingKinds.erase(kind);
    // Offline now: the next failure of this kind tries again.
    if (sent)
        _reportedKinds.insert(kind);
}

// Called after a successful write and after refused answers left memory. The health turns well
// only when no held answer, of any exam, is marked as failed.
void AnswerService::updateHealth()
{
    if (!_health.failing)
        return;
    bool anyFailed = false;
    for (const auto& [exam, answers] : _held)
        for (const auto& [questionId, held] : answers)
            anyFailed = anyFailed || held.failed;
    // This cannot loop by itself: a retry that fails goes to localFailure, not back here, so the
    // next round of retries needs another write to succeed or a new send.
    if (anyFailed) {
        // A write went through: the disk may be back. What failed before goes once more.
        retryFailedWrites();
        return;
    }
    _health = {};
    qInfo().noquote() << QStringLiteral("[AnswerService] answers are kept on this PC again");
    Q_EMIT saveHealthChanged();
}

// Hands over the failed answers of every exam, not just the one being sent. Unmarked ones are
// skipped because their write is still under way.
void AnswerService::retryFailedWrites()
{
    for (auto& [exam, answers] : _held) {
        for (auto& [questionId, held] : answers) {
            if (!held.failed)
                continue;
            // Cleared first, so the answer counts as under way for settle() and a new failure can
            // mark it again. The sequence number stays, as the answer itself has not changed.
            held.failed = false;
            handOver(exam, questionId, held, false, {});
        }
    }
}

std::map<qint64, QString> AnswerService::heldAnswers(qint64 studentId, qint64 quizId) const
{
    std::map<qint64, QString> out;
    if (auto it = _held.find({studentId, quizId}); it != _held.end())
        for (const auto& [questionId, held] : it->second)
            out.emplace(questionId, held.answer);
    return out;
}

// Works because an exam has an entry in _held only while at least one of its answers is held.
bool AnswerService::allStored(qint64 studentId, qint64 quizId) const
{
    return !_held.contains({studentId, quizId});
}

// Writes already handed over still run. When they settle they find no held copy, but a failure
// among them still counts for the health.
void AnswerService::forget(qint64 studentId, qint64 quizId)
{
    _held.erase({studentId, quizId});
}

QCoro::Task<bool> AnswerService::settle(qint64 studentId, qint64 quizId)
{
    QPointer<AnswerService> self(this);
    // Answers marked as failed do not count as under way: nothing would settle them, and waiting
    // for them would use up all the rounds. They make the final result false instead.
    const auto underWay = [this, studentId, quizId] {
        auto it = _held.find({studentId, quizId});
        if (it == _held.end())
            return false;
        for (const auto& [questionId, held] : it->second)
            if (!held.failed)
                return true;
        return false;
    };
    // Bounded: a write waits at most for SQLite's busy time-out, a first one for the cache key.
    for (int round = 0; round < 20 && self && underWay(); ++round)
        co_await waitForSignal(this, &AnswerService::writeSettled, std::chrono::seconds(5));
    co_return self&& allStored(studentId, quizId);
}

// Sorts the error by its type, then by SQLite code. The handlers are tried in order, so the
// specific types have to stay above std::exception.
QString AnswerService::failureKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        // The low byte of an extended SQLite code is its primary code. SQLITE_IOERR_WRITE is 778,
        // and 778 & 0xff is 10, SQLITE_IOERR, so it becomes "io_error".
        switch (e.code() & 0xff) {
        case SQLITE_FULL:
            return QStringLiteral("disk_full");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return QStringLiteral("read_only");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("locked");
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("io_error");
        default:
            return QStringLiteral("other");
        }
    } catch (const StorageStoppedError&) {
        return QStringLiteral("closed");
    } catch (const CryptoError&) {
        return QStringLiteral("cache_key");
    } catch (const std::exception&) {
        // The cache key's store (a locked keyring) and anything else on the way to the file.
        return QStringLiteral("cache_key");
    } catch (...) {
        return QStringLiteral("other");
    }
}

QCoro::Task<bool> AnswerService::flushPending(qint64 studentId, qint64 quizId, QString examToken)
{
    // One send per exam at a time. A call while one runs makes it go round once more (what changed
    // since it read the queue) and completes with that round; callers that come together share it.
    // Sends that overlapped piled their reads and clean-ups onto the storage thread faster than it
    // could work them off, and raced each other's clean-up.
    QPointer<AnswerService> self(this);
    const Exam exam{studentId, quizId};
    Flight& flight = _flights[exam];
    // Replaced even when a send is running, so the next round goes out under the token of the
    // latest caller.
    flight.token = examToken;
    if (flight.running) {
        flight.again = true;
        // The round under way may have read the queue before this call's answers arrived, so only
        // the next one covers them. With round 3 running, started is 3 and this call waits until
        // finished reaches 4.
        const quint64 covering = flight.started + 1;
        ++flight.joined;
        // The signal does not say which exam's round ended, so the number is checked after each
        // wake.
        while (self && _flights[exam].finished < covering)
            co_await waitForSignal(this, &AnswerService::flushRoundEnded);
        if (!self)
            co_return false;
        // The entry is looked up again after the wait. The result read here is that of the latest
        // finished round, which may be a later one than the round waited for.
        --_flights[exam].joined;
        const Flight& done = _flights[exam];
        if (done.error)
            std::rethrow_exception(done.error);
        co_return done.delivered;
    }
    flight.running = true;
    bool delivered = false;
    std::exception_ptr error;
    do {
        Flight& f = _flights[exam];
        // Cleared before the queue is read: a call arriving during the round sets it again and
        // gets its own round. Clearing it afterwards would lose that call, and its waiter would
        // not be woken by a covering round.
        f.again = false;
        const quint64 round = ++f.started;
        error = nullptr;
        try {
            delivered = co_await sendQueued(studentId, quizId, f.token);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            break;
        // The results are stored before the signal, since the woken calls read them from the
        // Flight.
        Flight& ended = _flights[exam];
        ended.finished = round;
        ended.delivered = delivered;
        ended.error = error;
        Q_EMIT flushRoundEnded();
    } while (self && _flights[exam].again);
    // Nothing suspends between the loop's last check and this line, so no call can join a send
    // that is about to stop.
    if (self)
        _flights[exam].running = false;
    if (error)
        std::rethrow_exception(error);
    co_return delivered;
}

// Flights stay in the map after their send has ended, so quiet is judged by their state, not by an
// empty map.
bool AnswerService::flushesQuiet() const
{
    for (const auto& [exam, flight] : _flights)
        if (flight.running || flight.joined > 0)
            return false;
    return true;
}

// Uses find, so asking about an exam that was not sent yet adds no Flight.
int AnswerService::joinedSend(qint64 studentId, qint64 quizId) const
{
    const auto it = _flights.find({studentId, quizId});
    return it == _flights.end() ? 0 : it->second.joined;
}

// One round: retry failed writes, read the queue, lay the held answers over it, post it in ranges,
// then move the refused rows and clear the delivered ones. Returns false only when a request
// failed for a reason other than a refusal, or when the object went away too early to tell.
QCoro::Task<bool> AnswerService::sendQueued(qint64 studentId, qint64 quizId, QString examToken)
{
    QPointer<AnswerService> self(this);
    retryFailedWrites();

    std::vector<PendingAnswer> entries;
    std::exception_ptr readError;
    try {
        entries = co_await _database.pendingAnswers(studentId, quizId);
    } catch (...) {
        // With the store unreadable, entries stays empty and the batch consists of the held
        // answers alone.
        readError = std::current_exception();
    }
    if (readError) {
        if (!isLocalStoreError(readError))
            std::rethrow_exception(readError); // an entry that cannot be decrypted: the caller's
        qWarning().noquote() << QStringLiteral("[AnswerService] queue of exam %1 unreadable, sending the answers "
                                               "held in memory: %2")
                                    .arg(quizId)
                                    .arg(describe(readError));
    }
    if (!self)
        co_return false;

    // The queue with the held answers laid over it: a held answer is newer than its queued row.
    std::map<qint64, QString> held = heldAnswers(studentId, quizId);
    // Remembers which version of each held answer goes into this batch, so the clean-up can tell
    // it from one given while the requests run.
    std::map<qint64, quint64> heldSeqs;
    if (auto it = _held.find({studentId, quizId}); it != _held.end())
        for (const auto& [questionId, h] : it->second)
            heldSeqs[questionId] = h.seq;
    // One item per question: its queued row (if any) and what goes to the server.
    struct Item {
        std::optional<PendingAnswer> queued;
        qint64 questionId = 0;
        nlohmann::ordered_json json;
    };
    std::vector<Item> items;
    std::set<qint64> queuedQuestions;
    for (const auto& entry : entries) {
        queuedQuestions.insert(entry.questionId);
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["question_id"] = entry.questionId;
        // If the row holds "A" and memory holds "B", "B" is sent, while the row stays in the item
        // so it can be cleared or moved afterwards.
        if (auto h = held.find(entry.questionId); h != held.end())
            item["answer"] = h->second.toStdString();
        else
            item["answer"] =
                entry.answer ? nlohmann::ordered_json(entry.answer->toStdString()) : nlohmann::ordered_json(nullptr);
        items.push_back({entry, entry.questionId, std::move(item)});
    }
    // Answers with no row yet, because their write is under way or failed, follow the queued ones.
    // Skipping the questions already added keeps each question from being added again.
    for (const auto& [questionId, answer] : held) {
        if (queuedQuestions.contains(questionId))
            continue;
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["question_id"] = questionId;
        item["answer"] = answer.toStdString();
        items.push_back({std::nullopt, questionId, std::move(item)});
    }
    const size_t batchSize = items.size();
    if (batchSize == 0)
        co_return true;

    // A refused batch (409, 422) is the server's decision, but 422 may be about one entry (a
    // question not of this exam) that rejects the whole batch: it is halved until the refused
    // entries stand alone, so the others are delivered. A refusal of the attempt itself (409, or
    // both halves of the batch refused alike: its time is over) refuses every entry at once, so a
    // late resend costs a few requests, not two per answer. Halves go breadth first, so both
    // halves of the batch are asked before either is split further.
    struct Refusal {
        int status = 0;
        QString message;
        std::vector<size_t> items;
    };
    std::vector<size_t> delivered;
    std::vector<Refusal> refusals;
    std::optional<HttpError> lost;
    std::optional<int> refusedForAttempt;
    std::optional<std::pair<int, QString>> firstHalfRefused;
    const size_t topMiddle = batchSize / 2;
    // Adds the items from begin up to, not including, end to the refusal with the same status and
    // message, so one cause gives one report however many ranges it hit.
    const auto refuse = [&refusals](int status, const QString& message, size_t begin, size_t end) {
        auto same = std::find_if(refusals.begin(), refusals.end(),
                                 [&](const Refusal& r) { return r.status == status && r.message == message; });
        if (same == refusals.end())
            same = refusals.insert(refusals.end(), Refusal{status, message, {}});
        for (size_t i = begin; i < end; ++i)
            same->items.push_back(i);
    };
    // Ranges are half open. A batch of 5 whose entries are refused goes [0,5), then [0,2) and
    // [2,5), then [0,1), [1,2), [2,3) and [3,5), until each refused entry stands alone.
    std::deque<std::pair<size_t, size_t>> ranges{{0, batchSize}};
    while (!ranges.empty()) {
        const auto [begin, end] = ranges.front();
        ranges.pop_front();
        nlohmann::ordered_json answers = nlohmann::ordered_json::array();
        for (size_t i = begin; i < end; ++i)
            answers.push_back(items[i].json);
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["answers"] = std::move(answers);
        std::optional<HttpError> failure;
        try {
            co_await _api.http().post(api::examAnswer(quizId), std::move(body), ApiClient::examHeaders(examToken));
        } catch (const HttpError& error) {
            failure = error;
        }
        if (!self)
            co_return !failure && !lost;
        if (!failure) {
            for (size_t i = begin; i < end; ++i)
                delivered.push_back(i);
            continue;
        }
        // Any other failure ends the round. What was not posted stays where it is, and the ranges
        // already delivered or refused are still cleaned up below.
        if (!isRefusal(*failure)) {
            lost = failure;
            break;
        }
        // Refusals for one reason are moved and reported together.
        const int status = failure->status();
        const QString message = failure->serverMessage().value_or(failure->message());
        // A single entry has no halves, so a lone 422 is taken as being about that entry and not
        // the attempt.
        const bool topHalf =
            batchSize > 1 && ((begin == 0 && end == topMiddle) || (begin == topMiddle && end == batchSize));
        bool ofTheAttempt = status == 409;
        if (!ofTheAttempt && topHalf && !namesEntries(*failure)) {
            // With 4 answers, [0,2) refused is noted and split. If [2,4) is then refused with the
            // same status and message, the attempt is at fault, and the waiting [0,1) and [1,2)
            // are refused without being asked.
            if (begin == 0)
                firstHalfRefused = std::pair{status, message};
            else
                ofTheAttempt = firstHalfRefused == std::pair{status, message};
        }
        if (ofTheAttempt) {
            // Whatever is still queued (the first half, split) goes the same way.
            refusedForAttempt = status;
            refuse(status, message, begin, end);
            for (const auto& [b, e] : ranges)
                refuse(status, message, b, e);
            ranges.clear();
            break;
        }
        if (end - begin > 1) {
            const size_t middle = begin + (end - begin) / 2;
            ranges.emplace_back(begin, middle);
            ranges.emplace_back(middle, end);
            continue;
        }
        // Only a range of one entry gets here, since longer ones were split above.
        refuse(status, message, begin, end);
    }

    for (Refusal& refusal : refusals) {
        // Queued entries are kept, not dropped; held ones that were refused leave memory (their
        // write, when it lands, is refused in turn).
        std::vector<PendingAnswer> refusedRows;
        int heldOnly = 0;
        for (size_t i : refusal.items) {
            if (items[i].queued)
                refusedRows.push_back(*items[i].queued);
            else
                ++heldOnly;
        }
        int count = 0;
        std::exception_ptr moveError;
        try {
            if (!refusedRows.empty())
                count = co_await _database.refuseAnswers(studentId, quizId, std::move(refusedRows), refusal.status,
                                                         refusal.message);
        } catch (...) {
            moveError = std::current_exception();
        }
        if (moveError)
            logStoreFailure(moveError, QStringLiteral("refused answers not moved"), quizId);
        if (!self)
            co_return !lost;
        // Looked up afresh, because the exam's entry may have changed or gone during the await.
        if (auto it = _held.find({studentId, quizId}); it != _held.end()) {
            for (size_t i : refusal.items) {
                const auto seq = heldSeqs.find(items[i].questionId);
                if (seq == heldSeqs.end())
                    continue;
                // Only the version that was sent is dropped. An answer changed during the requests
                // has a higher number and stays held for its own write.
                if (auto h = it->second.find(items[i].questionId);
                    h != it->second.end() && h->second.seq == seq->second)
                    it->second.erase(h);
            }
            if (it->second.empty())
                _held.erase(it);
        }
        count += heldOnly;
        if (count == 0) // an overlapping flush moved and reported them
            continue;
        qWarning().noquote() << QStringLiteral("[AnswerService] server refused %1 answers of exam %2 (%3): %4")
                                    .arg(count)
                                    .arg(quizId)
                                    .arg(refusal.status)
                                    .arg(refusal.message);
        startDetached(reportRefusal(_api, studentId, quizId, count, refusal.status, refusal.message),
                      "AnswerService.reportRefusal");
    }
    // The dropped copies may have been the ones marked as failed, so the health is judged again.
    if (!refusals.empty())
        updateHealth();

    // Removal goes by the row ids read above: an answer replaced meanwhile has a new id and stays.
    // Held answers stay until their write is confirmed (then their row goes with a later batch).
    std::vector<PendingAnswer> deliveredRows;
    for (size_t i : delivered)
        if (items[i].queued)
            deliveredRows.push_back(*items[i].queued);
    // Runs after a lost connection too, so the delivered part is not sent again with the next
    // batch.
    if (!deliveredRows.empty()) {
        std::exception_ptr clearError;
        try {
            co_await _database.clearAnswerQueue(studentId, quizId, std::move(deliveredRows));
        } catch (...) {
            clearError = std::current_exception();
        }
        if (clearError)
            logStoreFailure(clearError, QStringLiteral("delivered answers stay queued"), quizId);
    }
    // Emitted after the rows were dealt with, so a slot that reads the queue finds the refused
    // ones already handled.
    if (refusedForAttempt && self)
        Q_EMIT attemptRefused(studentId, quizId, *refusedForAttempt);
    if (lost) {
        qInfo().noquote() << QStringLiteral("[AnswerService] %1 answers of exam %2 kept for a later send: %3")
                                 .arg(batchSize - delivered.size())
                                 .arg(quizId)
                                 .arg(lost->message());
        // False even if part of the batch arrived, because something is left for a later send.
        co_return false;
    }
    co_return true;
}

bool AnswerService::namesEntries(const HttpError& error)
{
    // A validation answer that lists the entries at fault ({"errors": {"answers.3.answer": ...}}).
    if (!error.response() || !error.response()->body.is_object())
        return false;
    // An empty "errors" object names nothing, so it does not keep a refusal from counting against
    // the attempt.
    const auto errors = error.response()->body.find("errors");
    return errors != error.response()->body.end() && errors->is_object() && !errors->empty();
}

bool AnswerService::isRefusal(const HttpError& error)
{
    // 409: the attempt is already submitted; 422: its time is over (or the batch is malformed,
    // which no resend would mend either).
    return error.kind() == HttpErrorKind::BadResponse && (error.status() == 409 || error.status() == 422);
}

} // namespace vexa
