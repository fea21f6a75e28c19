// The local database against real SQLite files: creation, the version-1 upgrade, refusal of
// foreign files, the settings operations and durability of a write when the process dies.
#include "services/db/AppDatabase.h"
#include "services/db/DbTimestamp.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vexa;
using vexa::test::runTask;

namespace {

const QString kKey = QStringLiteral("server_base_url");

// Reads a file with the plain SQLite API, independent of the code under test.
struct RawDb {
    explicit RawDb(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    ~RawDb() { sqlite3_close(db); }
    QStringList column(const char* sql) const
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return {QStringLiteral("<error>")};
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    void exec(const char* sql) const { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    sqlite3* db = nullptr;
};

TEST(AppDatabase, FreshFileHasItsTablesAtTheCurrentVersionInWalMode)
{
    test::TempDataDir dir;
    const QString folder = dir.filePath(QStringLiteral("nested/app"));
    AppDatabase db(folder);
    SqliteDatabase* handle = runTask(db.database());
    EXPECT_EQ(db.filePath(), QDir(folder).filePath(QStringLiteral("vexa_client.db")));
    // What makes a commit durable: the log is synced before each commit returns (FULL = 2). A
    // setting of the connection, so it is read on the connection itself.
    SqliteStatement synchronous(*handle, "PRAGMA synchronous");
    ASSERT_TRUE(synchronous.step());
    EXPECT_EQ(synchronous.columnInt64(0), 2);
    RawDb raw(db.filePath());
    EXPECT_EQ(raw.column("PRAGMA user_version"), QStringList{QStringLiteral("6")});
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(
        raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
        (QStringList{QStringLiteral("answer_queue"), QStringLiteral("app_settings"), QStringLiteral("exam_attempts"),
                     QStringLiteral("exam_list_cache"), QStringLiteral("exam_results"),
                     QStringLiteral("pending_submits"), QStringLiteral("refused_answers"),
                     QStringLiteral("submissions"), QStringLiteral("unattributed_records"),
                     QStringLiteral("unreadable_records"), QStringLiteral("violation_queue")}));
    // The answer queue keeps one entry per student and question.
    raw.exec("INSERT INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, created_at) "
             "VALUES (7, 1, 5, 'a', 't')");
    raw.exec("INSERT INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, created_at) "
             "VALUES (8, 1, 5, 'a', 't')");
    EXPECT_NE(sqlite3_exec(raw.db,
                           "INSERT INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, created_at) "
                           "VALUES (7, 1, 5, 'b', 't')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
}

TEST(AppDatabase, VersionOneFileGainsSettingsAndKeepsItsRows)
{
    test::TempDataDir dir;
    {
        RawDb raw(QDir(dir.path()).filePath(QStringLiteral("vexa_client.db")));
        raw.exec("CREATE TABLE exam_attempts (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
                 "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
        raw.exec("CREATE TABLE pending_submits (quiz_id INTEGER PRIMARY KEY, requested_at TEXT NOT NULL)");
        raw.exec("INSERT INTO exam_attempts VALUES (42, 7, 'nonce:blob', '2026-03-02T08:00:00.000')");
        raw.exec("INSERT INTO pending_submits VALUES (42, '2026-03-02T09:00:00.000')");
        raw.exec("PRAGMA user_version = 1");
    }
    AppDatabase db(dir.path());
    EXPECT_FALSE(runTask(db.getSetting(kKey)));
    runTask(db.setSetting(kKey, QStringLiteral("http://10.0.0.1/api/vexa")));
    RawDb raw(db.filePath());
    EXPECT_EQ(raw.column("PRAGMA user_version"), QStringList{QStringLiteral("6")});
    EXPECT_EQ(raw.column("SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = 42 AND student_id = 7"),
              QStringList{QStringLiteral("nonce:blob")});
    EXPECT_EQ(raw.column("SELECT student_id || ':' || quiz_id FROM pending_submits"),
              QStringList{QStringLiteral("7:42")});
    EXPECT_EQ(raw.column("SELECT value FROM app_settings"), QStringList{QStringLiteral("http://10.0.0.1/api/vexa")});
}

TEST(AppDatabase, VersionTwoFileFromBeforeTheRefusedAnswersIsUpgradedWithThem)
{
    test::TempDataDir dir;
    {
        // The version-2 tables as a client from before the refused answers left them.
        RawDb raw(QDir(dir.path()).filePath(QStringLiteral("vexa_client.db")));
        raw.exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT NOT NULL)");
        raw.exec("CREATE TABLE exam_attempts (quiz_id INTEGER PRIMARY KEY, student_id INTEGER NOT NULL, "
                 "encrypted_blob TEXT NOT NULL, updated_at TEXT NOT NULL)");
        raw.exec("CREATE TABLE answer_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, quiz_id INTEGER NOT NULL, "
                 "question_id INTEGER NOT NULL, encrypted_answer TEXT, created_at TEXT NOT NULL, "
                 "UNIQUE(quiz_id, question_id))");
        raw.exec("INSERT INTO app_settings VALUES ('server_base_url', 'http://10.0.0.1/api/vexa', 't')");
        raw.exec("INSERT INTO exam_attempts VALUES (3, 7, 'nonce:blob', 't')");
        raw.exec("INSERT INTO answer_queue (quiz_id, question_id, encrypted_answer, created_at) "
                 "VALUES (3, 1, 'n:a', 't')");
        raw.exec("PRAGMA user_version = 2");
    }
    AppDatabase db(dir.path());
    EXPECT_EQ(runTask(db.getSetting(kKey)), QStringLiteral("http://10.0.0.1/api/vexa"));
    RawDb raw(db.filePath());
    EXPECT_EQ(raw.column("PRAGMA user_version"), QStringList{QStringLiteral("6")});
    EXPECT_EQ(raw.column("SELECT count(*) FROM pragma_table_info('refused_answers') WHERE name = 'student_id'"),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(raw.column("SELECT count(*) FROM pragma_table_info('submissions') WHERE name = 'receipt'"),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(raw.column("SELECT student_id || ':' || quiz_id || ':' || encrypted_answer FROM answer_queue"),
              QStringList{QStringLiteral("7:3:n:a")});
}

TEST(AppDatabase, FileThatIsNotADatabaseGivesAnErrorNamingFileAndReason)
{
    test::TempDataDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("vexa_client.db"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    AppDatabase db(dir.path());
    try {
        runTask(db.getSetting(kKey));
        FAIL() << "a foreign file was opened as a database";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.filePath(), path);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("not a database"))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path));
    }
    // The file is left as it was: nothing of the user's is overwritten.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

TEST(AppDatabase, FolderThatCannotBeCreatedGivesAnError)
{
    test::TempDataDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    AppDatabase db(blocker + QStringLiteral("/app"));
    EXPECT_THROW(runTask(db.database()), DatabaseError);
}

TEST(AppDatabase, SettingsOperations)
{
    test::TempDataDir dir;
    test::FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(8, 15, 30, 250)));
    AppDatabase db(dir.path());
    EXPECT_FALSE(runTask(db.getSetting(kKey)));
    runTask(db.deleteSetting(kKey)); // no row: nothing happens
    runTask(db.setSetting(kKey, QStringLiteral("first")));
    runTask(db.setSetting(kKey, QStringLiteral("second")));
    EXPECT_EQ(runTask(db.getSetting(kKey)), QStringLiteral("second"));
    // Values are bound, so quotes and SQL in them are just text.
    const QString hostile = QStringLiteral("x'); DROP TABLE app_settings; --");
    runTask(db.setSetting(hostile, hostile));
    EXPECT_EQ(runTask(db.getSetting(hostile)), hostile);

    RawDb raw(db.filePath());
    EXPECT_EQ(raw.column("SELECT count(*) FROM app_settings WHERE key = 'server_base_url'"),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(raw.column("SELECT updated_at FROM app_settings WHERE key = 'server_base_url'"),
              QStringList{QStringLiteral("2026-03-02T08:15:30.250")});
    runTask(db.deleteSetting(kKey));
    EXPECT_FALSE(runTask(db.getSetting(kKey)));
}

// database() opens without suspending, so two opens are never in flight; every use gets the one
// handle.
TEST(AppDatabase, EveryUseSharesOneHandle)
{
    test::TempDataDir dir;
    AppDatabase db(dir.path());
    auto a = db.database();
    auto b = db.database();
    EXPECT_EQ(runTask(std::move(a)), runTask(std::move(b)));
}

TEST(DbTimestamp, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero)
{
    const QDateTime t(QDate(2026, 1, 5), QTime(7, 3, 9, 40), Qt::LocalTime);
    EXPECT_EQ(dbTimestamp(t), QStringLiteral("2026-01-05T07:03:09.040"));
    EXPECT_EQ(dbTimestamp(t, 0), QStringLiteral("2026-01-05T07:03:09.040"));
    EXPECT_EQ(dbTimestamp(t, 7), QStringLiteral("2026-01-05T07:03:09.040007"));
    EXPECT_EQ(dbTimestamp(t, 999), QStringLiteral("2026-01-05T07:03:09.040999"));
    // A UTC time is written as the local time it stands for.
    const QDateTime utc = t.toUTC();
    EXPECT_EQ(dbTimestamp(utc), QStringLiteral("2026-01-05T07:03:09.040"));
}

#if !defined(_WIN32)
// A forked child writes and is killed right after the write returns: the row must be in the file.
// A kill leaves the kernel's page cache alone, so this shows the write left the process, not that
// it reached the disk; surviving a power cut rests on synchronous=FULL, checked above.
TEST(AppDatabaseDeathTest, CommittedWriteOutlivesTheProcess)
{
    test::TempDataDir dir;
    const QString folder = dir.path();
    EXPECT_EXIT(
        {
            AppDatabase db(folder);
            runTask(db.setSetting(kKey, QStringLiteral("http://10.9.8.7/api/vexa")));
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    AppDatabase db(folder);
    EXPECT_EQ(runTask(db.getSetting(kKey)), QStringLiteral("http://10.9.8.7/api/vexa"));
}
#endif

} // namespace
