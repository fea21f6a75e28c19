// AppDatabase: the cached records and the outgoing queues. Every statement runs on the storage
// thread (onStorage); times are taken on the calling thread, where the clock seam lives.

#include "services/db/AppDatabase.h"

#include "services/db/AesGcmCipher.h"
#include "services/db/CryptoHelper.h"
#include "services/db/DbTimestamp.h"

#include <QDebug>
#include <sqlite3.h>

#include <algorithm>

namespace vexa {

using Json = nlohmann::ordered_json;

// Thrown by loadExamListCache when the stored text cannot be used as a list. It is a
// std::runtime_error, so handlers for std::exception catch it too.
CachePayloadError::CachePayloadError(const std::string& what)
    : std::runtime_error(what)
{
}

// Gives out the cipher helper by reference and throws std::logic_error when none was set, so a
// caller never dereferences a null pointer.
CryptoHelper& AppDatabase::crypto()
{
    if (!_crypto)
        throw std::logic_error("the database was given no cache cipher");
    return *_crypto;
}

// Shared write path of saveAttempt and saveResult. The SQL must take student, quiz, blob and time
// in that order. The text is kept as a bare pointer and used later on the storage thread, so it
// has to outlive the job, as the string literals passed here do.
QCoro::Task<> AppDatabase::saveEncryptedRow(const char* sql, qint64 studentId, qint64 quizId, Json stored)
{
    // The key comes before the job is built: if fetching it throws, no statement has run and the
    // earlier row stays as it was.
    const QByteArray key = co_await cipherKey();
    auto job = onStorage(
        [this, sql, studentId, quizId, key, stored = std::move(stored), now = dbTimestampNow()](SqliteDatabase& db) {
            const QString blob = CryptoHelper::encryptJsonWith(cipherFor(key), stored);
            SqliteStatement(db, sql).bind(1, studentId).bind(2, quizId).bind(3, blob).bind(4, now).run();
        });
    co_await job;
}

namespace {

// Why a stored value cannot be read, in a word for the diagnostic event (no content).
const char* unreadableReason(const std::exception& error)
{
    if (dynamic_cast<const CacheFormatError*>(&error))
        return "format";
    if (dynamic_cast<const CryptoError*>(&error))
        return "decrypt";
    return "content";
}

void logSetAside(const char* table, qint64 quizId, const char* reason, const std::exception& error)
{
    qWarning().noquote() << QStringLiteral("[AppDatabase] a row of %1 (exam %2) cannot be read (%3), set aside: %4")
                                .arg(QString::fromLatin1(table))
                                .arg(quizId)
                                .arg(QString::fromLatin1(reason), QString::fromUtf8(error.what()));
}

} // namespace

void AppDatabase::setBlobAside(SqliteDatabase& db, const char* table, qint64 studentId, qint64 quizId,
                               const QString& blob, const char* reason, const QString& now)
{
    db.transaction([&] {
        const std::string remove =
            std::string("DELETE FROM ") + table + " WHERE student_id = ? AND quiz_id = ? AND encrypted_blob = ?";
        SqliteStatement del(db, remove.c_str());
        del.bind(1, studentId).bind(2, quizId).bind(3, blob).run();
        if (sqlite3_changes(db.handle()) == 0)
            return; // rewritten (or set aside) since it was read
        keepUnreadable(db, table, studentId, quizId, Json{{"encrypted_blob", blob.toStdString()}}, reason, now);
    });
}

template <typename T>
QCoro::Task<std::optional<T>> AppDatabase::loadEncryptedRecord(const char* table, qint64 quizId, qint64 studentId,
                                                               T (*parse)(const Json&))
{
    // Read first; the cache key is fetched only for a row there is, and a row of the wrong shape
    // is set aside before it is fetched.
    auto job =
        onStorage([table, quizId, studentId, now = dbTimestampNow()](SqliteDatabase& db) -> std::optional<QString> {
            const std::string sql =
                std::string("SELECT encrypted_blob FROM ") + table + " WHERE quiz_id = ? AND student_id = ?";
            SqliteStatement select(db, sql.c_str());
            select.bind(1, quizId).bind(2, studentId);
            if (!select.step())
                return std::nullopt;
            QString text = select.columnText(0).value_or(QString());
            select.reset();
            try {
                CryptoHelper::checkShape(text);
            } catch (const CacheFormatError& error) {
                logSetAside(table, quizId, "format", error);
                setBlobAside(db, table, studentId, quizId, text, "format", now);
                return std::nullopt;
            }
            return text;
        });
    const std::optional<QString> blob = co_await job;
    if (!blob)
        co_return std::nullopt;
    const QByteArray key = co_await cipherKey();
    auto decrypt = onStorage([this, key, blob](SqliteDatabase&) -> std::pair<std::optional<Json>, std::string> {
        try {
            return {CryptoHelper::decryptJsonWith(cipherFor(key), *blob), {}};
        } catch (const CryptoError& error) {
            return {std::nullopt, error.what()};
        }
    });
    auto [stored, decryptFailure] = co_await decrypt;
    const char* reason = nullptr;
    std::optional<T> record;
    if (stored) {
        try {
            record = parse(*stored);
        } catch (const std::exception& error) {
            reason = unreadableReason(error);
            logSetAside(table, quizId, reason, error);
        }
    } else {
        reason = "decrypt";
        logSetAside(table, quizId, reason, CryptoError(decryptFailure));
    }
    if (reason) {
        auto aside = onStorage([table, studentId, quizId, blob, reason, now = dbTimestampNow()](SqliteDatabase& db) {
            setBlobAside(db, table, studentId, quizId, *blob, reason, now);
        });
        co_await aside;
    }
    co_return record;
}

QCoro::Task<> AppDatabase::saveAttempt(qint64 studentId, ExamAttempt attempt)
{
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_attempts (student_id, quiz_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              studentId, attempt.quizId, attempt.toJson());
}

QCoro::Task<std::optional<ExamAttempt>> AppDatabase::loadAttempt(qint64 quizId, qint64 studentId)
{
    co_return co_await loadEncryptedRecord<ExamAttempt>("exam_attempts", quizId, studentId,
                                                        &ExamAttempt::fromStoredJson);
}

QCoro::Task<> AppDatabase::deleteAttempt(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) {
        SqliteStatement(db, "DELETE FROM exam_attempts WHERE student_id = ? AND quiz_id = ?")
            .bind(1, studentId)
            .bind(2, quizId)
            .run();
    });
    co_await job;
}

