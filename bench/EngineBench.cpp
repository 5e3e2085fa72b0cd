// The engine's cost per audio block, as a share of the 1333.33 us that a 64-sample block
// lasts at 48 kHz: blocks rendered offline through the audio-thread manager, with no
// performance, then with the sounding load of sound transitions and fixed-cost bookings.
// Single-threaded and threaded runs side by side; each later part of the engine adds its
// load to the scenario. The voice modulators' share comes from their sub-rate ticks: one
// tick a block, over voice vectors of four voices each running an LFO, two EGs and a
// modulation processor. The voiced scenario adds a performance in a QMT slot with eight
// instrument tracks holding 128 sounding voices of the test voice model, the modulators of
// 128 voices ticking beside it each block, and the mixer: a channel per track with its
// EQ switched on (the EQ objects' sub-rate steps and the audio filter), a send to a bus
// and the bus's return channel, all onto one output.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestRunReporter.h"
#include "ContextWriteLock.h"
#include "CountingAllocator.h"
#include "DynamicModulatorList.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedCostAllocationTracker.h"
#include "GeneralEG.h"
#include "InstrumentTrack.h"
#include "LFO.h"
#include "MidiMessage.h"
#include "MixerDsp.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationProcessor.h"
#include "ModulationSourceSelector.h"
#include "NoteRequest.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "SoundingInstrumentTrackData.h"
#include "SynthLimits.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "ThreeBandEQ.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"
#include "VoicePool.h"
#include "VoiceRecordPool.h"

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

// ---- a performance with eight instrument tracks and 128 sounding voices

constexpr int32_t kVoicedTracks = 8;
constexpr int32_t kNotesPerTrack = 4;
constexpr int32_t kVoicesPerNote = 4;
constexpr int32_t kSoundingVoices = kVoicedTracks * kNotesPerTrack * kVoicesPerNote;

// A patch of the test voice model that starts a set number of voices per note.
class VoicedPatch : public Corvane::ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;

    int32_t StartVoices(const Corvane::MidiMessage& message, Corvane::NoteRequestEntry& entry) override
    {
        Corvane::VoiceRecordPool& pool = *GetContext()->GetVoiceRecordPool();
        for (int32_t i = 0; i < kVoicesPerNote; ++i) {
            Corvane::VoiceRecord* record = pool.Acquire();
            record->patch = this;
            record->voice = nullptr;
            record->startListener = nullptr;
            record->waveSequenceState = nullptr;
            record->triggerMessage = message;
            record->secondMessage = message;
            record->cost = Corvane::Testing::TestVoiceModel::kVoiceCost;
            record->streamingBuffers = 0;
            record->startClass = 0;
            record->triggerMode = 0;
            record->delayBlocks = 0;
            record->equivalentVoices = 1;
            record->ownCluster = false;
            entry.Append(record);
        }
        return kVoicesPerNote;
    }
    int32_t GetReadiness() const override { return 1; }
    int32_t GetVectorCost() const override { return Corvane::Testing::TestVoiceModel::kVectorCost; }
};

class VoicedModel : public Corvane::Testing::TestVoiceModel
{
public:
    static constexpr const char* kVoicedName = "Bench Test Voice";
    const char* GetName() const override { return kVoicedName; }
    Corvane::ProgramPatchBase* CreatePatch(Corvane::Program* program) override
    {
        return new VoicedPatch(this, program);
    }

    static int32_t Register()
    {
        Corvane::VoiceModelManager* models = Corvane::VoiceModelManager::GetInstance();
        const int32_t existing = models->IndexOfName(kVoicedName);
        if (existing != 0)
            return existing;
        models->Register(std::make_unique<VoicedModel>());
        return models->GetCount() - 1;
    }
};

// Room for eight instrument tracks of one patch each and 128 voices, before the engine.
struct VoicedLimits
{
    VoicedLimits()
    {
        Corvane::SynthLimits::Configuration configuration;
        configuration.nominalMaxInstrumentTracks = kVoicedTracks;
        configuration.maxNumVoices = kSoundingVoices;
        configuration.maxNumPatchesPerPerformance = kVoicedTracks;
        Corvane::SynthLimits::SetConfiguration(configuration);
    }
    ~VoicedLimits() { Corvane::SynthLimits::SetConfiguration(Corvane::SynthLimits::Configuration()); }
};

