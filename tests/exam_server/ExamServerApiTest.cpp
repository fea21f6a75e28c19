// The exam server's student API, spoken over real HTTP to the real program.
#include "StudentClient.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <memory>

namespace vexa::test {
namespace {

using Json = nlohmann::ordered_json;

// Exam ids and students of demo_school.json.
constexpr std::int64_t kMath = 1;      // active, class XII IPA 1, every question type
constexpr std::int64_t kPhysics = 2;   // draft
constexpr std::int64_t kChemistry = 3; // active, no questions
constexpr std::int64_t kLanguage = 4;  // active, already graded for andi
constexpr std::int64_t kEconomics = 6; // other class

// A malformed timestamp fails the test through EXPECT_TRUE but doesn't stop it, so callers may go
// on with an invalid QDateTime. A JSON null or number never gets that far: get<std::string>()
// throws, and GoogleTest reports the exception as a failure. Callers compare two results with
// secsTo, which counts whole seconds between instants.
QDateTime instant(const Json& text)
{
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text.get<std::string>()), Qt::ISODateWithMs);
    EXPECT_TRUE(t.isValid()) << text;
    return t;
}

// Keeps the order in which the server sent the exams, so comparing the result with a literal
// vector checks order as well as content. A reply without "data", such as an error body, throws
// here.
std::vector<std::int64_t> examIds(const Json& list)
{
    std::vector<std::int64_t> ids;
    for (const Json& exam : list.at("data"))
        ids.push_back(exam.at("id").get<std::int64_t>());
    return ids;
}

// The returned reference points into the list passed in. When that list is a temporary, use the
// result within the same full expression, or bind the list to a named Json first.
const Json& questionById(const Json& questions, std::int64_t id)
{
    for (const Json& q : questions)
        if (q.at("id") == id)
            return q;
    // Throwing ends the test with the missing id in the message, so callers can chain .at() on the
    // result without checking it.
    throw std::runtime_error("no question " + std::to_string(id));
}

// Starting a process for each test would be slow, so each test suite shares one and SetUp puts it
// back to its starting data. The parameterized classes below inherit this and are suites of their
// own, so each starts and stops its own process through the same static pointer. Tests can rely on
// the demo data but not on anything an earlier test left behind.
class ExamServerApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<ExamServerProcess>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { server->reset(); }

    static std::unique_ptr<ExamServerProcess> server;
};

// A static data member that isn't inline needs this definition outside the class, or the program
// won't link.
std::unique_ptr<ExamServerProcess> ExamServerApiTest::server;

// Ping sits at /api/ping under the server root, outside the /api/vexa paths of the student API, so
// a plain httplib client asks for it.
TEST_F(ExamServerApiTest, PingNamesLumora)
{
    StudentClient client(*server);
    httplib::Client root(server->rootUrl());
    const auto res = root.Get("/api/ping");
    // The result is false when no reply came at all. ASSERT stops the test there, before res->
    // would dereference a missing response.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const Json body = Json::parse(res->body);
    EXPECT_NE(body.at("server").get<std::string>().find("Lumora"), std::string::npos);
    EXPECT_TRUE(body.contains("app"));
}

