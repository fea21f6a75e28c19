#include "E2eClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <map>
#include <set>

using namespace vexa::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t kMath = 1; // the demo school's Matematika: two choices, true/false, essay, short answer
constexpr int kMathLast = 4;

// One student's answer to one question, given with the keyboard.
struct KeyAnswer {
    std::int64_t questionId;
    int option; // 1-based position among the choices; 0: typed
    int options;
    QString text; // the option's text, or what is typed
};

// Matematika as a student answers it first, and the later changes of the offline run.
const std::vector<KeyAnswer> kMathAnswers = {
    {1001, 2, 4, QStringLiteral("96")},
    {1002, 3, 4, QStringLiteral("Batang biru")},
    {1003, 1, 2, QStringLiteral("Benar")},
    {1004, 0, 0, QStringLiteral("Kurangi kedua ruas dengan 6, lalu bagi dengan 2: x = -3.")},
    {1005, 0, 0, QStringLiteral("12")},
};

struct ShownExam {
    int questions = -1;
    int answered = -1;
    qint64 secondsLeft = -1;
};

class ExamE2eTest : public ClientE2eFixture {
protected:
    static QString shownLine() { return QStringLiteral("[ExamScreen] exam %1 shown: ").arg(kMath); }

    // The last "exam shown" line of the client.
    static ShownExam lastShown(const ClientProcess& client)
    {
        static const QRegularExpression line(
            QStringLiteral(R"(\[ExamScreen\] exam \d+ shown: (\d+) questions, (\d+) answered, (-?\d+) s left)"));
        ShownExam shown;
        auto matches = line.globalMatch(client.output());
        while (matches.hasNext()) {
            const QRegularExpressionMatch m = matches.next();
            shown = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toLongLong()};
        }
        return shown;
    }

    // On the exam list, Matematika's button is the first stop after the bar's two buttons. The
    // exam opens with the focus on the screen itself; it is taken on to "Berikutnya".
    void openMath(ClientProcess& client)
    {
        const int seen = client.count(shownLine());
        focusClient(client);
        keys(repeat(QStringLiteral("Tab"), 3));
        keys({QStringLiteral("space")});
        ASSERT_TRUE(client.waitFor(screenLine("examScreen"))) << client.output().toStdString();
        ASSERT_TRUE(client.waitForMore(shownLine(), seen)) << client.output().toStdString() << server.log();
        if (lastShown(client).answered == 0)
            _chosen.clear();
        // "Kumpulkan", the tiles, the first question's choices (one stop), then "Berikutnya".
        keys(repeat(QStringLiteral("Tab"), 4));
    }

    // The focus is on "Berikutnya", or on the last question on "Sebelumnya", which took it over
    // when "Berikutnya" turned off. Back up into the answer, give it, and return.
    // The choices are one stop that starts on the chosen one, or on the first when none is: the
    // arrows move and choose.
    void answerHere(const KeyAnswer& a, int index)
    {
        int steps = 1;
        if (index > 0 && index < kMathLast)
            ++steps; // "Sebelumnya" stands between
        keys(repeat(QStringLiteral("shift+Tab"), steps));
        if (a.option > 0) {
            const int from = _chosen.count(a.questionId) ? _chosen[a.questionId] : 0;
            if (from == 0 && a.option == 1)
                keys({QStringLiteral("space")});
            else if (a.option > std::max(from, 1))
                keys(repeat(QStringLiteral("Down"), a.option - std::max(from, 1)));
            else if (a.option < from)
                keys(repeat(QStringLiteral("Up"), from - a.option));
            _chosen[a.questionId] = a.option;
        } else {
            keys({QStringLiteral("ctrl+a")});
            type(a.text);
        }
        keys(repeat(QStringLiteral("Tab"), steps));
    }

    // Answers questions from `first` on, moving on with "Berikutnya" between them.
    void answerAll(const std::vector<KeyAnswer>& answers, int first = 0)
    {
        for (size_t i = 0; i < answers.size(); ++i) {
            const int index = first + static_cast<int>(i);
            answerHere(answers[i], index);
            if (i + 1 < answers.size())
                keys({QStringLiteral("space")}); // "Berikutnya"
        }
    }

    // From "Sebelumnya" on the last question (one text field) up to "Kumpulkan", then the
    // confirmation's default button.
    void submit(ClientProcess& client)
    {
        keys(repeat(QStringLiteral("shift+Tab"), 3));
        keys({QStringLiteral("space")});
        const QString dialog = windowTitled(QStringLiteral("Kumpulkan Ujian"));
        ASSERT_FALSE(dialog.isEmpty()) << "no confirmation\n" << client.output().toStdString();
        acceptWindow(dialog);
    }

    std::map<std::int64_t, int> _chosen; // question id -> the choice taken so far, 1-based

    // The answer the server holds for each question: the last one it received.
    std::map<std::int64_t, std::string> serverAnswers()
    {
        std::map<std::int64_t, std::string> held;
        for (const Json& entry : server.answers(kMath))
            held[entry["question_id"].get<std::int64_t>()] =
                entry["answer"].is_string() ? entry["answer"].get<std::string>() : std::string("<null>");
        return held;
    }
    static std::map<std::int64_t, std::string> expected(const std::vector<KeyAnswer>& answers)
    {
        std::map<std::int64_t, std::string> held;
        for (const KeyAnswer& a : answers)
            held[a.questionId] = a.text.toStdString();
        return held;
    }
    static std::string describe(const std::map<std::int64_t, std::string>& answers)
    {
        std::string text;
        for (const auto& [id, answer] : answers)
            text += std::to_string(id) + "=" + answer + "; ";
        return text;
    }
    bool serverHolds(const std::map<std::int64_t, std::string>& wanted, int timeoutMs = kWait)
    {
        return QTest::qWaitFor([&] { return serverAnswers() == wanted; }, timeoutMs);
    }
    // Waits for the exam list's load that is under way (or the next one) to end.
    void waitForListLoad(ClientProcess& client, int seen)
    {
        ASSERT_TRUE(client.waitForMore(QStringLiteral("[ExamListScreen] load ended"), seen))
            << client.output().toStdString();
    }

    // The text tesseract reads on the screen now, white space removed.
    QString screenText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        // Larger glyphs read better.
        const QImage image = grabScreen();
        image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(file);
        QProcess ocr;
        ocr.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout")});
        if (!ocr.waitForFinished(kWait))
            return {};
        return QString::fromUtf8(ocr.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    }

    // On the exam list, loaded, with the focus on the screen: "Keluar" is the bar's second button.
    void logOut(ClientProcess& client)
    {
        const int seen = client.count(screenLine("loginScreen"));
        focusClient(client);
        keys(repeat(QStringLiteral("Tab"), 2));
        keys({QStringLiteral("space")});
        ASSERT_TRUE(client.waitForMore(screenLine("loginScreen"), seen)) << client.output().toStdString();
    }

    // The login screen of a client that has been logged in before: the lines to wait for are
    // counted, not just found.
    void logInAgain(ClientProcess& client, const QString& user, const QString& password)
    {
        const int probes = client.count(QStringLiteral("[LoginScreen] probe: ok"));
        const int loads = client.count(QStringLiteral("[ExamListScreen] load ended"));
        focusClient(client);
        enterServerAddress();
        keys({QStringLiteral("Tab"), QStringLiteral("space")});
        ASSERT_TRUE(client.waitForMore(QStringLiteral("[LoginScreen] probe: ok"), probes))
            << client.output().toStdString();
        keys({QStringLiteral("Tab")});
        type(user);
        keys({QStringLiteral("Tab")});
        type(password);
        keys({QStringLiteral("Return")});
        waitForListLoad(client, loads);
    }

    // The student id of a demo login, from the demo school the server serves.
    static std::int64_t studentIdOf(const std::string& user)
    {
        std::ifstream in(VEXA_SOURCE_DIR "/tools/exam_server/demo_school.json");
        const Json demo = Json::parse(in, nullptr, false);
        if (demo.is_discarded())
            return -1;
        for (const Json& s : demo["students"])
            if (s.value("username", "") == user)
                return s["id"].get<std::int64_t>();
        return -1;
    }

    // The answers the server holds for Matematika per student: question id -> last answer.
    std::map<std::int64_t, std::map<std::int64_t, std::string>> answersByStudent()
    {
        std::map<std::int64_t, std::map<std::int64_t, std::string>> held;
        for (const Json& entry : server.answers(kMath))
            held[entry["student_id"].get<std::int64_t>()][entry["question_id"].get<std::int64_t>()] =
                entry["answer"].get<std::string>();
        return held;
    }
    std::multiset<std::int64_t> submitters()
    {
        std::multiset<std::int64_t> out;
        for (const Json& s : server.submissions())
            if (s.value("exam_id", std::int64_t{0}) == kMath)
                out.insert(s["student_id"].get<std::int64_t>());
        return out;
    }

    bool submitted()
    {
        for (const Json& s : server.submissions())
            if (s.value("exam_id", std::int64_t{0}) == kMath)
                return true;
        return false;
    }
};

} // namespace

