// The wave sequencer: its lane set and evaluation order, its name and stored form with the
// library file, and a wave-sequence zone whose two voices take turns with crossfades over a
// bank built here.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "EngineContext.h"
#include "ModulationFixture.h"
#include "MultiSampleSet.h"
#include "PcmOsc.h"
#include "PitchLane.h"
#include "PulseWidthLane.h"
#include "ProgramPatchBase.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "SequencerParameterDescriptors.h"
#include "ShapeLane.h"
#include "ShapeTables.h"
#include "TestBanks.h"
#include "TestEngine.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoicePitch.h"
#include "VoiceRecordPool.h"
#include "VolumeLane.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3Lane.h"
#include "ZR3WaveSequencer.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace WaveSequencerTests {
namespace {

// The top of the object tree in these tests. It answers GetContext with the engine context it was
// given, which it does not own and which has to outlive it.
class SequencerRoot : public ServerObject
{
public:
    explicit SequencerRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// Two sequencers are compared by the bytes of their written messages, so a difference in any field
// that WriteToMessage puts out shows up without a getter for it.
std::string WrittenSequencer(const WaveSequencerBase& sequencer)
{
    TavuProtocolMessage::WaveSequencer message;
    sequencer.WriteToMessage(message);
    return message.SerializeAsString();
}

TEST(WaveSequencer, BuildsItsLanesAndRunsThemByRank)
{
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    const RhythmicStepGeneratorLaneList& lanes = sequencer.GetLaneList();
    ASSERT_EQ(lanes.GetNumLanes(), 6);
    EXPECT_EQ(sequencer.GetGeneratorDataType(), 9);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 0);
    EXPECT_EQ(sequencer.FindChildByName("Trigger"), nullptr) << "it starts with its notes";
    EXPECT_NE(sequencer.FindChildByName("Sync All Notes"), nullptr);
    ASSERT_NE(sequencer.GetSampleLane(), nullptr);
    EXPECT_EQ(lanes.GetLane(0)->GetLaneType(), kLaneTypeSample);
    // The ranks by type: 9, 8, 7, 6, 5, 0, 1, 3, 4, 2 for types 0 to 9.
    const int32_t rank[10] = {9, 8, 7, 6, 5, 0, 1, 3, 4, 2};
    // -1 lies below the smallest rank, 0, so the first position passes whatever lane it holds.
    int32_t previous = -1;
    for (int32_t position = 0; position < lanes.GetNumLanes(); ++position) {
        // Two index spaces meet here: the position counts in running order, and GetEvaluationIndex
        // turns it into the lane's place in the list. Lane 0, for example, is the sample lane, yet
        // it runs last.
        const int32_t type = lanes.GetLane(lanes.GetEvaluationIndex(position))->GetLaneType();
        // Equal ranks are let through, since two lanes of one type share a rank and may follow
        // each other.
        EXPECT_GE(rank[type], previous) << "position " << position;
        previous = rank[type];
    }
    // The default lanes run as step sequencer, shape, volume, gate, pitch and sample.
    const int32_t order[] = {kLaneTypeStepSequencer, kLaneTypeShape, kLaneTypeVolume,
                             kLaneTypeGate,          kLaneTypePitch, kLaneTypeSample};
    for (int32_t position = 0; position < 6; ++position)
        EXPECT_EQ(lanes.GetLane(lanes.GetEvaluationIndex(position))->GetLaneType(), order[position])
            << "position " << position;
    // No second sample lane, no PV6 lane, and a vector EG lane nowhere.
    DynamicRhythmicStepGeneratorLane& slot = *lanes.GetLane(1);
    EXPECT_FALSE(slot.GetTypeDescriptor().IsValidValue(IntValue(kLaneTypeSample)));
    EXPECT_FALSE(slot.GetTypeDescriptor().IsValidValue(IntValue(kLaneTypePV6)));
    EXPECT_FALSE(slot.GetTypeDescriptor().IsValidValue(IntValue(kLaneTypeVectorEG)));
}

TEST(WaveSequencer, ItsSourceNameFallsBackToTheZoneNumber)
{
    // The second argument counts zones from 0, while the fallback name counts from 1: index 2
    // gives "Wave Sequence 3". Once the name parameter holds a text, that text replaces the whole
    // fallback, number included.
    ZR3WaveSequencer sequencer("Wave Sequence", 2);
    EXPECT_EQ(sequencer.GetName(0), "Wave Sequence 3");
    sequencer.GetNameParameter().SetValue(TextValue("Glass"), kChangeModeDirect);
    EXPECT_EQ(sequencer.GetName(0), "Glass");
}

// Both passes write a sequencer, read it back into a new one and compare the bytes, first through
// the message and then through a file. The unfilled pass covers the defaults, the filled pass
// lanes whose steps have to be created while reading.
TEST(WaveSequencer, StoredFormAndLibraryFileRoundTrip)
{
    Testing::TestEngine engine;
    for (bool filled : {false, true}) {
        ZR3WaveSequencer written("Wave Sequence", 0);
        if (filled) {
            written.GetNameParameter().SetValue(TextValue("Glass"), kChangeModeDirect);
            written.GetSyncAllNotes().SetValue(IntValue(1), kChangeModeDirect);
            TimingLane& timing = written.GetTimingLane();
            // Two steps are created but just the second gets a new duration, so the untouched
            // first step also has to come back with its default and in its place.
            ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
            timing.GetSteps().GetTimingStep(1)->GetDurationTimeParameter().SetValue(IntValue(90), kChangeModeDirect);
            ZR3Lane& lane = *written.GetSampleLane();
            // Steps 2 and 0 are changed and step 1 is left as created. A reader that dropped the
            // plain step or mixed up the order would write different bytes.
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            lane.GetZR3Step(2)->GetOctave().SetValue(IntValue(2), kChangeModeDirect);
            lane.GetZR3Step(0)->GetTrim().SetValue(IntValue(-120), kChangeModeDirect);
        }
        TavuProtocolMessage::WaveSequencer message;
        written.WriteToMessage(message);
        EXPECT_TRUE(message.has_rhythmic_step_generator());
        // Reading goes into a newly built sequencer, so a value that the reader skips stays at its
        // default and shows in the comparison.
        ZR3WaveSequencer read("Wave Sequence", 0);
        read.ReadFromMessage(message);
        EXPECT_EQ(WrittenSequencer(read), message.SerializeAsString()) << filled;
        ASSERT_NE(read.GetSampleLane(), nullptr);
        // The step count is checked on its own as well: the comparison above would also hold if
        // writing left the steps out on both sides.
        EXPECT_EQ(read.GetSampleLane()->GetSteps().GetNumChildren(), filled ? 3 : 0);

        const int* types = written.GetDatabaseDataType();
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_SEQUENCER);
        // Each pass has its own file name, so the filled pass cannot read back what the default
        // pass wrote.
        const std::string path = (engine.GetRoot() / (filled ? "filled.waveseq" : "default.waveseq")).string();
        // The object info travels in the file beside the sequencer's own message, which is why its
        // name is read back separately.
        TavuProtocolMessage::ObjectInfo info;
        info.set_name("sequence");
        ASSERT_TRUE(written.WriteObjectToFile(path, &info));
        ZR3WaveSequencer fromFile("Wave Sequence", 0);
        TavuProtocolMessage::ObjectInfo readInfo;
        ASSERT_TRUE(fromFile.ReadObjectFromFile(path, &readInfo));
        EXPECT_EQ(readInfo.name(), "sequence");
        EXPECT_EQ(WrittenSequencer(fromFile), message.SerializeAsString()) << filled << " from its file";
    }
}