// The row is keyed by the quiz id inside the result itself, so that field must be set before the
// call. clearSubmitted does not touch exam_results, so a saved result outlives the clean-up after
// a submission.
QCoro::Task<> AppDatabase::saveResult(qint64 studentId, ExamResult result)
{
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_results (student_id, quiz_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              studentId, result.quizId, result.toJson());
}

QCoro::Task<std::optional<ExamResult>> AppDatabase::loadResult(qint64 quizId, qint64 studentId)
{
    co_return co_await loadEncryptedRecord<ExamResult>("exam_results", quizId, studentId, &ExamResult::fromJson);
}

// Stores the whole list as one JSON text per student, not encrypted, in place of the earlier list.
// The entries are moved out of the vector the coroutine owns.
QCoro::Task<> AppDatabase::saveExamListCache(qint64 studentId, std::vector<Json> entries)
{
    // Starting from an explicit array makes an empty list dump as "[]". A default Json would dump
    // as "null", which loadExamListCache rejects.
    Json list = Json::array();
    for (Json& entry : entries)
        list.push_back(std::move(entry));
    auto job = onStorage([studentId, payload = QString::fromStdString(list.dump()),
                          now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db, "INSERT OR REPLACE INTO exam_list_cache (student_id, payload, updated_at) VALUES (?, ?, ?)")
            .bind(1, studentId)
            .bind(2, payload)
            .bind(3, now)
            .run();
    });
    co_await job;
}

