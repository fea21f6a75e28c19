// A database written by the client before records were keyed by student (fixtures/README.md): it
// opens, is upgraded once, and every row is still there, given to its student or kept aside.
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"
#include "support/AnswerQueue.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace vexa;
using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

// Each test gets its own copy of the version 2 file in a temporary folder, with the cache key it
// was written under already in the secure store, so rows can be upgraded in place and their
// answers still decrypted.
class UpgradeFromVersionTwo : public ::testing::Test {
protected:
    UpgradeFromVersionTwo()
    {
        const QString fixture = QStringLiteral(":/fixtures/vexa_client_v2.db");
        EXPECT_TRUE(QFile::copy(fixture, dir.filePath(QString::fromLatin1(AppDatabase::kFileName))));
        // Qt makes a file copied out of its resources read-only, and the upgrade has to write to
        // it.
        QFile::setPermissions(dir.filePath(QString::fromLatin1(AppDatabase::kFileName)),
                              QFile::ReadOwner | QFile::WriteOwner);
        // Must stay the same key as in WriteV2Fixture.cpp. With another one the stored answers
        // would not decrypt to the texts expected below.
        store->entries().insert(QString::fromLatin1(SecureStorageService::kCacheKeyKey),
                                QString::fromLatin1(QByteArray("vexa-fixture-cache-key-32-bytes!").toBase64()));
    }

    // Each call stands for one start of the client on the same folder. The database gets a bare
    // pointer to the fixture's crypto helper, so it must be gone before the fixture is.
    std::unique_ptr<AppDatabase> open()
    {
        auto db = std::make_unique<AppDatabase>(dir.path());
        db->setCryptoHelper(&crypto);
        return db;
    }
    static qint64 count(AppDatabase& db, const QByteArray& sql)
    {
        SqliteStatement st(*runTask(db.database()), sql.constData());
        return st.step() ? st.columnInt64(0) : -1;
    }
    static std::map<qint64, QString> answers(AppDatabase& db, qint64 student, qint64 exam)
    {
        // Keyed by question: of two queued answers to one question the later in the list wins. A
        // missing answer shows as "<null>", so it cannot pass for an absent row.
        std::map<qint64, QString> out;
        for (const PendingAnswer& p : runTask(db.pendingAnswers(student, exam)))
            out[p.questionId] = p.answer.value_or(QStringLiteral("<null>"));
        return out;
    }

    TempDataDir dir;
    // The order of these members matters: storage is built from store and crypto from storage, and
    // they are destroyed in reverse.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};
};

// The same ids WriteV2Fixture.cpp saves the attempts under: Budi has exam 5, Andi exam 6.
constexpr qint64 kBudi = 11, kAndi = 12;

} // namespace

