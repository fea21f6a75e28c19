#include "plugins/secure_storage/MemorySecureStore.h"
#include "services/db/AppDatabase.h"
#include "services/db/CryptoHelper.h"
#include "services/db/DbTimestamp.h"
#include "services/security/SecureStorageService.h"
#include "support/AnswerQueue.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"
#include "support/TempDataDir.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace vexa;
using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

class CachedRecords : public ::testing::Test {
protected:
    // The body runs after all members are built, so the pointer is to a finished object even
    // though `crypto` is declared below `db`.
    CachedRecords() { db.setCryptoHelper(&crypto); }

    // Waits for the database to hand out its connection, which also opens it when nothing has done
    // so yet.
    SqliteDatabase& sql() { return *runTask(db.database()); }
    // Reads one column of the first matching row, or nothing when no row matches. Bound parameters
    // count from 1 and columns from 0. The queries look for a single id and not for the student,
    // so they are used while only one student has a row.
    std::optional<QString> column(const char* query, qint64 key, int col = 0)
    {
        SqliteStatement select(sql(), query);
        select.bind(1, key);
        return select.step() ? select.columnText(col) : std::nullopt;
    }

    // Passed to nobody, yet the timestamps follow it: it is the current clock while it lives. As
    // the first member it is there before the database and outlives it.
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 5), Qt::UTC)};
    TempDataDir dir;
    AppDatabase db{dir.path()};
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    SecureStorageService storage{store};
    CryptoHelper crypto{storage};
};

// Gives an equal value on every call, so a test can compare what it loaded with a new sample
// instead of keeping the first. The microseconds and the two kinds of time zone have to survive
// saving and loading for that to hold.
ExamAttempt sampleAttempt(qint64 quizId)
{
    ExamAttempt a = ExamAttempt::fromMulaiResponse(Json::parse(R"({
        "kuis": {"id": 0, "title": "Matematika", "duration_minutes": 90},
        "exam_token": "rahasia-ujian-77", "started_at": "2026-03-02T10:00:00.123456+07:00",
        "deadline_at": "2026-03-02T11:30:00.000001Z", "server_time": "2026-03-02T10:00:00Z",
        "questions": [{"id": 1, "options": ["A", "B"], "options_detail": [{"text": "A", "image_url": "a.png"}]},
                      {"id": 2, "question_type": "essay"}]})"));
    // Replaces the 0 from the JSON, so the same sample can stand for any exam.
    a.quizId = quizId;
    a.questions[0].yourAnswer = QStringLiteral("B");
    // The word "rahasia" is in this answer and in the exam token, so one search of the stored text
    // covers both.
    a.questions[1].yourAnswer = QStringLiteral("Jawaban rahasia siswa");
    return a;
}

// Made like the attempt. The score, the microseconds and the null in "is_correct" have to come
// back as they were for the loaded result to be equal.
ExamResult sampleResult(qint64 quizId)
{
    ExamResult r = ExamResult::fromJson(Json::parse(R"({"kuis": {"id": 0, "title": "IPA"}, "score": 85,
        "submitted_at": "2026-03-02T10:59:58.000001Z",
        "questions": [{"id": 1, "your_answer": "Jawaban rahasia siswa", "is_correct": null}]})"));
    r.quizId = quizId;
    return r;
}

} // namespace

