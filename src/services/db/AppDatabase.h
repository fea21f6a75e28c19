#pragma once

#include "models/ExamAttempt.h"
#include "models/ExamResult.h"
#include "services/db/SqliteDatabase.h"
#include "services/db/StorageWorker.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vexa {

// The client's local database "vexa_client.db": settings, cached attempts and results, the
// exam-list cache and the outgoing queues. One connection, opened on first use and kept, owned by
// the database's storage thread (StorageWorker) together with the record cipher: every operation
// below runs there, and its coroutine resumes on the calling thread once it is done, so the UI
// thread never waits for the disk or for SQLite's lock.
class AesGcmCipher;
class CryptoHelper;

// One queued answer as read: the row id names exactly this entry for removal.
struct PendingAnswer {
    qint64 rowId = 0;
    qint64 questionId = 0;
    std::optional<QString> answer;
};

// An answer the server refused for good (deadline passed, exam already submitted): kept on the
// device with the server's reason, never sent again.
struct RefusedAnswer {
    qint64 questionId = 0;
    std::optional<QString> answer;
    int status = 0;
    QString message;
    QString refusedAt;
};

// One queued violation row.
struct QueuedViolation {
    qint64 id = 0;
    qint64 studentId = 0;
    qint64 quizId = 0;
    QString type;
    QString occurredAt;
    std::optional<QString> meta;
    // The violation as the program that raised it held it in memory; empty in a row of an older
    // client.
    QString localKey;
    // The exam token it goes out under (kept encrypted); none when not kept or not readable.
    std::optional<QString> examToken;
};

// A submission the student made on this PC: its answers are frozen from then on.
struct SubmissionRecord {
    qint64 quizId = 0;
    QString receipt;
    // When the student submitted (device time, as stored).
    QDateTime submittedAt;
    // The server took it; until then it waits to be sent.
    bool accepted = false;
    // The receipt reached the server as a diagnostic event.
    bool reported = false;
};

// Rows an older client wrote without a student that the upgrade could not give to one: kept aside,
// never sent. One entry per source table and exam.
struct UnattributedRecords {
    QString source;
    qint64 quizId = 0;
    int count = 0;
};

// Rows that could not be read on this PC (not decryptable with the cache key, not of the stored
// form, not a record of their kind): kept aside as stored, never sent. One entry per source table,
// exam and reason ("format", "decrypt", "content"); no content.
struct UnreadableRecords {
    QString source;
    qint64 quizId = 0;
    QString reason;
    int count = 0;
};
struct UnreadableReport {
    std::vector<UnreadableRecords> groups;
    // The last row counted: marking them reported leaves rows kept later for the next report.
    qint64 lastId = 0;
};

// A cached exam list that is not a JSON array of objects.
class CachePayloadError : public std::runtime_error {
public:
    explicit CachePayloadError(const std::string& what);
};

class AppDatabase {
public:
    static constexpr int kSchemaVersion = 6;
    static constexpr const char* kFileName = "vexa_client.db";
    // Writes of one question's answer are at least this far apart (docs/persistence.md): an
    // essay typed quickly costs a few commits a second, and a process killed mid-typing loses at
    // most this much of it (plus the commit under way).
    static constexpr std::chrono::milliseconds kAnswerWriteInterval{250};
    // How long the end of the program waits for the last writes.
    static constexpr std::chrono::milliseconds kShutdownWait{5000};

    // A database in `directory`.
    explicit AppDatabase(QString directory, std::chrono::milliseconds answerWriteInterval = kAnswerWriteInterval);
    // Writes what waits and ends the storage thread.
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QString filePath() const;

    // Opens, creates or upgrades the file on first use; throws DatabaseError. The connection
    // belongs to the storage thread: callers other than tests and tools use the operations below.
    QCoro::Task<SqliteDatabase*> database();

    // Hands an answer to the storage thread without waiting: encrypted and written into the queue
    // there, coalesced with later answers of the same question (kAnswerWriteInterval). `settled`
    // runs on this thread once the answer is committed (null) or its write failed (the error).
    // `urgent`: written in the next transaction whatever the interval says. The new row replaces
    // the question's queued answer and gets a new, higher id.
    using Settled = std::function<void(std::exception_ptr)>;
    void writeAnswerBehind(qint64 studentId, qint64 quizId, qint64 questionId, QString answer, Settled settled,
                           bool urgent = false);
    // Blocks the caller until everything handed over is written (waiting answers go at once), or
    // for `timeout`. For the end of the program, tests and benchmarks. False on time-out.
    bool drain(std::chrono::milliseconds timeout = kShutdownWait);
    // The end of the program: drains, then ends the storage thread; later operations fail.
    bool shutdown(std::chrono::milliseconds timeout = kShutdownWait);
    std::chrono::milliseconds answerWriteInterval() const { return _worker->interval(); }
    // Answer transactions committed so far (tests, benchmarks).
    int answerCommits() const { return _worker->answerCommits(); }
    // See StorageWorker::quiet().
    bool storageQuiet() const { return !_worker || _worker->quiet(); }