TEST_F(ExamE2eTest, AStudentAnswersEveryQuestionByKeyboardSubmitsAndReadsTheResult)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    openMath(client);
    EXPECT_EQ(lastShown(client).questions, 5);
    EXPECT_EQ(lastShown(client).answered, 0);

    answerAll(kMathAnswers);
    ASSERT_TRUE(serverHolds(expected(kMathAnswers))) << "server: " << describe(serverAnswers()) << "\n"
                                                     << client.output().toStdString();

    submit(client);
    ASSERT_TRUE(client.waitFor(screenLine("examResultScreen"))) << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: score")))
        << client.output().toStdString();
    EXPECT_TRUE(submitted());
    EXPECT_EQ(serverAnswers(), expected(kMathAnswers)) << describe(serverAnswers());
}

TEST_F(ExamE2eTest, AnotherProgramTakingTheFocusIsWarnedAboutAndReportedWithItsTime)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    openMath(client);

    // A chat window pops up over the exam and takes the focus.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QProcess intruder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x().display());
    intruder.setProcessEnvironment(env);
    intruder.start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("Pesan baru dari teman")});
    ASSERT_TRUE(intruder.waitForStarted(kWait)) << intruder.errorString().toStdString();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamScreen] violation app_switch recorded, count 1")))
        << client.output().toStdString();
    screenshot(QStringLiteral("e2e_violation.png"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.violations(kMath).empty(); }, kWait)) << server.log();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const Json first = server.violations(kMath).at(0);
    EXPECT_EQ(first.value("type", ""), "app_switch");
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(first.value("occurred_at", "")), Qt::ISODateWithMs);
    ASSERT_TRUE(at.isValid()) << first.dump();
    EXPECT_TRUE(at >= before && at <= after)
        << first.dump() << " between " << before.toString(Qt::ISODateWithMs).toStdString() << " and "
        << after.toString(Qt::ISODateWithMs).toStdString();
    intruder.kill();
    intruder.waitForFinished(kWait);
}