TEST_F(CachedRecords, AttemptsAndResultsAreEncryptedAndSeenOnlyByTheirStudent)
{
    // Saving takes the student first, loading takes the exam first: loadAttempt(5, 11) is exam 5
    // of student 11. Both are plain numbers, so a swapped call compiles and simply finds nothing.
    runTask(db.saveAttempt(11, sampleAttempt(5)));
    runTask(db.saveResult(11, sampleResult(5)));

    EXPECT_EQ(runTask(db.loadAttempt(5, 11)), sampleAttempt(5));
    EXPECT_EQ(runTask(db.loadResult(5, 11)), sampleResult(5));
    EXPECT_EQ(runTask(db.loadAttempt(5, 12)), std::nullopt);
    EXPECT_EQ(runTask(db.loadResult(5, 12)), std::nullopt);
    EXPECT_EQ(runTask(db.loadAttempt(6, 11)), std::nullopt);

    for (const char* table : {"SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = ?",
                              "SELECT encrypted_blob FROM exam_results WHERE quiz_id = ?"}) {
        // A missing row becomes an empty text, which fails the colon check instead of passing the
        // search for clear text unnoticed.
        const QString blob = column(table, 5).value_or(QString());
        EXPECT_TRUE(blob.contains(QLatin1Char(':')));
        EXPECT_FALSE(blob.contains(QStringLiteral("rahasia")));
    }
    // The raw file is searched as well, so readable text in any other column would be found too.
    QFile file(db.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("rahasia"));

    // Another student's attempt of the same exam is a row of its own: neither replaces nor
    // removes the first student's.
    ExamAttempt other = sampleAttempt(5);
    // A token of its own, so a mix-up of the two rows would show in the comparisons.
    other.examToken = QStringLiteral("token-12");
    runTask(db.saveAttempt(12, other));
    EXPECT_EQ(runTask(db.loadAttempt(5, 11)), sampleAttempt(5));
    EXPECT_EQ(runTask(db.loadAttempt(5, 12)), other);

    // Deleting takes the student first again. Only the attempt of student 12 may go.
    runTask(db.deleteAttempt(12, 5));
    EXPECT_EQ(runTask(db.loadAttempt(5, 12)), std::nullopt);
    EXPECT_EQ(runTask(db.loadAttempt(5, 11)), sampleAttempt(5));
    EXPECT_TRUE(runTask(db.loadResult(5, 11)).has_value());
}

TEST_F(CachedRecords, ADamagedRowIsSetAsideAsStoredAndTheRowsBesideItAreRead)
{
    const QString blob = [&] {
        runTask(db.saveAttempt(11, sampleAttempt(5)));
        return column("SELECT encrypted_blob FROM exam_attempts WHERE quiz_id = ?", 5).value_or(QString());
    }();
    // One flipped character inside the ciphertext: the tag no longer verifies.
    QString flipped = blob;
    const qsizetype at = blob.indexOf(QLatin1Char(':')) + 3;
    flipped[at] = flipped[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Valid under the key, but no attempt.
    const QString notAnAttempt = runTask(crypto.encryptJson(Json{{"quiz_id", 5}, {"questions", "bukan daftar soal"}}));
    struct Case {
        QString attempt;
        QString answer;
        const char* attemptReason;
        const char* answerReason;
    };
    for (const Case& c : {Case{flipped, flipped, "decrypt", "decrypt"},
                          Case{QStringLiteral("bukan-sandi"), QStringLiteral("bukan-sandi"), "format", "format"},
                          Case{QStringLiteral(""), QStringLiteral(""), "format", "format"},
                          Case{notAnAttempt, flipped, "content", "decrypt"}}) {
        SCOPED_TRACE(c.attempt.toStdString());
        SqliteStatement(sql(), "DELETE FROM unreadable_records").run();
        runTask(db.saveAttempt(11, sampleAttempt(5)));
        runTask(db.saveAttempt(11, sampleAttempt(6)));
        runTask(vexa::test::queueAnswer(db, 11, 5, 1, QStringLiteral("A")));
        runTask(vexa::test::queueAnswer(db, 11, 5, 2, QStringLiteral("B")));
        SqliteStatement(sql(), "UPDATE exam_attempts SET encrypted_blob = ? WHERE quiz_id = 5")
            .bind(1, c.attempt)
            .run();
        SqliteStatement(sql(), "UPDATE answer_queue SET encrypted_answer = ? WHERE quiz_id = 5 AND question_id = 1")
            .bind(1, c.answer)
            .run();

        EXPECT_EQ(runTask(db.loadAttempt(5, 11)), std::nullopt);
        EXPECT_EQ(runTask(db.loadAttempt(6, 11)), sampleAttempt(6));
        const std::vector<PendingAnswer> read = runTask(db.pendingAnswers(11, 5));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].questionId, 2);
        EXPECT_EQ(read[0].answer, QStringLiteral("B"));
        // Set aside once, as stored: a second read finds nothing more to set aside.
        EXPECT_EQ(runTask(db.pendingAnswers(11, 5)).size(), 1u);
        EXPECT_EQ(runTask(db.loadAttempt(5, 11)), std::nullopt);
        SqliteStatement kept(sql(), "SELECT source, reason, record FROM unreadable_records ORDER BY id");
        std::vector<std::tuple<QString, QString, Json>> rows;
        while (kept.step())
            rows.emplace_back(*kept.columnText(0), *kept.columnText(1), Json::parse(kept.columnText(2)->toStdString()));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(std::get<0>(rows[0]), QStringLiteral("exam_attempts"));
        EXPECT_EQ(std::get<1>(rows[0]), QString::fromLatin1(c.attemptReason));
        EXPECT_EQ(std::get<2>(rows[0])["encrypted_blob"], c.attempt.toStdString());
        EXPECT_EQ(std::get<0>(rows[1]), QStringLiteral("answer_queue"));
        EXPECT_EQ(std::get<1>(rows[1]), QString::fromLatin1(c.answerReason));
        EXPECT_EQ(std::get<2>(rows[1])["encrypted_answer"], c.answer.toStdString());
        EXPECT_EQ(std::get<2>(rows[1])["question_id"], 1);
        EXPECT_EQ(runTask(db.unreadableAnswers(11, 5)), 1);
        const UnreadableReport report = runTask(db.unreportedUnreadable());
        ASSERT_EQ(report.groups.size(), 2u);
        runTask(db.markUnreadableReported(report.lastId));
        EXPECT_TRUE(runTask(db.unreportedUnreadable()).groups.empty());
        SqliteStatement(sql(), "DELETE FROM answer_queue").run();
    }
}