// Returns nullopt when the student has no cached row and an empty vector when the cached list was
// "[]". Text that is not an array of objects throws instead of giving a partial list.
QCoro::Task<std::optional<std::vector<Json>>> AppDatabase::loadExamListCache(qint64 studentId)
{
    auto job = onStorage([studentId](SqliteDatabase& db) -> std::optional<QString> {
        SqliteStatement select(db, "SELECT payload FROM exam_list_cache WHERE student_id = ?");
        select.bind(1, studentId);
        if (!select.step())
            return std::nullopt;
        return select.columnText(0).value_or(QString());
    });
    const std::optional<QString> payload = co_await job;
    if (!payload)
        co_return std::nullopt;
    // With the last argument false, a syntax error yields a discarded value instead of a parse
    // exception, so broken text and valid JSON of another type, such as {}, both end in
    // CachePayloadError. A NULL payload, read as empty text, fails here as well.
    const Json list = Json::parse(payload->toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw CachePayloadError("exam list cache is not a JSON array");
    std::vector<Json> entries;
    entries.reserve(list.size());
    for (const Json& entry : list) {
        // One bad entry fails the whole load: for [{"id":1}, 5] the first entry is already copied
        // when the 5 throws, and the caller gets neither.
        if (!entry.is_object())
            throw CachePayloadError("exam list cache holds an entry that is not an object");
        entries.push_back(entry);
    }
    co_return entries;
}

template <typename T>
QCoro::Task<std::vector<T>> AppDatabase::withAnswersDecrypted(const char* table,
                                                              std::function<EncryptedRows<T>(SqliteDatabase&)> read)
{
    // One row that cannot be read is set aside (kept as stored, never sent); the others are read.
    // Only rows read with the cache key in hand are set aside: a key that cannot be fetched throws.
    const auto setAside = [table](SqliteDatabase& db,
                                  const std::vector<std::pair<const EncryptedRow<T>*, const char*>>& bad,
                                  const QString& now) {
        if (bad.empty())
            return;
        db.transaction([&] {
            const std::string remove = std::string("DELETE FROM ") + table + " WHERE id = ?";
            for (const auto& [row, reason] : bad) {
                SqliteStatement del(db, remove.c_str());
                del.bind(1, row->rowId).run();
                if (sqlite3_changes(db.handle()) == 0)
                    continue;
                keepUnreadable(db, table, row->kept.value("student_id", qint64(0)),
                               row->kept.value("quiz_id", qint64(0)), row->kept, reason, now);
            }
        });
    };
    auto job = onStorage([read = std::move(read), table, setAside, now = dbTimestampNow()](SqliteDatabase& db) {
        EncryptedRows<T> all = read(db);
        EncryptedRows<T> out;
        std::vector<std::pair<const EncryptedRow<T>*, const char*>> bad;
        for (const auto& row : all) {
            if (row.encrypted) {
                try {
                    CryptoHelper::checkShape(*row.encrypted);
                } catch (const CacheFormatError& error) {
                    logSetAside(table, row.kept.value("quiz_id", qint64(0)), "format", error);
                    bad.emplace_back(&row, "format");
                    continue;
                }
            }
            out.push_back(row);
        }
        setAside(db, bad, now);
        return out;
    });
    EncryptedRows<T> rows = co_await job;
    const bool anyAnswer =
        std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.encrypted.has_value(); });
    QByteArray key;
    if (anyAnswer)
        key = co_await cipherKey();
    auto decrypt =
        onStorage([this, key, table, setAside, rows = std::move(rows), now = dbTimestampNow()](SqliteDatabase& db) {
            std::vector<T> out;
            out.reserve(rows.size());
            std::vector<std::pair<const EncryptedRow<T>*, const char*>> bad;
            for (const auto& row : rows) {
                T decrypted = row.record;
                if (row.encrypted) {
                    try {
                        decrypted.answer = cipherFor(key).decryptToString(*row.encrypted);
                    } catch (const CryptoError& error) {
                        logSetAside(table, row.kept.value("quiz_id", qint64(0)), "decrypt", error);
                        bad.emplace_back(&row, "decrypt");
                        continue;
                    }
                }
                out.push_back(std::move(decrypted));
            }
            setAside(db, bad, now);
            return out;
        });
    co_return co_await decrypt;
}

QCoro::Task<std::vector<PendingAnswer>> AppDatabase::pendingAnswers(qint64 studentId, qint64 quizId)
{
    co_return co_await withAnswersDecrypted<PendingAnswer>("answer_queue", [studentId, quizId](SqliteDatabase& db) {
        EncryptedRows<PendingAnswer> out;
        SqliteStatement select(db, "SELECT id, question_id, encrypted_answer, created_at FROM answer_queue "
                                   "WHERE student_id = ? AND quiz_id = ?");
        select.bind(1, studentId).bind(2, quizId);
        while (select.step()) {
            const std::optional<QString> encrypted = select.columnText(2);
            const Json kept = {{"id", select.columnInt64(0)},
                               {"student_id", studentId},
                               {"quiz_id", quizId},
                               {"question_id", select.columnInt64(1)},
                               {"encrypted_answer", encrypted ? Json(encrypted->toStdString()) : Json(nullptr)},
                               {"created_at", select.columnText(3).value_or(QString()).toStdString()}};
            out.push_back(
                {{select.columnInt64(0), select.columnInt64(1), std::nullopt}, encrypted, select.columnInt64(0), kept});
        }
        return out;
    });
}