// One row of the login table: the request to send and the status expected back.
struct LoginCase {
    const char* name;
    const char* path;
    Json body;
    int status;
    // Refused logins carry 0 here; the test returns before reading it.
    std::int64_t studentId; // for successes
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LoginCase. Without it, a failing case would be printed as raw bytes instead of its name.
void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginTest : public ExamServerApiTest, public ::testing::WithParamInterface<LoginCase> {};

// One body serves both outcomes. A refusal must carry a text message, and a 422 also an "errors"
// object; a success must carry a token and a student whose nested school and class agree with the
// flat id and name fields. The token is then tried on a real endpoint, since a well-formed string
// alone would not prove that a session exists.
TEST_P(LoginTest, AnswersWithTokenAndStudentOrIndonesianMessage)
{
    const LoginCase& c = GetParam();
    StudentClient client(*server);
    const auto answer = client.post(c.path, c.body);
    // ASSERT rather than EXPECT, because everything below reads fields that exist only in a reply
    // of the expected kind.
    ASSERT_EQ(answer.status, c.status) << answer.body;
    if (c.status != 200) {
        EXPECT_TRUE(answer.body.at("message").is_string());
        if (c.status == 422) {
            EXPECT_TRUE(answer.body.at("errors").is_object());
        }
        return;
    }
    EXPECT_GE(answer.body.at("token").get<std::string>().size(), 32u);
    const Json& student = answer.body.at("student");
    EXPECT_EQ(student.at("id"), c.studentId);
    EXPECT_TRUE(student.at("full_name").is_string());
    EXPECT_TRUE(student.at("nis").is_string());
    EXPECT_EQ(student.at("school").at("id"), student.at("school_id"));
    EXPECT_EQ(student.at("current_class").at("id"), student.at("class_id"));
    EXPECT_EQ(student.at("current_class").at("name"), student.at("class_name"));

    // The token it hands out opens the student endpoints.
    client.setToken(answer.body.at("token").get<std::string>());
    EXPECT_EQ(client.get("/ujian?quiz_type=ujian").status, 200);
}

// The username field also takes a student number: "2024101" with dewi's password logs in student
// 201. Spaces around a scanned code are ignored, so the code " " counts as empty and gives 422,
// not 401. Wrong credentials give 401 whether the user or the password is at fault; a missing or
// non-text field gives 422. The lambda turns each name into part of the test name, so names must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginTest,
    ::testing::Values(
        LoginCase{
            "UserName", "/auth/login", {{"username", "andi"}, {"password", "andi123"}, {"device_id", "d"}}, 200, 101},
        LoginCase{
            "Nis", "/auth/login", {{"username", "2024101"}, {"password", "dewi123"}, {"device_id", "d"}}, 200, 201},
        LoginCase{"CardCode", "/auth/login-qr", {{"qr_code", "VX-CARD-0102"}, {"device_id", "d"}}, 200, 102},
        LoginCase{"NisnWithSpaces", "/auth/login-qr", {{"qr_code", "  0061234503 "}, {"device_id", "d"}}, 200, 103},
        LoginCase{"WrongPassword", "/auth/login", {{"username", "andi"}, {"password", "andi124"}}, 401, 0},
        LoginCase{"PasswordOfAnother", "/auth/login", {{"username", "andi"}, {"password", "budi123"}}, 401, 0},
        LoginCase{"UnknownUser", "/auth/login", {{"username", "zaki"}, {"password", "andi123"}}, 401, 0},
        LoginCase{"MissingPassword", "/auth/login", {{"username", "andi"}}, 422, 0},
        LoginCase{"PasswordNotText", "/auth/login", {{"username", "andi"}, {"password", 123}}, 422, 0},
        LoginCase{"UnknownCard", "/auth/login-qr", {{"qr_code", "VX-CARD-9999"}}, 401, 0},
        LoginCase{"EmptyCard", "/auth/login-qr", {{"qr_code", " "}}, 422, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Both clients log in as the same student, which must give two separate sessions. Ending one must
// refuse its token with 401 while the other keeps working, so logout has to act on the token and
// not on the student.
TEST_F(ExamServerApiTest, LogoutEndsTheSessionOnly)
{
    StudentClient andi(*server), secondDevice(*server);
    andi.login("andi", "andi123");
    secondDevice.login("andi", "andi123");
    EXPECT_NE(andi.token(), secondDevice.token());

    EXPECT_EQ(andi.post("/auth/logout", std::string()).status, 200);
    const auto after = andi.get("/ujian?quiz_type=ujian");
    EXPECT_EQ(after.status, 401);
    EXPECT_TRUE(after.body.at("message").is_string());
    EXPECT_EQ(secondDevice.get("/ujian?quiz_type=ujian").status, 200);
}

TEST_F(ExamServerApiTest, PasswordsAndTokensNeverReachTheLog)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    const std::string log = server->log();
    // This positive check comes first on purpose: with an empty log the two searches below would
    // find nothing and pass without proving anything.
    EXPECT_NE(log.find("POST /api/vexa/auth/login 200"), std::string::npos) << log;
    EXPECT_EQ(log.find("andi123"), std::string::npos);
    EXPECT_EQ(log.find(andi.token()), std::string::npos);
}

// One row of the token table. Each row spoils one token and leaves the other right, so the
// expected status can be traced to a single cause: 401 for the bearer, 403 for the exam token.
struct GuardCase {
    const char* name;
    const char* method;
    std::string path;
    bool withBearer;       // a valid student token
    const char* badBearer; // else this token, or none when null
    bool examToken;        // send the attempt's exam token
    int status;
};

void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuardTest : public ExamServerApiTest, public ::testing::WithParamInterface<GuardCase> {};

// Login and start run with valid tokens first, because the attempt's exam token has to exist
// before a case can send it. Only then is the bearer replaced, so the refusal concerns the request
// under test and not the preparation.
TEST_P(GuardTest, RefusesWithoutTheRightTokens)
{
    const GuardCase& c = GetParam();
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    if (!c.withBearer)
        andi.setToken(c.badBearer ? c.badBearer : "");
    const httplib::Headers headers =
        c.examToken ? andi.examHeaders() : httplib::Headers{{"X-Exam-Token", "not-the-exam-token"}};
    // Every POST case sends the same empty answer list, even to endpoints that expect another
    // body. For the violation endpoint that body has no "type" and would earn 422 with good
    // tokens, so the expected 403 also shows that tokens are checked before the body.
    const auto answer = std::string(c.method) == "GET" ? andi.get(c.path, headers)
                                                       : andi.post(c.path, Json{{"answers", Json::array()}}, headers);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_TRUE(answer.body.at("message").is_string()) << answer.body;
}

// The result case uses exam 4 because andi already has a graded attempt there, so a result exists
// and only the bearer stands in the way.
INSTANTIATE_TEST_SUITE_P(
    Tokens, GuardTest,
    ::testing::Values(GuardCase{"ListWithoutBearer", "GET", "/ujian?quiz_type=ujian", false, nullptr, true, 401},
                      GuardCase{"ListWithUnknownBearer", "GET", "/ujian?quiz_type=ujian", false, "abc", true, 401},
                      GuardCase{"StartWithoutBearer", "POST", "/ujian/1/mulai", false, nullptr, true, 401},
                      GuardCase{"ResultWithUnknownBearer", "GET", "/ujian/4/hasil", false, "abc", true, 401},
                      GuardCase{"LogoutWithoutBearer", "POST", "/auth/logout", false, nullptr, true, 401},
                      GuardCase{"AnswersWithoutBearer", "POST", "/ujian/1/jawab", false, nullptr, true, 401},
                      GuardCase{"AnswersWithWrongExamToken", "POST", "/ujian/1/jawab", true, nullptr, false, 403},
                      GuardCase{"StatusWithWrongExamToken", "GET", "/ujian/1/status", true, nullptr, false, 403},
                      GuardCase{"ViolationWithWrongExamToken", "POST", "/ujian/1/violation", true, nullptr, false, 403},
                      GuardCase{"SubmitWithWrongExamToken", "POST", "/ujian/1/submit", true, nullptr, false, 403},
                      // The exam token of exam 1 does not open exam 3.
                      GuardCase{"ExamTokenOfAnotherExam", "GET", "/ujian/3/status", true, nullptr, true, 403}),
    [](const auto& info) { return std::string(info.param.name); });

// Budi starts the exam too, so the refusal can't come from a missing attempt. His own bearer is
// valid and the exam token is genuine, but it belongs to andi's attempt, which must give 403.
TEST_F(ExamServerApiTest, ExamTokenOfAnotherStudentIsRefused)
{
    StudentClient andi(*server), budi(*server);
    andi.login("andi", "andi123");
    budi.login("budi", "budi123");
    andi.start(kMath);
    budi.start(kMath);
    EXPECT_EQ(budi.get("/ujian/1/status", andi.examHeaders()).status, 403);
}

// Checks who sees which exams and how a student's own progress shows in the list. Drafts are
// listed although they can't be started, and an exam with no questions is listed with a count of
// 0.
TEST_F(ExamServerApiTest, ListShowsTheStudentsClassWithProgress)
{
    StudentClient andi(*server), dewi(*server);
    andi.login("andi", "andi123");
    dewi.login("dewi", "dewi123");

    const auto list = andi.get("/ujian?quiz_type=ujian");
    ASSERT_EQ(list.status, 200);
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // commas in the list would otherwise split the macro's arguments.
    EXPECT_EQ(examIds(list.body), (std::vector<std::int64_t>{kMath, kPhysics, kChemistry, kLanguage}));
    EXPECT_EQ(examIds(dewi.get("/ujian?quiz_type=ujian").body), (std::vector<std::int64_t>{kEconomics, 7}));
    // Without the type filter the practice quiz of the class shows too.
    EXPECT_EQ(examIds(andi.get("/ujian").body).size(), 5u);

    // The entries are picked by position, which relies on the order checked above: 0 is
    // mathematics, 1 physics, 2 chemistry and 3 language.
    const Json& math = list.body.at("data").at(0);
    EXPECT_EQ(math.at("status"), "active");
    EXPECT_EQ(math.at("question_count"), 5);
    EXPECT_EQ(math.at("my_status"), "not_started");
    EXPECT_TRUE(math.at("my_score").is_null());
    EXPECT_TRUE(math.at("started_at").is_null());
    EXPECT_EQ(list.body.at("data").at(1).at("status"), "draft");
    EXPECT_EQ(list.body.at("data").at(2).at("question_count"), 0);
    const Json& language = list.body.at("data").at(3);
    EXPECT_EQ(language.at("my_status"), "graded");
    EXPECT_DOUBLE_EQ(language.at("my_score").get<double>(), 50.0);
    EXPECT_TRUE(instant(language.at("started_at")).isValid());

    andi.start(kMath);
    // The earlier list is a snapshot, so the change shows only in a new request. The entry is
    // copied into a Json because the reply it comes from is a temporary that dies at the end of
    // this line.
    const Json mathAfter = andi.get("/ujian?quiz_type=ujian").body.at("data").at(0);
    EXPECT_EQ(mathAfter.at("my_status"), "in_progress");
    EXPECT_FALSE(mathAfter.at("started_at").is_null());
}

// Starting is repeatable: the second call must resume the running attempt with the same token and
// times and hand back the stored answers. A client that restarts can thus continue without gaining
// time.
TEST_F(ExamServerApiTest, StartIssuesAnAttemptAndASecondStartReturnsIt)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    const Json first = andi.start(kMath);

    EXPECT_EQ(first.at("kuis").at("id"), kMath);
    EXPECT_EQ(first.at("kuis").at("duration_minutes"), 90);
    // Both times come from the server, so the difference is exactly the duration: 90 minutes are
    // 5400 seconds, however slow the test runs.
    EXPECT_EQ(instant(first.at("started_at")).secsTo(instant(first.at("deadline_at"))), 90 * 60);
    EXPECT_TRUE(instant(first.at("server_time")).isValid());
    ASSERT_EQ(first.at("questions").size(), 5u);
    for (const Json& q : first.at("questions")) {
        EXPECT_TRUE(q.at("your_answer").is_null());
        EXPECT_FALSE(q.contains("correct_answer")) << "the key must not travel before submission";
        // The two lists describe the same options, so their lengths must match; otherwise a
        // picture could not be paired with its option text.
        EXPECT_EQ(q.at("options").size(), q.at("options_detail").size());
    }
    const Json& pictured = questionById(first.at("questions"), 1002);
    const std::string picture = pictured.at("options_detail").at(0).at("image_url").get<std::string>();
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the URL
    // starts with this prefix. The picture must be served by this very server under /media/.
    EXPECT_EQ(picture.rfind(server->rootUrl() + "/media/", 0), 0u) << picture;
    httplib::Client media(server->rootUrl());
    // The httplib client already holds the root URL and wants only a path, so the root is cut off
    // and "/media/..." remains.
    const auto png = media.Get(picture.substr(server->rootUrl().size()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    // A PNG file begins with the byte 0x89 followed by the letters "PNG", hence three characters
    // from index 1.
    EXPECT_EQ(png->body.substr(1, 3), "PNG");

    // An answer is saved between the two starts so that the second one has something to give back.
    // In the nested braces, the outer level makes the list and the inner one its single question
    // and answer object.
    EXPECT_EQ(
        andi.post("/ujian/1/jawab", Json{{"answers", {{{"question_id", 1001}, {"answer", "96"}}}}}, andi.examHeaders())
            .status,
        200);
    const Json second = andi.start(kMath);
    EXPECT_EQ(second.at("exam_token"), first.at("exam_token"));
    EXPECT_EQ(second.at("started_at"), first.at("started_at"));
    EXPECT_EQ(second.at("deadline_at"), first.at("deadline_at"));
    EXPECT_EQ(questionById(second.at("questions"), 1001).at("your_answer"), "96");
    // A second start that created a new attempt instead of resuming would make this 3.
    EXPECT_EQ(server->attempts().size(), 2u) << "the seeded attempt and this one";
}

// One row of the start refusals: an exam id and the status that andi must get for it.
struct StartRefusal {
    const char* name;
    std::int64_t examId;
    int status;
};

void PrintTo(const StartRefusal& c, std::ostream* os)
{
    *os << c.name;
}

class StartRefusalTest : public ExamServerApiTest, public ::testing::WithParamInterface<StartRefusal> {};

TEST_P(StartRefusalTest, RefusesWithMessage)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    const auto answer = andi.post("/ujian/" + std::to_string(GetParam().examId) + "/mulai", std::string());
    EXPECT_EQ(answer.status, GetParam().status);
    EXPECT_TRUE(answer.body.at("message").is_string()) << answer.body;
}

// An exam of another class gives the same 404 as an id that doesn't exist, while a draft of the
// own class gives 403. An exam already graded is a conflict, 409.
INSTANTIATE_TEST_SUITE_P(Exams, StartRefusalTest,
                         ::testing::Values(StartRefusal{"Draft", kPhysics, 403},
                                           StartRefusal{"OtherClass", kEconomics, 404},
                                           StartRefusal{"AlreadyGraded", kLanguage, 409},
                                           StartRefusal{"Unknown", 999, 404}),
                         [](const auto& info) { return std::string(info.param.name); });

// Such an exam must start normally and send an empty list, not null or a missing field, so a
// client can loop over it without a special case.
TEST_F(ExamServerApiTest, ExamWithoutQuestionsStartsEmpty)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    const Json attempt = andi.start(kChemistry);
    EXPECT_TRUE(attempt.at("questions").is_array());
    EXPECT_TRUE(attempt.at("questions").empty());
}

// Two views are compared: the attempt, which keeps the latest answer to each question, and the
// server's record, which keeps everything received. Overwriting happens within one batch for
// question 1001 and across batches for 1003.
TEST_F(ExamServerApiTest, AnswersLastWriteWinsAndEveryBatchIsRecorded)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    auto send = [&](Json answers) {
        return andi.post("/ujian/1/jawab", Json{{"answers", std::move(answers)}}, andi.examHeaders()).status;
    };
    EXPECT_EQ(send({{{"question_id", 1001}, {"answer", "86"}}, {{"question_id", 1001}, {"answer", "96"}}}), 200);
    EXPECT_EQ(
        send({{{"question_id", 1003}, {"answer", "Salah"}}, {{"question_id", 1004}, {"answer", "baris 1\nbaris 2"}}}),
        200);
    EXPECT_EQ(send({{{"question_id", 1003}, {"answer", "Benar"}}, {{"question_id", 1005}, {"answer", nullptr}}}), 200);

