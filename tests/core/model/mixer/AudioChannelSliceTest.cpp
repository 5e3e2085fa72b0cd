// The per-block work of a performance's output channels and of a track's effect rack:
// the slice an output channel starts from, what its mixer step writes, what stopping
// clears; and the rack's hold on the sounding data it serves.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBusChannel.h"
#include "AudioTrack.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "QmtManager.h"
#include "SoundingTrackData.h"
#include "TestEngine.h"
#include "TrackEffectRack.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::SetDirect;

// Control change on the first MIDI channel. Neither byte is masked, so callers must stay within 0
// to 127.
MidiMessage Controller(uint8_t number, uint8_t value)
{
    const uint8_t bytes[] = {0xB0, number, value};
    return MidiMessage(bytes, 3);
}

// m(v) of a 7-bit controller.
double Curve(int v)
{
    // Two straight pieces: 64 gives exactly 0.5, 65 gives about 0.508 and 127 gives 1.0.
    return v <= 64 ? v * 0.0078125 : (v - 127) * 0.007936508 + 1.0;
}

class OutputSliceTest : public ::testing::Test
{
protected:
    // The values differ from what a reset writes (255 for slots, 0 for gain, 1 for trim), so a
    // field the tested call failed to write is caught.
    AudioOutputChannelSlice Dirty()
    {
        AudioOutputChannelSlice slice;
        slice.preFaderSlots = {1, 2, 3, 4};
        slice.postFaderSlots = {5, 6, 7, 8};
        slice.eq.enabled = 1;
        slice.eq.trim = 7.0f;
        slice.eq.lowB0 = 7.0f;
        slice.eq.midA2 = 7.0f;
        slice.gain = 3.0f;
        return slice;
    }

    // Declaration order matters: the performance takes the context's address and main refers into
    // the performance, so each must be built after the one it depends on.
    EngineContext context;
    Performance performance{"Pool Object", &context};
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
};

