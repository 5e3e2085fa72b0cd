// The wave sequencer: its lane set and evaluation order, its name and stored form with the
// library file, and a wave-sequence zone whose two voices take turns with crossfades over a
// bank built here.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "EngineContext.h"
#include "ModulationFixture.h"
#include "MultiSampleSet.h"
#include "PcmOsc.h"
#include "PulseWidthLane.h"
#include "ProgramPatchBase.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "TestBanks.h"
#include "TestEngine.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VolumeLane.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3Lane.h"
#include "ZR3WaveSequencer.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace WaveSequencerTests {
namespace {

class SequencerRoot : public ServerObject
{
public:
    explicit SequencerRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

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
    int32_t previous = -1;
    for (int32_t position = 0; position < lanes.GetNumLanes(); ++position) {
        const int32_t type = lanes.GetLane(lanes.GetEvaluationIndex(position))->GetLaneType();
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
    ZR3WaveSequencer sequencer("Wave Sequence", 2);
    EXPECT_EQ(sequencer.GetName(0), "Wave Sequence 3");
    sequencer.GetNameParameter().SetValue(TextValue("Glass"), kChangeModeDirect);
    EXPECT_EQ(sequencer.GetName(0), "Glass");
}

TEST(WaveSequencer, StoredFormAndLibraryFileRoundTrip)
{
    Testing::TestEngine engine;
    for (bool filled : {false, true}) {
        ZR3WaveSequencer written("Wave Sequence", 0);
        if (filled) {
            written.GetNameParameter().SetValue(TextValue("Glass"), kChangeModeDirect);
            written.GetSyncAllNotes().SetValue(IntValue(1), kChangeModeDirect);
            TimingLane& timing = written.GetTimingLane();
            ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
            timing.GetSteps().GetTimingStep(1)->GetDurationTimeParameter().SetValue(IntValue(90), kChangeModeDirect);
            ZR3Lane& lane = *written.GetSampleLane();
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            lane.GetZR3Step(2)->GetOctave().SetValue(IntValue(2), kChangeModeDirect);
            lane.GetZR3Step(0)->GetTrim().SetValue(IntValue(-120), kChangeModeDirect);
        }
        TavuProtocolMessage::WaveSequencer message;
        written.WriteToMessage(message);
        EXPECT_TRUE(message.has_rhythmic_step_generator());
        ZR3WaveSequencer read("Wave Sequence", 0);
        read.ReadFromMessage(message);
        EXPECT_EQ(WrittenSequencer(read), message.SerializeAsString()) << filled;
        ASSERT_NE(read.GetSampleLane(), nullptr);
        EXPECT_EQ(read.GetSampleLane()->GetSteps().GetNumChildren(), filled ? 3 : 0);

        const int* types = written.GetDatabaseDataType();
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_SEQUENCER);
        const std::string path = (engine.GetRoot() / (filled ? "filled.waveseq" : "default.waveseq")).string();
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

// "First" and "Second": one key zone over all keys each, with a sample of its own.
TestBanks::BankShape SequenceBank()
{
    TestBanks::BankShape shape;
    shape.name = "Sequence";
    shape.bankNumber = 7;
    TestBanks::MultiSampleShape first;
    first.name = "First";
    first.withUuid = false;
    first.zones = {TestBanks::ZoneShape{}};
    TestBanks::MultiSampleShape second = first;
    second.name = "Second";
    second.zones[0].sample = 1;
    shape.multiSamples = {first, second};
    TestBanks::SampleShape sample;
    sample.frames = 1000;
    sample.sampleRate = 48000;
    sample.loopStart = 400;
    shape.samples = {sample, sample};
    return shape;
}

// The patch side of the two voices: one oscillator, its lane states and the per-lane
// levels, flags and pitches.
class WavePatch : public ProgramPatchOff
{
public:
    WavePatch() : ProgramPatchOff(nullptr, nullptr) {}

    WaveSequenceVoiceParts GetWaveSequenceVoiceParts(const Voice&) override
    {
        WaveSequenceVoiceParts parts;
        parts.oscillator = oscillator;
        parts.oscillatorState = &state;
        parts.zone = &render;
        parts.sequenceLevel = &level;
        parts.sequenceRestart = &restart;
        parts.gateLevel = &gate;
        parts.noteTrigger = &trigger;
        parts.pitch = &pitch;
        return parts;
    }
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
};

class WaveSequenceZone : public ::testing::Test
{
protected:
    static constexpr int32_t kStepTicks = 40;
    static constexpr int32_t kCrossfadeTicks = 10;

    void SetUp() override
    {
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        for (int s = 0; s < bank->GetNumSamples(); ++s) {
            SampleStartCache* block = bank->GetSample(s)->GetDataSource()->GetStartCache(0);
            block->SetLoadState(block->Load(notCancelled));
        }
        root.AddChild(&osc);
        MultiSampleSet& set = osc.GetMultiSampleSet();
        ASSERT_EQ(set.GetLayers().CreateChildObjects(0, 1, kChangeModeDirect), 1);
        set.GetLayer(0)->GetTypeParameter().SetValue(IntValue(ParameterDescriptorVelocityZoneType::kWaveSequence),
                                                     kChangeModeDirect);
        auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(set.GetLayer(0)->GetZone());
        ASSERT_NE(zone, nullptr);
        sequencer = &zone->GetWaveSequencer();

        TimingLane& timing = sequencer->GetTimingLane();
        timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        timing.GetCrossfadeType().SetValue(IntValue(1), kChangeModeDirect);
        ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
        for (int i = 0; i < 2; ++i) {
            TimingStep& step = *timing.GetSteps().GetTimingStep(i);
            step.GetDurationTimeParameter().SetValue(IntValue(kStepTicks), kChangeModeDirect);
            step.GetCrossfadeTimeParameter().SetValue(IntValue(kCrossfadeTicks), kChangeModeDirect);
            step.GetFadeInShape().SetValue(IntValue(0), kChangeModeDirect);
            step.GetFadeOutShape().SetValue(IntValue(0), kChangeModeDirect);
        }
        // The timing lane loops over both steps without end.
        SequenceControl& control = timing.GetSequenceControl();
        control.GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        control.GetLoopEndStepIndex().SetValue(IntValue(1), kChangeModeDirect);
        control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);

        ZR3Lane& lane = *sequencer->GetSampleLane();
        ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
        for (int i = 0; i < 2; ++i)
            lane.GetZR3Step(i)->GetMultiSample().SetValue(UuidValue(bank->GetMultiSample(i)->GetUuid()),
                                                          kChangeModeDirect);
        SequenceControl& steps = lane.GetSequenceControl();
        steps.GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        steps.GetLoopEndStepIndex().SetValue(IntValue(1), kChangeModeDirect);
        steps.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        steps.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);

        patch.oscillator = &osc;
        for (int32_t l = 0; l < 2; ++l) {
            Voice& voice = vector.StartLane(l, 60, 100);
            voice.GetRecord()->patch = &patch;
            patch.state.zoneIndex[size_t(l)] = 0;
            patch.state.velocity[size_t(l)] = 100;
            patch.state.notePitch[size_t(l)] = 60.0f;
        }
    }
    void TearDown() override
    {
        for (int32_t l = 0; l < 2; ++l)
            vector.GetVoice(l)->GetRecord()->patch = nullptr;
        root.DetachChildren(0, root.GetNumChildren(), false);
    }