    // Starting again serves as the way to read back the stored answers. The line break in 1004
    // must survive, and an answer sent as null must read as null.
    const Json questions = andi.start(kMath).at("questions");
    EXPECT_EQ(questionById(questions, 1001).at("your_answer"), "96");
    EXPECT_EQ(questionById(questions, 1003).at("your_answer"), "Benar");
    EXPECT_EQ(questionById(questions, 1004).at("your_answer"), "baris 1\nbaris 2");
    EXPECT_TRUE(questionById(questions, 1005).at("your_answer").is_null());

    const Json received = server->answers(kMath);
    // Three batches of two answers make six entries, overwritten ones included. Index 4 is
    // therefore the first entry of the third batch, the later answer to question 1003.
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received.at(0).at("answer"), "86");
    EXPECT_EQ(received.at(1).at("answer"), "96");
    EXPECT_EQ(received.at(4).at("question_id"), 1003);
    EXPECT_EQ(received.at(4).at("student_id"), 101);
}

TEST_F(ExamServerApiTest, StatusAndViolationsFollowTheAttempt)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    const Json attempt = andi.start(kMath);

    const auto status = andi.get("/ujian/1/status", andi.examHeaders());
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.body.at("status"), "in_progress");
    EXPECT_EQ(status.body.at("deadline_at"), attempt.at("deadline_at"));
    EXPECT_TRUE(instant(status.body.at("server_time")).isValid());

    // This violation sends "meta" as null and the next one leaves it out; both must be accepted.
    const Json violation{{"type", "app_switch"}, {"occurred_at", "2025-06-02T09:15:02.500"}, {"meta", nullptr}};
    EXPECT_EQ(andi.post("/ujian/1/violation", violation, andi.examHeaders()).status, 200);
    EXPECT_EQ(andi.post("/ujian/1/violation",
                        Json{{"type", "fullscreen_exit"}, {"occurred_at", "2025-06-02T09:16:00.000"}},
                        andi.examHeaders())
                  .status,
              200);
    const Json logged = server->violations(kMath);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged.at(0).at("type"), "app_switch");
    // The time must come back as the exact text that was sent, with its milliseconds and without
    // conversion to another time zone.
    EXPECT_EQ(logged.at(0).at("occurred_at"), "2025-06-02T09:15:02.500");
    EXPECT_EQ(logged.at(1).at("type"), "fullscreen_exit");
    EXPECT_EQ(andi.get("/ujian/1/status", andi.examHeaders()).body.at("violation_count"), 2);

    // A deadline moved on the server shows at the next status poll.
    server->shiftDeadline(kMath, std::chrono::minutes(10));
    const auto moved = andi.get("/ujian/1/status", andi.examHeaders());
    // The deadline at start is compared with the polled one: ten minutes later is 600 seconds.
    EXPECT_EQ(instant(attempt.at("deadline_at")).secsTo(instant(moved.body.at("deadline_at"))), 600);
}