// A wave-sequence zone over two multisamples.

// "First": one key zone over all keys; "Second": sample 1 below key 72, sample 2 from it.
constexpr uint8_t kSecondUpperKey = 72;

// The bank behind the zone tests. A step's sound is recognised there by the address of its
// sample's data source, so the three samples can have the same shape and differ just in which key
// zone plays them.
TestBanks::BankShape SequenceBank()
{
    TestBanks::BankShape shape;
    shape.name = "Sequence";
    shape.bankNumber = 7;
    TestBanks::MultiSampleShape first;
    first.name = "First";
    // No uuid is given here; SetUp asks the loaded multisamples for theirs when it fills the
    // sample lane's steps.
    first.withUuid = false;
    first.zones = {TestBanks::ZoneShape{}};
    // The copy takes over the missing uuid and the one default key zone, which is then narrowed to
    // make room for the upper one.
    TestBanks::MultiSampleShape second = first;
    second.name = "Second";
    second.zones[0].sample = 1;
    // The two zones meet without a gap or an overlap: key 71 still plays sample 1, key 72 is the
    // first to play sample 2.
    second.zones[0].topKey = kSecondUpperKey - 1;
    TestBanks::ZoneShape upper;
    upper.sample = 2;
    upper.bottomKey = kSecondUpperKey;
    second.zones.push_back(upper);
    shape.multiSamples = {first, second};
    TestBanks::SampleShape sample;
    sample.frames = 1000;
    sample.sampleRate = 48000;
    sample.loopStart = 400;
    shape.samples = {sample, sample, sample};
    return shape;
}

// What the sample lane restarts at each step, per lane, while it is active.
class RecordingRestartTarget : public WaveSequenceRestartTarget
{
public:
    bool IsActive() const noexcept override { return active; }
    // The count goes up even while the target is inactive, so a caller that does not ask IsActive
    // first is found out. The lane indexes the array unchecked and has to lie within 0 to 3.
    void RestartLane(int32_t lane) noexcept override { ++restarts[size_t(lane)]; }

    bool active = false;
    std::array<int, 4> restarts{};
};

// The patch side of the two voices: one oscillator, its lane states and the per-lane
// levels, flags and pitches, and, once a test gives them, a restart target and a pitch
// modulation.
class WavePatch : public ProgramPatchOff
{
public:
    WavePatch() : ProgramPatchOff(nullptr, nullptr) {}

    // The parts are pointers into this patch, so what the sequencer writes for a voice lands in
    // the members below, where the tests read it. They are gathered anew at each call, which lets
    // a test swap the oscillator, restart target or pitch modulation between two calls.
    WaveSequenceVoiceParts GetWaveSequenceVoiceParts(const Voice&) override
    {
        WaveSequenceVoiceParts parts;
        parts.oscillator = oscillator;
        parts.oscillatorState = &state;
        parts.zone = &render;
        parts.sequenceLevel = &level;
        parts.sequenceRestart = &restart;
        parts.gateLevel = &gate;
        parts.stepMarker = &marker;
        parts.noteTrigger = &trigger;
        parts.pitch = &pitch;
        parts.restartTarget = restartTarget;
        // The three pitch parts are handed over together or left out together; a modulation
        // without its state and inputs would have nothing to compute on.
        if (pitchModulation != nullptr) {
            parts.pitchModulation = pitchModulation;
            parts.pitchState = &pitchState;
            parts.pitchInputs = &pitchInputs;
        }
        return parts;
    }
    // The volume lane's levels go through this call and not through the voice parts. As there, one
    // block of four entries serves the lanes of both voices.
    std::array<float, 4>* GetVolumeBlock(const Voice&) override { return &volume; }

