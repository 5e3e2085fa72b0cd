// The effect racks of output channels and tracks: their children and EQ, their stored
// forms, and what they write while their channel sounds: the effects' slot bytes and the
// EQ's coefficients into the output slice or the channel's mixer and mixer DSP records
// (an aux track's own rack, an instrument track's through its program), and a track
// disabled when its EQ finds no room for its cost.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBusChannel.h"
#include "AudioTrack.h"
#include "DynamicInsertEffect.h"
#include "DynamicTrack.h"
#include "EffectSlotManager.h"
#include "Engine.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "Mixer.h"
#include "MixerDsp.h"
#include "Program.h"
#include "PerformanceTestSupport.h"
#include "QmtManager.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TrackEffectRack.h"
#include "ValueKinds.h"

namespace Corvane {
namespace EffectRackTests {

using Testing::ChildNames;
using Testing::SameMessage;
using Testing::SetDirect;

using Names = std::vector<std::string>;

// 10^(v / 200) for v tenths of a decibel.
float LinearOfTenths(int v)
{
    // Twenty decibels are a factor of ten in amplitude, so tenths are divided by 200: -60 is -6.0
    // dB and gives about 0.501, -30 gives about 0.708. The divisor is a double, because an integer
    // division would turn both into 0 and the result into 1.
    return float(std::pow(10.0, v / 200.0));
}

// Appends the effects in one call and then names them by position, so the stem "Pre" gives "Pre0"
// and "Pre1". The numbered names let a later reading check the order as well as the count.
void NameEffects(InsertEffectGroup& group, int count, const char* stem)
{
    // A fatal assertion in a helper ends the helper alone, not the calling test. It stands before
    // the loop so that GetEffect is not asked for children that were never created.
    ASSERT_EQ(group.CreateChildObjects(-1, count, kChangeModeDirect), count);
    for (int i = 0; i < count; ++i)
        SetDirect(group.GetEffect(i)->GetNameParameter(), TextValue(stem + std::to_string(i)));
}

// Moves the EQ away from its defaults, so that a stored form or a reset that loses a setting
// shows: Enable goes from 0 to 1 and the middle frequency from 3200 to 900. Gains are in tenths of
// a decibel.
void ShapeEq(ThreeBandEQ& eq)
{
    SetDirect(eq.GetEnable(), IntValue(1));
    SetDirect(eq.GetTrim(), IntValue(-60));
    SetDirect(eq.GetLowGain(), IntValue(45));
    SetDirect(eq.GetMidFrequency(), IntValue(900));
    SetDirect(eq.GetMidGain(), IntValue(-120));
    SetDirect(eq.GetHighGain(), IntValue(30));
}

// The members depend on their order: the performance is built on the engine's context, and the two
// references point into it. Destruction runs the other way, so the performance goes before its
// engine.
class OutputRackTest : public ::testing::Test
{
protected:
    Testing::TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    Testing::DirectoryPerformance& performance = *owner;
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
};

TEST_F(OutputRackTest, EachRackHasItsChildrenInOrderAndTheRackEqOfItsKind)
{
    AudioOutputChannel::PreFaderEffectRack& pre = main.GetPreFaderRack();
    EXPECT_EQ(ChildNames(pre), (Names{"Insert Effects", "EQ"}));
    EXPECT_EQ(ChildNames(main.GetPostFaderRack()), (Names{"Insert Effects"}));
    EXPECT_EQ(pre.GetTypeName(), "TrackEffectRack");
    // The post-fader rack answers null for its EQ, so code that handles both kinds of rack has to
    // test the pointer before using it.
    EXPECT_EQ(main.GetPostFaderRack().GetEq(), nullptr);
    EXPECT_EQ(pre.GetInsertEffects().GetContainerKind(), InsertEffectContainerInfo::kKindOutputRack);
    EXPECT_FALSE(pre.GetInsertEffects().ReportsRefusals());
    EXPECT_EQ(pre.GetInsertEffects().GetPerformance(), &performance);
    // An output rack hangs on no track, which is why it has a performance but a null owning track.
    EXPECT_EQ(pre.GetInsertEffects().GetOwningTrack(), nullptr);
    EXPECT_EQ(pre.GetContext(), &engine.GetContext());

    EffectRackThreeBandEQ& eq = *pre.GetEq();
    const Names eqChildren = ChildNames(eq);
    // Fatal, because the range below starts one past the first child and would be invalid for an
    // empty list. The seven children are the meters, skipped there, and the six named parameters.
    ASSERT_EQ(eqChildren.size(), 7u);
    EXPECT_EQ(Names(eqChildren.begin() + 1, eqChildren.end()),
              (Names{"Enable", "Trim", "Low Gain", "Mid Freq", "Mid Gain", "High Gain"}))
        << "after the meters";
    EXPECT_EQ(eq.GetMidFrequency().GetStoredValue(), 3200);
    EXPECT_EQ(eq.GetEnable().GetStoredValue(), 0);
    EXPECT_FALSE(eq.IsTrackEq());
    EXPECT_EQ(eq.GetContext(), &engine.GetContext());

    // A storage prototype keeps its children detached.
    AudioOutputChannel prototype;
    EXPECT_EQ(prototype.GetPreFaderRack().GetNumChildren(), 0);
}

// One round trip per rack kind: write, read into a fresh object, write again.
TEST(EffectRackStoredForm, EveryRackReadsBackItsEffectsInOrderAndItsEq)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    Performance fresh("Pool Object", &context);
    AudioOutputChannel& filled = *performance.GetAudioOutputs().GetChannel(0);
    AudioOutputChannel& empty = *fresh.GetAudioOutputs().GetChannel(0);
    TrackEffectRack trackRack(&context, "Effect Rack", nullptr);
    TrackEffectRack freshTrackRack(&context, "Effect Rack", nullptr);