// Follows one attempt from answers to result and past it. Choice questions are graded on
// submission, while the open ones keep the status at "submitted" rather than "graded" until
// someone grades them by hand.
TEST_F(ExamServerApiTest, SubmitGradesChoicesAndLeavesEssaysPending)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    const Json answers{{{"question_id", 1001}, {"answer", "96"}},           // right
                       {{"question_id", 1002}, {"answer", "Batang merah"}}, // wrong
                       {{"question_id", 1003}, {"answer", "Benar"}},        // right
                       {{"question_id", 1004}, {"answer", "x = 4"}}};       // essay; 1005 left blank
    ASSERT_EQ(andi.post("/ujian/1/jawab", Json{{"answers", answers}}, andi.examHeaders()).status, 200);

    const auto submitted = andi.post("/ujian/1/submit", std::string(), andi.examHeaders());
    ASSERT_EQ(submitted.status, 200) << submitted.body;
    const Json& result = submitted.body;
    EXPECT_EQ(result.at("kuis").at("id"), kMath);
    EXPECT_EQ(result.at("kuis").at("max_score"), 100);
    EXPECT_EQ(result.at("status"), "submitted");
    // Questions 1001 and 1003 earn 20 each and 1002 earns 0, giving 40 out of the 60 points that
    // can be graded automatically. The remaining points up to 100 are not counted as lost yet,
    // which has_pending_manual signals.
    EXPECT_DOUBLE_EQ(result.at("score").get<double>(), 40.0);
    EXPECT_DOUBLE_EQ(result.at("auto_gradable_max").get<double>(), 60.0);
    EXPECT_TRUE(result.at("has_pending_manual").get<bool>());
    EXPECT_TRUE(instant(result.at("submitted_at")).isValid());

    // The expected values are Json rather than bool and double because null is a third outcome:
    // not judged yet, as opposed to false or 0.
    struct Verdict {
        std::int64_t id;
        Json isCorrect, pointsEarned;
    };
    for (const Verdict& v : {Verdict{1001, true, 20.0}, Verdict{1002, false, 0.0}, Verdict{1003, true, 20.0},
                             Verdict{1004, nullptr, nullptr}, Verdict{1005, nullptr, nullptr}}) {
        const Json& q = questionById(result.at("questions"), v.id);
        EXPECT_EQ(q.at("is_correct"), v.isCorrect) << v.id;
        EXPECT_EQ(q.at("points_earned"), v.pointsEarned) << v.id;
        // Points must travel as a JSON number with a fraction, such as 20.0; the parser would read
        // a bare 20 as an integer and fail this check.
        EXPECT_TRUE(q.at("points").is_number_float()) << v.id;
    }
    // The key is withheld when the exam starts and may appear only now that the answers are final.
    EXPECT_EQ(questionById(result.at("questions"), 1002).at("correct_answer"), "Batang kuning");
    EXPECT_TRUE(questionById(result.at("questions"), 1005).at("your_answer").is_null());

    // The result endpoint gives the same; answers and restarts are closed now.
    const auto fetched = andi.get("/ujian/1/hasil");
    ASSERT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body.at("questions"), result.at("questions"));
    EXPECT_EQ(fetched.body.at("score"), result.at("score"));
    EXPECT_EQ(andi.post("/ujian/1/jawab", Json{{"answers", answers}}, andi.examHeaders()).status, 409);
    EXPECT_EQ(andi.post("/ujian/1/mulai", std::string()).status, 409);
    // The exam token outlives the submission for status polls; only writing and restarting are
    // closed.
    EXPECT_EQ(andi.get("/ujian/1/status", andi.examHeaders()).body.at("status"), "submitted");

    // A repeated submission (a client retrying after a lost reply) is answered with the same result.
    const auto again = andi.post("/ujian/1/submit", std::string(), andi.examHeaders());
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body.at("submitted_at"), result.at("submitted_at"));
    const Json submissions = server->submissions();
    // The server records the retry as well, but marks it as repeated, so the record tells a first
    // submission from a resent one.
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_FALSE(submissions.at(0).at("repeated").get<bool>());
    EXPECT_TRUE(submissions.at(1).at("repeated").get<bool>());
}