TEST_F(CachedRecords, AnswerQueueKeepsTheLatestAnswerAndRemovesOnlyWhatWasRead)
{
    EXPECT_TRUE(runTask(db.pendingAnswers(11, 5)).empty());
    runTask(vexa::test::queueAnswer(db, 11, 5, 5, QStringLiteral("A")));
    runTask(vexa::test::queueAnswer(db, 11, 5, 7, QStringLiteral("Benar")));
    runTask(vexa::test::queueAnswer(db, 11, 5, 9, QStringLiteral("  ")));
    runTask(vexa::test::queueAnswer(db, 11, 6, 5, QStringLiteral("lain ujian")));
    const auto firstRead = runTask(db.pendingAnswers(11, 5));
    ASSERT_EQ(firstRead.size(), 3u);

    runTask(vexa::test::queueAnswer(db, 11, 5, 5, QStringLiteral("C")));
    auto batch = runTask(db.pendingAnswers(11, 5));
    ASSERT_EQ(batch.size(), 3u);
    const auto five =
        std::find_if(batch.begin(), batch.end(), [](const PendingAnswer& p) { return p.questionId == 5; });
    ASSERT_NE(five, batch.end());
    EXPECT_EQ(five->answer, QStringLiteral("C"));
    EXPECT_GT(five->rowId, firstRead.back().rowId);

    // Question 7 is answered again between the read and the removal: the new answer stays.
    std::vector<PendingAnswer> sent;
    std::copy_if(batch.begin(), batch.end(), std::back_inserter(sent),
                 [](const PendingAnswer& p) { return p.questionId == 5 || p.questionId == 7; });
    runTask(vexa::test::queueAnswer(db, 11, 5, 7, QStringLiteral("Salah")));
    runTask(db.clearAnswerQueue(11, 5, sent));
    const auto left = runTask(db.pendingAnswers(11, 5));
    ASSERT_EQ(left.size(), 2u);
    std::map<qint64, std::optional<QString>> byQuestion;
    for (const PendingAnswer& p : left)
        byQuestion[p.questionId] = p.answer;
    EXPECT_EQ(byQuestion[7], QStringLiteral("Salah"));
    EXPECT_EQ(byQuestion[9], QStringLiteral("  "));
    EXPECT_EQ(runTask(db.pendingAnswers(11, 6)).size(), 1u);

    // Rows another client version wrote without an answer read as none.
    SqliteStatement(sql(), "INSERT INTO answer_queue (student_id, quiz_id, question_id, encrypted_answer, created_at) "
                           "VALUES (11, 8, 1, NULL, '2026-03-02T10:00:00.000')")
        .run();
    const auto nulls = runTask(db.pendingAnswers(11, 8));
    ASSERT_EQ(nulls.size(), 1u);
    EXPECT_EQ(nulls[0].answer, std::nullopt);
}

