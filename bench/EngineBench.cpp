// The engine's cost per audio block, as a share of the 1333.33 us that a 64-sample block
// lasts at 48 kHz: blocks rendered offline through the audio-thread manager, with no
// performance, then with the sounding load of sound transitions and fixed-cost bookings.
// The voice modulators' share alone comes from their sub-rate ticks: one tick a block, over
// voice vectors of four voices each running an LFO, two EGs and a modulation processor.
//
// Then a table of single-threaded and threaded blocks side by side, the two engines taking
// turns in rounds: a performance in a QMT slot with eight instrument tracks playing 32, 64
// and 128 voices of the tests' voice model, whose patches run each voice's modulators (an
// LFO, two EGs and a processor) and a synthetic render of each running lane (none, or about
// 1, 3 and 10 us a voice) in the synthesis phases, where the threads share the work; the
// performance's arpeggiator plays two held keys onto every track, and the mixer has a
// channel per track with its EQ on, a send to a bus and the bus's return. Each row times its
// blocks back to back and paced at the block period on an absolute clock, with median and
// p90, and counts the threaded engine's waits per block that slept at each barrier and the
// scheduler's preemptions of the process's threads.
//   EngineBench [--table_only] [--table_blocks=N] [--table_rounds=R] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AudioBarrier.h"
#include "AudioThreadManager.h"
#include "BenchTiming.h"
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
#include "Modulation.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationProcessor.h"
#include "ModulationSourceSelector.h"
#include "NoteRequest.h"
#include "OfflineBlockStepper.h"
#include "PlayedPerformance.h"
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
#include "VoiceModulators.h"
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
    state.counters["block_share"] = benchmark::Counter(double(state.iterations()) * kBlockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
BENCHMARK(BM_VoiceModulators)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3);

// ---- a performance with eight instrument tracks and up to 128 sounding voices

constexpr int32_t kVoicedTracks = 8;
constexpr int32_t kSoundingVoices = 128; // the full performance, and the engine's most
const int32_t kVoiceCounts[] = {32, 64, 128};
// The render work of a voice, about so many microseconds a block (0: none).
const double kWorkPerVoiceUs[] = {0.0, 1.0, 3.0, 10.0};
constexpr int kWorkAtTheBound = 2; // about 3 us, where threaded must come to 0.6 of one thread
constexpr double kThreadedShareWanted = 0.6;
constexpr double kPacedSpreadWanted = 1.5;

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

// A patch's voice modulators as a voice model's would run them: an LFO, two EGs and a
// modulation processor scaling the LFO, each modulating the voice's "Level", so that every
// one runs for every voice of the vectors that the synthesis threads render.
void LoadVoiceModulators(Corvane::Testing::TestVoicePatch& patch)
{
    using Corvane::IntValue;
    using Corvane::kChangeModeDirect;
    constexpr int32_t kEGKind = 2;
    constexpr int32_t kSlots = 4;
    const int32_t kinds[kSlots] = {Corvane::LFO::kKind, kEGKind, kEGKind, Corvane::ModulationProcessor::kKind};
    Corvane::VoiceModulatorList& list = patch.GetVoiceModulators().GetModulatorList();
    list.CreateChildObjects(-1, kSlots, kChangeModeDirect);
    for (int32_t slot = 0; slot < kSlots; ++slot)
        list.GetSlot(slot)->GetTypeParameter().SetValue(IntValue(kinds[slot]), kChangeModeDirect);
    const int32_t firstSource = Corvane::VoiceModulators::kFirstSourceId;
    if (auto* processor = dynamic_cast<Corvane::ModulationProcessor*>(list.GetSlot(3)->GetModulator())) {
        processor->GetSourceSelector().SetValue(IntValue(firstSource), kChangeModeDirect);
        processor->GetProcessGroup().CreateChildObjects(-1, 1, kChangeModeDirect);
        processor->GetProcessSlot(0)->GetTypeParameter().SetValue(IntValue(Corvane::kModulationProcessScale),
                                                                  kChangeModeDirect);
    }
    Corvane::IntParameter& level = patch.GetVoice().GetLevel();
    level.CreateChildObjects(-1, kSlots, kChangeModeDirect);
    for (int32_t slot = 0; slot < kSlots && slot < level.GetNumChildren(); ++slot)
        if (auto* modulation = dynamic_cast<Corvane::Modulation*>(level.GetServerChild(slot))) {
            modulation->GetSourceSelector().SetValue(IntValue(firstSource + 4 * slot), kChangeModeDirect);
            modulation->GetIntensityParameter().SetValue(IntValue(10), kChangeModeDirect);
        }
}