// Andi's seeded attempt doesn't block budi, since attempts belong to a student. With nothing left
// to grade by hand, submission goes straight to "graded", and both right answers give the full
// 100. The list must then show the same status and score.
TEST_F(ExamServerApiTest, ExamWithoutEssaysIsGradedAtOnce)
{
    StudentClient budi(*server);
    budi.login("budi", "budi123");
    budi.start(kLanguage);
    budi.post("/ujian/4/jawab",
              Json{{"answers",
                    {{{"question_id", 4001}, {"answer", "apotek"}}, {{"question_id", 4002}, {"answer", "Salah"}}}}},
              budi.examHeaders());
    const auto result = budi.post("/ujian/4/submit", std::string(), budi.examHeaders());
    EXPECT_EQ(result.body.at("status"), "graded");
    EXPECT_FALSE(result.body.at("has_pending_manual").get<bool>());
    EXPECT_DOUBLE_EQ(result.body.at("score").get<double>(), 100.0);
    const Json listed = budi.get("/ujian?quiz_type=ujian").body.at("data").at(3);
    EXPECT_EQ(listed.at("my_status"), "graded");
    EXPECT_DOUBLE_EQ(listed.at("my_score").get<double>(), 100.0);
}

// No attempt and an unfinished attempt are both answered with 404, so a running exam gives nothing
// away about its grading.
TEST_F(ExamServerApiTest, ResultIsRefusedBeforeSubmission)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    EXPECT_EQ(andi.get("/ujian/1/hasil").status, 404);
    andi.start(kMath);
    const auto running = andi.get("/ujian/1/hasil");
    EXPECT_EQ(running.status, 404);
    EXPECT_TRUE(running.body.at("message").is_string());
}