    PcmOsc* oscillator = nullptr;
    PcmOscLaneState state;
    PcmOscRenderState render;
    std::array<float, 4> level{};
    std::array<float, 4> gate{};
    std::array<float, 4> volume{};
    std::array<float, 4> pitch{60.0f, 60.0f, 60.0f, 60.0f};
    std::array<int32_t, 4> restart{};
    std::array<int32_t, 4> trigger{};
    // The sequencer writes -1 into a marker, so 7 stands for a lane it has not touched yet.
    std::array<int32_t, 4> marker{7, 7, 7, 7};
    // Neither this target nor the pitch modulation is owned. Tests point them at objects local to
    // a loop pass and have to set them back to null before that pass ends.
    WaveSequenceRestartTarget* restartTarget = nullptr;
    VoicePitchMod* pitchModulation = nullptr;
    VoicePitchState pitchState;
    VoicePitchInputs pitchInputs;
};

// A complete note without a synthesis thread: a bank on disk, an oscillator whose one layer is a
// wave-sequence zone, and two voices on lanes 0 and 1 that share one patch. Tests take a block,
// attach the voices and then drive time themselves, one ProcessBlocks(0) call per tick.
class WaveSequenceZone : public ::testing::Test
{
protected:
    static constexpr int32_t kStepTicks = 40;
    static constexpr int32_t kCrossfadeTicks = 10;

    void SetUp() override
    {
        // The bank has to be written, opened and found before the rest, because the sample lane's
        // steps further down name its multisamples by uuid.
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        for (int s = 0; s < bank->GetNumSamples(); ++s) {
            // The start caches are loaded here on the test's own thread, so the sample data is in
            // place before the first voice starts. The flag passed to Load stays false, so the
            // load is not broken off.
            SampleStartCache* block = bank->GetSample(s)->GetDataSource()->GetStartCache(0);
            block->SetLoadState(block->Load(notCancelled));
        }
        // The oscillator goes below the root before its layers are made, which puts the engine
        // context within reach of the objects created under it. It is a member of the fixture, so
        // TearDown takes it out of the tree again.
        root.AddChild(&osc);
        MultiSampleSet& set = osc.GetMultiSampleSet();
        ASSERT_EQ(set.GetLayers().CreateChildObjects(0, 1, kChangeModeDirect), 1);
        // The type decides which zone object the layer holds, so it is set before the zone is
        // fetched; the cast below relies on it.
        set.GetLayer(0)->GetTypeParameter().SetValue(IntValue(ParameterDescriptorVelocityZoneType::kWaveSequence),
                                                     kChangeModeDirect);
        auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(set.GetLayer(0)->GetZone());
        ASSERT_NE(zone, nullptr);
        // The sequencer belongs to the zone. This pointer is good as long as the layer keeps that
        // zone, so the layer's type must not change during a test.
        sequencer = &zone->GetWaveSequencer();

        TimingLane& timing = sequencer->GetTimingLane();
        // Mode 0 makes the lane go by time, so the step and crossfade lengths below are the time
        // parameters and no tempo has to be set up.
        timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        timing.GetCrossfadeType().SetValue(IntValue(1), kChangeModeDirect);
        ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
        for (int i = 0; i < 2; ++i) {
            TimingStep& step = *timing.GetSteps().GetTimingStep(i);
            step.GetDurationTimeParameter().SetValue(IntValue(kStepTicks), kChangeModeDirect);
            step.GetCrossfadeTimeParameter().SetValue(IntValue(kCrossfadeTicks), kChangeModeDirect);
            // With shape 0 on both sides the fades are linear and mirror each other: the incoming
            // and outgoing levels add up to 1, for instance 0.3 and 0.7.
            step.GetFadeInShape().SetValue(IntValue(0), kChangeModeDirect);
            step.GetFadeOutShape().SetValue(IntValue(0), kChangeModeDirect);
        }
        // The timing lane loops over both steps without end.
        SequenceControl& control = timing.GetSequenceControl();
        // Step indexes count from 0 and the end is included, so 1 as the end and 0 as the loop
        // start cover both steps.
        control.GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        control.GetLoopEndStepIndex().SetValue(IntValue(1), kChangeModeDirect);
        control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);