// Eight instrument tracks playing the test voice model, one voice a note, the voices'
// modulators running in the patch's vectors, the arpeggiator playing two held keys onto
// every track (its notes take voices from the full pool as a player's would), and the mixer:
// a channel per track with its EQ switched on, a send to a bus and the bus's return channel,
// all onto one output.
class VoicedScenario
{
public:
    VoicedScenario(bool threaded, int32_t voices)
        : engine(TestEngine::Options{2000.0, 2, threaded}), stepper(engine.GetContext())
    {
        using Corvane::IntValue;
        using Corvane::kChangeModeDirect;
        stepper.Start();
        // The blocks are timed, not played: no voice may go for a load the machine's other
        // work causes.
        engine->GetEngine()->GetSystemCost()->SetReactiveStealing(false);
        played = std::make_unique<Corvane::Testing::PlayedPerformance>(engine.GetContext(), stepper, kVoicedTracks,
                                                                       &LoadVoiceModulators);
        stepper.Between([this] { ConfigureMixer(); });
        if (!played->RenderUntilActive())
            return;
        // The same number of notes on every track.
        const int32_t notesPerTrack = voices / kVoicedTracks;
        for (int32_t t = 0; t < kVoicedTracks; ++t)
            for (int32_t n = 0; n < notesPerTrack; ++n)
                played->Press(t, uint8_t(40 + 3 * n + t % 3));
        played->RenderUntilStarted();
        startedVoices = played->GetSoundingVoices();
        // The arpeggiator takes two keys and plays them on every track from then on. Edited
        // while no block runs: an edit of a sounding performance waits for its voices.
        Corvane::Performance& performance = played->GetPerformance();
        stepper.Between([&] {
            performance.GetArpeggiator().GetTypeParameter().SetValue(IntValue(Corvane::kArpeggiatorStandard),
                                                                     kChangeModeDirect);
            if (Corvane::ArpeggiatorSlot* arp = performance.GetArpeggiator().GetSlot())
                arp->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
        });
        Block();
        Corvane::MidiMessageContext keys;
        keys.sourceId = 1;
        keys.sourceKind = 0; // notes played on the keys
        for (uint8_t key : {uint8_t(60), uint8_t(67)}) {
            const uint8_t bytes[3] = {0x90, key, 100};
            performance.DispatchMidiEvent(keys, Corvane::MidiMessage(bytes, 3), false);
        }
        Block();
    }
    // The voices the notes started, before the arpeggiator played.
    int32_t GetStartedVoices() const { return startedVoices; }
    bool IsArpeggiating()
    {
        Corvane::ArpeggiatorSlot* arp = played->GetPerformance().GetArpeggiator().GetSlot();
        return arp != nullptr && arp->GetEnable().GetStoredValue() != 0;
    }
    bool HasAllPatches() const { return int32_t(played->GetPatches().size()) == kVoicedTracks; }
    ~VoicedScenario()
    {
        stepper.StopDriver();
        // Objects go under the write lock, as in the server: the edit thread runs the edits
        // that name them under it too, and finds them gone rather than half destroyed.
        Corvane::ContextWriteLock lock(&engine.GetContext());
        for (Corvane::ThreeBandEQ* eq : eqs)
            delete eq;
        eqs.clear();
        played.reset();
    }