TEST_F(ExamServerApiTest, DiagnosticsAreStoredWithTheirHeaders)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    const Json report{{"event", "VEXA_EXAM_LIST_EMPTY"}, {"device_id", "test-device"}, {"os", "Linux"},
                      {"details", {{"count", 0}}},       {"error_message", "kosong"},  {"stack_trace", nullptr}};
    const auto answer = andi.post("/diagnostics/log", report);
    EXPECT_EQ(answer.status, 200);

    const Json stored = server->diagnostics();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(0).at("event"), "VEXA_EXAM_LIST_EMPTY");
    // The report must come back whole, null fields and nested details included. Objects of
    // ordered_json keep their keys in insertion order and compare in that order, so the order of
    // the keys counts too.
    EXPECT_EQ(stored.at(0).at("body"), report);
    EXPECT_EQ(stored.at(0).at("headers").at("X-Device-Id"), "test-device");
    EXPECT_EQ(stored.at(0).at("headers").at("Authorization"), "Bearer " + andi.token());
}

// One malformed or invalid request. The body is raw text and not Json, so that broken syntax can
// be sent as well.
struct BadRequest {
    const char* name;
    const char* path; // below /api/vexa
    std::string body;
    int status;
};

void PrintTo(const BadRequest& c, std::ostream* os)
{
    *os << c.name;
}