        ZR3Lane& lane = *sequencer->GetSampleLane();
        ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
        // Step 0 plays "First" and step 1 "Second", so a step's number can be told from the data
        // source it started.
        for (int i = 0; i < 2; ++i)
            lane.GetZR3Step(i)->GetMultiSample().SetValue(UuidValue(bank->GetMultiSample(i)->GetUuid()),
                                                          kChangeModeDirect);
        // The sample lane gets the same loop as the timing lane. Both have two steps, so they stay
        // in phase and the samples alternate with each timing step.
        SequenceControl& steps = lane.GetSequenceControl();
        steps.GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        steps.GetLoopEndStepIndex().SetValue(IntValue(1), kChangeModeDirect);
        steps.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        steps.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);

        patch.oscillator = &osc;
        for (int32_t l = 0; l < 2; ++l) {
            // The lane state below repeats what the voice is started with, note 60 and velocity
            // 100, and points it at layer 0, the wave-sequence zone. A test that changes one side
            // has to change the other.
            Voice& voice = vector.StartLane(l, 60, 100);
            voice.GetRecord()->patch = &patch;
            patch.state.zoneIndex[size_t(l)] = 0;
            patch.state.velocity[size_t(l)] = 100;
            patch.state.notePitch[size_t(l)] = 60.0f;
        }
    }
    void TearDown() override
    {
        // The voices let go of the patch before the fixture's members are destroyed, so no record
        // is left pointing at it.
        for (int32_t l = 0; l < 2; ++l)
            vector.GetVoice(l)->GetRecord()->patch = nullptr;
        root.DetachChildren(0, root.GetNumChildren(), false);
    }

    Voice& LaneVoice(int32_t lane) { return *vector.GetVoice(lane); }
    // A block taken for the sequencer and handed to the pair's two voices, as a note start does.
    WaveSequencerSubRateParams* TakeBlockForPair()
    {
        WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(0, sequencer);
        if (block == nullptr)
            return nullptr;
        // The pool leaves the state at kFree. kTaken marks a block whose voices are still to come;
        // the sequencer moves it to kRunning with the second one.
        block->state = WaveSequencerSubRateParams::kTaken;
        for (int32_t l = 0; l < 2; ++l)
            LaneVoice(l).GetRecord()->waveSequenceState = block;
        return block;
    }
    SampleDataSourceBase* SourceOf(int multiSample)
    {
        // Zone 0 is the one that key 60 falls into in both multisamples, so for "Second" this is
        // sample 1 and not sample 2.
        return bank->GetMultiSample(multiSample)->GetKeyZone(0)->GetSample()->GetDataSource();
    }
    SampleDataSourceBase* SampleSource(int sample) { return bank->GetSample(sample)->GetDataSource(); }
    // Runs the pool's slot 0 until the block's current voice changes; false when it does
    // not within the ticks.
    bool RunToNextStep(WaveSequencerSubRateParams& block, int ticks = 200)
    {
        // The loop stops on the tick of the change itself, so the caller sees the new step as it
        // was started. 200 ticks are five steps of 40, far more than a running block needs; a
        // block still waiting for a voice would use them up and answer false.
        const int32_t before = block.currentVoice;
        for (int tick = 0; tick < ticks; ++tick) {
            pool.ProcessBlocks(0);
            if (block.currentVoice != before)
                return true;
        }
        return false;
    }

    const std::atomic<bool> notCancelled{false};
    TestBanks::TempFolder folder;
    // Members are destroyed in reverse order. The context comes before the voices, the pool and
    // the oscillator, so it outlives them, and the manager reference below it stays good.
    EngineContext context{16};
    SampleBankManager& manager = *context.GetSampleBankManager();
    TestBanks::BankShape shape = SequenceBank();
    SampleBankBase* bank = nullptr;
    SequencerRoot root{&context};
    PcmOsc osc;
    ZR3WaveSequencer* sequencer = nullptr;
    WavePatch patch;
    Testing::TestVoiceVector vector{&context};
    WaveSequencerParamsPool pool{&context, 8};
};

// The order of calls is that of a real note: attach the first voice, ask for its step and start
// its sample, then attach the second voice, which sets the block running. The loop afterwards
// checks levels and samples on each tick.
TEST_F(WaveSequenceZone, TwoVoicesTakeTurnsWithCrossfades)
{
    WaveSequencerSubRateParams* block = TakeBlockForPair();
    ASSERT_NE(block, nullptr);

    ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(0)));
    EXPECT_EQ(block->state, WaveSequencerSubRateParams::kTaken);
    EXPECT_EQ(block->attachedVoices, 1);
    EXPECT_EQ(patch.level[0], 1.0f);
    EXPECT_EQ(patch.marker[0], -1) << "the crossfade record's step marker";
    EXPECT_EQ(patch.marker[1], 7);
    // The first voice's sample: the sequence's first step.
    WaveSequenceStep first;
    // StartVoice picks the step but does not sound it: it fills in the multisample, gain and
    // further pitch, and StartLaneStep then starts the oscillator lane from that.
    sequencer->StartVoice(LaneVoice(0), first);
    EXPECT_EQ(first.multiSample, bank->GetMultiSample(0));
    EXPECT_FLOAT_EQ(first.gain, 1.0f) << "trim 0 dB";
    ASSERT_TRUE(osc.StartLaneStep(LaneVoice(0), patch.state, patch.render, 60.0f, first));
    // With one voice attached there is nobody to fade to, so processing has to pass the block by;
    // an advance here would use up a step before the pair is complete.
    const int32_t stepsBefore = block->stepCounter;
    pool.ProcessBlocks(0);
    EXPECT_EQ(block->stepCounter, stepsBefore) << "a block waiting for its second voice is not processed";

    ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(1)));
    EXPECT_EQ(block->state, WaveSequencerSubRateParams::kRunning);
    EXPECT_EQ(block->currentVoice, 0);
    EXPECT_EQ(patch.level[1], 0.0f);
    EXPECT_EQ(patch.marker[1], -1);
    EXPECT_FALSE(sequencer->AttachVoice(LaneVoice(1))) << "a running block takes no third voice";
    // The mask is a factor per voice, 1 for the current one and 0 for the other, so a value
    // multiplied by it reaches just the voice that plays the current step.
    EXPECT_EQ(sequencer->GetCurrentVoiceMask(LaneVoice(0))[0], 1.0f);
    EXPECT_EQ(sequencer->GetCurrentVoiceMask(LaneVoice(1))[0], 0.0f);

    int toggles = 0;
    int crossfadeTicks = 0;
    int32_t current = block->currentVoice;
    for (int tick = 0; tick < 400; ++tick) {
        pool.ProcessBlocks(0);
        const size_t now = size_t(block->currentVoice);
        const size_t other = 1 - now;
        if (int32_t(now) != current) {
            // Voices and samples both alternate, starting from voice 0 on "First": toggle 1 brings
            // voice 1 on "Second", toggle 2 voice 0 on "First" again.
            ++toggles;
            current = int32_t(now);
            // The new current voice plays the next step: the two multisamples alternate.
            const int expected = toggles % 2;
            EXPECT_EQ(patch.state.dataSource[now], SourceOf(expected)) << "toggle " << toggles;
            EXPECT_EQ(patch.restart[now], -1);
            EXPECT_EQ(patch.trigger[now], -1);
            EXPECT_EQ(patch.state.stepPitch[now], 0);
        }
        // Levels follow the role and not the lane: the current voice takes the incoming level and
        // the other the outgoing one, so the two arrays' entries trade places at a toggle.
        EXPECT_EQ(patch.level[now], block->timing.incomingLevel) << "tick " << tick;
        EXPECT_EQ(patch.level[other], block->timing.outgoingLevel) << "tick " << tick;
        // Both bounds are strict, so ticks on which the current voice is silent or fully up do not
        // count as part of a fade.
        if (patch.level[now] > 0.0f && patch.level[now] < 1.0f) {
            ++crossfadeTicks;
            EXPECT_FLOAT_EQ(patch.level[now] + patch.level[other], 1.0f) << "linear fades, tick " << tick;
        }
    }
    // 400 ticks of 40-tick steps.
    EXPECT_GE(toggles, 8);
    // 400 / 40 gives about 10 changes; the range of 8 to 11 allows for where the first and the
    // last one fall.
    EXPECT_LE(toggles, 11);
    EXPECT_GT(crossfadeTicks, toggles) << "every step change fades over several ticks";

    pool.ReturnBlock(0, block);
    EXPECT_EQ(LaneVoice(0).GetRecord()->waveSequenceState, nullptr);
    EXPECT_EQ(pool.CountFreeBlocks(), 8);
}