    // The racks share a message type through this base, which lets one loop drive the three kinds.
    // The entries refer to the racks and copy nothing, so filling the effects and the EQ changes
    // the source that is written afterwards. A null EQ marks the rack that has none.
    struct Case
    {
        const char* name;
        TypedStorableObjectBase<TavuProtocolMessage::TrackEffectRack, ServerObject>& source;
        TypedStorableObjectBase<TavuProtocolMessage::TrackEffectRack, ServerObject>& target;
        InsertEffectGroup& effects;
        ThreeBandEQ* eq;
        int count;
    };
    const Case cases[] = {
        {"pre-fader", filled.GetPreFaderRack(), empty.GetPreFaderRack(), filled.GetPreFaderRack().GetInsertEffects(),
         filled.GetPreFaderRack().GetEq(), 2},
        {"post-fader", filled.GetPostFaderRack(), empty.GetPostFaderRack(),
         filled.GetPostFaderRack().GetInsertEffects(), nullptr, 1},
        {"track", trackRack, freshTrackRack, trackRack.GetInsertEffects(), &trackRack.GetEq(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavuProtocolMessage::TrackEffectRack defaults;
        // Written before anything is filled in: an untouched rack stores no effects, but a rack
        // with an EQ stores that EQ even at its defaults.
        c.source.WriteToMessage(defaults);
        EXPECT_EQ(defaults.effect_size(), 0);
        EXPECT_EQ(defaults.has_eq(), c.eq != nullptr);

        NameEffects(c.effects, c.count, c.name);
        if (c.eq != nullptr)
            ShapeEq(*c.eq);
        TavuProtocolMessage::TrackEffectRack written;
        c.source.WriteToMessage(written);
        // Fatal, because the next line reads the last effect by index. For the pre-fader case with
        // two effects that is "pre-fader1".
        ASSERT_EQ(written.effect_size(), c.count);
        EXPECT_EQ(written.effect(c.count - 1).name(), c.name + std::to_string(c.count - 1));
        std::string bytes;
        ASSERT_TRUE(written.SerializeToString(&bytes));
        ASSERT_TRUE(c.target.ReadFromBuffer(bytes));
        TavuProtocolMessage::TrackEffectRack again;
        c.target.WriteToMessage(again);
        // Comparing the complete messages covers names, order and EQ settings at once, without
        // listing the fields here.
        EXPECT_TRUE(SameMessage(written, again));
        // Reading replaces the effects rather than adding to them.
        ASSERT_TRUE(c.target.ReadFromBuffer(bytes));
        // The message still holds the result of the first writing, so the count below also shows
        // that writing replaces what the message contained. With three track effects, adding on
        // either side would give six.
        c.target.WriteToMessage(again);
        EXPECT_EQ(again.effect_size(), c.count);
    }

    // The post-fader rack ignores an EQ it is given; the surplus beyond the rack's limit
    // is dropped.
    TavuProtocolMessage::TrackEffectRack crowded;
    // Enabled, and so different from a default EQ, yet it must leave no trace in a rack without an
    // EQ.
    crowded.mutable_eq()->mutable_enable()->set_value(true);
    for (int i = 0; i < 6; ++i)
        crowded.add_effect()->set_name("E" + std::to_string(i));
    empty.GetPostFaderRack().ReadFromMessage(crowded);
    TavuProtocolMessage::TrackEffectRack written;
    // Writing the rack out again shows what reading kept. The effects stay from the front of the
    // list, so "E0" is still the first after the surplus is gone.
    empty.GetPostFaderRack().WriteToMessage(written);
    EXPECT_FALSE(written.has_eq());
    EXPECT_EQ(written.effect_size(), empty.GetPostFaderRack().GetInsertEffects().GetMaxNumChildren());
    EXPECT_EQ(written.effect(0).name(), "E0");

    // By now this channel holds two pre-fader effects, one post-fader effect and a shaped EQ, so
    // the zeros and the 3200 below come from the reset and not from an untouched object.
    filled.ResetToDefaults();
    EXPECT_EQ(filled.CountInsertEffects(), 0);
    EXPECT_EQ(filled.GetPreFaderRack().GetEq()->GetEnable().GetStoredValue(), 0);
    EXPECT_EQ(filled.GetPreFaderRack().GetEq()->GetMidFrequency().GetStoredValue(), 3200);
}

TEST_F(OutputRackTest, ASoundingOutputWritesItsEffectSlotsAndEqIntoItsSliceAndGivesThemUpAtTheEnd)
{
    EffectSlotManager& slots = *engine->GetEffectSlotManager();
    QmtManager& qmt = *engine->GetQmtManager();
    NameEffects(main.GetPreFaderRack().GetInsertEffects(), 2, "Pre");
    NameEffects(main.GetPostFaderRack().GetInsertEffects(), 1, "Post");
    ShapeEq(*main.GetPreFaderRack().GetEq());
    SetDirect(main.GetVolume(), IntValue(-30));

    performance.Activate(0, true);
    AudioOutputChannelSlice& slice = qmt.GetPerformanceBlock(0).outputSlices[0];
    // The count is already three before the mixer has been processed: activation takes the slots,
    // and the mixer pass does not have to run first.
    EXPECT_EQ(slots.GetUsedCount(), 3);
    performance.ProcessMixer();
    const std::vector<uint8_t> pre(slice.preFaderSlots.begin(), slice.preFaderSlots.end());
    const std::vector<uint8_t> post(slice.postFaderSlots.begin(), slice.postFaderSlots.end());
    // A byte is the number of the slot an effect sits in, and 255 marks a free position. The
    // numbering runs on across the racks: the pre-fader effects hold 0 and 1, the post-fader
    // effect holds 2.
    EXPECT_EQ(pre, (std::vector<uint8_t>{0, 1, 255, 255}));
    EXPECT_EQ(post, (std::vector<uint8_t>{2, 255, 255, 255}));
    ASSERT_EQ(slice.eq.enabled, 1);
    EXPECT_FLOAT_EQ(slice.eq.trim, LinearOfTenths(-60));
    // The channel's own volume arrives separately from the EQ trim: -3.0 dB is about 0.708 here,
    // while the trim above is about 0.501. A slice that mixed the two up would fail one of the
    // checks.
    EXPECT_NEAR(slice.gain, LinearOfTenths(-30), 1e-6);
    EXPECT_EQ(main.GetPreFaderRack().GetEq()->GetCostTracker().GetAmount(), ThreeBandEQ::kFixedMixerCost);
    // What a transition of the performance holds, should it have to give it up.
    EXPECT_EQ(performance.GetEffectSlotCount(), 3);
    CostRecord held;
    performance.GetCost(held);
    // The EQ's cost is the whole sum, because the new effects are "Off", whose fixed mixer cost is
    // 0.
    EXPECT_EQ(held.mixer, ThreeBandEQ::kFixedMixerCost);

    performance.Deactivate();
    EXPECT_EQ(slots.GetUsedCount(), 0);
    // The reference still names the same slice, so these checks see its bytes reset in place. Slot
    // numbers left behind would point at slots that another channel may take next.
    EXPECT_EQ(slice.preFaderSlots[0], 255);
    EXPECT_EQ(slice.postFaderSlots[0], 255);
    EXPECT_EQ(main.GetPreFaderRack().GetEq()->GetCostTracker().GetAmount(), 0);
    EXPECT_EQ(performance.GetEffectSlotCount(), 0);
}

// An aux track's own rack, or the rack of an instrument track's program.
class TrackRackTest : public ::testing::TestWithParam<TrackType>
{
protected:
    // Builds a performance with a single track of the kind under test and finds its rack. The
    // order matters: the old tracks go first, then the type is set, and the track is fetched last.
    TrackRackTest()
    {
        performance.QmtStateMachine::Start();
        TrackList& tracks = performance.GetTrackList();
        tracks.DeleteAllChildObjects();
        // A non-fatal check, because the fatal assertions return from their function and cannot be
        // used in a constructor.
        EXPECT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        holder = tracks.GetTrack(0);
        SetDirect(holder->GetTypeParameter(), IntValue(int32_t(GetParam())));
        // Fetched after the type is set, since the type decides which class of track the holder
        // contains.
        track = holder->GetTrack();
        // An aux track has the rack itself, while an instrument track reaches it through its
        // program. For another kind of track the pointer would stay null, which the tests check
        // before they use it.
        if (auto* aux = dynamic_cast<AuxTrack*>(track))
            rack = &aux->GetEffectRack();
        else if (auto* instrument = dynamic_cast<InstrumentTrack*>(track))
            rack = &instrument->GetProgram()->GetEffectRack();
    }
    // The body runs before the members are destroyed, so the track stops sounding while its
    // performance and engine still exist.
    ~TrackRackTest() override { holder->Deactivate(false); }

    // Updates the activation block by block until the track is active and returns its sounding
    // data. The result can be null after a failure, because the checks here do not stop the test,
    // so callers assert on it themselves.
    SoundingTrackData* Start()
    {
        // The limit of eight blocks turns a track that never becomes active into a failed check
        // instead of an endless loop.
        for (int block = 0; block < 8 && !track->IsActive(); ++block) {
            Testing::RunOwnerBlock(engine.GetContext(), [&] { holder->UpdateActivation(); });
        }
        SoundingTrackData* data = track->GetCurrentSoundingData();
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(data != nullptr ? data->GetActivationState() : -1, SoundingTrackData::kActive);
        return data;
    }
    SystemCost& Ledger() { return *engine->GetEngine()->GetSystemCost(); }

    Testing::TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    Testing::DirectoryPerformance& performance = *owner;
    // Borrowed pointers into the performance; the fixture deletes none of them.
    DynamicTrack* holder = nullptr;
    Track* track = nullptr;
    TrackEffectRack* rack = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kinds, TrackRackTest, ::testing::Values(TrackType::kAux, TrackType::kInstrument),
                         [](const ::testing::TestParamInfo<TrackType>& info) {
                             return info.param == TrackType::kAux ? std::string("Aux") : std::string("Instrument");
                         });

TEST_P(TrackRackTest, ASoundingTracksRackWritesItsSlotsAndEqIntoTheChannelsMixerRecords)
{
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(ChildNames(*rack), (Names{"Insert Effects", "EQ"}));
    EXPECT_EQ(rack->GetInsertEffects().GetContainerKind(), InsertEffectContainerInfo::kKindTrackRack);
    // Here a track rack differs from an output rack, which reports no refusals: it has a track as
    // the target of its reports.
    EXPECT_TRUE(rack->GetInsertEffects().ReportsRefusals());
    EXPECT_EQ(rack->GetInsertEffects().GetReportTarget(), track);
    EXPECT_EQ(rack->GetInsertEffects().GetPerformance(), &performance);
    EXPECT_TRUE(rack->GetEq().IsTrackEq());
    // Holds for both kinds: even where the rack belongs to an instrument's program, the EQ names
    // the track as its owner.
    EXPECT_EQ(rack->GetEq().GetOwner(), track);
    NameEffects(rack->GetInsertEffects(), 2, "Insert");
    ShapeEq(rack->GetEq());

    SoundingTrackData* data = Start();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(rack->GetActiveSoundingData(), data);
    // Kept as a number, because the channel's configuration is looked up again after the track has
    // stopped.
    const int32_t slot = data->GetMixerSlot();
    MixerChannelState& state = *engine->GetMixer()->GetChannelState(slot);
    MixerDsp& dsp = *engine->GetMixerDsp();
    track->ProcessSoundingDataMixer();
    // The same slot bytes have to reach two places, the mixer's channel state here and the DSP
    // configuration below. The comparison takes the first four positions of the state.
    EXPECT_EQ(std::vector<uint8_t>(state.effectSlots.begin(), state.effectSlots.begin() + 4),
              (std::vector<uint8_t>{0, 1, 255, 255}));
    const MixerInsertConfig& inserts = dsp.GetConfig(slot).inserts;
    EXPECT_EQ(std::vector<uint8_t>(inserts.slots.begin(), inserts.slots.end()), (std::vector<uint8_t>{0, 1, 255, 255}));
    EXPECT_EQ(inserts.eqPosition, MixerInsertConfig::kEqBeforeInserts);
    ASSERT_EQ(inserts.eq.enabled, 1);
    EXPECT_FLOAT_EQ(inserts.eq.trim, LinearOfTenths(-60));
    EXPECT_EQ(rack->GetTotalCost().mixer, ThreeBandEQ::kFixedMixerCost);
    EXPECT_EQ(data->CountActiveInsertEffects(), 2);
    EXPECT_EQ(performance.GetEffectSlotCount(), 2);

    // A channel slot handed on starts without this rack's effects.
    holder->Deactivate(false);
    EXPECT_EQ(rack->GetActiveSoundingData(), nullptr);
    // Looked up by the saved number after deactivation: the configuration belongs to the channel
    // slot and outlives the track's use of it.
    EXPECT_EQ(dsp.GetConfig(slot).inserts.slots[0], 255);
    EXPECT_EQ(dsp.GetConfig(slot).inserts.eq.enabled, 0);
    EXPECT_EQ(engine->GetEffectSlotManager()->GetUsedCount(), 0);
    EXPECT_EQ(rack->GetTotalCost().mixer, 0);
}

// An effect that finds no room for its cost would disable the track the same way, but no
// algorithm with a cost is registered yet: the EQ is the rack's only booking.
TEST_P(TrackRackTest, AnEqWithoutRoomForItsCostDisablesItsTrack)
{
    ASSERT_NE(rack, nullptr);
    // The track starts with its EQ off and before the budget is used up, so activation succeeds
    // and the later booking by the EQ is the one that fails.
    ASSERT_NE(Start(), nullptr);
    {
        // Held from reading the ledger to committing the amount, so that the computed remainder
        // cannot change in between. The block ends before the EQ makes its own attempt.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // Leaves one unit less than the EQ needs. With a budget of 1000, 100 in use and an EQ cost
        // of 20, this takes 881 and leaves 19.
        const int32_t take = Ledger().GetMixerBudget() - Ledger().GetMixerActive() - (ThreeBandEQ::kFixedMixerCost - 1);
        bool exceeded = false;
        ASSERT_TRUE(Ledger().TryAllocateMixerCost(take, true, exceeded));
        Ledger().CommitMixerCost(take, true);
        Ledger().SetFixedCostStealing(true);
    }
    // Enabling alone is not yet the refusal that is checked; the mixer pass after it runs before
    // the disable reason is read.
    SetDirect(rack->GetEq().GetEnable(), IntValue(1));
    track->ProcessSoundingDataMixer();
    ASSERT_NE(track->GetDisableReason(), nullptr);
    EXPECT_STREQ(track->GetDisableReason(), "Insufficient Fixed Cost For Track EQ");
    EXPECT_EQ(track->GetEnable().GetStoredValue(), 0);
    EXPECT_EQ(rack->GetEq().GetEnable().GetStoredValue(), 1) << "the track's EQ keeps its setting";
}

} // namespace EffectRackTests
} // namespace Corvane