class BadRequestTest : public ExamServerApiTest, public ::testing::WithParamInterface<BadRequest> {};

// The closing status request is half of the test: after a bad body the server must still be
// running and the attempt still usable. Valid tokens are sent throughout, so each refusal is due
// to the path or the body.
TEST_P(BadRequestTest, AnswersWithMessageAndKeepsServing)
{
    const BadRequest& c = GetParam();
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    const auto answer = andi.post(c.path, c.body, andi.examHeaders());
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Stops here if the reply isn't an object, because at("message") would then throw and hide the
    // actual body.
    ASSERT_TRUE(answer.body.is_object()) << answer.body;
    EXPECT_TRUE(answer.body.at("message").is_string());
    EXPECT_EQ(andi.get("/ujian/1/status", andi.examHeaders()).status, 200);
}

// The statuses follow the stage that fails. A body that isn't a JSON object gives 400, even when
// it is valid JSON such as a list or a string; an object with missing, mistyped or foreign content
// gives 422; a path that matches no endpoint or exam gives 404. The id of twenty digits is above
// the 64-bit maximum 9223372036854775807 and must end as 404, not as an overflow.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BadRequestTest,
    ::testing::Values(
        BadRequest{"LoginNotJson", "/auth/login", "{\"username\": ", 400},
        BadRequest{"LoginList", "/auth/login", "[1, 2]", 400},
        BadRequest{"AnswersNotJson", "/ujian/1/jawab", "answers=1", 400},
        BadRequest{"AnswersMissing", "/ujian/1/jawab", "{}", 422},
        BadRequest{"AnswersNotList", "/ujian/1/jawab", R"({"answers": {"1001": "96"}})", 422},
        BadRequest{"QuestionIdText", "/ujian/1/jawab", R"({"answers": [{"question_id": "1001", "answer": "96"}]})",
                   422},
        BadRequest{"AnswerNumber", "/ujian/1/jawab", R"({"answers": [{"question_id": 1001, "answer": 96}]})", 422},
        BadRequest{"QuestionOfOtherExam", "/ujian/1/jawab",
                   R"({"answers": [{"question_id": 4001, "answer": "apotek"}]})", 422},
        BadRequest{"ElementNotObject", "/ujian/1/jawab", R"({"answers": [7]})", 422},
        BadRequest{"ViolationWithoutType", "/ujian/1/violation", R"({"occurred_at": "2025-01-01T00:00:00"})", 422},
        BadRequest{"ViolationTimeNumber", "/ujian/1/violation", R"({"type": "app_switch", "occurred_at": 5})", 422},
        BadRequest{"DiagnosticNotObject", "/diagnostics/log", "\"VEXA\"", 400},
        BadRequest{"UnknownEndpoint", "/ujian/1/hapus", "{}", 404},
        BadRequest{"ExamIdNotNumber", "/ujian/satu/mulai", "{}", 404},
        BadRequest{"ExamIdTooLarge", "/ujian/99999999999999999999/mulai", "{}", 404}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch is taken whole or not at all. The first answer is valid and the second names a question
// of exam 4, so storing answers one by one while checking would leave 96 behind. The server's
// record and the student's view are both checked.
TEST_F(ExamServerApiTest, RejectedBatchStoresNothing)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    const auto answer = andi.post(
        "/ujian/1/jawab",
        Json{{"answers", {{{"question_id", 1001}, {"answer", "96"}}, {{"question_id", 4001}, {"answer", "x"}}}}},
        andi.examHeaders());
    EXPECT_EQ(answer.status, 422);
    EXPECT_TRUE(server->answers().empty());
    EXPECT_TRUE(questionById(andi.start(kMath).at("questions"), 1001).at("your_answer").is_null());
}

