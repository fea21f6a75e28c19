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

QCoro::Task<> AppDatabase::saveEncryptedRow(const char* sql, qint64 quizId, qint64 studentId, Json stored)
{
    const QString blob = co_await crypto().encryptJson(std::move(stored));
    SqliteStatement(open(), sql).bind(1, quizId).bind(2, studentId).bind(3, blob).bind(4, dbTimestampNow()).run();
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
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_attempts (quiz_id, student_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              attempt.quizId, studentId, attempt.toJson());
}

QCoro::Task<std::optional<ExamAttempt>> AppDatabase::loadAttempt(qint64 quizId, qint64 studentId)
{
    const std::optional<Json> stored = co_await loadEncryptedRow(
        "SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = ? AND student_id = ?", quizId, studentId);
    if (!stored)
        co_return std::nullopt;
    co_return ExamAttempt::fromStoredJson(*stored);
}

QCoro::Task<> AppDatabase::deleteAttempt(qint64 quizId)
{
    SqliteStatement(open(), "DELETE FROM exam_attempts WHERE quiz_id = ?").bind(1, quizId).run();
    co_return;
}

QCoro::Task<> AppDatabase::saveResult(qint64 studentId, ExamResult result)
{
    co_await saveEncryptedRow("INSERT OR REPLACE INTO exam_results (quiz_id, student_id, encrypted_blob, updated_at) "
                              "VALUES (?, ?, ?, ?)",
                              result.quizId, studentId, result.toJson());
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

QCoro::Task<> AppDatabase::queueAnswer(qint64 quizId, qint64 questionId, QString answer)
{
    const QString encrypted = co_await crypto().encryptText(std::move(answer));
    SqliteStatement(open(), "INSERT OR REPLACE INTO answer_queue (quiz_id, question_id, encrypted_answer, created_at) "
                            "VALUES (?, ?, ?, ?)")
        .bind(1, quizId)
        .bind(2, questionId)
        .bind(3, encrypted)
        .bind(4, dbTimestampNow())
        .run();
}

QCoro::Task<> AppDatabase::queueAnswers(qint64 quizId, std::vector<std::pair<qint64, QString>> answers)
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
        SqliteStatement insert(db, "INSERT OR REPLACE INTO answer_queue (quiz_id, question_id, encrypted_answer, "
                                   "created_at) VALUES (?, ?, ?, ?)");
        const QString now = dbTimestampNow();
        for (const auto& [questionId, blob] : encrypted) {
            insert.bind(1, quizId).bind(2, questionId).bind(3, blob).bind(4, now).run();
            insert.reset();
        }
    });
}