// Removes a delivered batch from the queue by row id and copies its answers into the cached
// attempt. The attempt is read, changed and encrypted before the transaction opens, but within the
// same storage job as the writes.
QCoro::Task<> AppDatabase::clearAnswerQueue(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch)
{
    if (batch.empty())
        co_return;
    const QByteArray key = co_await cipherKey();
    // A resumed exam shows the cached attempt with the queue laid over it: the delivered answers go
    // into the attempt in the same transaction that takes them off the queue, or a program ended
    // before its next status poll would come back without them.
    auto job = onStorage([this, key, studentId, quizId, batch = std::move(batch),
                          now = dbTimestampNow()](SqliteDatabase& db) {
        // Stays nullopt when there is no cached attempt or it cannot be read; the transaction then
        // only deletes the queue rows.
        std::optional<QString> folded;
        {
            SqliteStatement select(db, "SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = ? AND student_id = ?");
            select.bind(1, quizId).bind(2, studentId);
            if (select.step()) {
                try {
                    const QString blob = select.columnText(0).value_or(QString());
                    CryptoHelper::checkShape(blob);
                    ExamAttempt attempt =
                        ExamAttempt::fromStoredJson(CryptoHelper::decryptJsonWith(cipherFor(key), blob));
                    // Answers are matched by question id, and ids the attempt does not hold are
                    // passed over. If the batch names one question twice, the later entry wins.
                    for (const PendingAnswer& entry : batch)
                        for (Question& question : attempt.questions)
                            if (question.id == entry.questionId)
                                question.yourAnswer = entry.answer;
                    folded = CryptoHelper::encryptJsonWith(cipherFor(key), attempt.toJson());
                } catch (const std::exception& error) {
                    // The answers are on the server; an unreadable cache does not keep them queued.
                    qWarning().noquote() << QStringLiteral("[AppDatabase] cached attempt of exam %1 not updated: %2")
                                                .arg(quizId)
                                                .arg(QString::fromUtf8(error.what()));
                }
            }
        }
        std::vector<qint64> ids;
        for (const PendingAnswer& entry : batch)
            ids.push_back(entry.rowId);
        // Both statements commit or fail together. Deleting first and failing on the update would
        // lose the answers locally, since neither the queue nor the attempt would hold them.
        db.transaction([&] {
            if (folded)
                SqliteStatement(db, "UPDATE exam_attempts SET encrypted_blob = ?, updated_at = ? "
                                    "WHERE student_id = ? AND quiz_id = ?")
                    .bind(1, *folded)
                    .bind(2, now)
                    .bind(3, studentId)
                    .bind(4, quizId)
                    .run();
            const QByteArray sql =
                "DELETE FROM answer_queue WHERE student_id = ? AND quiz_id = ? AND " + rowIdList(ids.size());
            SqliteStatement remove(db, sql.constData());
            remove.bind(1, studentId).bind(2, quizId);
            // The student and the quiz take parameters 1 and 2, so the ids start at 3: ids[0] goes
            // to 3 and ids[4] to 7.
            for (size_t i = 0; i < ids.size(); ++i)
                remove.bind(int(i) + 3, ids[i]);
            remove.run();
        });
    });
    co_await job;
}

// Builds the placeholder list for a set of row ids: a count of 3 gives "id IN (?, ?, ?)". The
// count must be at least 1, because 0 would still produce one placeholder; both callers return
// early on an empty batch.
QByteArray AppDatabase::rowIdList(size_t count)
{
    QByteArray list = "id IN (?";
    for (size_t i = 1; i < count; ++i)
        list += ", ?";
    return list + ")";
}

// Moves answers from the queue to refused_answers with the status and message given, and returns
// how many rows left the queue. The count can be smaller than the batch when some of its rows are
// no longer queued.
QCoro::Task<int> AppDatabase::refuseAnswers(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch,
                                            int status, QString message)
{
    if (batch.empty())
        co_return 0;
    std::vector<qint64> ids;
    for (const PendingAnswer& entry : batch)
        ids.push_back(entry.rowId);
    // The rows move as they are stored, still encrypted; a row replaced since the read has a new id
    // and stays queued.
    auto job = onStorage([studentId, quizId, ids, status, message, now = dbTimestampNow()](SqliteDatabase& db) {
        // The copy and the delete share this condition, so they select the same rows within the
        // transaction.
        const QByteArray where = "student_id = ? AND quiz_id = ? AND " + rowIdList(ids.size());
        const QByteArray copy = "INSERT INTO refused_answers (student_id, quiz_id, question_id, encrypted_answer, "
                                "status, message, refused_at) SELECT student_id, quiz_id, question_id, "
                                "encrypted_answer, ?, ?, ? FROM answer_queue WHERE " +
                                where;
        const QByteArray remove = "DELETE FROM answer_queue WHERE " + where;
        int moved = 0;
        db.transaction([&] {
            SqliteStatement insert(db, copy.constData());
            // Parameters are numbered by their place in the text: the three in the SELECT list
            // come before those of the WHERE clause, so the student is 4, the quiz 5 and the ids
            // start at 6. In the delete below they start at 3.
            insert.bind(1, qint64(status)).bind(2, message).bind(3, now).bind(4, studentId).bind(5, quizId);
            for (size_t i = 0; i < ids.size(); ++i)
                insert.bind(int(i) + 6, ids[i]);
            // The copy has to run before the delete, as it reads the rows from answer_queue.
            insert.run();
            SqliteStatement del(db, remove.constData());
            del.bind(1, studentId).bind(2, quizId);
            for (size_t i = 0; i < ids.size(); ++i)
                del.bind(int(i) + 3, ids[i]);
            del.run();
            // sqlite3_changes reports the most recent data change on the connection, so it must be
            // read right after the delete, before another statement alters the number.
            moved = sqlite3_changes(db.handle());
        });
        return moved;
    });
    co_return co_await job;
}