// Gives the EQs the engine context, as a track's rack does.
class EqHolder : public Corvane::ServerObject
{
public:
    explicit EqHolder(Corvane::EngineContext* context) : ServerObject("Effect Rack"), context(context) {}
    ~EqHolder() override { NotifyDeletedOnce(); }
    Corvane::EngineContext* GetContext() const override { return context; }

private:
    Corvane::EngineContext* context;
};

class VoicedScenario
{
public:
    explicit VoicedScenario(bool threaded)
        : modelIndex(VoicedModel::Register()),
          engine(TestEngine::Options{2000.0, 2, threaded}),
          stepper(engine.GetContext()),
          performance("Bench Performance", &engine.GetContext()),
          driver(engine.GetContext(), 120.0f)
    {
        using Corvane::IntValue;
        using Corvane::kChangeModeDirect;
        Corvane::QmtManager& qmt = *engine->GetQmtManager();
        qmt.StopTimer();
        performance.SetLoadState(Corvane::kLoadStateLoaded);
        {
            Corvane::ContextWriteLock lock(&engine.GetContext());
            auto& tracks = performance.GetTrackList();
            tracks.DeleteChildObjects(0, tracks.GetNumChildren(), kChangeModeDirect);
            tracks.CreateChildObjects(-1, kVoicedTracks, kChangeModeDirect);
            for (int32_t t = 0; t < kVoicedTracks; ++t)
                tracks.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(Corvane::TrackType::kInstrument)),
                                                                kChangeModeDirect);
            performance.AddUse();  // the slot takes it over
            qmt.InstallInSlot(&performance, 0);
        }
        stepper.Start();
        Block();
        stepper.StopDriver();
        {
            Corvane::ContextWriteLock lock(&engine.GetContext());
            for (int32_t t = 0; t < kVoicedTracks; ++t) {
                auto* track = dynamic_cast<Corvane::InstrumentTrack*>(performance.GetTrackList().GetTrack(t)->GetTrack());
                if (track == nullptr)
                    continue;
                Corvane::Program::PatchList& patches = track->GetProgram()->GetPatches();
                patches.DeleteChildObjects(0, patches.GetNumChildren(), kChangeModeDirect);
                patches.CreateChildObjects(-1, 1, kChangeModeDirect);
                patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
            }
        }
        for (int32_t i = 0; i < kSoundingVoices / 4; ++i)
            vectors.push_back(std::make_unique<ModulatedVector>(engine.GetContext(), driver, uint32_t(i + 1)));
        ConfigureMixer();
        stepper.Start();
        Block();
        // Four chords a track, started through each track's sounding data.
        for (int32_t t = 0; t < kVoicedTracks; ++t) {
            auto* data = dynamic_cast<Corvane::SoundingInstrumentTrackData*>(
                performance.GetTrackList().GetTrack(t)->GetTrack()->GetCurrentSoundingData());
            if (data == nullptr)
                continue;
            for (int32_t n = 0; n < kNotesPerTrack; ++n) {
                const uint8_t bytes[3] = {0x90, uint8_t(48 + 5 * n + t), 100};
                data->HandleMidiEvent(0, Corvane::MidiMessage(bytes, 3));
            }
        }
        for (int i = 0; i < 200 && Pool().GetQueueLength() > 0; ++i)
            Block();
    }
    ~VoicedScenario()
    {
        stepper.StopDriver();
        vectors.clear();
        for (Corvane::ThreeBandEQ* eq : eqs)
            delete eq;
        eqs.clear();
        Corvane::ContextWriteLock lock(&engine.GetContext());
        engine->GetQmtManager()->Shutdown();
    }

    Corvane::VoicePool& Pool() { return *engine.GetContext().GetVoicePool(); }
    void Block()
    {
        // The EQs' sub-rate steps write the coefficients that the mixer runs.
        Corvane::MixerDsp& dsp = *engine->GetMixerDsp();
        for (int32_t t = 0; t < int32_t(eqs.size()); ++t)
            eqs[size_t(t)]->ProcessSubRate(nullptr, dsp.GetConfig(t).inserts.eq, &dsp.GetChannelState(t).eq);
        stepper.RenderBlock(output.data());
        driver.Tick();
    }
    int32_t CountSoundingEqs() const
    {
        int32_t count = 0;
        for (const auto& eq : eqs)
            count += eq->GetActivation().GetState() == Corvane::DelayedActivationBase::kActive ? 1 : 0;
        return count;
    }

