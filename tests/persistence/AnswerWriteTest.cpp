// Answers written behind on the database's storage thread: coalescing per question, writes that
// arrive together in one transaction, work handed over after a write seeing it, the drain at the
// end of the program, a refused write and recovery, and how much typing a kill -9 can cost.
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"
#include "support/AnswerQueue.h"
#include "support/FaultVfs.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

using namespace vexa;
using namespace std::chrono_literals;
using vexa::test::runTask;
using vexa::test::spinFor;
using vexa::test::spinUntil;

namespace {

constexpr qint64 kStudent = 7;
constexpr qint64 kExam = 1;
// A fixed cache key, so that a second process (or a later run) reads what the first wrote.
const QString kKeyBase64 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

struct Device {
    explicit Device(const QString& folder, std::chrono::milliseconds interval = AppDatabase::kAnswerWriteInterval)
        : db(folder, interval)
    {
        store->entries().insert(QString::fromLatin1(SecureStorageService::kCacheKeyKey), kKeyBase64);
        db.setCryptoHelper(&crypto);
    }
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};
    AppDatabase db;
};

// The queued answer of one question, or none.
std::optional<QString> queued(AppDatabase& db, qint64 questionId)
{
    for (const PendingAnswer& entry : runTask(db.pendingAnswers(kStudent, kExam)))
        if (entry.questionId == questionId)
            return entry.answer;
    return std::nullopt;
}

#if !defined(_WIN32)
// Milliseconds on the monotonic clock, comparable between processes.
qint64 monotonicMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}
#endif

// Hands an answer over and counts its outcome.
struct Outcomes {
    int ok = 0;
    int failed = 0;
    std::exception_ptr last;
    AppDatabase::Settled count()
    {
        return [this](std::exception_ptr e) {
            if (e) {
                ++failed;
                last = e;
            } else {
                ++ok;
            }
        };
    }
};

} // namespace

TEST(AnswerWrites, KeystrokesOfOneQuestionCoalesceIntoAFewCommits)
{
    test::TempDataDir dir;
    Device device(dir.path());
    runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 1, QStringLiteral("x"))); // opens, builds the cipher
    const int before = device.db.answerCommits();

    // An essay typed at 100 keys a second for 0.4 s.
    Outcomes outcomes;
    QString text;
    QElapsedTimer typing;
    typing.start();
    for (int i = 0; i < 40; ++i) {
        text += QChar(u'a' + i % 26);
        device.db.writeAnswerBehind(kStudent, kExam, 2, text, outcomes.count());
        spinFor(10);
    }
    const qint64 typedMs = typing.elapsed();
    ASSERT_TRUE(spinUntil([&] { return outcomes.ok == 40; }, 10000)) << outcomes.ok << " " << outcomes.failed;
    const int commits = device.db.answerCommits() - before;
    // One write at once, then one per 250 ms of typing (a loaded machine stretches the typing,
    // so the bound follows the time it really took), and never one per key.
    const qint64 interval = AppDatabase::kAnswerWriteInterval.count();
    EXPECT_GE(commits, 2);
    EXPECT_LE(commits, 2 + typedMs / interval) << typedMs << " ms of typing";
    EXPECT_LT(commits, 40);
    EXPECT_EQ(queued(device.db, 2), text);
}

TEST(AnswerWrites, AnswersArrivingWhileACommitRunsShareTheNextTransaction)
{
    test::FaultVfs vfs;
    test::TempDataDir dir;
    Device device(dir.path());
    runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 100, QStringLiteral("x")));
    const int before = device.db.answerCommits();

    // The first commit is held in its sync (a slow network share) while the others arrive.
    vfs.holdSyncs();
    Outcomes outcomes;
    device.db.writeAnswerBehind(kStudent, kExam, 1, QStringLiteral("A"), outcomes.count());
    ASSERT_TRUE(spinUntil([&] { return vfs.syncsHeld() > 0; }, 10000));
    for (qint64 q = 2; q <= 6; ++q)
        device.db.writeAnswerBehind(kStudent, kExam, q, QStringLiteral("B"), outcomes.count());
    vfs.releaseSyncs();
    ASSERT_TRUE(spinUntil([&] { return outcomes.ok == 6; }, 10000));
    EXPECT_EQ(device.db.answerCommits() - before, 2);
    for (qint64 q = 2; q <= 6; ++q)
        EXPECT_EQ(queued(device.db, q), QStringLiteral("B")) << q;
}