QCoro::Task<std::vector<RefusedAnswer>> AppDatabase::refusedAnswers(qint64 studentId, qint64 quizId)
{
    co_return co_await withAnswersDecrypted<RefusedAnswer>("refused_answers", [studentId, quizId](SqliteDatabase& db) {
        EncryptedRows<RefusedAnswer> out;
        SqliteStatement select(db, "SELECT question_id, encrypted_answer, status, message, refused_at, id "
                                   "FROM refused_answers WHERE student_id = ? AND quiz_id = ? ORDER BY id");
        select.bind(1, studentId).bind(2, quizId);
        while (select.step()) {
            const std::optional<QString> encrypted = select.columnText(1);
            const QString message = select.columnText(3).value_or(QString());
            const QString refusedAt = select.columnText(4).value_or(QString());
            const Json kept = {{"id", select.columnInt64(5)},
                               {"student_id", studentId},
                               {"quiz_id", quizId},
                               {"question_id", select.columnInt64(0)},
                               {"encrypted_answer", encrypted ? Json(encrypted->toStdString()) : Json(nullptr)},
                               {"status", select.columnInt64(2)},
                               {"message", message.toStdString()},
                               {"refused_at", refusedAt.toStdString()}};
            out.push_back({{select.columnInt64(0), std::nullopt, int(select.columnInt64(2)), message, refusedAt},
                           encrypted,
                           select.columnInt64(5),
                           kept});
        }
        return out;
    });
}

QCoro::Task<> AppDatabase::queueViolation(qint64 studentId, qint64 quizId, QString type, QDateTime time)
{
    QueuedViolation row;
    row.studentId = studentId;
    row.quizId = quizId;
    row.type = std::move(type);
    row.occurredAt = dbTimestamp(time);
    co_await queueViolation(std::move(row));
}

QCoro::Task<qint64> AppDatabase::queueViolation(QueuedViolation row)
{
    QByteArray key;
    if (row.examToken)
        key = co_await cipherKey();
    auto job = onStorage([this, key, row = std::move(row)](SqliteDatabase& db) {
        std::optional<QString> token;
        if (row.examToken)
            token = cipherFor(key).encryptToText(QStringView(*row.examToken));
        SqliteStatement insert(db, "INSERT INTO violation_queue (student_id, quiz_id, type, occurred_at, meta, "
                                   "local_key, encrypted_token) VALUES (?, ?, ?, ?, NULL, ?, ?)");
        insert.bind(1, row.studentId).bind(2, row.quizId).bind(3, row.type).bind(4, row.occurredAt);
        if (row.localKey.isEmpty())
            insert.bindNull(5);
        else
            insert.bind(5, row.localKey);
        if (token)
            insert.bind(6, *token);
        else
            insert.bindNull(6);
        insert.run();
        return db.lastInsertRowId();
    });
    co_return co_await job;
}

namespace {

constexpr const char* kViolationColumns =
    "SELECT id, student_id, quiz_id, type, occurred_at, meta, local_key, encrypted_token";

QueuedViolation violationRow(SqliteStatement& select)
{
    QueuedViolation row;
    row.id = select.columnInt64(0);
    row.studentId = select.columnInt64(1);
    row.quizId = select.columnInt64(2);
    row.type = select.columnText(3).value_or(QString());
    row.occurredAt = select.columnText(4).value_or(QString());
    row.meta = select.columnText(5);
    row.localKey = select.columnText(6).value_or(QString());
    return row;
}

} // namespace

