// The engine's cost per audio block, as a share of the 1333.33 us that a 64-sample block
// lasts at 48 kHz: blocks rendered offline through the audio-thread manager, with no
// performance, then with the sounding load of sound transitions and fixed-cost bookings.
// Single-threaded and threaded runs side by side; each later part of the engine adds its
// load to the scenario.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestRunReporter.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedCostAllocationTracker.h"
#include "OfflineBlockStepper.h"
#include "QmtStateMachine.h"
#include "SystemCost.h"
#include "TestEngine.h"

namespace {

using Corvane::Testing::OfflineBlockStepper;
using Corvane::Testing::TestEngine;

constexpr double kBlockSeconds = 1333.3333333333333e-6;

// A released sound that keeps holding: its machine runs every block.
struct HeldSound : Corvane::QmtStateMachine
{
    explicit HeldSound(Corvane::EngineContext* context) : QmtStateMachine(context, 1) {}
    bool IsReleased() const override { return false; }
};

// An engine rendering blocks, with its transitions and bookings.
struct Scenario
{
    Scenario(bool threaded, int transitions)
        : engine(TestEngine::Options{2000.0, 2, threaded}), stepper(engine.GetContext())
    {
        Corvane::EngineContext& context = engine.GetContext();
        Corvane::SystemCost::CostLock lock(Corvane::SystemCost::GetCostMutex());
        for (int i = 0; i < transitions; ++i) {
            sounds.push_back(std::make_unique<HeldSound>(&context));
            sounds.back()->Release();
            trackers.push_back(std::make_unique<Corvane::FixedSynthesisCostAllocationTracker>("Bench"));
            bool exceeded = false;
            if (trackers.back()->RequestAllocation(&context, 1000, exceeded))
                trackers.back()->CommitAllocation(&context);
        }
        stepper.Start();
    }
    ~Scenario()
    {
        stepper.StopDriver();
        Corvane::SystemCost::CostLock lock(Corvane::SystemCost::GetCostMutex());
        for (auto& tracker : trackers)
            tracker->Release(&engine.GetContext());
    }
    void Block()
    {
        stepper.RenderBlock(output.data());
        for (auto& sound : sounds)
            sound->ProcessBlock();
    }

    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    std::vector<std::unique_ptr<HeldSound>> sounds;
    std::vector<std::unique_ptr<Corvane::FixedSynthesisCostAllocationTracker>> trackers;
};

void BM_Blocks(benchmark::State& state, bool threaded)
{
    Scenario scenario(threaded, int(state.range(0)));
    for (auto _ : state)
        scenario.Block();
    state.counters["block_share"] =
        benchmark::Counter(double(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

void BM_SingleThreaded(benchmark::State& state)
{
    BM_Blocks(state, false);
}
void BM_Threaded(benchmark::State& state)
{
    BM_Blocks(state, true);
}

// 0: the engine with no performance; then sound transitions, each with a fixed-cost booking.
BENCHMARK(BM_SingleThreaded)->Arg(0)->Arg(12)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_Threaded)->Arg(0)->Arg(12)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Keeps the best repetition of each benchmark and argument.
class ShareReporter : public Tessary::Bench::BestRunReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        BestRunReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double seconds = run.real_accumulated_time / double(run.iterations);
                auto [entry, added] = best.emplace(run.run_name.function_name + "/" + run.run_name.args, seconds);
                if (!added && seconds < entry->second)
                    entry->second = seconds;
            }
    }
    std::map<std::string, double> best;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCost per block as a share of the %.2f us block budget (best repetition):\n", kBlockSeconds * 1e6);
    for (const char* load : {"0", "12", "64"}) {
        const auto single = reporter.best.find(std::string("BM_SingleThreaded/") + load);
        const auto threaded = reporter.best.find(std::string("BM_Threaded/") + load);
        if (single == reporter.best.end() || threaded == reporter.best.end())
            continue;
        std::printf("  %3s transitions: single-threaded %8.3f us = %6.3f %%   threaded %8.3f us = %6.3f %%\n", load,
                    single->second * 1e6, 100.0 * single->second / kBlockSeconds, threaded->second * 1e6,
                    100.0 * threaded->second / kBlockSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