    QCoro::Task<std::optional<QString>> getSetting(QString key);
    QCoro::Task<> setSetting(QString key, QString value);
    QCoro::Task<> deleteSetting(QString key);

    // Cached records and queues. Attempts, results and queued answers are encrypted with the
    // cache key on write and decrypted on read; every value is a bound parameter.
    void setCryptoHelper(CryptoHelper* crypto)
    {
        _crypto = crypto;
        _cipherKey.reset();
    }

    // Every record that belongs to a student is keyed by (student, exam): one student's rows are
    // never read, sent or removed on behalf of another.
    QCoro::Task<> saveAttempt(qint64 studentId, ExamAttempt attempt);
    QCoro::Task<std::optional<ExamAttempt>> loadAttempt(qint64 quizId, qint64 studentId);
    QCoro::Task<> deleteAttempt(qint64 studentId, qint64 quizId);
    QCoro::Task<> saveResult(qint64 studentId, ExamResult result);
    QCoro::Task<std::optional<ExamResult>> loadResult(qint64 quizId, qint64 studentId);
    QCoro::Task<> saveExamListCache(qint64 studentId, std::vector<nlohmann::ordered_json> entries);
    // A payload that is not a JSON array of objects throws CachePayloadError.
    QCoro::Task<std::optional<std::vector<nlohmann::ordered_json>>> loadExamListCache(qint64 studentId);
    QCoro::Task<std::vector<PendingAnswer>> pendingAnswers(qint64 studentId, qint64 quizId);
    // Removes exactly the rows read in `batch`; an answer queued since then stays.
    QCoro::Task<> clearAnswerQueue(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch);
    // Moves exactly the rows read in `batch` from the queue to the refused answers, in one
    // transaction, with the server's status and message. Returns how many were still queued (an
    // overlapping flush may have moved them already).
    QCoro::Task<int> refuseAnswers(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch, int status,
                                   QString message);
    QCoro::Task<std::vector<RefusedAnswer>> refusedAnswers(qint64 studentId, qint64 quizId);
    QCoro::Task<> queueViolation(qint64 studentId, qint64 quizId, QString type, QDateTime time);
    // The row as given (its id is ignored), the exam token encrypted; answers the new row's id.
    QCoro::Task<qint64> queueViolation(QueuedViolation row);
    // The student's violations of the exam still to report, oldest first; rows set aside are not.
    QCoro::Task<std::vector<QueuedViolation>> pendingViolations(qint64 studentId, qint64 quizId);
    QCoro::Task<> clearViolation(qint64 rowId);
    // The server refused the row for good: it stays, with the refusal, and is no longer sent.
    QCoro::Task<> setViolationAside(qint64 rowId, int status, QString reason);
    // Rows set aside: the row with its status and reason.
    struct SetAsideViolation {
        QueuedViolation row;
        int status = 0;
        QString reason;
    };
    QCoro::Task<std::vector<SetAsideViolation>> violationsSetAside(qint64 studentId, qint64 quizId);
    // Keeps the first time an exam was marked: the time its student submitted.
    QCoro::Task<> markPendingSubmit(qint64 studentId, qint64 quizId);
    // A submission begins: its receipt and time are kept and the exam is marked pending, in one
    // transaction, so that from then on (after a restart too) the attempt opens no more. A second
    // call (a submission again after a refusal) keeps the first receipt and time.
    QCoro::Task<> freezeSubmission(qint64 studentId, qint64 quizId, QString receipt);
    // The student's submission of the exam, if one was made on this PC.
    QCoro::Task<std::optional<SubmissionRecord>> submission(qint64 studentId, qint64 quizId);
    // The student's submissions still waiting to be sent (marked pending), oldest first. A mark an
    // older client left without a receipt comes with an empty one and the mark's time.
    QCoro::Task<std::vector<SubmissionRecord>> pendingSubmissions(qint64 studentId);
    // Accepted submissions whose receipt has not reached the server yet.
    QCoro::Task<std::vector<SubmissionRecord>> unreportedReceipts(qint64 studentId);
    QCoro::Task<> markReceiptReported(qint64 studentId, qint64 quizId);
    QCoro::Task<> clearPendingSubmit(qint64 studentId, qint64 quizId);
    QCoro::Task<std::vector<qint64>> pendingSubmitQuizIds(qint64 studentId);
    // Exams with answers or violations of the student still queued.
    QCoro::Task<std::vector<qint64>> queuedQuizIds(qint64 studentId);
    // After the server accepted the submission: the student's queued answers, refused answers,
    // cached attempt and pending mark of the exam go, in one transaction, and the submission is
    // marked accepted. The result, the receipt and the queued violations (which go only by their
    // own confirmed report) stay.
    QCoro::Task<> clearSubmitted(qint64 studentId, qint64 quizId);