QCoro::Task<std::vector<QueuedViolation>> AppDatabase::pendingViolations(qint64 studentId, qint64 quizId)
{
    using Rows = std::vector<std::pair<QueuedViolation, std::optional<QString>>>;
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) {
        SqliteStatement select(db, (std::string(kViolationColumns) +
                                    " FROM violation_queue WHERE student_id = ? AND quiz_id = ? AND set_aside_at IS "
                                    "NULL ORDER BY occurred_at, id")
                                       .c_str());
        select.bind(1, studentId).bind(2, quizId);
        Rows out;
        while (select.step())
            out.emplace_back(violationRow(select), select.columnText(7));
        return out;
    });
    Rows rows = co_await job;
    const bool anyToken = std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.second.has_value(); });
    if (!anyToken) {
        std::vector<QueuedViolation> out;
        for (auto& [row, token] : rows)
            out.push_back(std::move(row));
        co_return out;
    }
    // A token that cannot be read leaves its row to the caller's token: the report is what counts.
    QByteArray key;
    try {
        key = co_await cipherKey();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AppDatabase] exam tokens of queued violations not readable:" << e.what();
    }
    auto decrypt = onStorage([this, key, rows = std::move(rows)](SqliteDatabase&) {
        std::vector<QueuedViolation> out;
        for (const auto& [row, token] : rows) {
            QueuedViolation read = row;
            if (token && !key.isEmpty()) {
                try {
                    read.examToken = cipherFor(key).decryptToString(*token);
                } catch (const std::exception&) {
                    read.examToken.reset();
                }
            }
            out.push_back(std::move(read));
        }
        return out;
    });
    co_return co_await decrypt;
}

// Deletes by row id alone, without student or quiz, so the id must come from a row that was read.
// An id no longer present deletes nothing and is not an error.
QCoro::Task<> AppDatabase::clearViolation(qint64 rowId)
{
    auto job = onStorage([rowId](SqliteDatabase& db) {
        SqliteStatement(db, "DELETE FROM violation_queue WHERE id = ?").bind(1, rowId).run();
    });
    co_await job;
}

QCoro::Task<> AppDatabase::setViolationAside(qint64 rowId, int status, QString reason)
{
    auto job = onStorage([rowId, status, reason, now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db, "UPDATE violation_queue SET set_aside_at = ?, set_aside_status = ?, set_aside_reason = ? "
                            "WHERE id = ?")
            .bind(1, now)
            .bind(2, qint64(status))
            .bind(3, reason)
            .bind(4, rowId)
            .run();
    });
    co_await job;
}

QCoro::Task<std::vector<AppDatabase::SetAsideViolation>> AppDatabase::violationsSetAside(qint64 studentId,
                                                                                         qint64 quizId)
{
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) {
        SqliteStatement select(db, (std::string(kViolationColumns) +
                                    ", set_aside_status, set_aside_reason FROM violation_queue WHERE student_id = ? "
                                    "AND quiz_id = ? AND set_aside_at IS NOT NULL ORDER BY occurred_at, id")
                                       .c_str());
        select.bind(1, studentId).bind(2, quizId);
        std::vector<SetAsideViolation> out;
        while (select.step())
            out.push_back({violationRow(select), int(select.columnInt64(8)), select.columnText(9).value_or(QString())});
        return out;
    });
    co_return co_await job;
}

// Records only that a submit is wanted, without a receipt. An insert that conflicts with a row
// already there is ignored, so repeating the call keeps the first request time.
QCoro::Task<> AppDatabase::markPendingSubmit(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId, now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db,
                        "INSERT OR IGNORE INTO pending_submits (student_id, quiz_id, requested_at) VALUES (?, ?, ?)")
            .bind(1, studentId)
            .bind(2, quizId)
            .bind(3, now)
            .run();
    });
    co_await job;
}

