// The whole readiness check as "Mulai" runs it: gather this PC's facts (CPU, firmware, network
// adapters, the session's variables, every process, the displays, video devices), apply the
// rules and the policy. Target: under 50 ms. Also the rules alone over the gathered facts.
#include "plugins/screen_info/QtScreenInfoService.h"
#include "services/readiness/Readiness.h"
#include "services/readiness/ReadinessSources.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_WholeReadinessCheck(benchmark::State& state)
{
    vexa::QtScreenInfoService screens;
    vexa::SystemReadinessSources sources(&screens);
    const vexa::ReadinessPolicy policy;
    const vexa::ScreenToolList tools = vexa::ScreenToolList::builtIn();
    std::size_t processes = 0;
    for (auto _ : state) {
        const vexa::ReadinessFacts facts = sources.gather();
        processes = facts.processes.size();
        auto outcome = vexa::decideReadiness(vexa::evaluateReadiness(facts, tools), policy);
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["processes"] = double(processes);
}

void BM_ReadinessRulesOnly(benchmark::State& state)
{
    vexa::SystemReadinessSources sources(nullptr);
    const vexa::ReadinessFacts facts = sources.gather();
    const vexa::ReadinessPolicy policy;
    const vexa::ScreenToolList tools = vexa::ScreenToolList::builtIn();
    for (auto _ : state) {
        auto outcome = vexa::decideReadiness(vexa::evaluateReadiness(facts, tools), policy);
        benchmark::DoNotOptimize(outcome);
    }
}

} // namespace

BENCHMARK(BM_WholeReadinessCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadinessRulesOnly)->Unit(benchmark::kMicrosecond);

// The screens come from Qt: a GUI application first (offscreen where no display is set).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