TEST_F(WaveSequenceZone, StepAdvanceAlternatesTheCurrentVoice)
{
    // This block does not come from the pool, so it is not processed and must not be given back.
    // The two voices are entered by hand, and the steps are advanced by direct calls instead of
    // ticks.
    WaveSequencerSubRateParams block;
    block.voices = {&LaneVoice(0), &LaneVoice(1)};
    sequencer->StartPooledVoice(block);
    EXPECT_EQ(block.currentVoice, 0);
    for (int32_t expected : {1, 0, 1, 0}) {
        sequencer->OnStepAdvance(block);
        EXPECT_EQ(block.currentVoice, expected);
    }
    // Stepping on does not count as a release: the notes of both voices are still held.
    EXPECT_FALSE(sequencer->IsNoteReleased(block));
}

// A voice the wave sequencer starts takes the volume lane's gain and, on a step of width 0,
// a closed gate before the first tick.
TEST_F(WaveSequenceZone, AStartedVoiceTakesTheVolumeAndGateLanesSteps)
{
    struct Case
    {
        int32_t tenthsDb;
        int32_t width;
    };
    // The volume is in tenths of a dB: -60 is -6 dB, a gain of about 0.501, and 60 is +6 dB, about
    // 1.995. Widths 50 and 100 leave the gate open, 0 closes it.
    for (const Case c : {Case{0, 50}, Case{-60, 0}, Case{-850, 100}, Case{60, 0}}) {
        auto* volumeLane = dynamic_cast<VolumeLane*>(sequencer->FindLaneByType(kLaneTypeVolume));
        auto* gateLane = dynamic_cast<PulseWidthLane*>(sequencer->FindLaneByType(kLaneTypeGate));
        ASSERT_NE(volumeLane, nullptr);
        ASSERT_NE(gateLane, nullptr);
        // The steps of the previous case are removed first, so the one new step is the first step
        // that a starting voice meets. The helper is generic because the two lanes have different
        // list types.
        auto oneStep = [](auto& steps) {
            steps.DeleteAllChildObjects();
            return steps.CreateChildObjects(0, 1, kChangeModeDirect);
        };
        ASSERT_EQ(oneStep(volumeLane->GetSteps()), 1);
        ASSERT_EQ(oneStep(gateLane->GetSteps()), 1);
        volumeLane->GetSteps().GetTypedStep(0)->GetVolume().SetValue(IntValue(c.tenthsDb), kChangeModeDirect);
        gateLane->GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(c.width), kChangeModeDirect);

        // The block is neither marked nor attached to here; for StartVoice to apply the lanes'
        // steps it is enough that the voice's record points at one.
        WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(0, sequencer);
        ASSERT_NE(block, nullptr);
        for (int32_t l = 0; l < 2; ++l)
            LaneVoice(l).GetRecord()->waveSequenceState = block;
        // A gain is not negative, so -1 shows an entry that was not written. The gate starts open,
        // which makes closing it the visible change.
        patch.volume = {-1.0f, -1.0f, -1.0f, -1.0f};
        patch.gate = {1.0f, 1.0f, 1.0f, 1.0f};

        WaveSequenceStep first;
        sequencer->StartVoice(LaneVoice(0), first);
        // Tenths of a dB turn into a factor by 10^(t / 200). At -850 the formula would give about
        // 0.00006, but the bottom of the range counts as silence and gives exactly 0.
        const float expected = c.tenthsDb <= -850 ? 0.0f : float(std::pow(10.0, double(c.tenthsDb) / 200.0));
        EXPECT_FLOAT_EQ(patch.volume[0], expected) << c.tenthsDb << " tenths of a dB";
        EXPECT_EQ(patch.volume[1], -1.0f) << "the other voice is untouched";
        EXPECT_EQ(patch.gate[0], c.width == 0 ? 0.0f : 1.0f) << "width " << c.width;

        pool.ReturnBlock(0, block);
    }
}