TEST(AnswerWrites, WorkHandedOverAfterAWriteSeesItAndTheEndDrainsWhatWaits)
{
    test::TempDataDir dir;
    {
        Device device(dir.path(), 10s); // a long interval: the second write would wait for it
        Outcomes outcomes;
        runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 1, QStringLiteral("first")));
        device.db.writeAnswerBehind(kStudent, kExam, 1, QStringLiteral("second"), outcomes.count());
        QElapsedTimer read;
        read.start();
        EXPECT_EQ(queued(device.db, 1), QStringLiteral("second")); // the read goes after it
        EXPECT_LT(read.elapsed(), 5000);

        device.db.writeAnswerBehind(kStudent, kExam, 1, QStringLiteral("third"), outcomes.count());
        EXPECT_TRUE(device.db.shutdown(5s)); // the exit chord: written before the thread ends
        EXPECT_THROW(runTask(device.db.getSetting(QStringLiteral("x"))), StorageStoppedError);
    }
    Device again(dir.path());
    EXPECT_EQ(queued(again.db, 1), QStringLiteral("third"));
}

TEST(AnswerWrites, ARefusedWriteComesBackAsTheDiskSaidAndTheNextOneGoesThrough)
{
    for (const int code : {SQLITE_FULL, SQLITE_READONLY}) {
        SCOPED_TRACE(code);
        test::FaultVfs vfs;
        test::TempDataDir dir;
        Device device(dir.path());
        runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 1, QStringLiteral("before")));

        vfs.refuseWrites(code);
        try {
            runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 2, QStringLiteral("refused")));
            ADD_FAILURE() << "the write went through";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code() & 0xff, code) << e.what();
        }
        EXPECT_GT(vfs.refusals(), 0);
        // Reads still work, and nothing half-written is left.
        EXPECT_EQ(queued(device.db, 1), QStringLiteral("before"));
        EXPECT_EQ(queued(device.db, 2), std::nullopt);

        vfs.refuseWrites(0); // the disk is back: no transaction was left open
        runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 2, QStringLiteral("after")));
        EXPECT_EQ(queued(device.db, 2), QStringLiteral("after"));
    }
}

#if !defined(_WIN32)
// A student types fast (a key every 20 ms) and the process is killed with SIGKILL in the middle.
// The queued answer is what was typed up to some key, and no key typed more than the write interval
// (plus the commit under way, allowed 150 ms here) before the kill is missing. The child writes
// the time of each key and of the kill to a file; both use the same monotonic clock.
TEST(AnswerWritesDeathTest, KillDuringFastTypingLosesAtMostTheInterval)
{
    test::TempDataDir dir;
    const QString folder = dir.path();
    const QString log = dir.filePath(QStringLiteral("keys.txt"));
    const QString typed = QStringLiteral("Persamaan 2x + 6 = 0 diselesaikan dengan mengurangi kedua ruas dengan "
                                         "enam lalu membagi dengan dua sehingga x sama dengan minus tiga. ")
                              .repeated(2);
    EXPECT_EXIT(
        {
            Device device(folder);
            runTask(vexa::test::queueAnswer(device.db, kStudent, kExam, 99,
                                            QStringLiteral("warm"))); // cipher and file ready
            QFile file(log);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                std::_Exit(3);
            // Killed at a point that is not a multiple of the interval.
            const int killAt = 137;
            for (int i = 1; i <= typed.size(); ++i) {
                device.db.writeAnswerBehind(kStudent, kExam, 5, typed.left(i), [](std::exception_ptr) {});
                file.write(QByteArray::number(i) + ' ' + QByteArray::number(monotonicMs()) + '\n');
                if (i == killAt) {
                    file.write("kill " + QByteArray::number(monotonicMs()) + '\n');
                    std::raise(SIGKILL);
                }
                std::this_thread::sleep_for(20ms);
            }
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<int, qint64> keyTimes;
    qint64 killTime = -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "kill")
            killTime = parts[1].toLongLong();
        else
            keyTimes[parts[0].toInt()] = parts[1].toLongLong();
    }
    ASSERT_GT(killTime, 0);

    Device device(folder);
    const std::optional<QString> stored = queued(device.db, 5);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(typed.startsWith(*stored)) << stored->toStdString();
    const int keysKept = static_cast<int>(stored->size());
    // The last key that must have reached the file.
    const qint64 bound = AppDatabase::kAnswerWriteInterval.count() + 150;
    int mustKeep = 0;
    for (const auto& [key, at] : keyTimes)
        if (at <= killTime - bound)
            mustKeep = key;
    EXPECT_GE(keysKept, mustKeep) << "kept " << keysKept << " of " << keyTimes.size() << " keys; lost "
                                  << (killTime - keyTimes[keysKept > 0 ? keysKept : 1]) << " ms of typing";
    RecordProperty("keys_typed", static_cast<int>(keyTimes.size()));
    RecordProperty("keys_kept", keysKept);
    if (keysKept > 0)
        RecordProperty("typing_lost_ms", static_cast<int>(killTime - keyTimes[keysKept]));
}
#endif
