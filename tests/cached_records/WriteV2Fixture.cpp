// Writes tests/cached_records/fixtures/vexa_client_v2.db with the client as it stood before records
// were keyed by student. Run by hand only:
//   VEXA_FIXTURE_OUT=<folder> cached_records_test --gtest_also_run_disabled_tests \
//       --gtest_filter='*WriteV2Fixture*'
#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/security/SecureStorageService.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using Json = nlohmann::ordered_json;

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for. The ids,
// texts and row counts written here are what UpgradeTest.cpp expects, so the two must change
// together.
TEST(DISABLED_WriteV2Fixture, Write)
{
    const QString out = qEnvironmentVariable("VEXA_FIXTURE_OUT");
    ASSERT_FALSE(out.isEmpty());
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 5), Qt::LocalTime)};
    auto store = std::make_shared<MemorySecureStore>();
    // The same key that UpgradeTest.cpp puts in its store; the encrypted answers in the fixture
    // depend on it.
    store->entries().insert(QString::fromLatin1(SecureStorageService::kCacheKeyKey),
                            QString::fromLatin1(QByteArray("vexa-fixture-cache-key-32-bytes!").toBase64()));
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};
    {
        AppDatabase db{out};
        db.setCryptoHelper(&crypto);
        runTask(db.setSetting(QStringLiteral("server_base_url"), QStringLiteral("http://10.0.0.5:8000/api/vexa")));
        // Builds an attempt from one JSON template, then fills in what differs: the exam id, the
        // token and the answer to the first question.
        auto attempt = [](qint64 quizId, const char* token, const char* answer) {
            ExamAttempt a = ExamAttempt::fromMulaiResponse(Json::parse(R"({
                "kuis": {"id": 0, "title": "Matematika", "duration_minutes": 90},
                "exam_token": "", "started_at": "2026-03-02T10:00:00+07:00",
                "deadline_at": "2026-03-02T11:30:00Z", "server_time": "2026-03-02T10:00:00Z",
                "questions": [{"id": 1, "options": ["A", "B"]}, {"id": 2, "question_type": "essay"}]})"));
            a.quizId = quizId;
            a.examToken = QString::fromLatin1(token);
            a.questions[0].yourAnswer = QString::fromLatin1(answer);
            return a;
        };
        // Budi (11) runs exam 5, Andi (12) runs exam 6.
        runTask(db.saveAttempt(11, attempt(5, "token-budi-5", "A")));
        runTask(db.saveAttempt(12, attempt(6, "token-andi-6", "B")));
        ExamResult result = ExamResult::fromJson(Json::parse(R"({"kuis": {"id": 4, "title": "IPA"}, "score": 85,
            "submitted_at": "2026-03-02T09:59:58Z", "questions": []})"));
        runTask(db.saveResult(11, result));
        runTask(db.saveExamListCache(11, {Json{{"id", 5}, {"title", "Matematika"}}}));
        runTask(db.saveExamListCache(12, {Json{{"id", 6}, {"title", "Bahasa"}}}));
        runTask(db.queueAnswer(5, 1, QStringLiteral("A")));
        runTask(db.queueAnswer(5, 2, QStringLiteral("Jawaban esai Budi")));
        runTask(db.queueAnswer(6, 1, QStringLiteral("B")));
        // Exam 9 never gets an attempt, so its answer, violation and pending submit have no owner
        // to be found.
        runTask(db.queueAnswer(9, 1, QStringLiteral("tanpa pemilik")));
        const QDateTime at(QDate(2026, 3, 2), QTime(10, 6, 1, 250), Qt::LocalTime);
        runTask(db.queueViolation(5, QStringLiteral("app_switch"), at));
        runTask(db.queueViolation(9, QStringLiteral("fullscreen_exit"), at));
        runTask(db.markPendingSubmit(5));
        runTask(db.markPendingSubmit(9));
        runTask(db.queueAnswer(6, 2, QStringLiteral("ditolak")));
        // Refuses all that is queued for exam 6, questions 1 and 2, which gives two refused rows.
        // Question 1 is queued again afterwards, so the exam has both refused and waiting answers.
        runTask(db.refuseAnswers(6, runTask(db.pendingAnswers(6)), 422, QStringLiteral("Waktu ujian sudah habis.")));
        runTask(db.queueAnswer(6, 1, QStringLiteral("B")));
        runTask(db.queueAnswer(4, 3, QStringLiteral("ditolak tanpa pemilik")));
        // Exam 4 has a result but no attempt, so this refused answer ends up without an owner as
        // well.
        runTask(db.refuseAnswers(4, runTask(db.pendingAnswers(4)), 409, QStringLiteral("Ujian sudah dikumpulkan.")));
    }
    // Checked after the block above has closed the database: no SQLite side file may be left, as
    // the fixture is a single file. The folder must hold no other files beforehand.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("vexa_client.db")});
}