    Corvane::VoicePool& Pool() { return *engine.GetContext().GetVoicePool(); }
    const Corvane::AudioThreadManager& Manager() { return engine->GetAudioThreadManager(); }
    // Between blocks, on the audio owner thread, as the synthesis threads read it in theirs.
    void SetRenderPasses(int32_t passes) { played->SetRenderPasses(passes); }
    void Block()
    {
        // The EQs' sub-rate steps write the coefficients that the mixer runs.
        Corvane::MixerDsp& dsp = *engine->GetMixerDsp();
        for (int32_t t = 0; t < int32_t(eqs.size()); ++t)
            eqs[size_t(t)]->ProcessSubRate(nullptr, dsp.GetConfig(t).inserts.eq, &dsp.GetChannelState(t).eq);
        stepper.RenderBlock(output.data());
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

    // The model's block sizes are in the vectors the engine makes.
    int32_t modelIndex = Corvane::Testing::TestVoiceModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    int32_t startedVoices = 0;
    EqHolder holder{&engine.GetContext()};
    std::vector<Corvane::ThreeBandEQ*> eqs; // children of the holder, deleted with the scenario
    std::unique_ptr<Corvane::Testing::PlayedPerformance> played;
};

// ---- the table: single-threaded and threaded blocks side by side

uint64_t voicedBlockAllocations = 0;
uint64_t voicedBlockLocks = 0;

// RenderTestLane's passes for about so many microseconds a voice, measured on this thread.
struct RenderCalibration
{
    double nanosecondsPerPass = 0.0;
    int32_t PassesFor(double microseconds) const
    {
        return microseconds <= 0.0 ? 0 : std::max(1, int32_t(std::lround(microseconds * 1000.0 / nanosecondsPerPass)));
    }
};

RenderCalibration CalibrateRender()
{
    constexpr int32_t kPasses = 256;
    std::vector<double> perPass;
    float state = 0.0f;
    for (int round = 0; round < 21; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int lane = 0; lane < 64; ++lane)
            state = Corvane::Testing::RenderTestLane(state, kPasses);
        perPass.push_back(Tessary::Bench::SecondsSince(start) * 1e9 / (64.0 * kPasses));
    }
    benchmark::DoNotOptimize(state);
    return RenderCalibration{Tessary::Bench::Median(perPass)};
}

struct Spread
{
    double median = 0.0;
    double p90 = 0.0;
};

Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    spread.median = values[values.size() / 2];
    spread.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
    return spread;
}

enum Pacing
{
    kBackToBack,
    kPaced,
    kNumPacings
};
const char* const kPacingNames[kNumPacings] = {"back to back", "paced"};

// One row's figures: the blocks' spread, for the threaded engine the waits per block that
// went to sleep at each barrier, and the times per block that the scheduler took a
// processor from one of the process's threads for another task (the machine's other work).
struct Measured
{
    Spread spread;
    std::array<double, Corvane::AudioThreadManager::kNumBarriers> sleepsPerBlock{};
    double preemptionsPerBlock = 0.0;
    int32_t voices = 0;
};

// The involuntary context switches of all the process's threads so far.
long long CountPreemptions()
{
    long long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::atoll(line.c_str() + std::strlen("nonvoluntary_ctxt_switches:"));
    }
    return count;
}

// The raw figures of some blocks of one engine, added up over the rounds of a row.
struct Samples
{
    std::vector<double> microseconds;
    std::array<uint64_t, Corvane::AudioThreadManager::kNumBarriers> sleeps{};
    long long preemptions = 0;

    void Add(const Samples& more)
    {
        microseconds.insert(microseconds.end(), more.microseconds.begin(), more.microseconds.end());
        for (size_t id = 0; id < sleeps.size(); ++id)
            sleeps[id] += more.sleeps[id];
        preemptions += more.preemptions;
    }
    Measured Summarise(int32_t voices) const
    {
        Measured measured;
        const double blocks = double(std::max<size_t>(microseconds.size(), 1));
        measured.spread = SpreadOf(microseconds);
        for (size_t id = 0; id < sleeps.size(); ++id)
            measured.sleepsPerBlock[id] = double(sleeps[id]) / blocks;
        measured.preemptionsPerBlock = double(preemptions) / blocks;
        measured.voices = voices;
        return measured;
    }
};

// Blocks one after the other, or each started on the block period's absolute clock (a block
// that runs late starts the next at once, as a driver's next callback would be due).
Samples TimeBlocks(VoicedScenario& scenario, int blocks, Pacing pacing)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(kBlockSeconds);
    auto barrier = [&](int id) { return scenario.Manager().GetBarrier(Corvane::AudioThreadManager::BarrierId(id)); };
    Samples samples;
    for (int id = 0; id < Corvane::AudioThreadManager::kNumBarriers; ++id)
        samples.sleeps[size_t(id)] = barrier(id) != nullptr ? barrier(id)->GetSleeps() : 0;
    samples.microseconds.resize(static_cast<size_t>(blocks));
    samples.preemptions = CountPreemptions();
    const Clock::time_point origin = Clock::now();
    for (int i = 0; i < blocks; ++i) {
        if (pacing == kPaced)
            std::this_thread::sleep_until(origin + std::chrono::duration_cast<Clock::duration>(period * i));
        // The blocks are counted, the pauses between them are not.
        {
            Corvane::Testing::CountingAllocator::AudioThreadWindow window;
            const Clock::time_point start = Clock::now();
            scenario.Block();
            samples.microseconds[size_t(i)] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        voicedBlockAllocations += Corvane::Testing::CountingAllocator::GetAudioThreadAllocations();
        voicedBlockLocks += Corvane::Testing::CountingAllocator::GetAudioThreadLocks();
    }
    samples.preemptions = CountPreemptions() - samples.preemptions;
    for (int id = 0; id < Corvane::AudioThreadManager::kNumBarriers; ++id)
        samples.sleeps[size_t(id)] = barrier(id) != nullptr ? barrier(id)->GetSleeps() - samples.sleeps[size_t(id)] : 0;
    return samples;
}