TEST_F(CachedRecords, RefusedAnswersLeaveTheQueueEncryptedWithTheServersReason)
{
    runTask(vexa::test::queueAnswers(
        db, 11, 5, {{5, QStringLiteral("A")}, {7, QStringLiteral("Benar")}, {9, QStringLiteral("esai")}}));
    runTask(vexa::test::queueAnswer(db, 11, 6, 5, QStringLiteral("lain ujian")));
    const auto batch = runTask(db.pendingAnswers(11, 5));
    ASSERT_EQ(batch.size(), 3u);

    // Question 7 is answered again after the refused batch was read: the new answer stays queued.
    runTask(vexa::test::queueAnswer(db, 11, 5, 7, QStringLiteral("Salah")));
    const QString reason = QStringLiteral("Waktu ujian sudah habis. Jawaban tidak dapat disimpan.");
    EXPECT_EQ(runTask(db.refuseAnswers(11, 5, batch, 422, reason)), 2);
    EXPECT_EQ(runTask(db.refuseAnswers(11, 5, batch, 422, reason)), 0); // an overlapping flush's copy
    const auto left = runTask(db.pendingAnswers(11, 5));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].answer, QStringLiteral("Salah"));
    EXPECT_EQ(runTask(db.pendingAnswers(11, 6)).size(), 1u);

    const auto refused = runTask(db.refusedAnswers(11, 5));
    ASSERT_EQ(refused.size(), 2u);
    std::map<qint64, std::optional<QString>> byQuestion;
    for (const RefusedAnswer& r : refused) {
        byQuestion[r.questionId] = r.answer;
        EXPECT_EQ(r.status, 422);
        EXPECT_EQ(r.message, reason);
        EXPECT_EQ(r.refusedAt, dbTimestampNow()); // the fake clock's time
    }
    EXPECT_EQ(byQuestion[5], QStringLiteral("A"));
    EXPECT_EQ(byQuestion[9], QStringLiteral("esai"));
    // Still never in clear on disk.
    EXPECT_FALSE(column("SELECT encrypted_answer FROM refused_answers WHERE question_id = ?", 9)
                     ->contains(QStringLiteral("esai")));
}

// Uses no fixture and sets no crypto helper. Neither building the database object nor an empty
// batch creates the file.
TEST(CachedRecordsFile, ClearingAnEmptyBatchDoesNotEvenOpenTheDatabase)
{
    TempDataDir dir;
    AppDatabase db{dir.path()};
    runTask(db.clearAnswerQueue(11, 5, {}));
    EXPECT_FALSE(QFile::exists(db.filePath()));
}