QCoro::Task<std::vector<PendingAnswer>> AppDatabase::pendingAnswers(qint64 quizId)
{
    struct Row {
        qint64 id;
        qint64 questionId;
        std::optional<QString> encrypted;
    };
    // Read every row first: decryption may wait, and the statement must not live across a wait.
    std::vector<Row> rows;
    {
        SqliteStatement select(open(), "SELECT id, question_id, encrypted_answer FROM answer_queue WHERE quiz_id = ?");
        select.bind(1, quizId);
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

QCoro::Task<> AppDatabase::clearAnswerQueue(qint64 quizId, std::vector<PendingAnswer> batch)
{
    if (batch.empty())
        co_return;
    const QByteArray sql = "DELETE FROM answer_queue WHERE quiz_id = ? AND " + rowIdList(batch.size());
    SqliteStatement remove(open(), sql.constData());
    remove.bind(1, quizId);
    for (size_t i = 0; i < batch.size(); ++i)
        remove.bind(int(i) + 2, batch[i].rowId);
    remove.run();
}

QByteArray AppDatabase::rowIdList(size_t count)
{
    QByteArray list = "id IN (?";
    for (size_t i = 1; i < count; ++i)
        list += ", ?";
    return list + ")";
}

QCoro::Task<int> AppDatabase::refuseAnswers(qint64 quizId, std::vector<PendingAnswer> batch, int status,
                                            QString message)
{
    if (batch.empty())
        co_return 0;
    // The rows move as they are stored, still encrypted; a row replaced since the read has a new id
    // and stays queued.
    const QByteArray where = "quiz_id = ? AND " + rowIdList(batch.size());
    const QByteArray copy = "INSERT INTO refused_answers (quiz_id, question_id, encrypted_answer, status, message, "
                            "refused_at) SELECT quiz_id, question_id, encrypted_answer, ?, ?, ? FROM answer_queue "
                            "WHERE " +
                            where;
    const QByteArray remove = "DELETE FROM answer_queue WHERE " + where;
    SqliteDatabase& db = open();
    int moved = 0;
    db.transaction([&] {
        SqliteStatement insert(db, copy.constData());
        insert.bind(1, qint64(status)).bind(2, message).bind(3, dbTimestampNow()).bind(4, quizId);
        for (size_t i = 0; i < batch.size(); ++i)
            insert.bind(int(i) + 5, batch[i].rowId);
        insert.run();
        SqliteStatement del(db, remove.constData());
        del.bind(1, quizId);
        for (size_t i = 0; i < batch.size(); ++i)
            del.bind(int(i) + 2, batch[i].rowId);
        del.run();
        moved = sqlite3_changes(db.handle());
    });
    co_return moved;
}

QCoro::Task<std::vector<RefusedAnswer>> AppDatabase::refusedAnswers(qint64 quizId)
{
    struct Row {
        RefusedAnswer answer;
        std::optional<QString> encrypted;
    };
    std::vector<Row> rows;
    {
        SqliteStatement select(open(), "SELECT question_id, encrypted_answer, status, message, refused_at "
                                       "FROM refused_answers WHERE quiz_id = ? ORDER BY id");
        select.bind(1, quizId);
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

QCoro::Task<> AppDatabase::queueViolation(qint64 quizId, QString type, QDateTime time)
{
    SqliteStatement(open(), "INSERT INTO violation_queue (quiz_id, type, occurred_at, meta) VALUES (?, ?, ?, NULL)")
        .bind(1, quizId)
        .bind(2, type)
        .bind(3, dbTimestamp(time))
        .run();
    co_return;
}

QCoro::Task<std::vector<QueuedViolation>> AppDatabase::pendingViolations(qint64 quizId)
{
    SqliteStatement select(open(),
                           "SELECT id, quiz_id, type, occurred_at, meta FROM violation_queue WHERE quiz_id = ?");
    select.bind(1, quizId);
    std::vector<QueuedViolation> out;
    while (select.step()) {
        out.push_back({select.columnInt64(0), select.columnInt64(1), select.columnText(2).value_or(QString()),
                       select.columnText(3).value_or(QString()), select.columnText(4)});
    }
    co_return out;
}

QCoro::Task<> AppDatabase::clearViolation(qint64 rowId)
{
    SqliteStatement(open(), "DELETE FROM violation_queue WHERE id = ?").bind(1, rowId).run();
    co_return;
}

QCoro::Task<> AppDatabase::markPendingSubmit(qint64 quizId)
{
    SqliteStatement(open(), "INSERT OR REPLACE INTO pending_submits (quiz_id, requested_at) VALUES (?, ?)")
        .bind(1, quizId)
        .bind(2, dbTimestampNow())
        .run();
    co_return;
}

QCoro::Task<> AppDatabase::clearPendingSubmit(qint64 quizId)
{
    SqliteStatement(open(), "DELETE FROM pending_submits WHERE quiz_id = ?").bind(1, quizId).run();
    co_return;
}

QCoro::Task<std::vector<qint64>> AppDatabase::allPendingSubmitQuizIds()
{
    SqliteStatement select(open(), "SELECT quiz_id FROM pending_submits");
    std::vector<qint64> out;
    while (select.step())
        out.push_back(select.columnInt64(0));
    co_return out;
}

} // namespace vexa