// With "Use Pitch Lane For Sample Select" the pitch lane's transpose joins the key that
// picks a key zone of the step's multisample: at the voice start the transpose of the
// pitch lane's first step, at each later step its current one. The pitch lane's own
// offset (the voice's pitch block) does not change the key.
TEST_F(WaveSequenceZone, APitchLaneTransposeJoinsTheSampleChoice)
{
    struct Case
    {
        bool usePitchLane;
        int32_t transpose;
    };
    for (const Case c : {Case{false, 12}, Case{true, 12}, Case{true, 11}, Case{true, 0}, Case{true, 20}}) {
        auto* pitchLane = dynamic_cast<PitchLane*>(sequencer->FindLaneByType(kLaneTypePitch));
        ASSERT_NE(pitchLane, nullptr);
        PitchStepList& steps = pitchLane->GetSteps();
        // With a single step the transpose is the same for the first step and the current one, so
        // one expected value serves both the voice start and the later step.
        steps.DeleteAllChildObjects();
        ASSERT_EQ(steps.CreateChildObjects(0, 1, kChangeModeDirect), 1);
        steps.GetTypedStep(0)->GetTranspose().SetValue(IntValue(c.transpose), kChangeModeDirect);
        sequencer->GetSampleLane()->GetUsePitchLaneForSampleSelect().SetValue(IntValue(c.usePitchLane ? 1 : 0),
                                                                              kChangeModeDirect);
        // Traced for the cases in use: 60 + 12 = 72 and 60 + 20 = 80 reach sample 2, 60 + 11 = 71
        // stays on sample 1. With the option off, a transpose of 12 leaves the key at 60 and so on
        // sample 1.
        const float joined = c.usePitchLane ? float(c.transpose) : 0.0f;
        // Note 60 plus what joins; "Second" plays sample 2 from key 72 on.
        const int expectedSample = 60 + int(joined) >= kSecondUpperKey ? 2 : 1;

        WaveSequencerSubRateParams* block = TakeBlockForPair();
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(0)));
        WaveSequenceStep first;
        sequencer->StartVoice(LaneVoice(0), first);
        EXPECT_EQ(first.furtherPitch, joined) << c.usePitchLane << " " << c.transpose;
        // The second voice is what sets the block running; without it RunToNextStep would tick in
        // vain.
        ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(1)));
        ASSERT_TRUE(RunToNextStep(*block));
        // The second step ("Second") starts on the voice that became current.
        const size_t now = size_t(block->currentVoice);
        EXPECT_EQ(patch.state.dataSource[now], SampleSource(expectedSample)) << c.usePitchLane << " " << c.transpose;
        pool.ReturnBlock(0, block);
    }
}

// The shape lane sets a started voice's shape output and start phase from its step's entry
// value (the curve's first point, offset and level) before the generator runs.
TEST_F(WaveSequenceZone, AStartedVoiceTakesTheShapeLanesEntryValue)
{
    struct Case
    {
        int32_t shape;
        int32_t offset;
        int32_t level;
        int32_t startPhase;
        float output;
        float phase;
    };
    // The entry value is (first point + offset / 100) * level / 100. The triangle with offset 25
    // and level 200 gives (0 + 0.25) * 2 = 0.5, so the offset is added before the level scales.
    // The start phase does not move that point; it is stored on its own and wrapped, so -90
    // becomes 270.
    const Case cases[] = {
        {ShapeTables::kNumShapeTables - 1, 50, 100, 0, 0.5f, 0.0f}, // "All Off" shifted by 0.5
        {0, 0, -100, 0, -1.0f, 0.0f},                               // "All On" at level -1
        {1, 25, 200, 90, 0.5f, 90.0f},                              // "Triangle" starts at 0
        {1, 0, 100, -90, 0.0f, 270.0f},
    };
    for (const Case& c : cases) {
        auto* shapeLane = dynamic_cast<ShapeLane*>(sequencer->FindLaneByType(kLaneTypeShape));
        ASSERT_NE(shapeLane, nullptr);
        ShapeStepList& steps = shapeLane->GetSteps();
        steps.DeleteAllChildObjects();
        ASSERT_EQ(steps.CreateChildObjects(0, 1, kChangeModeDirect), 1);
        ShapeStep& step = *steps.GetTypedStep(0);
        step.GetShape().SetValue(IntValue(c.shape), kChangeModeDirect);
        step.GetOffset().SetValue(IntValue(c.offset), kChangeModeDirect);
        step.GetLevel().SetValue(IntValue(c.level), kChangeModeDirect);
        step.GetStartPhase().SetValue(IntValue(c.startPhase), kChangeModeDirect);

        WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(0, sequencer);
        ASSERT_NE(block, nullptr);
        LaneVoice(0).GetRecord()->waveSequenceState = block;
        // A block reads 1 as it comes from the pool. None of the cases expects that value, so a
        // start that writes nothing fails.
        ASSERT_EQ(block->shapeOutput, 1.0f);
        WaveSequenceStep first;
        sequencer->StartVoice(LaneVoice(0), first);
        EXPECT_FLOAT_EQ(block->shapeOutput, c.output) << "shape " << c.shape;
        EXPECT_FLOAT_EQ(block->shapeStartPhase, c.phase) << "shape " << c.shape;
        pool.ReturnBlock(0, block);
    }
}