TEST_F(CachedRecords, ViolationsPendingSubmitsAndTheExamListCache)
{
    // Given in local time and stored as local time without an offset, so the expected text is the
    // same in any time zone.
    const QDateTime when(QDate(2026, 3, 2), QTime(10, 6, 1, 250), Qt::LocalTime);
    runTask(db.queueViolation(11, 5, QStringLiteral("app_switch"), when));
    // Exactly the same event again. Both are kept as rows of their own, because two equal
    // violations are still two.
    runTask(db.queueViolation(11, 5, QStringLiteral("app_switch"), when));
    runTask(db.queueViolation(11, 6, QStringLiteral("fullscreen_exit"), when));
    auto violations = runTask(db.pendingViolations(11, 5));
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_NE(violations[0].id, violations[1].id);
    EXPECT_EQ(violations[0].occurredAt, QStringLiteral("2026-03-02T10:06:01.250"));
    EXPECT_EQ(violations[0].meta, std::nullopt);
    // Goes by the row id alone, so the equal second violation stays.
    runTask(db.clearViolation(violations[0].id));
    violations = runTask(db.pendingViolations(11, 5));
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].type, QStringLiteral("app_switch"));

    runTask(db.markPendingSubmit(11, 5));
    // Gives the second mark a later time; it must still not become a second entry for exam 5.
    clock.advanceSecs(30);
    runTask(db.markPendingSubmit(11, 5));
    runTask(db.markPendingSubmit(11, 9));
    auto pending = runTask(db.pendingSubmitQuizIds(11));
    // Sorted here, so the test does not rely on the order the ids come in.
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(pending, (std::vector<qint64>{5, 9}));
    runTask(db.clearPendingSubmit(11, 5));
    EXPECT_EQ(runTask(db.pendingSubmitQuizIds(11)), (std::vector<qint64>{9}));

    // No saved list gives an empty optional, which callers can tell from a damaged one, as that
    // throws.
    EXPECT_EQ(runTask(db.loadExamListCache(11)), std::nullopt);
    // The second entry has no title: entries are kept as the JSON they were, without filling in
    // fields.
    const std::vector<Json> list{Json{{"id", 1}, {"title", "Matematika"}}, Json{{"id", 2}}};
    runTask(db.saveExamListCache(11, list));
    EXPECT_EQ(runTask(db.loadExamListCache(11)), list);
    EXPECT_EQ(runTask(db.loadExamListCache(12)), std::nullopt);
    // Not JSON, JSON that is no list, and a list whose entries are no objects. Each must be
    // reported as a payload error, not returned in part.
    for (const char* payload : {"tidak json", "{\"id\": 1}", "[1, 2]"}) {
        SCOPED_TRACE(payload);
        SqliteStatement(sql(), "UPDATE exam_list_cache SET payload = ? WHERE student_id = 11")
            .bind(1, QString::fromLatin1(payload))
            .run();
        EXPECT_THROW(runTask(db.loadExamListCache(11)), CachePayloadError);
    }
}