TEST_F(OutputSliceTest, ActivationResetsTheSliceToNoEffectsAFlatEqAndSilence)
{
    AudioOutputChannelSlice slice = Dirty();
    // Moves controller 7 away from its start value, so that the last check proves activation reset
    // it.
    main.GetCommonChannelValues().ProcessMidiMessage(Controller(7, 10));
    main.Activate(slice, 0);
    const std::vector<uint8_t> none(4, 255);
    EXPECT_EQ(std::vector<uint8_t>(slice.preFaderSlots.begin(), slice.preFaderSlots.end()), none);
    EXPECT_EQ(std::vector<uint8_t>(slice.postFaderSlots.begin(), slice.postFaderSlots.end()), none);
    EXPECT_EQ(slice.eq.enabled, 0);
    // Trim, then the low shelf, high shelf and mid band, each at unity.
    const ThreeBandEQSettings& e = slice.eq;
    // In each filter the first feed-forward coefficient is 1 and the others are 0, so the signal
    // passes unchanged.
    const std::vector<float> flat{1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ((std::vector<float>{e.trim, e.lowB0, e.lowB1, e.lowA1, e.highB0, e.highB1, e.highA1, e.midB0, e.midB1,
                                  e.midB2, e.midA1, e.midA2}),
              flat);
    // Activation leaves the channel silent; it becomes audible only once ProcessMixer writes a
    // gain.
    EXPECT_EQ(slice.gain, 0.0f);
    EXPECT_EQ(main.GetCommonChannelValues().GetController(7).value,
              ChannelValuesPrototype::GetInstance().GetController(7).value)
        << "the channel values start from the prototype";
}

TEST_F(OutputSliceTest, TheMixerStepWritesTheGainAndNoEffectSlots)
{
    // Volume is in tenths of a decibel: -60 is -6 dB, a gain of about 0.501, and 60 is +6 dB,
    // about 1.995. With enable7 false, controller 7 must have no effect.
    struct Case
    {
        int volume;
        int cc7;
        bool enable7;
    };
    for (const Case c : {Case{0, 64, true}, Case{0, 127, true}, Case{0, 0, true}, Case{-60, 90, false},
                         Case{-850, 127, true}, Case{60, 100, true}}) {
        // The slice is new for each case but the channel is shared, so volume, switch and
        // controller are all set again each time.
        AudioOutputChannelSlice slice = Dirty();
        SetDirect(main.GetVolume(), IntValue(c.volume));
        SetDirect(main.GetMixerMidiControl().GetCc7Switch(), IntValue(c.enable7 ? 1 : 0));
        main.GetCommonChannelValues().ProcessMidiMessage(Controller(7, uint8_t(c.cc7)));
        main.ProcessMixer(slice, nullptr);
        // At -850 the gain must be exactly 0, not the 0.000056 that the power law would give. The
        // controller curve counts twice: volume 0 with controller 64 expects 0.5 * 0.5 = 0.25.
        double expected = c.volume <= -850 ? 0.0 : std::pow(10.0, c.volume / 200.0);
        if (c.enable7)
            expected *= Curve(c.cc7) * Curve(c.cc7);
        EXPECT_NEAR(slice.gain, expected, 1e-5) << c.volume << " " << c.cc7;
        EXPECT_EQ(slice.preFaderSlots[0], 255);
        EXPECT_EQ(slice.postFaderSlots[3], 255);
        EXPECT_EQ(slice.eq.enabled, 0) << "an EQ that is off writes itself off";
    }
}

TEST_F(OutputSliceTest, StoppingEmptiesTheEffectSlotsAndKeepsTheRest)
{
    // Unlike Activate, Deactivate must touch only the effect slots, so the dirty gain of 3 and the
    // enabled EQ have to survive.
    AudioOutputChannelSlice slice = Dirty();
    main.Deactivate(slice);
    EXPECT_EQ(slice.preFaderSlots[1], 255);
    EXPECT_EQ(slice.postFaderSlots[2], 255);
    EXPECT_EQ(slice.gain, 3.0f);
    EXPECT_EQ(slice.eq.enabled, 1);
}

TEST_F(OutputSliceTest, TheRacksKnowTheirPerformanceAndWhetherTheyHaveAnEq)
{
    EXPECT_TRUE(main.GetPreFaderRack().HasEq());
    EXPECT_FALSE(main.GetPostFaderRack().HasEq());
    EXPECT_EQ(main.GetPreFaderRack().GetAttachedPerformance(), &performance);
    EXPECT_EQ(main.GetPostFaderRack().GetAttachedPerformance(), &performance);
    EXPECT_EQ(main.GetPreFaderRack().GetContext(), &context);
    // A default-constructed channel belongs to no performance, so its racks must report null
    // rather than a stale owner.
    AudioOutputChannel prototype;
    EXPECT_EQ(prototype.GetPreFaderRack().GetAttachedPerformance(), nullptr);
}

TEST(OutputSliceOfASoundingPerformance, StartsFlatTakesTheGainEachBlockAndLosesItsEffectsAtTheEnd)
{
    Testing::TestEngine engine;
    QmtManager& qmt = *engine.GetContext().GetQmtManager();
    Testing::EnginePerformance owner(&engine.GetContext());
    Testing::DirectoryPerformance& performance = *owner;
    // The reference is taken before activation, so the block index here must match the one given
    // to Activate.
    AudioOutputChannelSlice& slice = qmt.GetPerformanceBlock(1).outputSlices[0];
    performance.Activate(1, true);
    EXPECT_EQ(performance.GetSlotIndex(), 1);
    EXPECT_EQ(slice.preFaderSlots[0], 255);
    EXPECT_EQ(slice.eq.trim, 1.0f);
    EXPECT_EQ(slice.gain, 0.0f);
    SetDirect(performance.GetAudioOutputs().GetChannel(0)->GetVolume(), IntValue(-60));
    performance.ProcessMixer();
    EXPECT_NEAR(slice.gain, std::pow(10.0, -60 / 200.0), 1e-5);
    // Puts a value other than 255 in the slot, so that the check after Deactivate shows it was
    // cleared.
    slice.postFaderSlots[0] = 0;
    performance.Deactivate();
    EXPECT_EQ(slice.postFaderSlots[0], 255);
}

TEST(TrackEffectRackTest, AnAudioTracksRackServesItsSoundingDataAndMarksItsEmptySlots)
{
    Testing::TestEngine engine;
    Testing::EnginePerformance owner(&engine.GetContext());
    Testing::DirectoryPerformance& performance = *owner;
    // The qualified name calls this class's Start directly, without virtual dispatch.
    performance.QmtStateMachine::Start();
    TrackList& tracks = performance.GetTrackList();
    // An assertion rather than an expectation, because GetTrack(0) is dereferenced right after.
    ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicTrack& holder = *tracks.GetTrack(0);
    SetDirect(holder.GetTypeParameter(), IntValue(int32_t(TrackType::kAux)));
    // Setting the type has to make the holder create its track at once. The cast to a reference
    // throws if the track is of another class.
    auto& aux = dynamic_cast<AuxTrack&>(*holder.GetTrack());
    TrackEffectRack& rack = aux.GetEffectRack();
    EXPECT_EQ(rack.GetOwnerTrack(), &aux);
    EXPECT_EQ(rack.GetContext(), &engine.GetContext());
    EXPECT_EQ(rack.GetActiveSoundingData(), nullptr);

    // The activation is requested inside the queue's wait call and the pending edits are then
    // applied; the sounding data is expected to be active only after both.
    engine.GetContext().GetEngineCallQueue().WaitUntilEmpty([&] { holder.UpdateActivation(); });
    engine.GetContext().GetAudioThreadManager().ApplyPendingEdits();
    SoundingTrackData* data = aux.GetCurrentSoundingData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
    EXPECT_EQ(rack.GetActiveSoundingData(), data);
    MixerChannelState& state = *engine.GetContext().GetMixer()->GetChannelState(data->GetMixerSlot());
    // The channel state is found through the sounding data's mixer slot. Filling it with 3 exposes
    // any slot the mixer step fails to mark as empty.
    state.effectSlots.fill(3);
    aux.ProcessSoundingDataMixer();
    for (uint8_t slot : state.effectSlots)
        EXPECT_EQ(slot, TrackEffectRack::kNoEffectSlot);
    EXPECT_TRUE(rack.GetTotalCost() == CostRecord()) << "an empty rack with its EQ off books nothing";

    // After this the rack must let go of the data, so the local pointer is not used again.
    holder.Deactivate(false);
    EXPECT_EQ(rack.GetActiveSoundingData(), nullptr);
}

} // namespace
} // namespace Corvane
