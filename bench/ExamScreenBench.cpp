// The exam screen with a 200-question attempt: one countdown tick with the repaint it causes (it
// runs every second for the whole exam), and "Mulai" on a cached attempt until the exam body shows.
#include "ExamLab.h"
#include "support/FakeClock.h"
#include "support/RunTask.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace vexa;
using namespace vexa::bench;
using vexa::test::runTask;
using vexa::test::spinUntil;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_exam_screen";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit, after Qt's own statics are gone, its destructor crashed the program.
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

void paintPending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

} // namespace

static void BM_ExamScreenTick200(benchmark::State& state)
{
    app();
    test::FakeClock clock(QDateTime::currentDateTimeUtc());
    Lab lab{attemptOf(200)};
    ExamScreen* screen = lab.open(QStringLiteral("Ujian Panjang"));
    if (!spinUntil([&] { return !screen->isLoading(); }, 20000) || !screen->engine().attempt()) {
        state.SkipWithError("resume failed");
        return;
    }
    screen->engine().goToQuestion(150);
    paintPending();
    for (auto _ : state) {
        clock.advanceSecs(1); // every tick shows a new time, as on a real second
        ExamSessionProviderProbe::tick(screen->engine());
        paintPending();
    }
    screen->finish();
    paintPending();
}
// Within the two hours of the attempt: the clock moves a second per tick.
BENCHMARK(BM_ExamScreenTick200)->Unit(benchmark::kMicrosecond)->Iterations(3000);

static void BM_OpenCachedExam200(benchmark::State& state)
{
    app();
    Lab lab{attemptOf(200)};
    for (auto _ : state) {
        ExamScreen* screen = lab.open(QStringLiteral("Ujian Panjang"));
        if (!spinUntil([&] { return !screen->isLoading(); }, 20000)) {
            state.SkipWithError("resume failed");
            return;
        }
        paintPending(); // the exam body drawn
        state.PauseTiming();
        screen->finish();
        paintPending();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenCachedExam200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
