// A lab that hands in at the same second: N students, each with its own composition root over its
// own data folder (one process), against one reference exam server. Every student has the exam
// open with 40 answers, the last five still queued, and the same deadline. The server answers every
// request slowly (300 ms, 3 s) or, in the third case, refuses (503) for 10 s and then drops every
// connection for 10 s before it comes back. After its hand-in a student does what the screens do:
// an accepted submission shows its result (one result load), one gone "pending" shows the list
// (one list load), a refusal waits on the exam screen for the student to press again.
//
// Counters (per student unless named otherwise), from the last answers on:
//   req_*          requests the server received, by endpoint
//   all_in_s       seconds from the deadline until the server held every submission (-1: never)
//   lost           submissions the server did not hold at the end, though it answered again
//                  for 40 s (it takes a submission at any time): gone "pending" or refused
//   duplicates     repeated submissions the server received (lab total)
//   answers_short  answers of the 40 the server did not hold at the end (lab total)
//   cpu_ms         client CPU per student over the hand-in (the whole process / N)
//
// Args: N, case (0: 300 ms, 1: 3 s, 2: refusing then dropping). Not part of CI: minutes of wall time.
#include "app/CompositionRoot.h"
#include "models/Student.h"
#include "plugins/PluginRegistry.h"
#include "plugins/secure_storage/MemorySecureStore.h"
#include "providers/ExamListProvider.h"
#include "providers/ExamSessionProvider.h"
#include "services/AnswerService.h"
#include "services/ApiClient.h"
#include "services/ApiEndpoints.h"
#include "services/Detached.h"
#include "services/HttpClient.h"
#include "services/ResultSyncService.h"
#include "services/db/AppDatabase.h"
#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/resource.h>

using namespace vexa;
using vexa::test::ExamServerProcess;
using vexa::test::runTask;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kMaxStudents = 40;
constexpr int kQuestions = 40;
constexpr int kQueued = 5;
constexpr qint64 kExam = 1;
// From the last answers to the deadline: the queued answers are not yet sent at time-up.
constexpr int kLeadMs = 1500;
// How long the server answers again before what is missing is counted as lost.
constexpr int kWindowAfterBackMs = 40000;
constexpr int kOutageRefuseMs = 10000;
constexpr int kOutageDropMs = 10000;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_lab";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// The demo school with kMaxStudents students in the first class and its first exam grown to 40
// multiple-choice questions.
std::string labSchool(const QString& dir)
{
    std::ifstream in(VEXA_SOURCE_DIR "/tools/exam_server/demo_school.json");
    Json school = Json::parse(in);
    for (int i = 0; i < kMaxStudents; ++i) {
        const std::string n = std::to_string(i + 1);
        school["students"].push_back({{"id", 5000 + i},
                                      {"class_id", 10},
                                      {"username", "lab" + n},
                                      {"full_name", "Siswa Lab " + n},
                                      {"nis", "90" + n},
                                      {"nisn", "0090" + n},
                                      {"card_code", "VX-LAB-" + n},
                                      {"password", "lab" + n},
                                      {"photo_url", "/media/avatar.png"}});
    }
    Json questions = Json::array();
    for (int i = 0; i < kQuestions; ++i)
        questions.push_back({{"id", 700000 + i},
                             {"question_type", "multiple_choice"},
                             {"type_label", "Pilihan Ganda"},
                             {"question_text", "Soal " + std::to_string(i + 1)},
                             {"options", {"A", "B", "C", "D"}},
                             {"correct_answer", "B"},
                             {"points", 1}});
    school["exams"][0]["questions"] = std::move(questions);
    const std::string path = QDir(dir).filePath(QStringLiteral("lab-school.json")).toStdString();
    std::ofstream(path) << school.dump();
    return path;
}

ExamServerProcess& server()
{
    static QTemporaryDir dir;
    static ExamServerProcess instance(ExamServerProcess::Options{"", "", labSchool(dir.path())});
    return instance;
}

// Every endpoint a student's PC uses.
const std::vector<std::string>& apiPatterns()
{
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> p{"/ujian", "/diagnostics/log"};
        for (const char* action : {"mulai", "jawab", "status", "violation", "submit", "hasil"})
            p.push_back(std::string("/ujian/*/") + action);
        return p;
    }();
    return patterns;
}

std::vector<std::int64_t> faultEverything(const Json& spec)
{
    std::vector<std::int64_t> ids;
    for (const std::string& p : apiPatterns()) {
        Json s = spec;
        s["path"] = ExamServerProcess::apiPath(p);
        ids.push_back(server().setFault(s));
    }
    return ids;
}

void removeFaults(std::vector<std::int64_t>& ids)
{
    for (const std::int64_t id : ids)
        server().removeFault(id);
    ids.clear();
}

