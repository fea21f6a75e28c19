// The running exam's hot paths: an answer from the tap to durable in the encrypted queue, the
// delivery of a 200-answer batch to a loopback server, one countdown tick of a 200-question
// attempt (it runs every second for the whole exam), and the resend of 100 answers that a
// submission makes on the UI thread at time-up (one commit per answer against one transaction).
#include "ExamDevice.h"
#include "KeepStored.h"
#include "support/AnswerQueue.h"
#include "support/RunTask.h"
#include "support/ScriptableHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace vexa;
using namespace vexa::bench;
using vexa::test::runTask;

namespace {

constexpr qint64 kStudent = 7;

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_exam_flow";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

} // namespace

static void BM_AnswerToDurableQueue(benchmark::State& state)
{
    app();
    Device device;
    runTask(keepStored(device.answers, kStudent, 1, 1,
                       QStringLiteral("warm-up"))); // opens the file, builds the cipher
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        runTask(keepStored(device.answers, kStudent, 1, 1000 + (i++ % 200), QStringLiteral("Pilihan jawaban C")));
        micros.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_AnswerToDurableQueue)->UseRealTime()->Iterations(500);

// Arg 0: one durable commit per answer; arg 1: the whole resend in one transaction.
static void BM_ResendBeforeSubmit100(benchmark::State& state)
{
    app();
    Device device;
    runTask(keepStored(device.answers, kStudent, 1, 1, QStringLiteral("warm-up")));
    const bool batched = state.range(0) == 1;
    for (auto _ : state) {
        std::vector<std::pair<qint64, QString>> answers;
        for (int q = 0; q < 100; ++q)
            answers.emplace_back(1000 + q, QStringLiteral("Pilihan jawaban %1").arg(q % 4));
        if (batched) {
            runTask(keepStored(device.answers, kStudent, 1, std::move(answers)));
        } else {
            for (auto& [id, text] : answers)
                runTask(keepStored(device.answers, kStudent, 1, id, std::move(text)));
        }
    }
}
BENCHMARK(BM_ResendBeforeSubmit100)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

static void BM_FlushPending200(benchmark::State& state)
{
    app();
    vexa::test::ScriptableHttpServer server;
    server.reply("POST", "/api/vexa/ujian/1/jawab", {200, R"({"message":"ok"})"});
    Device device;
    device.api.http().setBaseUrl(server.url() + QStringLiteral("/api/vexa"));
    for (auto _ : state) {
        state.PauseTiming();
        for (int q = 0; q < 200; ++q)
            runTask(vexa::test::queueAnswer(device.db, kStudent, 1, 1000 + q,
                                            QStringLiteral("Jawaban esai pendek nomor %1").arg(q)));
        server.clearRequests();
        state.ResumeTiming();
        if (!runTask(device.answers.flushPending(kStudent, 1, QStringLiteral("token"))))
            state.SkipWithError("batch refused");
    }
}
BENCHMARK(BM_FlushPending200)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_CountdownTick200(benchmark::State& state)
{
    app();
    Device device;
    runTask(device.db.saveAttempt(7, attemptOf(200)));
    ExamSessionProvider engine(device.sessionServices(), quietTimings());
    Student student;
    student.id = 7;
    if (!runTask(engine.start(7, 1, QStringLiteral("x"), student))) {
        state.SkipWithError("resume failed");
        return;
    }
    // What a screen reads on every notification.
    qint64 seen = 0;
    QObject::connect(&engine, &ExamSessionProvider::changed, [&] {
        seen += engine.remaining().value_or(std::chrono::microseconds(0)).count() + (engine.currentQuestion() ? 1 : 0);
    });
    for (auto _ : state)
        ExamSessionProviderProbe::tick(engine);
    benchmark::DoNotOptimize(seen);
    engine.dispose();
}
BENCHMARK(BM_CountdownTick200);