// Tests rely on this for their isolation, since SetUp calls the same reset. One attempt remains,
// the seeded one for the language exam, and the old token is refused, so clients must log in again
// afterwards.
TEST_F(ExamServerApiTest, ResetRestoresTheDemoSchool)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    andi.post("/ujian/1/jawab", Json{{"answers", {{{"question_id", 1001}, {"answer", "96"}}}}}, andi.examHeaders());
    server->reset();
    EXPECT_TRUE(server->answers().empty());
    ASSERT_EQ(server->attempts().size(), 1u);
    EXPECT_EQ(server->attempts().at(0).at("exam_id"), kLanguage);
    EXPECT_EQ(andi.get("/ujian?quiz_type=ujian").status, 401) << "sessions do not survive a reset";
}

// The steps build on each other: each deadline shift adds to the one before, and the submission
// must come after the late answer, because once submitted the answer endpoint refuses with another
// status.
TEST_F(ExamServerApiTest, DeadlineGraceAndRepeatedSubmitRules)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    andi.start(kMath);
    const Json batch{{"answers", {{{"question_id", 1001}, {"answer", "96"}}}}};
    server->setRules(std::chrono::seconds(60), "conflict");

    // Within the grace period the answer is taken; past it, refused with a message.
    server->shiftDeadline(kMath, -std::chrono::minutes(90) - std::chrono::seconds(30));
    EXPECT_EQ(andi.post("/ujian/1/jawab", batch, andi.examHeaders()).status, 200);
    // Another minute back makes the deadline 90 seconds past, beyond the grace of 60.
    server->shiftDeadline(kMath, -std::chrono::seconds(60));
    const auto late = andi.post("/ujian/1/jawab", batch, andi.examHeaders());
    EXPECT_EQ(late.status, 422);
    EXPECT_EQ(late.body.at("message"), "Waktu ujian sudah habis. Jawaban tidak dapat disimpan.");
    EXPECT_EQ(server->answers(kMath).size(), 1u);

    // The submission itself is taken after the deadline; a second one is a conflict.
    EXPECT_EQ(andi.post("/ujian/1/submit", std::string(), andi.examHeaders()).status, 200);
    const auto again = andi.post("/ujian/1/submit", std::string(), andi.examHeaders());
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.at("message"), "Ujian sudah dikumpulkan sebelumnya.");
    // The time is also up at this point, yet the reply is 409 and not 422: a finished submission
    // takes precedence over a passed deadline.
    const auto after = andi.post("/ujian/1/jawab", batch, andi.examHeaders());
    EXPECT_EQ(after.status, 409);
    EXPECT_EQ(after.body.at("message"), "Ujian sudah dikumpulkan. Jawaban tidak dapat diubah.");
    // Under the "conflict" rule the refused repeat isn't recorded, unlike under "result", where it
    // is kept and marked as repeated.
    EXPECT_EQ(server->submissions().size(), 1u);

    // An unknown rule value must be refused, which adminSend reports by throwing.
    EXPECT_THROW(server->adminSend("POST", "/rules", Json{{"repeated_submit", "sometimes"}}), std::runtime_error);
    server->reset();
    // Reset brings back the rules as well as the data. Tests that change no rules therefore run
    // with "result", on which the repeated submission in the grading test depends.
    EXPECT_EQ(server->adminGet("/rules"), (Json{{"answer_grace_seconds", nullptr}, {"repeated_submit", "result"}}));
}

// Shifts the server's clock and checks that the time it reports to students moves with it, while
// the length of the exam stays the same.
TEST_F(ExamServerApiTest, ClockOffsetMovesServerTime)
{
    StudentClient andi(*server);
    andi.login("andi", "andi123");
    server->setClockOffset(std::chrono::hours(-2));
    const Json attempt = andi.start(kMath);
    const qint64 behind = instant(attempt.at("server_time")).secsTo(QDateTime::currentDateTimeUtc());
    // Two hours are 7200 seconds. The minute allowed on either side absorbs the time the requests
    // take and the rounding to whole seconds.
    EXPECT_GT(behind, 2 * 3600 - 60);
    EXPECT_LT(behind, 2 * 3600 + 60);
    // Start and deadline are taken from the same shifted clock, so the offset cancels out and 5400
    // seconds remain.
    EXPECT_EQ(instant(attempt.at("started_at")).secsTo(instant(attempt.at("deadline_at"))), 90 * 60);
}

} // namespace
} // namespace vexa::test
