#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace vexa {

class ApiClient;
class AppDatabase;
class HttpError;

// Where the local copy of the student's answers stands. The screens read it: while `failing`,
// answers are not being kept on this PC.
struct SaveHealth {
    bool failing = false;
    // What failed last: "disk_full", "read_only", "locked", "io_error", "cache_key", "closed" or
    // "other" (failureKind()). For the console and the diagnostic event, never shown as such.
    QString kind;
    QString detail;
};

// Keeps every answer the student gives and delivers it. An answer is held in memory at once and
// handed to the database's storage thread, which writes it encrypted into the local queue (writes
// of one question coalesce); the copy in memory goes once its write is confirmed. A delivery sends
// the queue with the held answers laid over it, so an answer whose write failed still reaches the
// server. A failed write makes the save health fail (one diagnostic event per kind of failure);
// a later successful write of every held answer makes it well again.
class AnswerService : public QObject {
    Q_OBJECT
public:
    AnswerService(ApiClient& api, AppDatabase& database, QObject* parent = nullptr);
    AnswerService(const AnswerService&) = delete;
    AnswerService& operator=(const AnswerService&) = delete;
    ~AnswerService() override;

    // The answer as the student gave it; never waits for the disk.
    void keepAnswer(qint64 studentId, qint64 quizId, qint64 questionId, QString answer);
    // Many answers, written in one transaction whatever the coalescing interval says (the resend
    // before a submission); never waits for the disk.
    void keepAnswers(qint64 studentId, qint64 quizId, std::vector<std::pair<qint64, QString>> answers);

    // True when nothing of this batch is left to send: delivered, or refused for good by the
    // server (409, 422), in which case the entries move to the refused answers with its message.
    // False when the server could not take it (no connection, time-out, any other status).
    // Only the student's own entries go, under the exam token of that student's attempt. The
    // batch is the local queue with the held answers laid over it; a queue that cannot be read or
    // cleaned up does not stop the held answers (the failure is logged and counts for the health).
    QCoro::Task<bool> flushPending(qint64 studentId, qint64 quizId, QString examToken);

    // The exam's answers held in memory, their write not confirmed (yet): question -> answer.
    std::map<qint64, QString> heldAnswers(qint64 studentId, qint64 quizId) const;
    // True when every answer given for the exam is in the local queue (none waits for its write,
    // none failed it).
    bool allStored(qint64 studentId, qint64 quizId) const;
    // Waits until no write of the exam is under way (bounded), then answers allStored().
    QCoro::Task<bool> settle(qint64 studentId, qint64 quizId);
    // The server holds the exam's submission: its held answers are not written again.
    void forget(qint64 studentId, qint64 quizId);

    // Calls waiting for the exam's running send to go round once more (a submission joining it).
    int joinedSend(qint64 studentId, qint64 quizId) const;

    const SaveHealth& saveHealth() const { return _health; }
    // The kind of a write failure, as SaveHealth::kind names it.
    static QString failureKind(const std::exception_ptr& error);

    static bool isRefusal(const HttpError& error);
    // A refusal that names the entries at fault: about those entries, not the attempt.
    static bool namesEntries(const HttpError& error);

    // No send running and no call waiting for one. A waiting call is woken by a queued signal,
    // so the end of a send's request and storage work does not yet mean its waiters went on.
    bool flushesQuiet() const;

Q_SIGNALS:
    void saveHealthChanged();
    // A write handed to the storage thread was confirmed or failed.
    void writeSettled();
    // A round of flushPending ended (for the calls waiting on it).
    void flushRoundEnded();
    // The server refused a batch for the attempt's sake, not an entry's: 409 (the attempt is
    // closed) or 422 on both halves alike (its time is over).
    void attemptRefused(qint64 studentId, qint64 quizId, int status);

private:
    using Exam = std::pair<qint64, qint64>; // student, exam
    struct Held {
        QString answer;
        quint64 seq = 0;
        bool failed = false; // its write failed: kept here until a later one succeeds
    };

    struct Flight {
        bool running = false;
        bool again = false;
        int joined = 0;
        quint64 started = 0;
        quint64 finished = 0;
        bool delivered = false;
        std::exception_ptr error;
        QString token; // the latest caller's
    };

    // One round of flushPending: the queue with the held answers laid over it, sent once.
    QCoro::Task<bool> sendQueued(qint64 studentId, qint64 quizId, QString examToken);
    void hold(qint64 studentId, qint64 quizId, qint64 questionId, QString answer, bool urgent);
    void handOver(const Exam& exam, qint64 questionId, const Held& held, bool urgent,
                  std::function<void(std::exception_ptr)> also);
    void onWriteSettled(const Exam& exam, qint64 questionId, quint64 seq, std::exception_ptr error);
    // Held answers whose write failed are handed over again (the disk may be back).
    void retryFailedWrites();
    void localFailure(const std::exception_ptr& error, qint64 studentId, qint64 quizId, const char* during);
    // The diagnostic event of one kind of failure; a kind counts as reported once the server took it.
    QCoro::Task<> reportFailure(QString kind, nlohmann::ordered_json details, QString message);
    void updateHealth();

    ApiClient& _api;
    AppDatabase& _database;
    std::map<Exam, std::map<qint64, Held>> _held;
    std::map<Exam, Flight> _flights;
    quint64 _seq = 0;
    SaveHealth _health;
    std::set<QString> _reportedKinds;
    std::set<QString> _reportingKinds;
    // Settle callbacks outliving this object do nothing.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace vexa