    Voice& LaneVoice(int32_t lane) { return *vector.GetVoice(lane); }
    SampleDataSourceBase* SourceOf(int multiSample)
    {
        return bank->GetMultiSample(multiSample)->GetKeyZone(0)->GetSample()->GetDataSource();
    }

    const std::atomic<bool> notCancelled{false};
    TestBanks::TempFolder folder;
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

TEST_F(WaveSequenceZone, TwoVoicesTakeTurnsWithCrossfades)
{
    WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(0, sequencer);
    ASSERT_NE(block, nullptr);
    block->state = WaveSequencerSubRateParams::kTaken;
    for (int32_t l = 0; l < 2; ++l)
        LaneVoice(l).GetRecord()->waveSequenceState = block;

    ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(0)));
    EXPECT_EQ(block->state, WaveSequencerSubRateParams::kTaken);
    EXPECT_EQ(block->attachedVoices, 1);
    EXPECT_EQ(patch.level[0], 1.0f);
    // The first voice's sample: the sequence's first step.
    WaveSequenceStep first;
    sequencer->StartVoice(LaneVoice(0), first);
    EXPECT_EQ(first.multiSample, bank->GetMultiSample(0));
    EXPECT_FLOAT_EQ(first.gain, 1.0f) << "trim 0 dB";
    ASSERT_TRUE(osc.StartLaneStep(LaneVoice(0), patch.state, patch.render, 60.0f, first));
    const int32_t stepsBefore = block->stepCounter;
    pool.ProcessBlocks(0);
    EXPECT_EQ(block->stepCounter, stepsBefore) << "a block waiting for its second voice is not processed";

