#include "services/db/AppDatabase.h"

#include "services/CoreWiring.h"
#include "services/db/DbTimestamp.h"

#include <QDir>

#include <string_view>
#include <vector>

namespace vexa {

AppDatabase& AppDatabase::instance()
{
    static AppDatabase db(core::wiring().dataFolder);
    return db;
}

AppDatabase::AppDatabase(QString directory)
    : _directory(std::move(directory))
{
}

QString AppDatabase::filePath() const
{
    return QDir(_directory).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<SqliteDatabase*> AppDatabase::database()
{
    co_return &open();
}

SqliteDatabase& AppDatabase::open()
{
    // Opening is synchronous on the UI loop, so callers that start together all get this handle.
    if (_db)
        return *_db;
    if (_directory.isEmpty())
        throw DatabaseError(filePath(), QStringLiteral("folder data aplikasi tidak diketahui"));
    if (!QDir().mkpath(_directory))
        throw DatabaseError(filePath(), QStringLiteral("folder %1 tidak dapat dibuat").arg(_directory));

    auto db = std::make_unique<SqliteDatabase>(filePath());
    const int version = db->userVersion();
    if (version == 0) {
        db->transaction([&] {
            createSchema(*db);
            db->setUserVersion(kSchemaVersion);
        });
    } else if (version < kSchemaVersion) {
        // One transaction: a failed upgrade leaves the file as the older client wrote it.
        db->transaction([&] {
            upgradeSchema(*db, version);
            db->setUserVersion(kSchemaVersion);
        });
    }
    // A file from a newer client keeps its version: its tables are a superset of ours.
    _db = std::move(db);
    return *_db;
}

void AppDatabase::_createSettingsTable(SqliteDatabase& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS app_settings ("
            "key TEXT PRIMARY KEY, "
            "value TEXT, "
            "updated_at TEXT NOT NULL)");
}

void AppDatabase::createSchema(SqliteDatabase& db)
{
    _createSettingsTable(db);
    db.exec("CREATE TABLE exam_list_cache ("
            "student_id INTEGER PRIMARY KEY, "
            "payload TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    createStudentTables(db);
}

void AppDatabase::createStudentTables(SqliteDatabase& db)
{
    db.exec("CREATE TABLE exam_attempts ("
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, "
            "updated_at TEXT NOT NULL, "
            "PRIMARY KEY (student_id, quiz_id))");
    db.exec("CREATE TABLE exam_results ("
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, "
            "updated_at TEXT NOT NULL, "
            "PRIMARY KEY (student_id, quiz_id))");
    db.exec("CREATE TABLE answer_queue ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "question_id INTEGER NOT NULL, "
            "encrypted_answer TEXT, "
            "created_at TEXT NOT NULL, "
            "UNIQUE(student_id, quiz_id, question_id))");
    db.exec("CREATE TABLE violation_queue ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "type TEXT NOT NULL, "
            "occurred_at TEXT NOT NULL, "
            "meta TEXT)");
    db.exec("CREATE TABLE pending_submits ("
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "requested_at TEXT NOT NULL, "
            "PRIMARY KEY (student_id, quiz_id))");
    db.exec("CREATE TABLE refused_answers ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "question_id INTEGER NOT NULL, "
            "encrypted_answer TEXT, "
            "status INTEGER NOT NULL, "
            "message TEXT, "
            "refused_at TEXT NOT NULL)");
    // The original row as JSON, encrypted columns still encrypted.
    db.exec("CREATE TABLE unattributed_records ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "source TEXT NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "record TEXT NOT NULL, "
            "kept_at TEXT NOT NULL, "
            "reported_at TEXT)");
}

void AppDatabase::upgradeSchema(SqliteDatabase& db, int oldVersion)
{
    if (oldVersion < 2)
        _createSettingsTable(db);
    if (oldVersion < 3)
        keyRecordsByStudent(db);
}

namespace {

struct OldTable {
    const char* name;
    const char* create;                                // its version-2 form, for files that lack it
    std::vector<std::pair<const char*, bool>> columns; // name, integer
    const char* copy; // into the new table, given the student of the exam's cached attempt
};

const std::vector<OldTable>& oldQueues()
{
    static const std::vector<OldTable> tables = {
        {"answer_queue",
         "CREATE TABLE IF NOT EXISTS answer_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, quiz_id INTEGER NOT NULL, "
         "question_id INTEGER NOT NULL, encrypted_answer TEXT, created_at TEXT NOT NULL, "
         "UNIQUE(quiz_id, question_id))",
         {{"id", true}, {"quiz_id", true}, {"question_id", true}, {"encrypted_answer", false}, {"created_at", false}},
         "INSERT INTO answer_queue (id, student_id, quiz_id, question_id, encrypted_answer, created_at) "
         "SELECT o.id, a.student_id, o.quiz_id, o.question_id, o.encrypted_answer, o.created_at "
         "FROM old_answer_queue o JOIN old_exam_attempts a ON a.quiz_id = o.quiz_id ORDER BY o.id"},
        {"violation_queue",
         "CREATE TABLE IF NOT EXISTS violation_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, quiz_id INTEGER NOT "
         "NULL, type TEXT NOT NULL, occurred_at TEXT NOT NULL, meta TEXT)",
         {{"id", true}, {"quiz_id", true}, {"type", false}, {"occurred_at", false}, {"meta", false}},
         "INSERT INTO violation_queue (id, student_id, quiz_id, type, occurred_at, meta) "
         "SELECT o.id, a.student_id, o.quiz_id, o.type, o.occurred_at, o.meta "
         "FROM old_violation_queue o JOIN old_exam_attempts a ON a.quiz_id = o.quiz_id ORDER BY o.id"},
        {"pending_submits",
         "CREATE TABLE IF NOT EXISTS pending_submits (quiz_id INTEGER PRIMARY KEY, requested_at TEXT NOT NULL)",
         {{"quiz_id", true}, {"requested_at", false}},
         "INSERT INTO pending_submits (student_id, quiz_id, requested_at) "
         "SELECT a.student_id, o.quiz_id, o.requested_at "
         "FROM old_pending_submits o JOIN old_exam_attempts a ON a.quiz_id = o.quiz_id"},
        {"refused_answers",
         "CREATE TABLE IF NOT EXISTS refused_answers (id INTEGER PRIMARY KEY AUTOINCREMENT, quiz_id INTEGER NOT "
         "NULL, question_id INTEGER NOT NULL, encrypted_answer TEXT, status INTEGER NOT NULL, message TEXT, "
         "refused_at TEXT NOT NULL)",
         {{"id", true},
          {"quiz_id", true},
          {"question_id", true},
          {"encrypted_answer", false},
          {"status", true},
          {"message", false},
          {"refused_at", false}},
         "INSERT INTO refused_answers (id, student_id, quiz_id, question_id, encrypted_answer, status, message, "
         "refused_at) SELECT o.id, a.student_id, o.quiz_id, o.question_id, o.encrypted_answer, o.status, o.message, "
         "o.refused_at FROM old_refused_answers o JOIN old_exam_attempts a ON a.quiz_id = o.quiz_id ORDER BY o.id"},
    };
    return tables;
}

void keepAside(SqliteDatabase& db, const OldTable& table, const QString& now)
{
    QByteArray select = "SELECT ";
    for (size_t i = 0; i < table.columns.size(); ++i)
        select += QByteArray(i ? ", " : "") + "o." + table.columns[i].first;
    select +=
        QByteArray(" FROM old_") + table.name + " o WHERE o.quiz_id NOT IN (SELECT quiz_id FROM old_exam_attempts)";
    SqliteStatement rows(db, select.constData());
    SqliteStatement insert(db,
                           "INSERT INTO unattributed_records (source, quiz_id, record, kept_at) VALUES (?, ?, ?, ?)");
    while (rows.step()) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        qint64 quizId = 0;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const auto& [name, integer] = table.columns[i];
            const int col = int(i);
            if (rows.columnIsNull(col))
                record[name] = nullptr;
            else if (integer)
                record[name] = rows.columnInt64(col);
            else
                record[name] = rows.columnText(col).value_or(QString()).toStdString();
            if (std::string_view(name) == "quiz_id")
                quizId = rows.columnInt64(col);
        }
        insert.bind(1, QString::fromLatin1(table.name))
            .bind(2, quizId)
            .bind(3, QString::fromStdString(record.dump()))
            .bind(4, now);
        insert.run();
        insert.reset();
    }
}

} // namespace

void AppDatabase::keyRecordsByStudent(SqliteDatabase& db)
{
    // Files of older clients may lack a table (a version-1 file, one from before refused answers).
    db.exec("CREATE TABLE IF NOT EXISTS exam_attempts (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS exam_results (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS exam_list_cache (student_id INTEGER PRIMARY KEY, payload TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    for (const OldTable& table : oldQueues())
        db.exec(table.create);
    for (const char* name :
         {"exam_attempts", "exam_results", "answer_queue", "violation_queue", "pending_submits", "refused_answers"})
        db.exec((QByteArray("ALTER TABLE ") + name + " RENAME TO old_" + name).constData());

    createStudentTables(db);
    db.exec("INSERT INTO exam_attempts (student_id, quiz_id, encrypted_blob, updated_at) "
            "SELECT student_id, quiz_id, encrypted_blob, updated_at FROM old_exam_attempts");
    db.exec("INSERT INTO exam_results (student_id, quiz_id, encrypted_blob, updated_at) "
            "SELECT student_id, quiz_id, encrypted_blob, updated_at FROM old_exam_results");
    const QString now = dbTimestampNow();
    for (const OldTable& table : oldQueues()) {
        db.exec(table.copy);
        keepAside(db, table, now);
    }
    for (const char* name :
         {"exam_attempts", "exam_results", "answer_queue", "violation_queue", "pending_submits", "refused_answers"})
        db.exec((QByteArray("DROP TABLE old_") + name).constData());
}

QCoro::Task<std::optional<QString>> AppDatabase::getSetting(QString key)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "SELECT value FROM app_settings WHERE key = ?");
    st.bind(1, key);
    if (!st.step())
        co_return std::nullopt;
    co_return st.columnText(0);
}

QCoro::Task<> AppDatabase::setSetting(QString key, QString value)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)");
    st.bind(1, key).bind(2, value).bind(3, dbTimestampNow());
    st.run();
}

QCoro::Task<> AppDatabase::deleteSetting(QString key)
{
    SqliteDatabase* db = co_await database();
    SqliteStatement st(*db, "DELETE FROM app_settings WHERE key = ?");
    st.bind(1, key);
    st.run();
}

} // namespace vexa