// [voices][work][pacing][threaded]
using Table = std::map<std::tuple<int32_t, int, int, bool>, Measured>;

bool IsPlaying(VoicedScenario& scenario, bool threaded, int32_t voices)
{
    if (scenario.GetStartedVoices() == voices && scenario.IsArpeggiating() && scenario.HasAllPatches())
        return true;
    std::fprintf(stderr, "%s engine, %d voices: %d sounding, arpeggiator %s\n",
                 threaded ? "threaded" : "single-threaded", voices, scenario.GetStartedVoices(),
                 scenario.IsArpeggiating() ? "on" : "off");
    return false;
}

// Both engines side by side, in rounds that take turns (the machine's other work changes
// from second to second and slows both alike): each row's blocks are the sum of its rounds.
bool MeasureVoices(Table& table, int32_t voices, const RenderCalibration& calibration, int blocks, int rounds)
{
    constexpr int kSettlingBlocks = 20;
    VoicedLimits limits(voices);
    VoicedScenario single(false, voices);
    VoicedScenario threaded(true, voices);
    if (!IsPlaying(single, false, voices) || !IsPlaying(threaded, true, voices))
        return false;
    VoicedScenario* engines[2] = {&single, &threaded};
    for (int work = 0; work < int(std::size(kWorkPerVoiceUs)); ++work) {
        for (VoicedScenario* engine : engines)
            engine->SetRenderPasses(calibration.PassesFor(kWorkPerVoiceUs[work]));
        for (int pacing = 0; pacing < kNumPacings; ++pacing) {
            Samples samples[2];
            for (int round = 0; round < rounds; ++round)
                for (int turn = 0; turn < 2; ++turn) {
                    const int side = (round + turn) % 2;
                    TimeBlocks(*engines[side], kSettlingBlocks, Pacing(pacing));
                    samples[side].Add(TimeBlocks(*engines[side], std::max(1, blocks / rounds), Pacing(pacing)));
                }
            for (int side = 0; side < 2; ++side)
                table[{voices, work, pacing, side == 1}] = samples[side].Summarise(voices);
        }
    }
    return true;
}