namespace {

QDateTime fromDbTimestamp(const QString& text)
{
    // The format covers 23 characters, as in "2024-05-01T09:30:00.123"; anything after the
    // milliseconds is cut off because fromString would reject it. Empty or malformed text gives an
    // invalid QDateTime rather than an exception.
    return QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Rows of (quiz_id, receipt, submitted at), none of them reported yet.
std::vector<SubmissionRecord> submissionRows(SqliteStatement& select, bool accepted)
{
    std::vector<SubmissionRecord> out;
    // The column order is fixed here, so each query passed in must select quiz id, receipt and
    // time in that order. The accepted flag comes from the caller, whose query already decides it.
    while (select.step())
        out.push_back({select.columnInt64(0), select.columnText(1).value_or(QString()),
                       fromDbTimestamp(select.columnText(2).value_or(QString())), accepted, false});
    return out;
}

} // namespace

// Stores the receipt and the pending mark in one transaction with one shared time, so a frozen
// submission cannot be left without its mark. Existing rows win over new ones, so a repeated call
// does not replace the first receipt or its time.
QCoro::Task<> AppDatabase::freezeSubmission(qint64 studentId, qint64 quizId, QString receipt)
{
    auto job = onStorage([studentId, quizId, receipt, now = dbTimestampNow()](SqliteDatabase& db) {
        db.transaction([&] {
            SqliteStatement(db, "INSERT OR IGNORE INTO submissions (student_id, quiz_id, receipt, submitted_at) "
                                "VALUES (?, ?, ?, ?)")
                .bind(1, studentId)
                .bind(2, quizId)
                .bind(3, receipt)
                .bind(4, now)
                .run();
            SqliteStatement(db, "INSERT OR IGNORE INTO pending_submits (student_id, quiz_id, requested_at) "
                                "VALUES (?, ?, ?)")
                .bind(1, studentId)
                .bind(2, quizId)
                .bind(3, now)
                .run();
        });
    });
    co_await job;
}

// Reads one submission whatever its state, or nullopt if none was frozen. The two IS NOT NULL
// columns come back as 0 or 1 and become the accepted and reported flags.
QCoro::Task<std::optional<SubmissionRecord>> AppDatabase::submission(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) -> std::optional<SubmissionRecord> {
        SqliteStatement select(db, "SELECT receipt, submitted_at, accepted_at IS NOT NULL, reported_at IS NOT NULL "
                                   "FROM submissions WHERE student_id = ? AND quiz_id = ?");
        select.bind(1, studentId).bind(2, quizId);
        if (!select.step())
            return std::nullopt;
        return SubmissionRecord{quizId, select.columnText(0).value_or(QString()),
                                fromDbTimestamp(select.columnText(1).value_or(QString())), select.columnInt64(2) != 0,
                                select.columnInt64(3) != 0};
    });
    co_return co_await job;
}

QCoro::Task<std::vector<SubmissionRecord>> AppDatabase::pendingSubmissions(qint64 studentId)
{
    auto job = onStorage([studentId](SqliteDatabase& db) {
        // The left join keeps pending marks that have no submissions row, such as those from
        // markPendingSubmit alone; they get an empty receipt and the request time. ORDER BY 3, 1
        // means time first, then quiz id: quiz 9 from 08:00 comes before quiz 7 from 09:00.
        SqliteStatement select(db, "SELECT p.quiz_id, s.receipt, COALESCE(s.submitted_at, p.requested_at) "
                                   "FROM pending_submits p LEFT JOIN submissions s "
                                   "ON s.student_id = p.student_id AND s.quiz_id = p.quiz_id "
                                   "WHERE p.student_id = ? ORDER BY 3, 1");
        select.bind(1, studentId);
        return submissionRows(select, false);
    });
    co_return co_await job;
}

// Lists submissions that clearSubmitted has stamped as accepted and markReceiptReported has not
// yet stamped as reported.
QCoro::Task<std::vector<SubmissionRecord>> AppDatabase::unreportedReceipts(qint64 studentId)
{
    auto job = onStorage([studentId](SqliteDatabase& db) {
        SqliteStatement select(db, "SELECT quiz_id, receipt, submitted_at FROM submissions "
                                   "WHERE student_id = ? AND accepted_at IS NOT NULL AND reported_at IS NULL "
                                   "ORDER BY submitted_at, quiz_id");
        select.bind(1, studentId);
        return submissionRows(select, true);
    });
    co_return co_await job;
}

// Takes the receipt off the unreportedReceipts list by setting its time; the row itself stays and
// submission() still finds it. Without a matching row nothing changes.
QCoro::Task<> AppDatabase::markReceiptReported(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId, now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db, "UPDATE submissions SET reported_at = ? WHERE student_id = ? AND quiz_id = ?")
            .bind(1, now)
            .bind(2, studentId)
            .bind(3, quizId)
            .run();
    });
    co_await job;
}

// Drops only the pending mark. The queued answers, the cached attempt and any frozen receipt stay,
// unlike in clearSubmitted.
QCoro::Task<> AppDatabase::clearPendingSubmit(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) {
        SqliteStatement(db, "DELETE FROM pending_submits WHERE student_id = ? AND quiz_id = ?")
            .bind(1, studentId)
            .bind(2, quizId)
            .run();
    });
    co_await job;
}

QCoro::Task<std::vector<qint64>> AppDatabase::pendingSubmitQuizIds(qint64 studentId)
{
    auto job = onStorage([studentId](SqliteDatabase& db) {
        SqliteStatement select(db, "SELECT quiz_id FROM pending_submits WHERE student_id = ?");
        select.bind(1, studentId);
        std::vector<qint64> out;
        while (select.step())
            out.push_back(select.columnInt64(0));
        return out;
    });
    co_return co_await job;
}