// Two students on one PC with the same exam: each kind of record is written for both, and each
// student reads, removes and clears only their own.
TEST_F(CachedRecords, EveryStudentRecordOfAnExamBelongsToItsStudentAlone)
{
    constexpr qint64 budi = 11, andi = 12, exam = 5;
    const QDateTime when(QDate(2026, 3, 2), QTime(10, 6, 1, 250), Qt::LocalTime);
    struct Kind {
        const char* name;
        std::function<void(qint64 student, const QString& tag)> write;
        std::function<QStringList(qint64 student)> read;
    };
    auto texts = [](const auto& rows, auto field) {
        QStringList out;
        for (const auto& row : rows)
            out << field(row);
        out.sort();
        return out;
    };
    const std::vector<Kind> kinds = {
        {"attempt",
         [&](qint64 s, const QString& tag) {
             ExamAttempt a = sampleAttempt(exam);
             a.examToken = tag;
             runTask(db.saveAttempt(s, a));
         },
         [&](qint64 s) {
             const auto a = runTask(db.loadAttempt(exam, s));
             return a ? QStringList{a->examToken} : QStringList{};
         }},
        {"result",
         [&](qint64 s, const QString& tag) {
             ExamResult r = sampleResult(exam);
             r.score = tag.size();
             runTask(db.saveResult(s, r));
         },
         [&](qint64 s) {
             const auto r = runTask(db.loadResult(exam, s));
             return r ? QStringList{QString::number(r->score.value_or(-1))} : QStringList{};
         }},
        {"answers",
         [&](qint64 s, const QString& tag) {
             runTask(vexa::test::queueAnswer(db, s, exam, 1, tag));
             runTask(vexa::test::queueAnswers(db, s, exam, {{2, tag + QStringLiteral("-2")}}));
         },
         [&](qint64 s) {
             return texts(runTask(db.pendingAnswers(s, exam)), [](const PendingAnswer& p) { return *p.answer; });
         }},
        {"refused answers",
         [&](qint64 s, const QString& tag) {
             runTask(vexa::test::queueAnswer(db, s, exam, 3, tag + QStringLiteral("-ditolak")));
             auto batch = runTask(db.pendingAnswers(s, exam));
             std::erase_if(batch, [](const PendingAnswer& p) { return p.questionId != 3; });
             // Another student's batch of the same exam is not this student's to move.
             EXPECT_EQ(runTask(db.refuseAnswers(s == budi ? andi : budi, exam, batch, 422, QStringLiteral("x"))), 0);
             EXPECT_EQ(runTask(db.refuseAnswers(s, exam, batch, 422, QStringLiteral("habis"))), 1);
         },
         [&](qint64 s) {
             return texts(runTask(db.refusedAnswers(s, exam)), [](const RefusedAnswer& r) { return *r.answer; });
         }},
        {"violations", [&](qint64 s, const QString& tag) { runTask(db.queueViolation(s, exam, tag, when)); },
         [&](qint64 s) {
             return texts(runTask(db.pendingViolations(s, exam)), [](const QueuedViolation& v) { return v.type; });
         }},
        {"pending submit",
         [&](qint64 s, const QString&) {
             runTask(db.markPendingSubmit(s, exam));
             if (s == andi)
                 runTask(db.markPendingSubmit(s, 6));
         },
         [&](qint64 s) {
             return texts(runTask(db.pendingSubmitQuizIds(s)), [](qint64 id) { return QString::number(id); });
         }},
    };
    for (const Kind& kind : kinds) {
        kind.write(budi, QStringLiteral("budi"));
        kind.write(andi, QStringLiteral("andi-andi"));
    }
    std::map<std::string, QStringList> budiHad, andiHad;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        budiHad[kind.name] = kind.read(budi);
        andiHad[kind.name] = kind.read(andi);
        EXPECT_FALSE(budiHad[kind.name].isEmpty());
        EXPECT_FALSE(andiHad[kind.name].isEmpty());
        EXPECT_NE(budiHad[kind.name], andiHad[kind.name]);
        EXPECT_TRUE(kind.read(13).isEmpty());
    }
    EXPECT_EQ(runTask(db.queuedQuizIds(budi)), std::vector<qint64>{exam});

    // Andi's queue rows are removed by their ids under Budi's name: nothing goes.
    runTask(db.clearAnswerQueue(budi, exam, runTask(db.pendingAnswers(andi, exam))));
    runTask(db.clearPendingSubmit(budi, 6));
    runTask(db.deleteAttempt(budi, 6));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.read(andi), andiHad[kind.name]);
    }

    // The server took Budi's submission: his records of the exam go, his result stays, and so do
    // his violations (they go only by their own report); Andi's stay.
    runTask(db.clearSubmitted(budi, exam));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool kept = std::string(kind.name) == "result" || std::string(kind.name) == "violations";
        EXPECT_EQ(kind.read(budi), kept ? budiHad[kind.name] : QStringList{});
        EXPECT_EQ(kind.read(andi), andiHad[kind.name]);
    }
    EXPECT_EQ(runTask(db.queuedQuizIds(budi)), std::vector<qint64>{exam});
    EXPECT_EQ(runTask(db.queuedQuizIds(andi)), std::vector<qint64>{exam});
}