private:
    // One channel per track into output 0 with its EQ on and a send to bus 0, then the
    // bus's return channel.
    void ConfigureMixer()
    {
        using Corvane::IntValue;
        using Corvane::kChangeModeDirect;
        using Corvane::MixerRoute;
        Corvane::MixerDsp& dsp = *engine->GetMixerDsp();
        for (int32_t t = 0; t <= kVoicedTracks; ++t) {
            Corvane::MixerChannelConfig config;
            config.main.kind = MixerRoute::kOutput;
            config.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
            if (t < kVoicedTracks) {
                auto eq = std::make_unique<Corvane::ThreeBandEQ>("EQ", false, nullptr, true, true, 80.0f, 3200.0f,
                                                                 10000.0f, 18.0f);
                eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
                eq->GetLowGain().SetValue(IntValue(30 + t), kChangeModeDirect);
                eq->GetMidGain().SetValue(IntValue(-40), kChangeModeDirect);
                eq->GetHighGain().SetValue(IntValue(20), kChangeModeDirect);
                holder.AddChild(eq.get());
                eqs.push_back(eq.release());
                config.inserts.eqPosition = Corvane::MixerInsertConfig::kEqBeforeInserts;
                config.sends[0].kind = MixerRoute::kBus;
                config.sends[0].matrix = {0.25f, 0.0f, 0.0f, 0.25f};
            } else {
                config.source.kind = MixerRoute::kBus;
            }
            config.next = int16_t(t < kVoicedTracks ? t + 1 : -1);
            dsp.ConfigureChannel(t, config);
        }
        dsp.SetListHead(0, 0);
    }

    int32_t modelIndex;
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    Corvane::Performance performance;
    Corvane::Testing::ModulationTickDriver driver;
    std::vector<std::unique_ptr<ModulatedVector>> vectors;
    EqHolder holder{&engine.GetContext()};
    std::vector<Corvane::ThreeBandEQ*> eqs;  // children of the holder, deleted with the scenario
};

uint64_t voicedBlockAllocations = 0;

void BM_VoicedPerformance(benchmark::State& state, bool threaded)
{
    VoicedLimits limits;
    VoicedScenario scenario(threaded);
    if (scenario.Pool().GetSoundingVoiceCount() != kSoundingVoices) {
        state.SkipWithError(("sounding voices: " + std::to_string(scenario.Pool().GetSoundingVoiceCount())).c_str());
        return;
    }
    {
        Corvane::Testing::CountingAllocator::AudioThreadWindow window;
        for (auto _ : state)
            scenario.Block();
        voicedBlockAllocations += Corvane::Testing::CountingAllocator::GetAudioThreadAllocations();
    }
    state.counters["voices"] = double(scenario.Pool().GetSoundingVoiceCount());
    state.counters["eqs"] = double(scenario.CountSoundingEqs());
}

void BM_VoicedSingleThreaded(benchmark::State& state)
{
    BM_VoicedPerformance(state, false);
}
void BM_VoicedThreaded(benchmark::State& state)
{
    BM_VoicedPerformance(state, true);
}

BENCHMARK(BM_VoicedSingleThreaded)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_VoicedThreaded)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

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
    {
        const auto single = reporter.best.find("BM_VoicedSingleThreaded/");
        const auto threaded = reporter.best.find("BM_VoicedThreaded/");
        if (single != reporter.best.end() && threaded != reporter.best.end())
            std::printf("  %d instrument tracks, %d voices with modulators, the mixer with %d EQs: single-threaded %8.3f us = %6.3f %%   "
                        "threaded %8.3f us = %6.3f %%\n",
                        kVoicedTracks, kSoundingVoices, kVoicedTracks, single->second * 1e6, 100.0 * single->second / kBlockSeconds,
                        threaded->second * 1e6, 100.0 * threaded->second / kBlockSeconds);
    }
    if (Corvane::Testing::CountingAllocator::AreHooksInstalled()) {
        std::printf("  allocations in the modulator ticks: %llu\n", (unsigned long long)modulatorTickAllocations);
        std::printf("  allocations in the voiced blocks: %llu\n", (unsigned long long)voicedBlockAllocations);
    }
    benchmark::Shutdown();
    return 0;
}