QCoro::Task<std::vector<qint64>> AppDatabase::queuedQuizIds(qint64 studentId)
{
    auto job = onStorage([studentId](SqliteDatabase& db) {
        SqliteStatement select(db, "SELECT quiz_id FROM answer_queue WHERE student_id = ? UNION "
                                   "SELECT quiz_id FROM violation_queue WHERE student_id = ? AND set_aside_at IS NULL "
                                   "ORDER BY quiz_id");
        select.bind(1, studentId).bind(2, studentId);
        std::vector<qint64> out;
        while (select.step())
            out.push_back(select.columnInt64(0));
        return out;
    });
    co_return co_await job;
}

QCoro::Task<> AppDatabase::clearSubmitted(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId, now = dbTimestampNow()](SqliteDatabase& db) {
        db.transaction([&] {
            SqliteStatement(db, "UPDATE submissions SET accepted_at = COALESCE(accepted_at, ?) "
                                "WHERE student_id = ? AND quiz_id = ?")
                .bind(1, now)
                .bind(2, studentId)
                .bind(3, quizId)
                .run();
            for (const char* sql : {"DELETE FROM answer_queue WHERE student_id = ? AND quiz_id = ?",
                                    "DELETE FROM refused_answers WHERE student_id = ? AND quiz_id = ?",
                                    "DELETE FROM exam_attempts WHERE student_id = ? AND quiz_id = ?",
                                    "DELETE FROM pending_submits WHERE student_id = ? AND quiz_id = ?"})
                SqliteStatement(db, sql).bind(1, studentId).bind(2, quizId).run();
        });
    });
    co_await job;
}

QCoro::Task<std::vector<UnattributedRecords>> AppDatabase::unreportedUnattributed()
{
    auto job = onStorage([](SqliteDatabase& db) {
        // Gives one row per source and quiz with the number of records behind it: three unreported
        // records of one source for quiz 7 become a single entry with count 3.
        SqliteStatement select(db, "SELECT source, quiz_id, count(*) FROM unattributed_records "
                                   "WHERE reported_at IS NULL GROUP BY source, quiz_id ORDER BY source, quiz_id");
        std::vector<UnattributedRecords> out;
        while (select.step())
            out.push_back(
                {select.columnText(0).value_or(QString()), select.columnInt64(1), int(select.columnInt64(2))});
        return out;
    });
    co_return co_await job;
}

// Stamps whatever is unreported at the moment it runs, for all sources and quizzes, and takes no
// list of what was shown. Rows stamped earlier keep their time.
QCoro::Task<> AppDatabase::markUnattributedReported()
{
    auto job = onStorage([now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db, "UPDATE unattributed_records SET reported_at = ? WHERE reported_at IS NULL")
            .bind(1, now)
            .run();
    });
    co_await job;
}

QCoro::Task<UnreadableReport> AppDatabase::unreportedUnreadable()
{
    auto job = onStorage([](SqliteDatabase& db) {
        UnreadableReport report;
        {
            SqliteStatement last(db, "SELECT COALESCE(MAX(id), 0) FROM unreadable_records WHERE reported_at IS NULL");
            if (last.step())
                report.lastId = last.columnInt64(0);
        }
        SqliteStatement select(db, "SELECT source, quiz_id, reason, count(*) FROM unreadable_records "
                                   "WHERE reported_at IS NULL AND id <= ? GROUP BY source, quiz_id, reason "
                                   "ORDER BY source, quiz_id, reason");
        select.bind(1, report.lastId);
        while (select.step())
            report.groups.push_back({select.columnText(0).value_or(QString()), select.columnInt64(1),
                                     select.columnText(2).value_or(QString()), int(select.columnInt64(3))});
        return report;
    });
    co_return co_await job;
}

QCoro::Task<> AppDatabase::markUnreadableReported(qint64 lastId)
{
    auto job = onStorage([lastId, now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement(db, "UPDATE unreadable_records SET reported_at = ? WHERE reported_at IS NULL AND id <= ?")
            .bind(1, now)
            .bind(2, lastId)
            .run();
    });
    co_await job;
}

QCoro::Task<int> AppDatabase::unreadableAnswers(qint64 studentId, qint64 quizId)
{
    auto job = onStorage([studentId, quizId](SqliteDatabase& db) {
        SqliteStatement select(db, "SELECT count(*) FROM unreadable_records WHERE student_id = ? AND quiz_id = ? "
                                   "AND source IN ('answer_queue', 'refused_answers')");
        select.bind(1, studentId).bind(2, quizId);
        return select.step() ? int(select.columnInt64(0)) : 0;
    });
    co_return co_await job;
}

} // namespace vexa