    ASSERT_TRUE(sequencer->AttachVoice(LaneVoice(1)));
    EXPECT_EQ(block->state, WaveSequencerSubRateParams::kRunning);
    EXPECT_EQ(block->currentVoice, 0);
    EXPECT_EQ(patch.level[1], 0.0f);
    EXPECT_FALSE(sequencer->AttachVoice(LaneVoice(1))) << "a running block takes no third voice";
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
            ++toggles;
            current = int32_t(now);
            // The new current voice plays the next step: the two multisamples alternate.
            const int expected = toggles % 2;
            EXPECT_EQ(patch.state.dataSource[now], SourceOf(expected)) << "toggle " << toggles;
            EXPECT_EQ(patch.restart[now], -1);
            EXPECT_EQ(patch.trigger[now], -1);
            EXPECT_EQ(patch.state.stepPitch[now], 0);
        }
        EXPECT_EQ(patch.level[now], block->timing.incomingLevel) << "tick " << tick;
        EXPECT_EQ(patch.level[other], block->timing.outgoingLevel) << "tick " << tick;
        if (patch.level[now] > 0.0f && patch.level[now] < 1.0f) {
            ++crossfadeTicks;
            EXPECT_FLOAT_EQ(patch.level[now] + patch.level[other], 1.0f) << "linear fades, tick " << tick;
        }
    }
    // 400 ticks of 40-tick steps.
    EXPECT_GE(toggles, 8);
    EXPECT_LE(toggles, 11);
    EXPECT_GT(crossfadeTicks, toggles) << "every step change fades over several ticks";

    pool.ReturnBlock(0, block);
    EXPECT_EQ(LaneVoice(0).GetRecord()->waveSequenceState, nullptr);
    EXPECT_EQ(pool.CountFreeBlocks(), 8);
}

TEST_F(WaveSequenceZone, StepAdvanceAlternatesTheCurrentVoice)
{
    WaveSequencerSubRateParams block;
    block.voices = {&LaneVoice(0), &LaneVoice(1)};
    sequencer->StartPooledVoice(block);
    EXPECT_EQ(block.currentVoice, 0);
    for (int32_t expected : {1, 0, 1, 0}) {
        sequencer->OnStepAdvance(block);
        EXPECT_EQ(block.currentVoice, expected);
    }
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
    for (const Case c : {Case{0, 50}, Case{-60, 0}, Case{-850, 100}, Case{60, 0}}) {
        auto* volumeLane = dynamic_cast<VolumeLane*>(sequencer->FindLaneByType(kLaneTypeVolume));
        auto* gateLane = dynamic_cast<PulseWidthLane*>(sequencer->FindLaneByType(kLaneTypeGate));
        ASSERT_NE(volumeLane, nullptr);
        ASSERT_NE(gateLane, nullptr);
        auto oneStep = [](auto& steps) {
            steps.DeleteChildObjects(0, steps.GetNumChildren(), kChangeModeDirect);
            return steps.CreateChildObjects(0, 1, kChangeModeDirect);
        };
        ASSERT_EQ(oneStep(volumeLane->GetSteps()), 1);
        ASSERT_EQ(oneStep(gateLane->GetSteps()), 1);
        volumeLane->GetSteps().GetTypedStep(0)->GetVolume().SetValue(IntValue(c.tenthsDb), kChangeModeDirect);
        gateLane->GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(c.width), kChangeModeDirect);

        WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(0, sequencer);
        ASSERT_NE(block, nullptr);
        for (int32_t l = 0; l < 2; ++l)
            LaneVoice(l).GetRecord()->waveSequenceState = block;
        patch.volume = {-1.0f, -1.0f, -1.0f, -1.0f};
        patch.gate = {1.0f, 1.0f, 1.0f, 1.0f};

        WaveSequenceStep first;
        sequencer->StartVoice(LaneVoice(0), first);
        const float expected = c.tenthsDb <= -850 ? 0.0f : float(std::pow(10.0, double(c.tenthsDb) / 200.0));
        EXPECT_FLOAT_EQ(patch.volume[0], expected) << c.tenthsDb << " tenths of a dB";
        EXPECT_EQ(patch.volume[1], -1.0f) << "the other voice is untouched";
        EXPECT_EQ(patch.gate[0], c.width == 0 ? 0.0f : 1.0f) << "width " << c.width;

        pool.ReturnBlock(0, block);
    }
}

// Without a block the voice start leaves the lanes' voice entries alone.
TEST_F(WaveSequenceZone, AVoiceWithoutABlockTakesNoLaneSteps)
{
    patch.volume = {-1.0f, -1.0f, -1.0f, -1.0f};
    patch.gate = {1.0f, 1.0f, 1.0f, 1.0f};
    auto* gateLane = dynamic_cast<PulseWidthLane*>(sequencer->FindLaneByType(kLaneTypeGate));
    ASSERT_NE(gateLane, nullptr);
    ASSERT_EQ(gateLane->GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    gateLane->GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(0), kChangeModeDirect);
    WaveSequenceStep first;
    sequencer->StartVoice(LaneVoice(0), first);
    EXPECT_EQ(patch.volume[0], -1.0f);
    EXPECT_EQ(patch.gate[0], 1.0f);
}

} // namespace
} // namespace WaveSequencerTests
} // namespace Corvane
