// The per-block steps of a sounding performance: each sub-rate step smooths the channel
// values of the performance and of its audio channels, each tick lets their common sets
// take over the voice sets' state, and activation binds the performance's modulators.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ContextWriteLock.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "TestEngine.h"
#include "Track.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;

// Status bytes pass unchanged, so the plain status constants used here address the first MIDI
// channel. For a pitch bend data1 holds the low and data2 the high seven bits: 0x00, 0x60 is 96 *
// 128 = 12288, above the centre at 8192.
MidiMessage Bytes(uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t bytes[3] = {status, data1, data2};
    return MidiMessage(bytes, 3);
}

// One smoothing step: a share of the distance to the target.
double Step(const ChannelValuesBase::Smoothed& smoothed)
{
    // With current 0, target 1 and coefficient 0.25, one step gives 0.25 and the next 0.4375.
    // Target and coefficient are widened to double before the arithmetic, because the result is
    // compared at double precision.
    return smoothed.current + (double(smoothed.target) - smoothed.current) * double(smoothed.coefficient);
}

// The constructor's body activates the performance once engine and owner exist. The tests then
// call ProcessSubRate and TickBlock themselves, so each sees the effect of exactly the steps it
// asked for.
class PerformanceBlockSteps : public ::testing::Test
{
protected:
    PerformanceBlockSteps() { performance.Activate(0, false); }
    ~PerformanceBlockSteps() override
    {
        // Deactivation and destruction both happen under the write lock. Without the explicit
        // reset, owner would be destroyed with the other members, after the lock is released.
        // Tests that have already deactivated the performance go through Deactivate a second time
        // here.
        ContextWriteLock lock(&engine.GetContext());
        performance.Deactivate();
        owner.reset();
    }

    // The voice sets of the performance and of every audio channel.
    std::vector<ChannelValues*> VoiceSets()
    {
        // The performance's set comes first, then the inputs, then the outputs. CommonSets keeps
        // the same order, so index i means the same channel in both lists.
        std::vector<ChannelValues*> sets{&performance.GetChannelValueSet(false)};
        for (int i = 0; i < performance.GetAudioInputs().GetNumChildren(); ++i)
            sets.push_back(&performance.GetAudioInputs().GetChannel(i)->GetChannelValues());
        for (int i = 0; i < performance.GetAudioOutputs().GetNumChildren(); ++i)
            sets.push_back(&performance.GetAudioOutputs().GetChannel(i)->GetChannelValues());
        return sets;
    }
    std::vector<ChannelValues*> CommonSets()
    {
        std::vector<ChannelValues*> sets{&performance.GetChannelValueSet(true)};
        for (int i = 0; i < performance.GetAudioInputs().GetNumChildren(); ++i)
            sets.push_back(&performance.GetAudioInputs().GetChannel(i)->GetCommonChannelValues());
        for (int i = 0; i < performance.GetAudioOutputs().GetNumChildren(); ++i)
            sets.push_back(&performance.GetAudioOutputs().GetChannel(i)->GetCommonChannelValues());
        return sets;
    }

    // Declared before owner, so that the context the performance was built on outlives it.
    TestEngine engine;
    std::unique_ptr<DirectoryPerformance> owner = std::make_unique<DirectoryPerformance>(&engine.GetContext());
    DirectoryPerformance& performance = *owner;
};

TEST_F(PerformanceBlockSteps, EachSubRateStepSmoothsThePerformancesAndItsChannelsValues)
{
    const std::vector<ChannelValues*> sets = VoiceSets();
    ASSERT_GE(sets.size(), 2u) << "the engine's ports give the performance audio channels";
    // A bend far from the rest moves by a share of the distance in each step.
    for (ChannelValues* set : sets)
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kPitchBend, 0x00, 0x60));
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        std::vector<double> expected;
        // Worked out before the step, since ProcessSubRate overwrites current.
        for (ChannelValues* set : sets)
            expected.push_back(Step(set->GetPitchBend()));
        performance.ProcessSubRate();
        for (size_t i = 0; i < sets.size(); ++i)
            EXPECT_DOUBLE_EQ(sets[i]->GetPitchBend().current, expected[i]) << i;
    }
    // Guards against a pass in which nothing moved: with a zero coefficient the comparisons above
    // would hold as well.
    EXPECT_NE(sets[0]->GetPitchBend().current, 0.0);
}

