// AppDatabase: the cached records and the outgoing queues.

#include "services/db/AppDatabase.h"

#include "services/db/CryptoHelper.h"
#include "services/db/DbTimestamp.h"

#include <sqlite3.h>

namespace vexa {

using Json = nlohmann::ordered_json;

CachePayloadError::CachePayloadError(const std::string& what)
    : std::runtime_error(what)
{
}

CryptoHelper& AppDatabase::crypto()
{
    return _crypto ? *_crypto : CryptoHelper::instance();
}

QCoro::Task<> AppDatabase::saveEncryptedRow(const char* sql, qint64 studentId, qint64 quizId, Json stored)
{
    const QString blob = co_await crypto().encryptJson(std::move(stored));
    SqliteStatement(open(), sql).bind(1, studentId).bind(2, quizId).bind(3, blob).bind(4, dbTimestampNow()).run();
}

QCoro::Task<std::optional<Json>> AppDatabase::loadEncryptedRow(const char* sql, qint64 quizId, qint64 studentId)
{
    std::optional<QString> blob;
    {
        SqliteStatement select(open(), sql);
        select.bind(1, quizId).bind(2, studentId);
        if (!select.step())
            co_return std::nullopt;
        blob = select.columnText(0);
    }
    co_return co_await crypto().decryptJson(blob.value_or(QString()));
}

QCoro::Task<> AppDatabase::saveAttempt(qint64 studentId, ExamAttempt attempt)
{
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_attempts (student_id, quiz_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              studentId, attempt.quizId, attempt.toJson());
}

QCoro::Task<std::optional<ExamAttempt>> AppDatabase::loadAttempt(qint64 quizId, qint64 studentId)
{
    const std::optional<Json> stored = co_await loadEncryptedRow(
        "SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = ? AND student_id = ?", quizId, studentId);
    if (!stored)
        co_return std::nullopt;
    co_return ExamAttempt::fromStoredJson(*stored);
}

QCoro::Task<> AppDatabase::deleteAttempt(qint64 studentId, qint64 quizId)
{
    SqliteStatement(open(), "DELETE FROM exam_attempts WHERE student_id = ? AND quiz_id = ?")
        .bind(1, studentId)
        .bind(2, quizId)
        .run();
    co_return;
}

QCoro::Task<> AppDatabase::saveResult(qint64 studentId, ExamResult result)
{
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_results (student_id, quiz_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              studentId, result.quizId, result.toJson());
}

QCoro::Task<std::optional<ExamResult>> AppDatabase::loadResult(qint64 quizId, qint64 studentId)
{
    const std::optional<Json> stored = co_await loadEncryptedRow(
        "SELECT encrypted_blob FROM exam_results WHERE quiz_id = ? AND student_id = ?", quizId, studentId);
    if (!stored)
        co_return std::nullopt;
    co_return ExamResult::fromJson(*stored);
}

QCoro::Task<> AppDatabase::saveExamListCache(qint64 studentId, std::vector<Json> entries)
{
    Json list = Json::array();
    for (Json& entry : entries)
        list.push_back(std::move(entry));
    SqliteStatement(open(), "INSERT OR REPLACE INTO exam_list_cache (student_id, payload, updated_at) VALUES (?, ?, ?)")
        .bind(1, studentId)
        .bind(2, QString::fromStdString(list.dump()))
        .bind(3, dbTimestampNow())
        .run();
    co_return;
}

QCoro::Task<std::optional<std::vector<Json>>> AppDatabase::loadExamListCache(qint64 studentId)
{
    SqliteStatement select(open(), "SELECT payload FROM exam_list_cache WHERE student_id = ?");
    select.bind(1, studentId);
    if (!select.step())
        co_return std::nullopt;
    const Json list = Json::parse(select.columnText(0).value_or(QString()).toStdString(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw CachePayloadError("exam list cache is not a JSON array");
    std::vector<Json> entries;
    entries.reserve(list.size());
    for (const Json& entry : list) {
        if (!entry.is_object())
            throw CachePayloadError("exam list cache holds an entry that is not an object");
        entries.push_back(entry);
    }
    co_return entries;
}

QCoro::Task<> AppDatabase::queueAnswer(qint64 studentId, qint64 quizId, qint64 questionId, QString answer)
{
    const QString encrypted = co_await crypto().encryptText(std::move(answer));
    SqliteStatement(open(), "INSERT OR REPLACE INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, "
                            "created_at) VALUES (?, ?, ?, ?, ?)")
        .bind(1, studentId)
        .bind(2, quizId)
        .bind(3, questionId)
        .bind(4, encrypted)
        .bind(5, dbTimestampNow())
        .run();
}

QCoro::Task<> AppDatabase::queueAnswers(qint64 studentId, qint64 quizId,
                                        std::vector<std::pair<qint64, QString>> answers)
{
    if (answers.empty())
        co_return;
    // Encrypt first: the transaction must not stay open across a wait.
    std::vector<std::pair<qint64, QString>> encrypted;
    encrypted.reserve(answers.size());
    for (auto& [questionId, text] : answers)
        encrypted.emplace_back(questionId, co_await crypto().encryptText(std::move(text)));
    SqliteDatabase& db = open();
    db.transaction([&] {
        SqliteStatement insert(db, "INSERT OR REPLACE INTO answer_queue (student_id, quiz_id, question_id, "
                                   "encrypted_answer, created_at) VALUES (?, ?, ?, ?, ?)");
        const QString now = dbTimestampNow();
        for (const auto& [questionId, blob] : encrypted) {
            insert.bind(1, studentId).bind(2, quizId).bind(3, questionId).bind(4, blob).bind(5, now).run();
            insert.reset();
        }
    });
}

QCoro::Task<std::vector<PendingAnswer>> AppDatabase::pendingAnswers(qint64 studentId, qint64 quizId)
{
    struct Row {
        qint64 id;
        qint64 questionId;
        std::optional<QString> encrypted;
    };
    // Read every row first: decryption may wait, and the statement must not live across a wait.
    std::vector<Row> rows;
    {
        SqliteStatement select(open(), "SELECT id, question_id, encrypted_answer FROM answer_queue "
                                       "WHERE student_id = ? AND quiz_id = ?");
        select.bind(1, studentId).bind(2, quizId);
        while (select.step())
            rows.push_back({select.columnInt64(0), select.columnInt64(1), select.columnText(2)});
    }
    std::vector<PendingAnswer> out;
    out.reserve(rows.size());
    for (Row& row : rows) {
        std::optional<QString> answer;
        if (row.encrypted)
            answer = co_await crypto().decryptText(*row.encrypted);
        out.push_back({row.id, row.questionId, std::move(answer)});
    }
    co_return out;
}

QCoro::Task<> AppDatabase::clearAnswerQueue(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch)
{
    if (batch.empty())
        co_return;
    const QByteArray sql =
        "DELETE FROM answer_queue WHERE student_id = ? AND quiz_id = ? AND " + rowIdList(batch.size());
    SqliteStatement remove(open(), sql.constData());
    remove.bind(1, studentId).bind(2, quizId);
    for (size_t i = 0; i < batch.size(); ++i)
        remove.bind(int(i) + 3, batch[i].rowId);
    remove.run();
}

QByteArray AppDatabase::rowIdList(size_t count)
{
    QByteArray list = "id IN (?";
    for (size_t i = 1; i < count; ++i)
        list += ", ?";
    return list + ")";
}

QCoro::Task<int> AppDatabase::refuseAnswers(qint64 studentId, qint64 quizId, std::vector<PendingAnswer> batch,
                                            int status, QString message)
{
    if (batch.empty())
        co_return 0;
    // The rows move as they are stored, still encrypted; a row replaced since the read has a new id
    // and stays queued.
    const QByteArray where = "student_id = ? AND quiz_id = ? AND " + rowIdList(batch.size());
    const QByteArray copy = "INSERT INTO refused_answers (student_id, quiz_id, question_id, encrypted_answer, status, "
                            "message, refused_at) SELECT student_id, quiz_id, question_id, encrypted_answer, ?, ?, ? "
                            "FROM answer_queue WHERE " +
                            where;
    const QByteArray remove = "DELETE FROM answer_queue WHERE " + where;
    SqliteDatabase& db = open();
    int moved = 0;
    db.transaction([&] {
        SqliteStatement insert(db, copy.constData());
        insert.bind(1, qint64(status)).bind(2, message).bind(3, dbTimestampNow()).bind(4, studentId).bind(5, quizId);
        for (size_t i = 0; i < batch.size(); ++i)
            insert.bind(int(i) + 6, batch[i].rowId);
        insert.run();
        SqliteStatement del(db, remove.constData());
        del.bind(1, studentId).bind(2, quizId);
        for (size_t i = 0; i < batch.size(); ++i)
            del.bind(int(i) + 3, batch[i].rowId);
        del.run();
        moved = sqlite3_changes(db.handle());
    });
    co_return moved;
}

QCoro::Task<std::vector<RefusedAnswer>> AppDatabase::refusedAnswers(qint64 studentId, qint64 quizId)
{
    struct Row {
        RefusedAnswer answer;
        std::optional<QString> encrypted;
    };
    std::vector<Row> rows;
    {
        SqliteStatement select(open(), "SELECT question_id, encrypted_answer, status, message, refused_at "
                                       "FROM refused_answers WHERE student_id = ? AND quiz_id = ? ORDER BY id");
        select.bind(1, studentId).bind(2, quizId);
        while (select.step())
            rows.push_back({{select.columnInt64(0), std::nullopt, int(select.columnInt64(2)),
                             select.columnText(3).value_or(QString()), select.columnText(4).value_or(QString())},
                            select.columnText(1)});
    }
    std::vector<RefusedAnswer> out;
    out.reserve(rows.size());
    for (Row& row : rows) {
        if (row.encrypted)
            row.answer.answer = co_await crypto().decryptText(*row.encrypted);
        out.push_back(std::move(row.answer));
    }
    co_return out;
}

QCoro::Task<> AppDatabase::queueViolation(qint64 studentId, qint64 quizId, QString type, QDateTime time)
{
    SqliteStatement(open(), "INSERT INTO violation_queue (student_id, quiz_id, type, occurred_at, meta) "
                            "VALUES (?, ?, ?, ?, NULL)")
        .bind(1, studentId)
        .bind(2, quizId)
        .bind(3, type)
        .bind(4, dbTimestamp(time))
        .run();
    co_return;
}

QCoro::Task<std::vector<QueuedViolation>> AppDatabase::pendingViolations(qint64 studentId, qint64 quizId)
{
    SqliteStatement select(open(), "SELECT id, student_id, quiz_id, type, occurred_at, meta FROM violation_queue "
                                   "WHERE student_id = ? AND quiz_id = ?");
    select.bind(1, studentId).bind(2, quizId);
    std::vector<QueuedViolation> out;
    while (select.step()) {
        out.push_back({select.columnInt64(0), select.columnInt64(1), select.columnInt64(2),
                       select.columnText(3).value_or(QString()), select.columnText(4).value_or(QString()),
                       select.columnText(5)});
    }
    co_return out;
}

QCoro::Task<> AppDatabase::clearViolation(qint64 rowId)
{
    SqliteStatement(open(), "DELETE FROM violation_queue WHERE id = ?").bind(1, rowId).run();
    co_return;
}

QCoro::Task<> AppDatabase::markPendingSubmit(qint64 studentId, qint64 quizId)
{
    SqliteStatement(open(),
                    "INSERT OR REPLACE INTO pending_submits (student_id, quiz_id, requested_at) VALUES (?, ?, ?)")
        .bind(1, studentId)
        .bind(2, quizId)
        .bind(3, dbTimestampNow())
        .run();
    co_return;
}

QCoro::Task<> AppDatabase::clearPendingSubmit(qint64 studentId, qint64 quizId)
{
    SqliteStatement(open(), "DELETE FROM pending_submits WHERE student_id = ? AND quiz_id = ?")
        .bind(1, studentId)
        .bind(2, quizId)
        .run();
    co_return;
}

QCoro::Task<std::vector<qint64>> AppDatabase::pendingSubmitQuizIds(qint64 studentId)
{
    SqliteStatement select(open(), "SELECT quiz_id FROM pending_submits WHERE student_id = ?");
    select.bind(1, studentId);
    std::vector<qint64> out;
    while (select.step())
        out.push_back(select.columnInt64(0));
    co_return out;
}

QCoro::Task<std::vector<qint64>> AppDatabase::queuedQuizIds(qint64 studentId)
{
    SqliteStatement select(open(), "SELECT quiz_id FROM answer_queue WHERE student_id = ? UNION "
                                   "SELECT quiz_id FROM violation_queue WHERE student_id = ? ORDER BY quiz_id");
    select.bind(1, studentId).bind(2, studentId);
    std::vector<qint64> out;
    while (select.step())
        out.push_back(select.columnInt64(0));
    co_return out;
}

QCoro::Task<> AppDatabase::clearSubmitted(qint64 studentId, qint64 quizId)
{
    SqliteDatabase& db = open();
    db.transaction([&] {
        for (const char* sql : {"DELETE FROM answer_queue WHERE student_id = ? AND quiz_id = ?",
                                "DELETE FROM violation_queue WHERE student_id = ? AND quiz_id = ?",
                                "DELETE FROM refused_answers WHERE student_id = ? AND quiz_id = ?",
                                "DELETE FROM exam_attempts WHERE student_id = ? AND quiz_id = ?",
                                "DELETE FROM pending_submits WHERE student_id = ? AND quiz_id = ?"})
            SqliteStatement(db, sql).bind(1, studentId).bind(2, quizId).run();
    });
    co_return;
}

QCoro::Task<std::vector<UnattributedRecords>> AppDatabase::unreportedUnattributed()
{
    SqliteStatement select(open(), "SELECT source, quiz_id, count(*) FROM unattributed_records "
                                   "WHERE reported_at IS NULL GROUP BY source, quiz_id ORDER BY source, quiz_id");
    std::vector<UnattributedRecords> out;
    while (select.step())
        out.push_back({select.columnText(0).value_or(QString()), select.columnInt64(1), int(select.columnInt64(2))});
    co_return out;
}

QCoro::Task<> AppDatabase::markUnattributedReported()
{
    SqliteStatement(open(), "UPDATE unattributed_records SET reported_at = ? WHERE reported_at IS NULL")
        .bind(1, dbTimestampNow())
        .run();
    co_return;
}

} // namespace vexa