TEST_F(ExamE2eTest, AnExamSubmittedOfflineGoesOutWithItsLastAnswersOnceTheServerIsBack)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    openMath(client);
    // Online: the first two answers arrive.
    const std::vector<KeyAnswer> online(kMathAnswers.begin(), kMathAnswers.begin() + 2);
    answerAll(online);
    ASSERT_TRUE(serverHolds(expected(online))) << describe(serverAnswers()) << client.output().toStdString();

    // The exam endpoints stop answering; the student changes the first two answers, answers the
    // rest and submits.
    const std::int64_t listFault = server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian")));
    const std::int64_t examFault =
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/*")));
    std::vector<KeyAnswer> last = kMathAnswers;
    last[0] = {1001, 4, 4, QStringLiteral("112")};
    last[1] = {1002, 1, 4, QStringLiteral("Batang merah")};
    // "Sebelumnya" back to the first question; it turns off there and hands the focus on to
    // "Berikutnya".
    keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    answerAll(last);
    submit(client);
    ASSERT_TRUE(client.waitFor(QStringLiteral(
        "[VexaClientApp] message: Anda sedang offline. Ujian akan otomatis dikumpulkan saat koneksi tersedia.")))
        << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
    screenshot(QStringLiteral("e2e_offline_submit.png"));
    EXPECT_FALSE(submitted());

    // The server is back: a reload of the list sends the pending submission.
    server.removeFault(listFault);
    server.removeFault(examFault);
    focusClient(client);
    keys({QStringLiteral("F5")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return submitted(); }, kWait)) << server.log() << client.output().toStdString();
    EXPECT_EQ(serverAnswers(), expected(last)) << describe(serverAnswers());
}

TEST_F(ExamE2eTest, AKilledClientResumesTheExamWithEveryAnswerAndTheSameDeadline)
{
    VEXA_REQUIRE_XVFB();
    const QString kept = QStringLiteral("[AnswerService] %1 answers of exam %2 kept for a later send")
                             .arg(kMathAnswers.size())
                             .arg(kMath);
    ShownExam before;
    QElapsedTimer sinceShown;
    {
        ClientProcess client(data.path());
        logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
        // No answer reaches the server before the power goes.
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/jawab")));
        openMath(client);
        sinceShown.start();
        before = lastShown(client);
        answerAll(kMathAnswers);
        // Escape is refused on a running exam; once its message shows, every key before it has
        // been taken. The next failed send then holds all of them.
        keys({QStringLiteral("Escape")});
        ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Gunakan tombol")))
            << client.output().toStdString();
        const int sends = client.count(kept);
        ASSERT_TRUE(client.waitForMore(kept, sends)) << client.output().toStdString();
        ASSERT_TRUE(server.answers(kMath).empty()) << server.answers(kMath).dump();
        client.killHard();
    }
    server.clearFaults();
    ClientProcess client(data.path());
    ASSERT_TRUE(client.waitFor(screenLine("examListScreen"))) << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
    openMath(client);
    const ShownExam after = lastShown(client);
    const qint64 elapsed = sinceShown.elapsed() / 1000;
    EXPECT_EQ(after.questions, 5);
    EXPECT_EQ(after.answered, 5);
    // Counting on from the stored deadline: what passed meanwhile is gone, nothing is given back.
    EXPECT_LE(after.secondsLeft, before.secondsLeft - elapsed + 5) << before.secondsLeft << " then " << elapsed;
    EXPECT_GE(after.secondsLeft, before.secondsLeft - elapsed - 15) << before.secondsLeft << " then " << elapsed;
    ASSERT_TRUE(serverHolds(expected(kMathAnswers))) << describe(serverAnswers()) << client.output().toStdString();
}

// Submitted with the exam endpoints away: the answers are final from the press on. The card only
// offers to send; the program restarts; once the server is back the submission goes with exactly
// the answers the student had, once, and the receipt on the result screen is the server's.
TEST_F(ExamE2eTest, AnOfflineSubmissionIsFinalAndItsReceiptIsTheOneTheServerComputes)
{
    VEXA_REQUIRE_XVFB();
    const QString waiting = QStringLiteral("[ExamListScreen] exam %1 waits to be sent").arg(kMath);
    {
        ClientProcess client(data.path());
        logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
        openMath(client);
        const std::vector<KeyAnswer> online(kMathAnswers.begin(), kMathAnswers.begin() + 2);
        answerAll(online);
        ASSERT_TRUE(serverHolds(expected(online))) << describe(serverAnswers()) << client.output().toStdString();

        // The exam's endpoints stop answering (the list's own still does).
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/*")));
        keys({QStringLiteral("space")}); // "Berikutnya" to the third question
        answerAll(std::vector<KeyAnswer>(kMathAnswers.begin() + 2, kMathAnswers.end()), 2);
        submit(client);
        ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Anda sedang offline.")))
            << client.output().toStdString();
        ASSERT_TRUE(client.waitFor(waiting)) << client.output().toStdString();
        screenshot(QStringLiteral("e2e_pending_card.png"));

        // The card's one button sends; it opens no exam, and the server is still away.
        const int shown = client.count(shownLine());
        focusClient(client);
        keys(repeat(QStringLiteral("Tab"), 3));
        keys({QStringLiteral("space")});
        ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] pending submission of exam 1: still pending")))
            << client.output().toStdString();
        EXPECT_EQ(client.count(shownLine()), shown);
        EXPECT_FALSE(submitted());
        client.killHard();
    }

    // The program starts again, the server still away: the card still waits.
    ClientProcess client(data.path());
    ASSERT_TRUE(client.waitFor(waiting)) << client.output().toStdString();
    // The server is back: "Kirim Sekarang".
    server.clearFaults();
    focusClient(client);
    keys(repeat(QStringLiteral("Tab"), 3));
    keys({QStringLiteral("space")});
    const QString receiptLine = QStringLiteral("[ExamResultScreen] receipt of exam 1: ");
    ASSERT_TRUE(client.waitFor(receiptLine)) << client.output().toStdString() << server.log();
    screenshot(QStringLiteral("e2e_receipt.png"));
    EXPECT_EQ(serverAnswers(), expected(kMathAnswers)) << describe(serverAnswers());
    const std::int64_t andi = studentIdOf("andi");
    EXPECT_EQ(submitters(), std::multiset<std::int64_t>{andi});
    const QString output = client.output();
    const QString shownReceipt = output.mid(output.indexOf(receiptLine) + receiptLine.size(), 19);
    const Json computed =
        server.adminGet("/receipt?exam_id=" + std::to_string(kMath) + "&student_id=" + std::to_string(andi));
    EXPECT_EQ(shownReceipt.toStdString(), computed.value("receipt", "")) << computed.dump();
    // The card showed the same code while the submission waited.
    const QString receiptOnCard = QStringLiteral(", receipt ");
    const int onCard = output.indexOf(receiptOnCard, output.indexOf(waiting));
    ASSERT_GE(onCard, 0) << output.toStdString();
    EXPECT_EQ(output.mid(onCard + receiptOnCard.size(), 19), shownReceipt);
}

// The teacher ends the attempt on the server while the student is still answering: the next answer
// is refused for that reason, the student is told at once and the screen goes on to the result.
TEST_F(ExamE2eTest, AnAttemptTheServerClosesMidExamIsToldAndEndsOnTheResult)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    openMath(client);
    const std::vector<KeyAnswer> first(kMathAnswers.begin(), kMathAnswers.begin() + 1);
    answerAll(first);
    ASSERT_TRUE(serverHolds(expected(first))) << describe(serverAnswers()) << client.output().toStdString();

    server.adminSend("POST", "/close", Json{{"exam_id", kMath}, {"student_id", studentIdOf("andi")}});
    keys({QStringLiteral("space")}); // "Berikutnya"
    answerHere(kMathAnswers[1], 1);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[VexaClientApp] message: Ujian ini sudah ditutup oleh server")))
        << client.output().toStdString();
    ASSERT_TRUE(client.waitFor(screenLine("examResultScreen"))) << client.output().toStdString();
    screenshot(QStringLiteral("e2e_closed_by_server.png"));
    EXPECT_EQ(serverAnswers(), expected(first)) << describe(serverAnswers());
    EXPECT_EQ(submitters().size(), 1u);
}

// One lab PC, one data folder, two students in turn. Budi answers Matematika with the exam
// endpoints down, submits (held on the PC) and logs out; Andi logs in, opens the same exam, answers
// one question and submits. The server gets Andi's one answer on Andi's attempt and nothing of
// Budi's; Budi's work goes out, on his own attempt, when he logs in again.
TEST_F(ExamE2eTest, TwoStudentsInTurnOnOnePcEachSendOnlyTheirOwnWork)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("budi"), QStringLiteral("budi123"));
    openMath(client);
    const std::int64_t listFault = server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian")));
    const std::int64_t examFault =
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/*")));
    answerAll(kMathAnswers);
    submit(client);
    ASSERT_TRUE(client.waitFor(QStringLiteral(
        "[VexaClientApp] message: Anda sedang offline. Ujian akan otomatis dikumpulkan saat koneksi tersedia.")))
        << client.output().toStdString();
    ASSERT_TRUE(client.waitForMore(screenLine("examListScreen"), 1)) << client.output().toStdString();
    // Loaded: the cards are rebuilt with Budi's waiting one before the keys go to the bar.
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exam 1 waits to be sent")))
        << client.output().toStdString();
    logOut(client);
    EXPECT_TRUE(server.answers(kMath).empty()) << server.answers(kMath).dump();
    EXPECT_TRUE(submitters().empty());

    // The server is back; Andi sits down at the same PC.
    server.removeFault(listFault);
    server.removeFault(examFault);
    logInAgain(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    screenshot(QStringLiteral("e2e_second_student_list.png"));
    openMath(client);
    EXPECT_EQ(lastShown(client).answered, 0);
    answerHere(kMathAnswers[0], 0);
    keys(repeat(QStringLiteral("space"), kMathLast)); // "Berikutnya" to the last question
    submit(client);
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamResultScreen] result of exam 1: score")))
        << client.output().toStdString();

    const std::int64_t andi = studentIdOf("andi");
    const std::int64_t budi = studentIdOf("budi");
    ASSERT_GT(andi, 0);
    ASSERT_GT(budi, 0);
    const std::map<std::int64_t, std::string> andiGave = {{kMathAnswers[0].questionId, "96"}};
    EXPECT_EQ(answersByStudent(), (std::map<std::int64_t, std::map<std::int64_t, std::string>>{{andi, andiGave}}));
    EXPECT_EQ(submitters(), std::multiset<std::int64_t>{andi});
    for (const Json& a : server.attempts()) {
        if (a["exam_id"] == kMath && a["student_id"] == budi) {
            EXPECT_EQ(a["status"], "in_progress") << a.dump();
        }
    }

    // Back to the list, Andi logs out, Budi logs in again: his load sends his exam. The list's
    // load on coming back rebuilds the cards; the keys for the bar wait until it has.
    const int lists = client.count(screenLine("examListScreen"));
    const int loads = client.count(QStringLiteral("[ExamListScreen] load ended"));
    focusClient(client);
    keys({QStringLiteral("space")}); // the result's "Tutup"
    ASSERT_TRUE(client.waitForMore(screenLine("examListScreen"), lists)) << client.output().toStdString();
    waitForListLoad(client, loads);
    logOut(client);
    logInAgain(client, QStringLiteral("budi"), QStringLiteral("budi123"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return submitters().count(budi) == 1; }, kWait))
        << server.log() << client.output().toStdString();
    const auto held = answersByStudent();
    EXPECT_EQ(held.at(budi), expected(kMathAnswers)) << describe(held.at(budi));
    EXPECT_EQ(held.at(andi), andiGave) << describe(held.at(andi));
    EXPECT_EQ(submitters(), (std::multiset<std::int64_t>{andi, budi}));
}

// Two students in turn on one PC, and the second one's list cannot be loaded: the screen, read
// back with OCR, shows the message and nothing of the first student (name, number, exam cards).
TEST_F(ExamE2eTest, TheNextStudentsFailedLoadShowsNothingOfTheLastOne)
{
    VEXA_REQUIRE_XVFB();
    ClientProcess client(data.path());
    logInByKeyboard(client, QStringLiteral("budi"), QStringLiteral("budi123"));
    // Read back until the cards are drawn: the OCR sees Budi's list.
    QString budiSees;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (budiSees = screenText()).contains(QStringLiteral("Matematika")); }, kWait))
        << budiSees.toStdString();
    logOut(client);

    server.setFault(ExamServerProcess::statusFault(ExamServerProcess::apiPath("/ujian"), 500,
                                                   Json{{"message", "Server sedang sibuk."}}));
    logInAgain(client, QStringLiteral("andi"), QStringLiteral("andi123"));
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] no exam shown: Gagal memuat daftar ujian")))
        << client.output().toStdString();
    // Read back once the message is drawn: nothing of Budi's beside it.
    QString andiSees;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (andiSees = screenText()).contains(QStringLiteral("Gagalmemuat")); }, kWait))
        << andiSees.toStdString();
    screenshot(QStringLiteral("e2e_next_student_failed_list.png"));
    for (const char* first : {"Budi", "Santoso", "2024002", "Matematika", "Biologi", "BahasaIndonesia"})
        EXPECT_FALSE(andiSees.contains(QString::fromLatin1(first))) << first << ": " << andiSees.toStdString();
}

// The exit chord pressed the moment the last answer is typed: the keys typed within the write
// interval before it are written before the program ends, and the next start shows and sends them.
TEST_F(ExamE2eTest, TheExitChordRightAfterTypingWritesTheLastKeysBeforeTheProgramEnds)
{
    VEXA_REQUIRE_XVFB();
    std::vector<KeyAnswer> answers = kMathAnswers;
    answers[4].text = QStringLiteral("12, karena tiga kali empat sama dengan dua belas");
    {
        ClientProcess client(data.path());
        logInByKeyboard(client, QStringLiteral("andi"), QStringLiteral("andi123"));
        // Nothing reaches the server: what the next start has comes from this PC alone.
        server.setFault(ExamServerProcess::dropFault(ExamServerProcess::apiPath("/ujian/*/jawab")));
        openMath(client);
        answerAll(answers);
        // Control held: the arming letter, then the exit letter, right after the last key.
        x().run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl")}, kWait);
        x().run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("q"), QStringLiteral("x")}, kWait);
        x().run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")}, kWait);
        ASSERT_TRUE(client.waitForExit()) << client.output().toStdString();
        EXPECT_EQ(client.exitCode(), 0);
        EXPECT_TRUE(client.output().contains(QStringLiteral("[main] local writes finished")))
            << client.output().toStdString();
        ASSERT_TRUE(server.answers(kMath).empty()) << server.answers(kMath).dump();
    }
    server.clearFaults();
    ClientProcess client(data.path());
    ASSERT_TRUE(client.waitFor(QStringLiteral("[ExamListScreen] exams shown: "))) << client.output().toStdString();
    openMath(client);
    EXPECT_EQ(lastShown(client).answered, 5);
    ASSERT_TRUE(serverHolds(expected(answers))) << describe(serverAnswers()) << client.output().toStdString();
}