std::string endpointOf(const std::string& path)
{
    const std::string prefix = "/api/vexa";
    std::string p = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    const auto slash = p.find_last_of('/');
    if (p == "/ujian")
        return "list";
    if (p.starts_with("/diagnostics"))
        return "diag";
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// The event loop runs idle in between (the tests' spin helpers poll, which would count as the
// client's CPU here).
void waitMs(qint64 ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Pred>
bool waitUntil(Pred predicate, int timeoutMs)
{
    QElapsedTimer since;
    since.start();
    while (!predicate()) {
        if (since.elapsed() >= timeoutMs)
            return predicate();
        waitMs(200);
    }
    return true;
}

struct LabStudent {
    explicit LabStudent(int index)
        : id(5000 + index)
        , user(QStringLiteral("lab%1").arg(index + 1))
    {
        plugins.add<SecureStore>(&store);
        core = std::make_unique<Core>(plugins, CoreSettings{dir.path()});
        core->api().http().setBaseUrl(QString::fromStdString(server().baseUrl()));
    }

    ExamSessionProvider::Services sessionServices()
    {
        return {core->sync(),    core->answers(),  core->status(), core->violations(),
                core->results(), core->database(), core->api(),    core->fullscreen()};
    }
    ExamListProvider::Services listServices()
    {
        return {core->sync(),    core->results(),    core->database(),  core->api(),
                core->answers(), core->violations(), core->fullscreen()};
    }
    bool quiet()
    {
        return core->api().http().requestsInFlight() == 0 && core->database().storageQuiet() &&
               core->answers().flushesQuiet();
    }

    qint64 id;
    QString user;
    QTemporaryDir dir;
    MemorySecureStore store;
    PluginRegistry plugins;
    std::unique_ptr<Core> core;
    Student profile;
    std::unique_ptr<ExamSessionProvider> session;
    std::unique_ptr<ExamListProvider> list;
    std::optional<SubmitOutcome> outcome;
};

QString serverInstant(const QDateTime& utc)
{
    return utc.toOffsetFromUtc(7 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000+07:00"));
}

std::map<qint64, std::set<qint64>> answersHeld()
{
    std::map<qint64, std::set<qint64>> held;
    for (const Json& a : server().answers(kExam))
        if (a["answer"].is_string() && a["answer"].get<std::string>() == "B")
            held[a["student_id"].get<qint64>()].insert(a["question_id"].get<qint64>());
    return held;
}

std::set<qint64> submitted(int* repeated = nullptr)
{
    std::set<qint64> who;
    for (const Json& s : server().submissions()) {
        if (s["exam_id"].get<qint64>() != kExam)
            continue;
        who.insert(s["student_id"].get<qint64>());
        if (repeated && s["repeated"].get<bool>())
            ++*repeated;
    }
    return who;
}

} // namespace

static void BM_LabHandIn(benchmark::State& state)
{
    app();
    const int n = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    server().reset();
    server().setRules(std::chrono::seconds(60));

    for (auto _ : state) {
        std::vector<std::unique_ptr<LabStudent>> lab;
        const auto labQuiet = [&lab] {
            return std::all_of(lab.begin(), lab.end(), [](const auto& s) { return s->quiet(); });
        };
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<LabStudent>(i);
            Json body = {{"username", s->user.toStdString()}, {"password", s->user.toStdString()}};
            const HttpResponse r = runTask(s->core->api().http().post(api::kAuthLogin, body));
            s->core->api().setAuthToken(QString::fromStdString(r.body["token"].get<std::string>()));
            s->profile = Student::fromJson(r.body["student"]);
            // The attempt exists before its deadline is set; the session then opens it as running.
            runTask(s->core->api().http().post(api::examStart(kExam)));
            lab.push_back(std::move(s));
        }
        // One deadline for the lab, on a whole second, far enough for the 35 answers to go out.
        QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(8 + n / 5);
        deadline.setTime(QTime(deadline.time().hour(), deadline.time().minute(), deadline.time().second()));
        server().setDeadline(kExam, serverInstant(deadline).toStdString());
        for (auto& s : lab) {
            s->session = std::make_unique<ExamSessionProvider>(s->sessionServices(), SessionTimings{});
            s->list = std::make_unique<ExamListProvider>(s->listServices());
            if (!runTask(s->session->start(s->id, kExam, QStringLiteral("Ujian"), s->profile), 30000))
                throw std::runtime_error("exam did not open");
            for (int q = 0; q < kQuestions - kQueued; ++q) {
                s->session->goToQuestion(q);
                s->session->answerCurrent(QStringLiteral("B"));
            }
            LabStudent* raw = s.get();
            QObject::connect(raw->session.get(), &ExamSessionProvider::submissionEnded, raw->session.get(),
                             [raw](SubmitOutcome outcome) {
                                 raw->outcome = outcome;
                                 if (outcome == SubmitOutcome::success)
                                     startDetached(
                                         [](LabStudent* st) -> QCoro::Task<> {
                                             co_await st->core->results().fetchResult(st->id, kExam);
                                         }(raw),
                                         "lab.result");
                                 else if (outcome == SubmitOutcome::pendingOffline)
                                     startDetached(raw->list->load(raw->id, raw->profile), "lab.list");
                             });
        }
        const std::size_t early = static_cast<std::size_t>(n) * (kQuestions - kQueued);
        waitUntil(
            [&] {
                std::size_t held = 0;
                for (const auto& [who, questions] : answersHeld())
                    held += questions.size();
                return held >= early;
            },
            60000);
        const qint64 untilLast = QDateTime::currentDateTimeUtc().msecsTo(deadline) - kLeadMs;
        if (untilLast < 0)
            throw std::runtime_error("the lab took too long to open its exams");
        waitMs(untilLast);

        // The hand-in: from the last answers on, everything is counted.
        const std::size_t requestsBefore = server().requests().size();
        std::vector<std::int64_t> faults;
        if (kind == 0 || kind == 1)
            faults = faultEverything({{"action", "delay"}, {"delay_ms", kind == 0 ? 300 : 3000}});
        else
            faults = faultEverything({{"action", "status"},
                                      {"status", 503},
                                      {"body", {{"message", "Server sedang sibuk, coba lagi nanti."}}}});
        const double cpuBefore = cpuMs();
        for (auto& s : lab)
            for (int q = kQuestions - kQueued; q < kQuestions; ++q) {
                s->session->goToQuestion(q);
                s->session->answerCurrent(QStringLiteral("B"));
            }
        QElapsedTimer sinceDeadline;
        waitMs(QDateTime::currentDateTimeUtc().msecsTo(deadline));
        sinceDeadline.start();
        int backAtMs = 0;
        if (kind == 2) {
            waitMs(kOutageRefuseMs);
            removeFaults(faults);
            faults = faultEverything({{"action", "drop"}});
            waitMs(kOutageDropMs);
            removeFaults(faults);
            backAtMs = static_cast<int>(sinceDeadline.elapsed());
        }
        double allInS = -1;
        waitUntil(
            [&] {
                if (static_cast<int>(submitted().size()) < n)
                    return false;
                allInS = static_cast<double>(sinceDeadline.elapsed()) / 1000.0;
                return true;
            },
            backAtMs + kWindowAfterBackMs);
        // What the hand-in started settles (a result or list load) before the counts.
        waitUntil(labQuiet, 30000);
        const double cpu = cpuMs() - cpuBefore;
        removeFaults(faults);

        int repeated = 0;
        const std::set<qint64> in = submitted(&repeated);
        std::map<std::string, int> byEndpoint;
        const Json requests = server().requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i)
            ++byEndpoint[endpointOf(requests[i]["path"].get<std::string>())];
        int short_ = 0;
        const auto held = answersHeld();
        for (const auto& s : lab) {
            const auto it = held.find(s->id);
            short_ += kQuestions - (it == held.end() ? 0 : static_cast<int>(it->second.size()));
        }
        int pending = 0, refused = 0, noOutcome = 0;
        for (const auto& s : lab) {
            if (!s->outcome)
                ++noOutcome;
            else if (*s->outcome == SubmitOutcome::pendingOffline)
                ++pending;
            else if (*s->outcome == SubmitOutcome::error)
                ++refused;
        }
        const double perStudent = 1.0 / n;
        for (const char* e : {"jawab", "submit", "hasil", "list", "status", "violation", "diag"})
            state.counters[std::string("req_") + e] = byEndpoint[e] * perStudent;
        int other = 0;
        for (const auto& [e, count] : byEndpoint)
            if (std::string("jawab submit hasil list status violation diag").find(e) == std::string::npos)
                other += count;
        state.counters["req_other"] = other * perStudent;
        state.counters["all_in_s"] = allInS;
        state.counters["lost"] = n - static_cast<int>(in.size());
        state.counters["duplicates"] = repeated;
        state.counters["answers_short"] = short_;
        state.counters["ended_pending"] = pending;
        state.counters["ended_refused"] = refused;
        state.counters["no_outcome"] = noOutcome;
        state.counters["cpu_ms"] = cpu * perStudent;

        for (auto& s : lab)
            s->session->dispose();
        waitUntil(labQuiet, 30000);
    }
}
BENCHMARK(BM_LabHandIn)
    ->ArgNames({"N", "case"})
    ->ArgsProduct({{1, 10, 40}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