// The oscillator starts a wave-sequence zone's voices on the sequencer: the first voice
// plays the first step's sample at once, the second starts the block; a voice its block
// does not take gives the block back, and both voices let go of it.
TEST_F(WaveSequenceZone, TheOscillatorStartsTheZonesVoicesOnTheSequencer)
{
    // The block comes from an engine's own pool, where it goes back.
    Testing::TestEngine engine;
    WaveSequencerParamsPool& engineBlocks = *engine.GetContext().GetWaveSequencerParamsPool();
    const int32_t free = engineBlocks.CountFreeBlocks();
    WaveSequencerSubRateParams* block = engineBlocks.TakeBlockForGenerator(0, sequencer);
    ASSERT_NE(block, nullptr);
    block->state = WaveSequencerSubRateParams::kTaken;
    // This AttachVoice belongs to the block and just ties records and block together. The
    // sequencer's own attaching happens inside StartLane, which is why attachedVoices reaches 1
    // after the first StartLane and not here.
    for (int32_t l = 0; l < 2; ++l)
        block->AttachVoice(*LaneVoice(l).GetRecord(), l);
    EXPECT_EQ(LaneVoice(1).GetRecord()->waveSequenceState, block);

    // StartLane answers false for the two accepted voices as well as for the refused one, so the
    // outcome has to be read from the lane state and the block.
    EXPECT_FALSE(osc.StartLane(LaneVoice(0), patch.state, patch.render, 60.0f, 1.0f));
    EXPECT_EQ(block->attachedVoices, 1);
    EXPECT_EQ(patch.state.dataSource[0], SourceOf(0)) << "the first step's multisample";
    EXPECT_TRUE(patch.render.waveSequence[0]);
    EXPECT_EQ(patch.state.stepPitch[0], 0);
    EXPECT_FALSE(osc.StartLane(LaneVoice(1), patch.state, patch.render, 60.0f, 1.0f));
    EXPECT_EQ(block->state, WaveSequencerSubRateParams::kRunning);
    EXPECT_EQ(block->voices[1], &LaneVoice(1));

    // A third voice on the same block: refused, and the block goes back.
    Voice& third = vector.StartLane(2, 60, 100);
    third.GetRecord()->patch = &patch;
    third.GetRecord()->waveSequenceState = block;
    patch.state.zoneIndex[2] = 0;
    // A refusal takes the block away from all three records, the two playing ones included, and
    // the engine's free count returns to where it began.
    EXPECT_FALSE(osc.StartLane(third, patch.state, patch.render, 60.0f, 1.0f));
    EXPECT_EQ(patch.state.dataSource[2], nullptr);
    EXPECT_EQ(LaneVoice(0).GetRecord()->waveSequenceState, nullptr);
    EXPECT_EQ(LaneVoice(1).GetRecord()->waveSequenceState, nullptr);
    EXPECT_EQ(third.GetRecord()->waveSequenceState, nullptr);
    EXPECT_EQ(engineBlocks.CountFreeBlocks(), free);
    // TearDown clears the patch for lanes 0 and 1, so the third voice has to let go of it here.
    third.GetRecord()->patch = nullptr;
}

// At each step the sample lane restarts the current voice's restart target while it is
// active, lets the voice's pitch modulation compute the pitch, and starts the step's sample
// from that pitch: note 60 plus transpose and tune picks "Second"'s zone from key 72 on.
// Without a pitch modulation the sample starts from the lane's note.
TEST_F(WaveSequenceZone, AStepRestartsItsTargetAndStartsFromTheComputedPitch)
{
    struct Case
    {
        bool withPitchModulation;
        int32_t transpose;
        int32_t tuneCents;
        bool targetActive;
    };
    // The key is the whole part of the pitch. Transpose 12 with tune -50 gives 71.5, so key 71 and
    // sample 1; transpose 11 with tune 100 gives exactly 72 and sample 2. The first case sets a
    // transpose of 12 on a modulation that the patch does not hand out, so the pitch stays 60.
    const Case cases[] = {
        {false, 12, 0, true},  {true, 0, 0, false},   {true, 12, 0, true},
        {true, 12, -50, true}, {true, 11, 100, true}, {true, -3, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "pitch modulation " << c.withPitchModulation << ", transpose " << c.transpose << ", tune "
                     << c.tuneCents << ", target active " << c.targetActive);
        VoicePitchMod pitchModulation("Pitch", nullptr, false);
        pitchModulation.GetTranspose().SetValue(IntValue(c.transpose), kChangeModeDirect);
        pitchModulation.GetTune().SetValue(IntValue(c.tuneCents), kChangeModeDirect);
        // The pitch state is shared by the cases, so it is reset to keep an earlier pitch out of
        // this one.
        patch.pitchState = VoicePitchState();
        patch.pitchModulation = c.withPitchModulation ? &pitchModulation : nullptr;
        RecordingRestartTarget target;
        target.active = c.targetActive;
        patch.restartTarget = &target;

        WaveSequencerSubRateParams* block = TakeBlockForPair();
        ASSERT_NE(block, nullptr);
        // The pitch state is prepared for both lanes before the sequencer runs, since the step
        // change may compute a pitch for either of them.
        for (int32_t l = 0; l < 2; ++l)
            pitchModulation.StartVoicePitch(vector, patch.pitchState, patch.pitchInputs, l);
        ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(0)));
        WaveSequenceStep first;
        sequencer->StartVoice(LaneVoice(0), first);
        ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(1)));
        EXPECT_EQ(target.restarts, (std::array<int, 4>{})) << "the first step selects a zone only";
        ASSERT_TRUE(RunToNextStep(*block));

        const size_t now = size_t(block->currentVoice);
        // One restart at most is expected, on the lane that became current; the lane that fades
        // out keeps its count of 0.
        std::array<int, 4> restarts{};
        restarts[now] = c.targetActive ? 1 : 0;
        EXPECT_EQ(target.restarts, restarts);
        const double pitch = c.withPitchModulation ? 60.0 + c.transpose + c.tuneCents / 100.0 : 60.0;
        if (c.withPitchModulation)
            EXPECT_NEAR(patch.pitchState.pitch[now], pitch, 1e-5);
        const int expectedSample = std::floor(pitch) >= kSecondUpperKey ? 2 : 1;
        EXPECT_EQ(patch.state.dataSource[now], SampleSource(expectedSample));
        pool.ReturnBlock(0, block);
        // The target and the modulation end with this pass of the loop, so the patch must not keep
        // their addresses.
        patch.restartTarget = nullptr;
        patch.pitchModulation = nullptr;
    }
}

