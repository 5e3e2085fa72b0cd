// The engine's cost per audio block, as a share of the 1333.33 us that a 64-sample block
// lasts at 48 kHz: blocks rendered offline through the audio-thread manager, with no
// performance, then with the sounding load of sound transitions and fixed-cost bookings.
// Single-threaded and threaded runs side by side; each later part of the engine adds its
// load to the scenario. The voice modulators' share comes from their sub-rate ticks: one
// tick a block, over voice vectors of four voices each running an LFO, two EGs and a
// modulation processor. The voiced scenario adds a performance in a QMT slot with eight
// instrument tracks holding 128 sounding voices of the test voice model, the modulators of
// 128 voices ticking beside it each block, the performance's arpeggiator playing two held
// keys onto every track (its notes take voices from the full pool as a player's would),
// and the mixer: a channel per track with its EQ switched on (the EQ objects' sub-rate
// steps and the audio filter), a send to a bus and the bus's return channel, all onto one
// output. The same performance runs with 32, 64 and 128 voices, so that the growth of the
// cost with the voices shows; the engine holds at most 128 voices, so 256 voices are the
// voice modulators' alone.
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
#include "ArpeggiatorSlot.h"
#include "DynamicArpeggiator.h"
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

// 8 to 64 voice vectors: 32 to 256 voices.
BENCHMARK(BM_VoiceModulators)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

// ---- a performance with eight instrument tracks and 128 sounding voices

constexpr int32_t kVoicedTracks = 8;
constexpr int32_t kVoicesPerNote = 4;
constexpr int32_t kSoundingVoices = 128;  // the full performance, and the engine's most
const int32_t kVoiceCounts[] = {32, 64, 128};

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
            record->triggerMode = Corvane::VoiceRecord::kStartAtNoteOn;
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