void PrintTable(const Table& table, const RenderCalibration& calibration, int blocks)
{
    std::printf(
        "\nThe full performance (%d instrument tracks, one voice a note, LFO, two EGs and a processor per voice,"
        " the arpeggiator, the mixer with %d EQs), %d blocks a row; block times in us;\n"
        "render work per voice: RenderTestLane at %.2f ns a pass; sleeps: waits per block that slept at the "
        "barriers A B C D E;\npreempted: involuntary context switches of the process's threads per block, "
        "single-threaded and threaded:\n",
        kVoicedTracks, kVoicedTracks, blocks, calibration.nanosecondsPerPass);
    std::printf("  %6s %9s %13s | %-22s | %-22s | %9s %12s | %-24s | %s\n", "voices", "work/voice", "pacing",
                "single median     p90", "threaded median   p90", "thr/single", "thr p90/med", "threaded sleeps",
                "preempted");
    for (int32_t voices : kVoiceCounts)
        for (int work = 0; work < int(std::size(kWorkPerVoiceUs)); ++work)
            for (int pacing = 0; pacing < kNumPacings; ++pacing) {
                const auto single = table.find({voices, work, pacing, false});
                const auto threaded = table.find({voices, work, pacing, true});
                if (single == table.end() || threaded == table.end())
                    continue;
                const Spread& s = single->second.spread;
                const Spread& t = threaded->second.spread;
                const auto& sleeps = threaded->second.sleepsPerBlock;
                std::printf("  %6d %6.1f us %13s | %9.1f %12.1f | %9.1f %12.1f | %9.2f %12.2f | "
                            "%.2f %.2f %.2f %.2f %.2f | %.2f %.2f\n",
                            voices, kWorkPerVoiceUs[work], kPacingNames[pacing], s.median, s.p90, t.median, t.p90,
                            t.median / s.median, t.p90 / t.median, sleeps[0], sleeps[1], sleeps[2], sleeps[3],
                            sleeps[4], single->second.preemptionsPerBlock, threaded->second.preemptionsPerBlock);
            }
    std::printf("\nThreaded wins (its median below the single-threaded one) from:\n");
    for (int work = 0; work < int(std::size(kWorkPerVoiceUs)); ++work)
        for (int pacing = 0; pacing < kNumPacings; ++pacing) {
            int32_t from = 0;
            for (int32_t voices : kVoiceCounts) {
                const auto single = table.find({voices, work, pacing, false});
                const auto threaded = table.find({voices, work, pacing, true});
                const bool wins = single != table.end() && threaded != table.end()
                                  && threaded->second.spread.median < single->second.spread.median;
                if (!wins)
                    from = 0;
                else if (from == 0)
                    from = voices;
            }
            std::printf("  %4.1f us a voice, %-12s: %s\n", kWorkPerVoiceUs[work], kPacingNames[pacing],
                        from != 0 ? (std::to_string(from) + " voices").c_str() : "none of 32, 64, 128");
        }
    std::printf("\nBounds:\n");
    double worstSpread = 0.0;
    for (int32_t voices : kVoiceCounts)
        for (int work = 0; work < int(std::size(kWorkPerVoiceUs)); ++work) {
            const auto paced = table.find({voices, work, kPaced, true});
            if (paced != table.end() && paced->second.spread.median > 0.0)
                worstSpread = std::max(worstSpread, paced->second.spread.p90 / paced->second.spread.median);
        }
    std::printf("  paced, threaded p90 / median, the largest of the table: %.2f (at most %.1f wanted)\n", worstSpread,
                kPacedSpreadWanted);
    for (int pacing = 0; pacing < kNumPacings; ++pacing) {
        const auto single = table.find({kSoundingVoices, kWorkAtTheBound, pacing, false});
        const auto threaded = table.find({kSoundingVoices, kWorkAtTheBound, pacing, true});
        if (single == table.end() || threaded == table.end())
            continue;
        std::printf("  %d voices, %.0f us a voice, %s: threaded / single-threaded %.2f (at most %.1f wanted)\n",
                    kSoundingVoices, kWorkPerVoiceUs[kWorkAtTheBound], kPacingNames[pacing],
                    threaded->second.spread.median / single->second.spread.median, kThreadedShareWanted);
    }
}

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

// The bench's own flags, taken out before the benchmark library reads the rest.
struct TableOptions
{
    bool tableOnly = false;
    int blocks = 1500;
    int rounds = 5;
};

TableOptions TakeTableOptions(int& argc, char** argv)
{
    TableOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--table_only")
            options.tableOnly = true;
        else if (argument.rfind("--table_blocks=", 0) == 0)
            options.blocks = std::max(100, std::atoi(argument.c_str() + std::strlen("--table_blocks=")));
        else if (argument.rfind("--table_rounds=", 0) == 0)
            options.rounds = std::max(1, std::atoi(argument.c_str() + std::strlen("--table_rounds=")));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const TableOptions tableOptions = TakeTableOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    if (!tableOptions.tableOnly)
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
    // The threaded engine with no voice vector renders on the owner thread, waking no audio thread.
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

    const RenderCalibration calibration = CalibrateRender();
    Table table;
    bool complete = true;
    for (int32_t voices : kVoiceCounts)
        complete = MeasureVoices(table, voices, calibration, tableOptions.blocks, tableOptions.rounds) && complete;
    PrintTable(table, calibration, tableOptions.blocks);
    if (!complete)
        std::printf("  (rows are missing: an engine did not reach its voices)\n");
    if (Corvane::Testing::CountingAllocator::AreHooksInstalled()) {
        std::printf("  allocations in the modulator ticks: %llu\n", (unsigned long long)modulatorTickAllocations);
        std::printf("  allocations in the voiced blocks: %llu, blocking locks and waits: %llu\n",
                    (unsigned long long)voicedBlockAllocations, (unsigned long long)voicedBlockLocks);
    }
    benchmark::Shutdown();
    return complete ? 0 : 1;
}
