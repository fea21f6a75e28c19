/*
 * Builds a complete test device around the program's real core, and gives the tests helpers that
 * set faults on the exam server and read what it received. The constructor registers an in-memory
 * secure store, builds the core over a data folder and binds the public references to the core's
 * services, so the core has to exist before them. Only then is the API client pointed at the
 * server and the cache key restored from a file in the folder, which lets a second device on that
 * folder read what the first one stored. Coroutines are run to their end with runTask, and the
 * destructor waits for background work before the core goes.
 */
#include "FlowEnv.h"

#include "support/ExamServerProcess.h"
#include "support/RunTask.h"

#include <QCoroTimer>
#include <QFile>
#include <QTimer>
#include <fstream>
#include <stdexcept>

namespace vexa::test {

namespace {
// Fills `own` only when no folder was given; a given folder stays the caller's to keep alive. The
// constructor calls this while initialising _dataDir, so _ownDir has to be declared before it: the
// pointer must already exist when it is assigned here.
QString ownOrGiven(std::unique_ptr<TempDataDir>& own, QString given)
{
    if (!given.isEmpty())
        return given;
    own = std::make_unique<TempDataDir>();
    return own->path();
}

// Two seconds for each limit, so a request that gets no answer fails soon enough for a test to
// wait for it.
HttpTimeouts shortTimeouts()
{
    using std::chrono::milliseconds;
    return {milliseconds(2000), milliseconds(2000), milliseconds(2000)};
}

std::unique_ptr<Core> buildCore(PluginRegistry& plugins, SecureStore* store, const QString& dataDir,
                                std::optional<RetryPolicy> submitRetry)
{
    // Registered before the core is built, since the core receives the registry in its
    // constructor. The registry gets a bare pointer: FlowEnv's shared_ptr owns the store and is
    // declared before the core, so the store is destroyed after it.
    plugins.add<SecureStore>(store);
    CoreSettings settings{dataDir};
    settings.apiTimeouts = shortTimeouts();
    settings.probeTimeouts = shortTimeouts();
    settings.sessionTimings = FlowEnv::fastTimings();
    // One try unless a test asks for more: the flows count the requests a submission makes.
    settings.submitRetry = submitRetry.value_or(
        RetryPolicy{std::chrono::milliseconds(10), std::chrono::milliseconds(40), std::chrono::milliseconds(0)});
    return std::make_unique<Core>(plugins, settings);
}
} // namespace

// Waits first and looks at `failing` afterwards, so a store that is told to fail during the delay
// still fails that call. The callers touch their entries only after this returns, so a failure
// leaves them unchanged.
QCoro::Task<> FlakyStore::settle(std::chrono::milliseconds delay)
{
    if (delay.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
    }
    if (failing)
        throw SecureStoreError(QStringLiteral("secure store locked"));
}

// Never delayed: writeDelay holds up only writes and removals. A missing key gives nullopt, which
// differs from a stored empty string.
QCoro::Task<std::optional<QString>> FlakyStore::read(QString key)
{
    co_await settle(std::chrono::milliseconds(0));
    const auto it = _entries.constFind(key);
    co_return it == _entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> FlakyStore::write(QString key, QString value)
{
    co_await settle(writeDelay);
    // Until the delay is over, a read still sees the old value.
    _entries.insert(key, value);
}

QCoro::Task<> FlakyStore::remove(QString key)
{
    co_await settle(writeDelay);
    _entries.remove(key);
}

// Members are initialised in the order the header declares them, not in the order of this list.
// The folder and the store must stay ahead of the core, and the core ahead of the references into
// it.
FlowEnv::FlowEnv(const std::string& baseUrl, QString dataDir, std::optional<RetryPolicy> submitRetry)
    : _dataDir(ownOrGiven(_ownDir, std::move(dataDir)))
    , store(std::make_shared<FlakyStore>())
    , _core(buildCore(_plugins, store.get(), _dataDir, submitRetry))
    , storage(_core->secureStorage())
    , db(_core->database())
    , crypto(_core->crypto())
    , api(_core->api())
    , answers(_core->answers())
    , status(_core->status())
    , violations(_core->violations())
    , sync(_core->sync())
    , results(_core->results())
    , fullscreen(_core->fullscreen())
{
    api.http().setBaseUrl(QString::fromStdString(baseUrl));
    // A second run on the same folder shares the cache key, as the real secure store would.
    QFile keyFile(QDir(_dataDir).filePath(QStringLiteral("test-cache-key")));
    // The first run finds no file, lets the storage service create a key and writes it down. A
    // later run on the folder puts that key into its new, empty store before anything asks for
    // one; otherwise a new key would be created and the data encrypted by the first run could not
    // be read.
    if (keyFile.open(QIODevice::ReadOnly)) {
        store->entries().insert(QString::fromLatin1(SecureStorageService::kCacheKeyKey),
                                QString::fromUtf8(keyFile.readAll()));
    } else {
        const QString key = runTask(storage.getOrCreateCacheKeyBase64());
        if (keyFile.open(QIODevice::WriteOnly))
            keyFile.write(key.toUtf8());
    }
}

// The three conditions must hold in the same check, because a finished request may start a write
// and a finished write a request. After 60 seconds the wait gives up and destruction goes on.
FlowEnv::~FlowEnv()
{
    // Work left running by the providers (a flush, a write behind) ends before its services go;
    // a reply or a storage result that finishes resumes its coroutine right away, which then
    // either ends or starts the next request or storage call.
    spinUntil([this] { return api.http().requestsInFlight() == 0 && db.storageQuiet() && answers.flushesQuiet(); },
              60000);
}

bool FlowEnv::keepStored(qint64 studentId, qint64 quizId, qint64 questionId, QString answer)
{
    answers.keepAnswer(studentId, quizId, questionId, std::move(answer));
    return runTask(answers.settle(studentId, quizId));
}

bool FlowEnv::keepStored(qint64 studentId, qint64 quizId, std::vector<std::pair<qint64, QString>> given)
{
    answers.keepAnswers(studentId, quizId, std::move(given));
    return runTask(answers.settle(studentId, quizId));
}

// Posts directly instead of going through AuthService, so no login report mixes with the events a
// test counts. An answer without a token throws here, before any later request could go out
// without one.
Student FlowEnv::login(const QString& user, const QString& password)
{
    nlohmann::ordered_json body = {{"username", user.toStdString()}, {"password", password.toStdString()}};
    const HttpResponse response = runTask(api.http().post(QStringLiteral("/auth/login"), body));
    if (!response.body.is_object() || !response.body.contains("token"))
        throw std::runtime_error("login answer without token");
    api.setAuthToken(QString::fromStdString(response.body["token"].get<std::string>()));
    return Student::fromJson(response.body["student"]);
}

// Used for the core's own settings and by tests that build an engine themselves, so both run on
// the same timings.
SessionTimings FlowEnv::fastTimings()
{
    using std::chrono::milliseconds;
    return {milliseconds(20), milliseconds(150), milliseconds(100), milliseconds(40)};
}

void dropAll(ExamServerProcess& server, qint64 examId)
{
    // Starting an exam is not among these actions, so a test can call this first and still start
    // the exam.
    for (const char* action : {"jawab", "status", "violation", "submit"})
        server.setFault(ExamServerProcess::dropFault(
            ExamServerProcess::apiPath("/ujian/" + std::to_string(examId) + "/" + action)));
}

int requestsTo(ExamServerProcess& server, const std::string& suffix)
{
    int n = 0;
    for (const nlohmann::ordered_json& r : server.requests())
        if (r["path"].get<std::string>().ends_with(suffix))
            ++n;
    return n;
}

// Gives 0 for an id that is not in the server's list as well as for a fault without hits.
int faultHits(ExamServerProcess& server, std::int64_t faultId)
{
    for (const nlohmann::ordered_json& f : server.faults())
        if (f.at("id") == faultId)
            return f.at("hits").get<int>();
    return 0;
}

std::map<qint64, std::string> serverAnswers(ExamServerProcess& server, qint64 examId)
{
    std::map<qint64, std::string> held;
    // A later entry for the same question overwrites the earlier one. The "<null>" text keeps a
    // null answer apart from an empty one and from a question without any entry.
    for (const nlohmann::ordered_json& a : server.answers(examId))
        held[a["question_id"].get<qint64>()] = a["answer"].is_string() ? a["answer"].get<std::string>() : "<null>";
    return held;
}

std::string demoWithLargeExam(const QString& dir, int questions)
{
    std::ifstream in(VEXA_SOURCE_DIR "/tools/exam_server/demo_school.json");
    nlohmann::ordered_json demo = nlohmann::ordered_json::parse(in);
    // A copy of the first exam, so its class and the other fields not set below carry over, and
    // the original stays in the file unchanged.
    nlohmann::ordered_json exam = demo["exams"][0];
    exam["id"] = 99;
    exam["title"] = "Ujian Panjang";
    exam["duration_minutes"] = 120;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < questions; ++i) {
        // Ids count up from 990000 while the texts count from 1: the first question is 990000 with
        // "Soal 1", the third 990002 with "Soal 3".
        list.push_back({{"id", 990000 + i},
                        {"question_type", "multiple_choice"},
                        {"type_label", "Pilihan Ganda"},
                        {"question_text", "Soal " + std::to_string(i + 1)},
                        {"options", {"A", "B", "C", "D"}},
                        {"correct_answer", "B"},
                        {"points", 1}});
    }
    exam["questions"] = std::move(list);
    demo["exams"].push_back(std::move(exam));
    const std::string path = QDir(dir).filePath(QStringLiteral("demo-large.json")).toStdString();
    // The stream is closed when the function returns, so the file is fully written before the
    // caller can hand its path to a server.
    std::ofstream out(path);
    out << demo.dump(2);
    return path;
}

} // namespace vexa::test
