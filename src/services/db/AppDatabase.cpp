/*
 * Opens the client's SQLite file, brings its tables to the current schema version, and writes
 * answers and settings to it. Operations start on the calling thread and go through onStorage(),
 * which runs them on the storage thread with the handle from open(). Answers take a second path:
 * writeAnswerBehind() stamps them and passes them to the worker, which later calls commitAnswers()
 * with a batch. Until the cache key is known they wait in _awaitingKey, and handOverAfterKey()
 * passes them on. The key stays on the calling side and crosses over inside each write, so the
 * storage thread never reads _cipherKey.
 */
#include "services/db/AppDatabase.h"

#include "services/CoreWiring.h"
#include "services/Detached.h"
#include "services/db/AesGcmCipher.h"
#include "services/db/CryptoHelper.h"
#include "services/db/DbTimestamp.h"

#include <QDir>

#include <string_view>
#include <vector>

namespace vexa {

// The callback captures this and may run on the storage thread, so _worker has to be built after
// the members commitAnswers() uses; its place as last member ensures that. The file is not touched
// here: the first job opens it.
AppDatabase::AppDatabase(QString directory, std::chrono::milliseconds answerWriteInterval)
    : _directory(std::move(directory))
    , _worker(std::make_unique<StorageWorker>(
          answerWriteInterval,
          [this](const std::vector<StorageWorker::AnswerWrite>& writes) { commitAnswers(writes); }))
{
}

AppDatabase::~AppDatabase()
{
    _worker.reset(); // writes what waits, then joins
}

QString AppDatabase::filePath() const
{
    return QDir(_directory).filePath(QString::fromLatin1(kFileName));
}

// The lambda does no work of its own: onStorage() calls open() before it, so awaiting this is what
// opens or upgrades the file. _db keeps ownership, so the pointer must not outlive this object.
QCoro::Task<SqliteDatabase*> AppDatabase::database()
{
    auto job = onStorage([](SqliteDatabase& db) { return &db; });
    co_return co_await job;
}

bool AppDatabase::drain(std::chrono::milliseconds timeout)
{
    return _worker->drain(timeout);
}

// Stops the worker but keeps the object, so answerWriteInterval() and answerCommits() can still be
// called afterwards. Only the destructor resets _worker.
bool AppDatabase::shutdown(std::chrono::milliseconds timeout)
{
    return _worker->stop(timeout);
}

// _db is set only at the very end, so a throw at any step leaves it null and the next job starts
// again from the folder check.
SqliteDatabase& AppDatabase::open()
{
    // On the storage thread: work runs there one item at a time, so every caller gets this handle.
    if (_db)
        return *_db;
    if (_directory.isEmpty())
        throw DatabaseError(filePath(), QStringLiteral("folder data aplikasi tidak diketahui"));
    // mkpath() also answers true for a folder that already exists, so this throws only when there
    // is none and it cannot be made.
    if (!QDir().mkpath(_directory))
        throw DatabaseError(filePath(), QStringLiteral("folder %1 tidak dapat dibuat").arg(_directory));

    auto db = std::make_unique<SqliteDatabase>(filePath());
    // A new SQLite file has user version 0, so 0 stands for no tables yet. With kSchemaVersion at
    // 6, version 0 creates everything, 1 to 5 upgrade, and 6 or more changes nothing.
    const int version = db->userVersion();
    if (version == 0) {
        // Tables and version number commit together. If the tables could be committed without the
        // number, the next start would run createSchema() again and fail on its plain CREATE TABLE
        // statements.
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

// Keeps one cipher and rebuilds it only when the key changes, so a batch under one key builds it
// at most once. The reference points into _cipher and is dead after a call with another key: use
// it before calling again.
const AesGcmCipher& AppDatabase::cipherFor(const QByteArray& key)
{
    if (!_cipher || key != _cipherKeyInUse) {
        _cipher = std::make_unique<AesGcmCipher>(key);
        // Recorded after the cipher is built: if the constructor throws, the old cipher and the
        // old key still belong together.
        _cipherKeyInUse = key;
    }
    return *_cipher;
}

// For the calling thread only. The key is kept until setCryptoHelper() clears it. A failed fetch
// leaves _cipherKey empty, so the next caller tries again.
QCoro::Task<QByteArray> AppDatabase::cipherKey()
{
    if (!_cipherKey)
        _cipherKey = co_await crypto().cacheKey();
    QByteArray key = *_cipherKey;
    co_return key;
}

void AppDatabase::writeAnswerBehind(qint64 studentId, qint64 quizId, qint64 questionId, QString answer, Settled settled,
                                    bool urgent)
{
    // Stamped here: the time of the change, and the clock seam is read on its own thread.
    StorageWorker::AnswerWrite write{{studentId, quizId, questionId}, std::move(answer), {}, dbTimestampNow()};
    // A known key is not enough, because another caller of cipherKey() may have set it while older
    // answers still wait. Say "A" waits for question 3 and the key arrives that way: if a later
    // "AB" went straight to the worker, "A" would follow it and replace the newer text.
    if (_cipherKey && _awaitingKey.empty()) {
        write.cipherKey = *_cipherKey;
        _worker->writeAnswer(std::move(write), std::move(settled), urgent);
        return;
    }
    // The first answers wait for the cache key in the order they came, so that a later answer of
    // a question never reaches the thread before an earlier one.
    _awaitingKey.push_back({std::move(write), std::move(settled), urgent});
    // One fetch serves the whole queue: of three answers that arrive before the key, only the
    // first starts it. The answer is queued beforehand because a QCoro task runs at once up to its
    // first suspension, so with a key that is ready the queue is emptied before this call returns.
    if (!_fetchingKey)
        startDetached(handOverAfterKey(), "AppDatabase.cacheKey");
}

// Waits for the key, then passes the waiting answers on in their order. When the fetch fails, each
// gets the error through its settled callback and leaves the queue unwritten; the next
// writeAnswerBehind() starts a new fetch.
QCoro::Task<> AppDatabase::handOverAfterKey()
{
    _fetchingKey = true;
    std::exception_ptr error;
    try {
        co_await cipherKey();
    } catch (...) {
        error = std::current_exception();
    }
    _fetchingKey = false;
    // std::exchange() leaves a definitely empty queue, which is what writeAnswerBehind() tests
    // before it goes straight to the worker. The loop walks its own copy, so answers added
    // meanwhile cannot disturb it.
    std::deque<AwaitingKey> waiting = std::exchange(_awaitingKey, {});
    for (AwaitingKey& item : waiting) {
        if (error) {
            _worker->deliver([settled = std::move(item.settled), error] { settled(error); });
            continue;
        }
        // Needs no test: without an error cipherKey() has returned, and it sets _cipherKey before
        // it does.
        item.write.cipherKey = *_cipherKey;
        _worker->writeAnswer(std::move(item.write), std::move(item.settled), item.urgent);
    }
}

// Runs on the storage thread for one batch from the worker. The batch is written as a whole: an
// exception while encrypting comes before the transaction, and one during the inserts ends it, so
// none of the answers is stored.
void AppDatabase::commitAnswers(const std::vector<StorageWorker::AnswerWrite>& writes)
{
    SqliteDatabase& db = open();
    // Encrypt first: the transaction holds the file's write lock for the inserts alone.
    std::vector<QString> blobs;
    blobs.reserve(writes.size());
    for (const StorageWorker::AnswerWrite& write : writes)
        blobs.push_back(cipherFor(write.cipherKey).encryptToText(QStringView(write.answer)));
    db.transaction([&] {
        // A conflict on (student, exam, question) deletes the old row and inserts a new one under
        // a fresh id. If row 7 was read for sending and the student then changes the answer, the
        // new text is in row 8, and removing row 7 by its id does not lose it.
        SqliteStatement insert(db, "INSERT OR REPLACE INTO answer_queue (student_id, quiz_id, question_id, "
                                   "encrypted_answer, created_at) VALUES (?, ?, ?, ?, ?)");
        // blobs and writes run in parallel: blobs[i] is the encrypted answer of writes[i].
        for (size_t i = 0; i < writes.size(); ++i) {
            const StorageWorker::AnswerKey& key = writes[i].key;
            insert.bind(1, key.studentId)
                .bind(2, key.quizId)
                .bind(3, key.questionId)
                .bind(4, blobs[i])
                .bind(5, writes[i].createdAt)
                .run();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next round depends on this.
            insert.reset();
        }
    });
}

void AppDatabase::_createSettingsTable(SqliteDatabase& db)
{
    db.exec("CREATE TABLE IF NOT EXISTS app_settings ("
            "key TEXT PRIMARY KEY, "
            "value TEXT, "
            "updated_at TEXT NOT NULL)");
}

// Builds the current schema in a new file. addViolationEvidence() alters violation_queue, so it
// has to follow createStudentTables(). A schema change must be made for new files here and for
// existing ones in upgradeSchema(), with kSchemaVersion raised.
void AppDatabase::createSchema(SqliteDatabase& db)
{
    _createSettingsTable(db);
    db.exec("CREATE TABLE exam_list_cache ("
            "student_id INTEGER PRIMARY KEY, "
            "payload TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    createStudentTables(db);
    createSubmissionsTable(db);
    addViolationEvidence(db);
    createUnreadableTable(db);
}

void AppDatabase::createUnreadableTable(SqliteDatabase& db)
{
    // The original row as JSON, encrypted columns still encrypted: a key found again later, or a
    // school's IT person, can still read it.
    db.exec("CREATE TABLE IF NOT EXISTS unreadable_records ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "source TEXT NOT NULL, "
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "record TEXT NOT NULL, "
            "reason TEXT NOT NULL, "
            "kept_at TEXT NOT NULL, "
            "reported_at TEXT)");
}

// reported_at is left out of the insert and so starts as NULL. record.dump() throws if a string in
// the record is not valid UTF-8, and nothing is inserted then.
void AppDatabase::keepUnreadable(SqliteDatabase& db, const char* source, qint64 studentId, qint64 quizId,
                                 const nlohmann::ordered_json& record, const char* reason, const QString& now)
{
    SqliteStatement(db, "INSERT INTO unreadable_records (source, student_id, quiz_id, record, reason, kept_at) "
                        "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, QString::fromLatin1(source))
        .bind(2, studentId)
        .bind(3, quizId)
        .bind(4, QString::fromStdString(record.dump()))
        .bind(5, QString::fromLatin1(reason))
        .bind(6, now)
        .run();
}

// accepted_at and reported_at may be NULL, for a submission that has not got that far. The key
// allows one row per student and exam.
void AppDatabase::createSubmissionsTable(SqliteDatabase& db)
{
    // What the student handed in, kept after the server took it: the receipt and when.
    db.exec("CREATE TABLE IF NOT EXISTS submissions ("
            "student_id INTEGER NOT NULL, "
            "quiz_id INTEGER NOT NULL, "
            "receipt TEXT NOT NULL, "
            "submitted_at TEXT NOT NULL, "
            "accepted_at TEXT, "
            "reported_at TEXT, "
            "PRIMARY KEY (student_id, quiz_id))");
}

// Also used by keyRecordsByStudent(), so it must keep the version-3 form of these tables. Newer
// columns belong in a later step: if local_key stood here, an upgrade from version 2 would create
// it and then fail when addViolationEvidence() adds it again. The plain CREATE TABLE statements
// need the old tables renamed first.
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
    // Unlike answer_queue this has no UNIQUE constraint on the question, so several refused
    // answers to one question can be kept side by side.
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

// Each test is on its own, so a file runs every step above its version: from 4 only the last two,
// from 1 all five. The order matters, since the version-3 step rebuilds violation_queue and the
// evidence columns must be added to the new table.
void AppDatabase::upgradeSchema(SqliteDatabase& db, int oldVersion)
{
    if (oldVersion < 2)
        _createSettingsTable(db);
    if (oldVersion < 3)
        keyRecordsByStudent(db);
    if (oldVersion < 4)
        createSubmissionsTable(db);
    if (oldVersion < 5)
        addViolationEvidence(db);
    if (oldVersion < 6)
        createUnreadableTable(db);
}

// SQLite has no IF NOT EXISTS for added columns, so this can run only once per file; the version
// number sees to that. The columns have no default, so rows already there read NULL in them.
void AppDatabase::addViolationEvidence(SqliteDatabase& db)
{
    // local_key: the violation as the running program holds it, so a row and its copy in memory
    // are reported once. encrypted_token: the exam token, for reports after the attempt is gone.
    // set_aside_*: a row the server refused for good, kept and no longer sent.
    for (const char* column : {"local_key TEXT", "encrypted_token TEXT", "set_aside_at TEXT",
                               "set_aside_status INTEGER", "set_aside_reason TEXT"})
        db.exec((std::string("ALTER TABLE violation_queue ADD COLUMN ") + column).c_str());
}

namespace {

// Describes how one queue goes from being keyed by exam to being keyed by student and exam.
struct OldTable {
    const char* name;
    const char* create;                                // its version-2 form, for files that lack it
    // keepAside() selects the columns in this order, so an index here is also the column number in
    // its result.
    std::vector<std::pair<const char*, bool>> columns; // name, integer
    const char* copy; // into the new table, given the student of the exam's cached attempt
};

// Every entry needs a quiz_id column, because the copy and keepAside() both match on it. In
// old_exam_attempts quiz_id is the primary key, so the join finds at most one student and doubles
// no row: if the cached attempt of exam 12 is student 5's, all queued rows of exam 12 go to
// student 5.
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

// Takes exactly the rows that table.copy leaves behind, those whose exam has no cached attempt.
// Between the two, each old row ends up in the new table or in unattributed_records.
void keepAside(SqliteDatabase& db, const OldTable& table, const QString& now)
{
    // For pending_submits this gives "SELECT o.quiz_id, o.requested_at FROM old_pending_submits o
    // WHERE ...". Table and column names cannot be bound as parameters, so they are joined in from
    // the fixed list in oldQueues().
    QByteArray select = "SELECT ";
    for (size_t i = 0; i < table.columns.size(); ++i)
        select += QByteArray(i ? ", " : "") + "o." + table.columns[i].first;
    // NOT IN would match no row if the inner query gave a NULL. quiz_id is an INTEGER PRIMARY KEY
    // there, so it cannot be NULL.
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
            // Tested first so that a NULL stays a JSON null and does not turn into 0 or an empty
            // text.
            if (rows.columnIsNull(col))
                record[name] = nullptr;
            else if (integer)
                record[name] = rows.columnInt64(col);
            else
                record[name] = rows.columnText(col).value_or(QString()).toStdString();
            // name is a plain C string, and == on two of those compares addresses; the string_view
            // makes it compare the text.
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

// Moves a version-1 or version-2 file to records keyed by student and exam. Tables the file lacks
// are first created empty in their old form, so one sequence fits all files: rename, create anew,
// copy or keep aside, drop. It relies on the transaction in open(), since a stop halfway would
// leave old_ tables that block the next attempt.
void AppDatabase::keyRecordsByStudent(SqliteDatabase& db)
{
    // Files of older clients may lack a table (a version-1 file, one from before refused answers).
    db.exec("CREATE TABLE IF NOT EXISTS exam_attempts (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
    db.exec("CREATE TABLE IF NOT EXISTS exam_results (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
            "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
    // Already keyed by student, so it is neither renamed nor copied. Its columns must match those
    // in createSchema().
    db.exec("CREATE TABLE IF NOT EXISTS exam_list_cache (student_id INTEGER PRIMARY KEY, payload TEXT NOT NULL, "
            "updated_at TEXT NOT NULL)");
    for (const OldTable& table : oldQueues())
        db.exec(table.create);
    // SQLite cannot change a primary key or UNIQUE constraint in place, so the tables are rebuilt.
    // Renaming frees the names that createStudentTables() needs.
    for (const char* name :
         {"exam_attempts", "exam_results", "answer_queue", "violation_queue", "pending_submits", "refused_answers"})
        db.exec((QByteArray("ALTER TABLE ") + name + " RENAME TO old_" + name).constData());

    createStudentTables(db);
    // Attempts and results already name their student and are copied as they are. The blobs stay
    // encrypted, so the upgrade needs no cache key.
    db.exec("INSERT INTO exam_attempts (student_id, quiz_id, encrypted_blob, updated_at) "
            "SELECT student_id, quiz_id, encrypted_blob, updated_at FROM old_exam_attempts");
    db.exec("INSERT INTO exam_results (student_id, quiz_id, encrypted_blob, updated_at) "
            "SELECT student_id, quiz_id, encrypted_blob, updated_at FROM old_exam_results");
    const QString now = dbTimestampNow();
    for (const OldTable& table : oldQueues()) {
        // Rows that have an id keep it, and inserting an explicit id moves the AUTOINCREMENT
        // counter along: if the highest one copied is 41, the next new row gets at least 42.
        db.exec(table.copy);
        keepAside(db, table, now);
    }
    // Dropped only after the loop above is through, because the copy and keepAside() of every
    // queue read old_exam_attempts.
    for (const char* name :
         {"exam_attempts", "exam_results", "answer_queue", "violation_queue", "pending_submits", "refused_answers"})
        db.exec((QByteArray("DROP TABLE old_") + name).constData());
}

QCoro::Task<std::optional<QString>> AppDatabase::getSetting(QString key)
{
    auto job = onStorage([key](SqliteDatabase& db) -> std::optional<QString> {
        SqliteStatement st(db, "SELECT value FROM app_settings WHERE key = ?");
        st.bind(1, key);
        // No row means the key was never set or has been deleted, which the caller sees as nullopt
        // and not as an error.
        if (!st.step())
            return std::nullopt;
        return st.columnText(0);
    });
    co_return co_await job;
}

QCoro::Task<> AppDatabase::setSetting(QString key, QString value)
{
    // The time is taken in the capture, on the calling thread, so updated_at tells when the
    // setting was changed and not when the storage thread got to it.
    auto job = onStorage([key, value, now = dbTimestampNow()](SqliteDatabase& db) {
        SqliteStatement st(db, "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES (?, ?, ?)");
        st.bind(1, key).bind(2, value).bind(3, now);
        st.run();
    });
    co_await job;
}

// Deleting a key that is not there matches no row and still succeeds.
QCoro::Task<> AppDatabase::deleteSetting(QString key)
{
    auto job = onStorage([key](SqliteDatabase& db) {
        SqliteStatement st(db, "DELETE FROM app_settings WHERE key = ?");
        st.bind(1, key);
        st.run();
    });
    co_await job;
}

} // namespace vexa