TEST_F(UpgradeFromVersionTwo, EveryRowGoesToTheStudentOfItsExamsAttemptOrIsKeptAside)
{
    // The row counts as the older client left them.
    std::map<std::string, qint64> before;
    {
        SqliteDatabase raw(dir.filePath(QString::fromLatin1(AppDatabase::kFileName)));
        ASSERT_EQ(raw.userVersion(), 2);
        for (const char* table : {"exam_attempts", "exam_results", "exam_list_cache", "answer_queue", "violation_queue",
                                  "pending_submits", "refused_answers", "app_settings"}) {
            SqliteStatement st(raw, (QByteArray("SELECT count(*) FROM ") + table).constData());
            ASSERT_TRUE(st.step());
            before[table] = st.columnInt64(0);
        }
    }

    auto db = open();
    EXPECT_EQ(count(*db, "PRAGMA user_version"), AppDatabase::kSchemaVersion);
    EXPECT_EQ(runTask(db->getSetting(QStringLiteral("server_base_url"))),
              QStringLiteral("http://10.0.0.5:8000/api/vexa"));

    // Nothing is lost: each table's rows are its new rows plus those kept aside.
    for (const auto& [table, rows] : before) {
        SCOPED_TRACE(table);
        const qint64 now = count(*db, QByteArray("SELECT count(*) FROM ") + table.c_str());
        const qint64 aside =
            count(*db, QByteArray("SELECT count(*) FROM unattributed_records WHERE source = '") + table.c_str() + "'");
        EXPECT_EQ(now + aside, rows);
    }

    // Budi's exam 5 and Andi's exam 6, each under its student only.
    ASSERT_TRUE(runTask(db->loadAttempt(5, kBudi)).has_value());
    EXPECT_EQ(runTask(db->loadAttempt(5, kBudi))->examToken, QStringLiteral("token-budi-5"));
    EXPECT_EQ(runTask(db->loadAttempt(6, kAndi))->examToken, QStringLiteral("token-andi-6"));
    EXPECT_FALSE(runTask(db->loadAttempt(5, kAndi)).has_value());
    EXPECT_TRUE(runTask(db->loadResult(4, kBudi)).has_value());
    EXPECT_FALSE(runTask(db->loadResult(4, kAndi)).has_value());
    EXPECT_TRUE(runTask(db->loadExamListCache(kAndi)).has_value());
    EXPECT_EQ(answers(*db, kBudi, 5),
              (std::map<qint64, QString>{{1, QStringLiteral("A")}, {2, QStringLiteral("Jawaban esai Budi")}}));
    EXPECT_EQ(answers(*db, kAndi, 6), (std::map<qint64, QString>{{1, QStringLiteral("B")}}));
    EXPECT_TRUE(answers(*db, kAndi, 5).empty());
    const auto violations = runTask(db->pendingViolations(kBudi, 5));
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].type, QStringLiteral("app_switch"));
    EXPECT_EQ(violations[0].occurredAt, QStringLiteral("2026-03-02T10:06:01.250"));
    EXPECT_EQ(runTask(db->pendingSubmitQuizIds(kBudi)), std::vector<qint64>{5});
    EXPECT_TRUE(runTask(db->pendingSubmitQuizIds(kAndi)).empty());
    const auto refused = runTask(db->refusedAnswers(kAndi, 6));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].status, 422);
    EXPECT_EQ(refused[0].message, QStringLiteral("Waktu ujian sudah habis."));
    // A queued answer keeps its place in line: new answers come after it.
    runTask(vexa::test::queueAnswer(*db, kBudi, 5, 3, QStringLiteral("baru")));
    const auto queue = runTask(db->pendingAnswers(kBudi, 5));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.back().answer, QStringLiteral("baru"));
    EXPECT_GT(queue.back().rowId, queue.front().rowId);

    // Exams 9 and 4 have no cached attempt: their rows are kept aside, no student sees them.
    std::vector<std::tuple<QString, qint64, int>> aside;
    for (const UnattributedRecords& r : runTask(db->unreportedUnattributed()))
        aside.emplace_back(r.source, r.quizId, r.count);
    EXPECT_EQ(aside, (std::vector<std::tuple<QString, qint64, int>>{{QStringLiteral("answer_queue"), 9, 1},
                                                                    {QStringLiteral("pending_submits"), 9, 1},
                                                                    {QStringLiteral("refused_answers"), 4, 1},
                                                                    {QStringLiteral("violation_queue"), 9, 1}}));
    for (const qint64 student : {kBudi, kAndi}) {
        EXPECT_TRUE(answers(*db, student, 9).empty());
        EXPECT_TRUE(runTask(db->pendingViolations(student, 9)).empty());
        EXPECT_TRUE(runTask(db->refusedAnswers(student, 4)).empty());
    }
    // Kept as written: the answer still decrypts.
    SqliteStatement kept(*runTask(db->database()),
                         "SELECT record FROM unattributed_records WHERE source = 'answer_queue'");
    ASSERT_TRUE(kept.step());
    const Json record = Json::parse(kept.columnText(0).value_or(QString()).toStdString());
    EXPECT_EQ(record["quiz_id"], 9);
    EXPECT_EQ(record["question_id"], 1);
    EXPECT_EQ(runTask(crypto.decryptText(QString::fromStdString(record["encrypted_answer"].get<std::string>()))),
              QStringLiteral("tanpa pemilik"));
}

TEST_F(UpgradeFromVersionTwo, TheUpgradeRunsOnceAndTheKeptRowsAreReportedOnce)
{
    {
        // The database closes at the end of each block, so the next open() reads what is really on
        // disk.
        auto db = open();
        EXPECT_EQ(runTask(db->unreportedUnattributed()).size(), 4u);
    }
    {
        // A second start finds version 3: nothing is moved again.
        auto db = open();
        EXPECT_EQ(count(*db, "SELECT count(*) FROM unattributed_records"), 4);
        // Together with the count above, this shows that the second start neither moved the kept
        // rows again nor duplicated the queued ones.
        EXPECT_EQ(count(*db, "SELECT count(*) FROM answer_queue"), 3);
        runTask(db->markUnattributedReported());
        EXPECT_TRUE(runTask(db->unreportedUnattributed()).empty());
    }
    auto db = open();
    EXPECT_TRUE(runTask(db->unreportedUnattributed()).empty());
    // Reporting only marks the rows: the mark survives a restart, and the four records themselves
    // stay in the table.
    EXPECT_EQ(count(*db, "SELECT count(*) FROM unattributed_records"), 4);
}
