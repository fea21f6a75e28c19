// The exam list state: load outcomes and their texts, the pending retry before the fetch, and
// the manual report.
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <gtest/gtest.h>

using namespace vexa;
using namespace vexa::test;
using json = nlohmann::ordered_json;

// Each case gets its own server and its own data folder, so a list cached in one case can't stand
// in for the failure in the next. The texts are compared as beginnings only, because the offline
// text goes on with the detail of the connection error after its colon.
TEST(ExamList, LoadFailureTexts)
{
    struct Case {
        const char* name;
        std::optional<ScriptedReply> reply; // none: nothing listens
        QString expected;
    };
    const Case cases[] = {
        {"offline", std::nullopt, QStringLiteral("Gagal memuat daftar ujian dari server (Offline): ")},
        {"error with message", ScriptedReply{403, R"({"message":"Akun diblokir."})"},
         QStringLiteral("Gagal memuat daftar ujian dari server (403): Akun diblokir.")},
        {"unreadable entry", ScriptedReply{200, R"({"data":[{"id":1,"subject":[1]}]})"},
         QStringLiteral("Daftar ujian dari server tidak dapat dibaca.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptableHttpServer server;
        if (c.reply)
            server.reply("GET", "/api/vexa/ujian", *c.reply);
        // Without a scripted reply the address points at a port where nobody listens, so the load
        // meets a refused connection rather than an HTTP status.
        const std::string url =
            c.reply ? server.url().toStdString() : "http://127.0.0.1:" + std::to_string(unusedLoopbackPort());
        FlowEnv env(url + "/api/vexa");
        ExamListProvider list(env.listServices());
        int notified = 0;
        QObject::connect(&list, &ExamListProvider::changed, [&] { ++notified; });
        Student student;
        student.id = 4;
        runTask(list.load(4, student));
        ASSERT_TRUE(list.errorMessage().has_value());
        EXPECT_TRUE(list.errorMessage()->startsWith(c.expected)) << list.errorMessage()->toStdString();
        EXPECT_FALSE(list.isLoading());
        EXPECT_TRUE(list.exams().empty());
        // No reply is scripted for the diagnostics path in these cases, and the report time must
        // stay unset.
        EXPECT_FALSE(list.lastReportTime().has_value());
        // A failing load signals exactly twice, whatever the cause.
        EXPECT_EQ(notified, 2);
    }
}

TEST(ExamList, FailedLoadKeepsTheEarlierListAndAFailedRetryDoesNotStopTheLoad)
{
    ScriptableHttpServer server;
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1},{"id":2}]})"});
    server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    ExamListProvider list(env.listServices());
    Student student;
    student.id = 4;
    runTask(list.load(4, student));
    ASSERT_EQ(list.exams().size(), 2u);
    // Kept to show that the failing load further down does not move the time, although the
    // diagnostics endpoint still answers 200 then.
    const auto reportedAt = list.lastReportTime();
    ASSERT_TRUE(reportedAt.has_value());

    // A pending submission whose cached attempt is damaged: the retry fails, the list still loads
    // (here: fails to read) and the mark stays for the next load.
    runTask(env.db.markPendingSubmit(4, 9));
    {
        // The row goes in by plain SQL, past saveAttempt and its encryption, so the blob can't be
        // decrypted. Its quiz 9 and student 4 match the mark set above, otherwise the retry would
        // not meet it. The block destroys the statement before the next load uses the same
        // database.
        SqliteDatabase* db = runTask(env.db.database());
        SqliteStatement st(*db, "INSERT INTO exam_attempts (quiz_id, student_id, encrypted_blob, updated_at) "
                                "VALUES (9, 4, 'not:encrypted', '2026-01-01T00:00:00.000')");
        st.run();
    }
    // Replaces the first list answer. The title is a number where text is expected, so reading the
    // single entry fails.
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1,"title":7}]})"});
    runTask(list.load(4, student));
    // Still the two exams of the first load, not the one entry of the unreadable answer and not an
    // empty list.
    EXPECT_EQ(list.exams().size(), 2u);
    ASSERT_TRUE(list.errorMessage().has_value());
    EXPECT_TRUE(list.errorMessage()->startsWith(QStringLiteral("Daftar ujian dari server tidak dapat dibaca.")));
    EXPECT_EQ(list.lastReportTime(), reportedAt);
    EXPECT_FALSE(list.isLoading());
    EXPECT_EQ(runTask(env.db.pendingSubmitQuizIds(4)), std::vector<qint64>{9});
}

// The report's text depends on the state of the list: nothing loaded gives the empty-list text, a
// loaded list without an error gives the manual-check text, and a failed load gives its own error
// text.
TEST(ExamList, ManualReportTextAndAcceptance)
{
    ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/diagnostics/log", {200, "{}"});
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1}]})"});
    FlowEnv env(server.url().toStdString() + "/api/vexa");
    ExamListProvider list(env.listServices());

    // Goes through all requests and overwrites as it goes, so the latest report wins. The result
    // is a null json when none was posted.
    auto lastReport = [&] {
        json body;
        for (const RecordedRequest& r : server.requests())
            if (r.path == "/api/vexa/diagnostics/log")
                body = json::parse(r.body);
        return body;
    };

    // Before any load and without a student: the id is sent as null and the exam count as 0, and
    // the accepted report sets the report time.
    EXPECT_TRUE(runTask(list.sendManualDiagnostic(std::nullopt)));
    EXPECT_EQ(lastReport()["error_message"], "Daftar ujian kosong di layar");
    EXPECT_TRUE(lastReport()["details"]["student_id"].is_null());
    EXPECT_EQ(lastReport()["details"]["current_exams_count"], 0);
    EXPECT_TRUE(list.lastReportTime().has_value());

    Student student;
    student.id = 4;
    student.name = QStringLiteral("Andi");
    runTask(list.load(4, student));
    EXPECT_TRUE(runTask(list.sendManualDiagnostic(student)));
    EXPECT_EQ(lastReport()["error_message"], "Pemeriksaan manual siswa");
    EXPECT_EQ(lastReport()["details"]["student_name"], "Andi");
    EXPECT_EQ(lastReport()["details"]["note"], "Laporan manual dikirim oleh pengguna/siswa dari layar daftar ujian.");

    // The exam from the earlier load stays in the list, so this report shows that the load error
    // takes precedence over the manual-check text.
    server.reply("GET", "/api/vexa/ujian", {200, R"({"data":[{"id":1,"title":7}]})"});
    runTask(list.load(4, student));
    // Taken after the failed load, so that only the refused report that follows could change it. A
    // 500 from the endpoint makes the call return false and leaves the time alone.
    const auto before = list.lastReportTime();
    server.reply("POST", "/api/vexa/diagnostics/log", {500, "{}"});
    EXPECT_FALSE(runTask(list.sendManualDiagnostic(student)));
    EXPECT_TRUE(QString::fromStdString(lastReport()["error_message"].get<std::string>())
                    .startsWith(QStringLiteral("Daftar ujian dari server tidak dapat dibaca")));
    EXPECT_EQ(list.lastReportTime(), before);
}