// Room for eight instrument tracks of one patch each and the voices, before the engine.
struct VoicedLimits
{
    explicit VoicedLimits(int32_t voices)
    {
        Corvane::SynthLimits::Configuration configuration;
        configuration.nominalMaxInstrumentTracks = kVoicedTracks;
        configuration.maxNumVoices = voices;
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
    VoicedScenario(bool threaded, int32_t voices)
        : voiceCount(voices),
          modelIndex(VoicedModel::Register()),
          engine(TestEngine::Options{2000.0, 2, threaded}),
          stepper(engine.GetContext()),
          owned(std::make_unique<Corvane::Performance>("Bench Performance", &engine.GetContext())),
          performance(*owned),
          driver(engine.GetContext(), 120.0f)
    {
        using Corvane::IntValue;
        using Corvane::kChangeModeDirect;
        Corvane::QmtManager& qmt = *engine->GetQmtManager();
        qmt.StopTimer();
        // The blocks are timed, not played: no voice may go for a load the machine's other
        // work causes.
        engine->GetEngine()->GetSystemCost()->SetReactiveStealing(false);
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
        for (int32_t i = 0; i < voiceCount / 4; ++i)
            vectors.push_back(std::make_unique<ModulatedVector>(engine.GetContext(), driver, uint32_t(i + 1)));
        ConfigureMixer();
        stepper.Start();
        Block();
        // Patches are admitted a few blocks after they are made: the chords wait for them.
        for (int i = 0; i < 400 && !AllPatchesActive(); ++i)
            Block();
        // Chords of four voices on every track, started through each track's sounding data.
        const int32_t notesPerTrack = voiceCount / (kVoicedTracks * kVoicesPerNote);
        for (int32_t t = 0; t < kVoicedTracks; ++t) {
            auto* data = dynamic_cast<Corvane::SoundingInstrumentTrackData*>(
                performance.GetTrackList().GetTrack(t)->GetTrack()->GetCurrentSoundingData());
            if (data == nullptr)
                continue;
            for (int32_t n = 0; n < notesPerTrack; ++n) {
                const uint8_t bytes[3] = {0x90, uint8_t(48 + 5 * n + t), 100};
                data->HandleMidiEvent(0, Corvane::MidiMessage(bytes, 3));
            }
        }
        for (int i = 0; i < 200 && Pool().GetQueueLength() > 0; ++i)
            Block();
        startedVoices = Pool().GetSoundingVoiceCount();
        // The arpeggiator takes two keys and plays them on every track from then on. Edited
        // while no block runs: an edit of a sounding performance waits for its voices.
        stepper.StopDriver();
        {
            Corvane::ContextWriteLock lock(&engine.GetContext());
            performance.GetArpeggiator().GetTypeParameter().SetValue(IntValue(Corvane::kArpeggiatorStandard),
                                                                     kChangeModeDirect);
            if (Corvane::ArpeggiatorSlot* arp = performance.GetArpeggiator().GetSlot())
                arp->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
        }
        stepper.Start();
        Block();
        Corvane::MidiMessageContext keys;
        keys.sourceId = 1;
        keys.sourceKind = 0;  // notes played on the keys
        for (uint8_t key : {uint8_t(60), uint8_t(67)}) {
            const uint8_t bytes[3] = {0x90, key, 100};
            performance.DispatchMidiEvent(keys, Corvane::MidiMessage(bytes, 3), false);
        }
        Block();
    }
    bool AllPatchesActive()
    {
        for (int32_t t = 0; t < kVoicedTracks; ++t) {
            auto* track = dynamic_cast<Corvane::InstrumentTrack*>(performance.GetTrackList().GetTrack(t)->GetTrack());
            Corvane::ProgramPatchBase* patch =
                track != nullptr ? track->GetProgram()->GetPatches().GetSlot(0)->GetPatch() : nullptr;
            if (patch == nullptr || patch->GetActivationState() != Corvane::ProgramPatchBase::kActive)
                return false;
        }
        return true;
    }
    // The voices the chords started, before the arpeggiator played.
    int32_t GetStartedVoices() const { return startedVoices; }
    bool IsArpeggiating()
    {
        Corvane::ArpeggiatorSlot* arp = performance.GetArpeggiator().GetSlot();
        return arp != nullptr && arp->GetEnable().GetStoredValue() != 0;
    }
    ~VoicedScenario()
    {
        stepper.StopDriver();
        vectors.clear();
        // Objects go under the write lock, as in the server: the edit thread runs the edits
        // that name them under it too, and finds them gone rather than half destroyed.
        Corvane::ContextWriteLock lock(&engine.GetContext());
        for (Corvane::ThreeBandEQ* eq : eqs)
            delete eq;
        eqs.clear();
        engine->GetQmtManager()->Shutdown();
        owned.reset();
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

    int32_t voiceCount;
    int32_t startedVoices = 0;
    int32_t modelIndex;
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    std::unique_ptr<Corvane::Performance> owned;
    Corvane::Performance& performance;
    Corvane::Testing::ModulationTickDriver driver;
    std::vector<std::unique_ptr<ModulatedVector>> vectors;
    EqHolder holder{&engine.GetContext()};
    std::vector<Corvane::ThreeBandEQ*> eqs;  // children of the holder, deleted with the scenario
};

uint64_t voicedBlockAllocations = 0;

void BM_VoicedPerformance(benchmark::State& state, bool threaded)
{
    const int32_t voices = int32_t(state.range(0));
    VoicedLimits limits(voices);
    VoicedScenario scenario(threaded, voices);
    if (scenario.GetStartedVoices() != voices || !scenario.IsArpeggiating()) {
        state.SkipWithError(("sounding voices: " + std::to_string(scenario.GetStartedVoices())).c_str());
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

BENCHMARK(BM_VoicedSingleThreaded)->Arg(32)->Arg(64)->Arg(128)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_VoicedThreaded)->Arg(32)->Arg(64)->Arg(128)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(3);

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
    // The threaded engine with nothing to render costs its five hand-overs and little else.
    const auto emptyThreaded = reporter.best.find("BM_Threaded/0");
    if (emptyThreaded != reporter.best.end())
        std::printf("  the empty threaded engine: share %.4f of the block budget (at most 0.02 wanted)\n",
                    emptyThreaded->second / kBlockSeconds);
    double modulators32 = 0.0;
    for (const char* vectors : {"8", "16", "32", "64"}) {
        const auto modulators = reporter.best.find(std::string("BM_VoiceModulators/") + vectors);
        if (modulators == reporter.best.end())
            continue;
        if (modulators32 == 0.0)
            modulators32 = modulators->second;
        const int voices = 4 * std::atoi(vectors);
        std::printf("  %3s voice vectors (%3d voices) of LFO, two EGs and a processor: %8.3f us = %6.3f %%   "
                    "x%.2f the cost of 32 voices for x%.0f the voices\n",
                    vectors, voices, modulators->second * 1e6, 100.0 * modulators->second / kBlockSeconds,
                    modulators->second / modulators32, voices / 32.0);
    }
    std::printf("\nThe full performance: %d instrument tracks, voices with modulators, the arpeggiator, the mixer with "
                "%d EQs\n(share: cost / block budget; growth: cost / the cost at 32 voices, beside voices / 32):\n",
                kVoicedTracks, kVoicedTracks);
    double single32 = 0.0;
    double threaded32 = 0.0;
    for (int32_t voices : kVoiceCounts) {
        const std::string args = std::to_string(voices);
        const auto single = reporter.best.find("BM_VoicedSingleThreaded/" + args);
        const auto threaded = reporter.best.find("BM_VoicedThreaded/" + args);
        if (single == reporter.best.end() || threaded == reporter.best.end())
            continue;
        if (single32 == 0.0) {
            single32 = single->second;
            threaded32 = threaded->second;
        }
        std::printf("  %3d voices: single-threaded %8.3f us, share %.4f, growth x%.2f   threaded %8.3f us, share %.4f, "
                    "growth x%.2f   (voices x%.0f)\n",
                    voices, single->second * 1e6, single->second / kBlockSeconds, single->second / single32,
                    threaded->second * 1e6, threaded->second / kBlockSeconds, threaded->second / threaded32,
                    voices / 32.0);
        if (voices == kSoundingVoices) {
            std::printf("  %d voices, single-threaded share %.4f (at most 0.10 wanted), threaded share %.4f\n", voices,
                        single->second / kBlockSeconds, threaded->second / kBlockSeconds);
            std::printf("  %d voices, threaded / single-threaded: x%.2f (at most x1.2 wanted)\n", voices,
                        threaded->second / single->second);
        }
    }
    std::printf("  256 voices: more than the engine holds (%d); the voice modulators above show 256\n",
                Corvane::SynthLimits::UpperBounds::NumVoices);
    if (Corvane::Testing::CountingAllocator::AreHooksInstalled()) {
        std::printf("  allocations in the modulator ticks: %llu\n", (unsigned long long)modulatorTickAllocations);
        std::printf("  allocations in the voiced blocks: %llu\n", (unsigned long long)voicedBlockAllocations);
    }
    benchmark::Shutdown();
    return 0;
}
