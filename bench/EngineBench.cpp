// The engine's cost per audio block, as a share of the 1333.33 us that a 64-sample block
// lasts at 48 kHz: blocks rendered offline through the audio-thread manager, with no
// performance, then with the sounding load of sound transitions and fixed-cost bookings.
// Single-threaded and threaded runs side by side; each later part of the engine adds its
// load to the scenario. The voice modulators' share comes from their sub-rate ticks: one
// tick a block, over voice vectors of four voices each running an LFO, two EGs and a
// modulation processor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestRunReporter.h"
#include "CountingAllocator.h"
#include "DynamicModulatorList.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedCostAllocationTracker.h"
#include "GeneralEG.h"
#include "LFO.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationProcessor.h"
#include "ModulationSourceSelector.h"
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

// One voice vector of four voices with its voice modulator list: an LFO, two EGs and a
// modulation processor scaling the LFO, each kept running by a selector on its output.
class ModulatedVector : public Corvane::ServerObject, public Corvane::ModulationContext
{
public:
    static constexpr int32_t kFirstSource = 707;
    static constexpr int32_t kEGKind = 2;

    ModulatedVector(Corvane::EngineContext& engine, Corvane::Testing::ModulationTickDriver& driver, uint32_t seed)
        : ServerObject(""),
          ModulationContext(&engine, nullptr, "Bench Source", "Bench Target"),
          list(this, 128, "Voice", kFirstSource),
          vector(&engine, seed)
    {
        using Corvane::IntValue;
        using Corvane::kChangeModeDirect;
        AddChild(&list);
        list.CreateChildObjects(-1, 4, kChangeModeDirect);
        const int32_t kinds[] = {Corvane::LFO::kKind, kEGKind, kEGKind, Corvane::ModulationProcessor::kKind};
        for (int32_t slot = 0; slot < 4; ++slot) {
            list.GetSlot(slot)->GetTypeParameter().SetValue(IntValue(kinds[slot]), kChangeModeDirect);
            selectors[size_t(slot)] = std::make_unique<Corvane::ModulationSourceSelector>(this, -1);
            selectors[size_t(slot)]->AttachTo(*this, ("Selector " + std::to_string(slot)).c_str());
            selectors[size_t(slot)]->SetValue(IntValue(kFirstSource + 4 * slot), kChangeModeDirect);
        }
        auto* processor = dynamic_cast<Corvane::ModulationProcessor*>(list.GetSlot(3)->GetModulator());
        processor->GetSourceSelector().SetValue(IntValue(kFirstSource), kChangeModeDirect);
        processor->GetProcessGroup().CreateChildObjects(-1, 1, kChangeModeDirect);
        processor->GetProcessSlot(0)->GetTypeParameter().SetValue(IntValue(Corvane::kModulationProcessScale),
                                                                  kChangeModeDirect);
        driver.AddVoiceList(list, vector);
        for (int32_t lane = 0; lane < 4; ++lane) {
            Corvane::Voice& voice = vector.StartLane(lane, 48 + 7 * lane, 100);
            for (int32_t slot = 0; slot < 4; ++slot)
                list.GetTypedSlot(slot)->StartVoice(voice);
        }
    }
    ~ModulatedVector() override
    {
        for (auto& selector : selectors)
            RemoveChildren(IndexOfChild(selector.get()), 1, false);
        list.DeleteChildObjects(0, list.GetNumChildren(), Corvane::kChangeModeDirect);
        RemoveChildren(0, GetNumChildren(), false);
    }

    Object* GetOwnerObject() const override { return const_cast<ModulatedVector*>(this); }
    bool IsVoiceContext() const override { return true; }
    Corvane::ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id >= kFirstSource && id < kFirstSource + 16 ? list.GetSlot((id - kFirstSource) / 4) : nullptr;
    }

private:
    Corvane::VoiceModulatorList list;
    Corvane::Testing::TestVoiceVector vector;
    std::array<std::unique_ptr<Corvane::ModulationSourceSelector>, 4> selectors;
};

uint64_t modulatorTickAllocations = 0;

void BM_VoiceModulators(benchmark::State& state)
{
    Corvane::EngineContext engine;
    Corvane::Testing::ModulationTickDriver driver(engine, 120.0f);
    std::vector<std::unique_ptr<ModulatedVector>> vectors;
    for (int64_t i = 0; i < state.range(0); ++i)
        vectors.push_back(std::make_unique<ModulatedVector>(engine, driver, uint32_t(i + 1)));
    {
        Corvane::Testing::CountingAllocator::AudioThreadWindow window;
        for (auto _ : state)
            driver.Tick();
        modulatorTickAllocations += Corvane::Testing::CountingAllocator::GetAudioThreadAllocations();
    }
    state.counters["voices"] = double(4 * state.range(0));
}

// 8 and 32 voice vectors: 32 and 128 voices.
BENCHMARK(BM_VoiceModulators)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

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
    for (const char* vectors : {"8", "32"}) {
        const auto modulators = reporter.best.find(std::string("BM_VoiceModulators/") + vectors);
        if (modulators == reporter.best.end())
            continue;
        std::printf("  %3s voice vectors (%d voices) of LFO, two EGs and a processor: %8.3f us = %6.3f %%\n", vectors,
                    4 * std::atoi(vectors), modulators->second * 1e6, 100.0 * modulators->second / kBlockSeconds);
    }
    if (Corvane::Testing::CountingAllocator::AreHooksInstalled())
        std::printf("  allocations in the modulator ticks: %llu\n", (unsigned long long)modulatorTickAllocations);
    benchmark::Shutdown();
    return 0;
}