    // Kept-aside rows not yet reported to the server, and marking them reported.
    QCoro::Task<std::vector<UnattributedRecords>> unreportedUnattributed();
    QCoro::Task<> markUnattributedReported();

    // A row that cannot be read is set aside by the read that meets it (the others are read as
    // usual): these are the rows set aside and not yet reported, and marking them reported.
    QCoro::Task<UnreadableReport> unreportedUnreadable();
    QCoro::Task<> markUnreadableReported(qint64 lastId);
    // The student's answers of the exam set aside unread (queued or refused ones).
    QCoro::Task<int> unreadableAnswers(qint64 studentId, qint64 quizId);

private:
    struct AwaitingKey {
        StorageWorker::AnswerWrite write;
        Settled settled;
        bool urgent = false;
    };

    // Runs fn(connection) on the storage thread; co_await the result.
    template <typename F>
    auto onStorage(F fn) -> StorageCall<std::invoke_result_t<F&, SqliteDatabase&>>
    {
        using R = std::invoke_result_t<F&, SqliteDatabase&>;
        return StorageCall<R>(*_worker, [this, fn = std::move(fn)]() mutable -> R { return fn(open()); });
    }
    // The cache key, fetched through the crypto helper on this thread and kept.
    QCoro::Task<QByteArray> cipherKey();
    // Records whose `answer` is stored encrypted: `read` gives each with its encrypted answer (or
    // none) on the storage thread; the key is fetched only when one holds an answer, and the
    // answers are decrypted on the storage thread too. Defined beside its callers.
    // A row that cannot be decrypted is set aside from `table` (by its id) with `kept`, the row
    // as stored.
    template <typename T>
    struct EncryptedRow {
        T record;
        std::optional<QString> encrypted;
        qint64 rowId = 0;
        nlohmann::ordered_json kept;
    };
    template <typename T>
    using EncryptedRows = std::vector<EncryptedRow<T>>;
    template <typename T>
    QCoro::Task<std::vector<T>> withAnswersDecrypted(const char* table,
                                                     std::function<EncryptedRows<T>(SqliteDatabase&)> read);
    QCoro::Task<> handOverAfterKey();

    // On the storage thread only.
    SqliteDatabase& open();
    const AesGcmCipher& cipherFor(const QByteArray& key);
    void commitAnswers(const std::vector<StorageWorker::AnswerWrite>& writes);

    static void _createSettingsTable(SqliteDatabase& db);
    static void createSchema(SqliteDatabase& db);
    static void upgradeSchema(SqliteDatabase& db, int oldVersion);
    static void createStudentTables(SqliteDatabase& db);
    static void createSubmissionsTable(SqliteDatabase& db);
    static void addViolationEvidence(SqliteDatabase& db);
    static void createUnreadableTable(SqliteDatabase& db);
    // Inserts the row as stored into the unreadable records (the caller deletes it from its table
    // in the same transaction).
    static void keepUnreadable(SqliteDatabase& db, const char* source, qint64 studentId, qint64 quizId,
                               const nlohmann::ordered_json& record, const char* reason, const QString& now);
    // Version 2 keyed attempts, results and queues by exam alone: give each row the student of the
    // exam's cached attempt, or keep it aside.
    static void keyRecordsByStudent(SqliteDatabase& db);
    // "id IN (?, ?, ...)" with one placeholder per entry.
    static QByteArray rowIdList(size_t count);

    CryptoHelper& crypto();
    QCoro::Task<> saveEncryptedRow(const char* sql, qint64 studentId, qint64 quizId, nlohmann::ordered_json stored);
    // The record of (student, exam) in `table` (exam_attempts, exam_results), parsed; a row that
    // cannot be decrypted or parsed is set aside and reads as none. A cache key that cannot be
    // fetched throws (the row stays).
    template <typename T>
    QCoro::Task<std::optional<T>> loadEncryptedRecord(const char* table, qint64 quizId, qint64 studentId,
                                                      T (*parse)(const nlohmann::ordered_json&));
    // Sets the blob aside unless the row was rewritten since it was read.
    static void setBlobAside(SqliteDatabase& db, const char* table, qint64 studentId, qint64 quizId,
                             const QString& blob, const char* reason, const QString& now);

    QString _directory;
    CryptoHelper* _crypto = nullptr;
    // The calling thread's side: the cache key once known, and answers waiting for it (in order).
    std::optional<QByteArray> _cipherKey;
    std::deque<AwaitingKey> _awaitingKey;
    bool _fetchingKey = false;
    // The storage thread's side.
    std::unique_ptr<SqliteDatabase> _db;
    std::unique_ptr<AesGcmCipher> _cipher;
    QByteArray _cipherKeyInUse;
    // Last: it ends (and stops using the members above) before they go.
    std::unique_ptr<StorageWorker> _worker;
};

} // namespace vexa