// A step whose voice lacks the oscillator's parts still computes the voice's pitch and
// answers whether it did; the outgoing voice keeps sounding for the crossfade unless this
// is the first start or the playing timing step is a rest.
TEST_F(WaveSequenceZone, AStepSetsTheOutgoingLevelAndThePitchWithoutAnOscillator)
{
    struct Case
    {
        bool first;
        bool rest;
        bool withPitchModulation;
        float outgoingLevel;
    };
    const Case cases[] = {
        {false, false, true, 1.0f},
        {false, true, false, 0.0f},
        {true, false, true, 0.0f},
        {false, false, false, 1.0f},
    };
    TimingLane& timing = sequencer->GetTimingLane();
    ZR3Lane& lane = *sequencer->GetSampleLane();
    // Without an oscillator no sample can start, which leaves the levels and the pitch as the
    // effects to look at.
    patch.oscillator = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "first " << c.first << ", rest " << c.rest << ", pitch modulation " << c.withPitchModulation);
        // The rest goes on timing step 1 because the block is told below that this step is
        // playing. The else branch sets the type back, so a rest does not carry over into the next
        // case.
        timing.GetSteps().GetTimingStep(1)->GetStepType().SetValue(
            IntValue(c.rest ? ParameterDescriptorStepType::kRest : 0), kChangeModeDirect);
        VoicePitchMod pitchModulation("Pitch", nullptr, false);
        pitchModulation.GetOctave().SetValue(IntValue(1), kChangeModeDirect);
        patch.pitchState = VoicePitchState();
        patch.pitchModulation = c.withPitchModulation ? &pitchModulation : nullptr;

        WaveSequencerSubRateParams* block = TakeBlockForPair();
        ASSERT_NE(block, nullptr);
        for (int32_t l = 0; l < 2; ++l) {
            pitchModulation.StartVoicePitch(vector, patch.pitchState, patch.pitchInputs, l);
            ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(l)));
        }
        // Cleared after the voices were prepared, so a pitch other than 0 afterwards comes from
        // StartSample.
        patch.pitchState.pitch = {};
        // The block is placed on its second step by hand, so StartSample can be called directly
        // instead of ticking up to it.
        block->stepCounter = 1;
        block->playingTimingStep = 1;
        // Voices are addressed by lane from here on, because the patch's arrays are indexed by
        // lane and not by the voice's place in the block.
        const int32_t current = block->GetCurrentVoice()->GetLane();
        const int32_t other = block->GetOtherVoice()->GetLane();
        // 0.5 is none of the expected outgoing levels, so both writing 1 and writing 0 can be
        // seen.
        patch.level = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(lane.StartSample(&vector, current, *block, c.first), c.withPitchModulation);
        EXPECT_EQ(patch.level[size_t(other)], c.outgoingLevel);
        EXPECT_EQ(patch.level[size_t(current)], c.first ? 1.0f : block->timing.incomingLevel);
        // One octave up from note 60 is 72. Without a modulation the entry stays at the 0 set
        // above.
        EXPECT_FLOAT_EQ(patch.pitchState.pitch[size_t(current)], c.withPitchModulation ? 72.0f : 0.0f);
        EXPECT_EQ(patch.pitchState.pitch[size_t(other)], 0.0f) << "only the current voice's lane";
        pool.ReturnBlock(0, block);
        patch.pitchModulation = nullptr;
    }
}

// The two records of a note share the block: the first to let go leaves it waiting (one
// voice gone, no longer processed), the second gives it back to the engine's pool.
TEST(WaveSequencerBlock, GoesBackWithTheLastRecordThatUsesIt)
{
    Testing::TestEngine engine;
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    WaveSequencerParamsPool& engineBlocks = *engine.GetContext().GetWaveSequencerParamsPool();
    VoiceRecordPool& records = *engine.GetContext().GetVoiceRecordPool();
    const int32_t free = engineBlocks.CountFreeBlocks();
    // Both orders are run, so giving the block back cannot depend on which of the two records goes
    // first.
    for (int32_t firstToGo : {0, 1}) {
        WaveSequencerSubRateParams* block = engineBlocks.TakeBlockForGenerator(0, &sequencer);
        ASSERT_NE(block, nullptr);
        // The state is set to kRunning by hand, so the move to kOneVoiceGone after the first
        // release is a real change.
        block->state = WaveSequencerSubRateParams::kRunning;
        VoiceRecord* pair[2] = {records.Acquire(), records.Acquire()};
        for (int32_t user = 0; user < 2; ++user)
            block->AttachVoice(*pair[user], user);
        // Two records share one block, so the pool is short by 1 and not by 2; it stays that way
        // until the second release.
        EXPECT_EQ(engineBlocks.CountFreeBlocks(), free - 1);
        records.Release(pair[firstToGo]);
        EXPECT_EQ(block->state, WaveSequencerSubRateParams::kOneVoiceGone) << firstToGo;
        EXPECT_EQ(pair[1 - firstToGo]->waveSequenceState, block);
        EXPECT_EQ(engineBlocks.CountFreeBlocks(), free - 1);
        records.Release(pair[1 - firstToGo]);
        EXPECT_EQ(block->state, WaveSequencerSubRateParams::kFree);
        EXPECT_EQ(pair[1 - firstToGo]->waveSequenceState, nullptr);
        EXPECT_EQ(engineBlocks.CountFreeBlocks(), free) << firstToGo;
    }
}

// Without a block the voice start leaves the lanes' voice entries alone.
TEST_F(WaveSequenceZone, AVoiceWithoutABlockTakesNoLaneSteps)
{
    // The sentinels are those of the test with a block: -1 for a volume not written and 1 for a
    // gate left open.
    patch.volume = {-1.0f, -1.0f, -1.0f, -1.0f};
    patch.gate = {1.0f, 1.0f, 1.0f, 1.0f};
    auto* gateLane = dynamic_cast<PulseWidthLane*>(sequencer->FindLaneByType(kLaneTypeGate));
    ASSERT_NE(gateLane, nullptr);
    ASSERT_EQ(gateLane->GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    // Width 0 would close the gate of a voice that has a block. The gate still reading 1 below
    // therefore shows that the step was passed over, not that it happened to leave the gate open.
    gateLane->GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(0), kChangeModeDirect);
    WaveSequenceStep first;
    sequencer->StartVoice(LaneVoice(0), first);
    EXPECT_EQ(patch.volume[0], -1.0f);
    EXPECT_EQ(patch.gate[0], 1.0f);
}

} // namespace
} // namespace WaveSequencerTests
} // namespace Corvane