TEST_F(PerformanceBlockSteps, EachTickTheCommonSetsTakeOverTheVoiceSetsState)
{
    const std::vector<ChannelValues*> voices = VoiceSets();
    const std::vector<ChannelValues*> common = CommonSets();
    for (ChannelValues* set : voices) {
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kNoteOn, 64, 90));
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kControlChange, 1, 100));
    }
    // The messages went to the voice sets alone, so the common sets can only learn of them through
    // the tick. The sub-rate step comes first so that the tick has freshly smoothed values to take
    // over.
    performance.ProcessSubRate();
    performance.TickBlock();
    for (size_t i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(common[i]->GetHeldNotes(), voices[i]->GetHeldNotes());
        EXPECT_EQ(common[i]->GetController(1).value, voices[i]->GetController(1).value);
        EXPECT_DOUBLE_EQ(common[i]->GetSmoothedLane(0).current, voices[i]->GetSmoothedLane(0).current);
    }
    // Two empty lists would also be equal; this shows that the key really arrived.
    EXPECT_EQ(common[0]->GetHeldNotes(), std::vector<uint8_t>({64}));
}

TEST_F(PerformanceBlockSteps, ActivationBindsTheModulatorsToThePerformancesChannelValues)
{
    CommonModulatorList& modulators = performance.GetModulatorList();
    EXPECT_EQ(modulators.GetSoundingOwner(), &performance);
    // The modulators are bound to the voice set, not to the common one.
    EXPECT_EQ(modulators.GetOwnerVector(), &performance.GetChannelValueSet(false));
    {
        ContextWriteLock lock(&engine.GetContext());
        performance.Deactivate();
    }
    EXPECT_EQ(modulators.GetSoundingOwner(), nullptr);
    EXPECT_EQ(modulators.GetOwnerVector(), nullptr);
}

// Leaving its slot, the performance's two channel-value sets and each track's own take the
// defaults again: the next activation starts from a quiet channel.
TEST_F(PerformanceBlockSteps, DeactivationTakesThePerformancesAndItsTracksChannelValuesBackToTheDefaults)
{
    TrackList& tracks = performance.GetTrackList();
    ASSERT_EQ(tracks.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // The types are set before the tracks are fetched through GetTrack below, where the result is
    // used without a null check.
    tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    tracks.GetTrack(1)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kAudio)), kChangeModeDirect);
    std::vector<ChannelValues*> sets{&performance.GetChannelValueSet(false), &performance.GetChannelValueSet(true)};
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        sets.push_back(&tracks.GetTrack(i)->GetTrack()->GetChannelValues());
    // Each set is fed directly, the common one too, since no tick runs here to carry the state
    // over.
    for (ChannelValues* set : sets) {
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kNoteOn, 64, 90));
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kControlChange, 1, 100));
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kControlChange, 64, 127));
        set->ProcessMidiMessage(0, Bytes(MidiStatus::kPitchBend, 0x00, 0x60));
    }
    {
        ContextWriteLock lock(&engine.GetContext());
        performance.Deactivate();
    }
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance();
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sets[i]->GetHeldNotes().empty());
        EXPECT_EQ(sets[i]->GetController(1).value, defaults.GetController(1).value);
        EXPECT_EQ(sets[i]->GetController(64).value, defaults.GetController(64).value);
        EXPECT_EQ(sets[i]->GetPitchBend().target, defaults.GetPitchBend().target);
    }
    // If the default were 100 as well, the controller check would pass without any reset.
    EXPECT_NE(defaults.GetController(1).value, 100);
}

} // namespace
} // namespace Corvane
