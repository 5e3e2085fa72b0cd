// The holders of a performance's tracks: kind switches and their undo, default names, the
// stored Track message, and the activation at block boundaries with its fades, its cost
// booking and its mixer channel, in a running engine context. A "block" here is the
// per-block step, the edit path drained, then the block counter advanced.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "SoundingTrackData.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "Track.h"
#include "UndoManager.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::SameMessage;
using Testing::TestEngine;

// The least sounding data a track can have: it is always idle, never released, and returns two
// fixed sets of channel values. Activation, fades, cost and mixer channel thus come from the base
// class, which is what these tests examine.
class IdleData : public SoundingTrackData
{
public:
    IdleData(Track& track, int32_t mode)
        : SoundingTrackData(track, mode), voice(track.GetContext(), 0, false), common(track.GetContext(), 0, true)
    {
    }
    bool IsIdle() const override { return true; }
    bool IsReleased() const override { return false; }
    const ChannelValues& GetChannelValues() const override { return voice; }
    const ChannelValues& GetCommonChannelValues() const override { return common; }

private:
    ChannelValues voice;
    ChannelValues common;
};

class SoundingKind : public SingleSoundingTrack
{
public:
    explicit SoundingKind(DynamicTrack& owner) : SingleSoundingTrack(owner) { InitCommonChildren(false); }
    // The notification is sent from this destructor because its body runs before any base part of
    // the track is torn down.
    ~SoundingKind() override { NotifyDeletedOnce(); }
    SoundingTrackData* CreateSoundingData(int32_t mode) override { return new IdleData(*this, mode); }
};

// A holder whose every kind but "Off" sounds.
class SoundingHolder : public DynamicTrack
{
public:
    using DynamicTrack::DynamicTrack;
    // Deactivates while the holder is still complete, since its base parts are destroyed only
    // after this body. A holder that is already inactive is left alone.
    ~SoundingHolder() override
    {
        if (GetActivationState() != kInactive)
            Deactivate(false);
    }
    Track* CreateObjectOfType(TrackType type) override
    {
        // Only "Off" goes to the base class. Every other kind gets the same SoundingKind, so a
        // switch from instrument to aux here changes the type value and the object but not the
        // class.
        if (type == TrackType::kOff)
            return DynamicTrack::CreateObjectOfType(type);
        return new SoundingKind(*this);
    }
};

// The holder is a child of the performance by its parent pointer but is not in its track list, so
// Block steps this one holder itself. Being the last member, it would go first anyway; the
// destructor resets it explicitly while engine and performance still exist.
class ActivationTest : public ::testing::Test
{
protected:
    ActivationTest()
    {
        // The performance has to be started for a switch-off to fade. One test resets it again to
        // show the other case.
        performance.QmtStateMachine::Start();
        holder = std::make_unique<SoundingHolder>("Holder", &performance);
        // A new holder is an "Off" track, which never sounds, so the kind is set before any block
        // runs.
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    }
    ~ActivationTest() override { holder.reset(); }

    EngineContext& Context() { return engine.GetContext(); }
    SystemCost& Ledger() { return *Context().GetEngine()->GetSystemCost(); }
    Mixer& TheMixer() { return *Context().GetMixer(); }
    void Block()
    {
        // The step may only post an activation; the edit path drained in the same call then
        // carries it out. That is why one Block is enough to see the result.
        Testing::RunOwnerBlock(Context(), [this] { holder->UpdateActivation(); });
    }
    void SetEnable(bool on) { holder->GetTrack()->GetEnable().SetValue(IntValue(on ? 1 : 0), kChangeModeDirect); }
    // Returns null while the holder is inactive, and the pointer may go stale when a block
    // completes a deactivation.
    SoundingTrackData* Current() const { return holder->GetTrack()->GetCurrentSoundingData(); }
    // Leaves only the given mixer cost free.
    void ExhaustMixerBudget(int32_t leftFree)
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // What is taken is the budget less the active cost and the part to leave. With 3999 left
        // free, a track that needs 4000 falls short by one.
        const int32_t take = Ledger().GetMixerBudget() - Ledger().GetMixerActive() - leftFree;
        bool exceeded = false;
        // Reserving and committing happen under one lock, so no other booking can come between the
        // two and change the amount left.
        ASSERT_TRUE(Ledger().TryAllocateMixerCost(take, true, exceeded));
        Ledger().CommitMixerCost(take, true);
        Ledger().SetFixedCostStealing(true);
    }

    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    DirectoryPerformance& performance = *owner;
    std::unique_ptr<SoundingHolder> holder;
};

TEST_F(ActivationTest, TheNextBlockActivatesAnEnabledTrackWithItsCostAndChannel)
{
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
    // Costs are checked as differences from a reading taken before, since the ledger may already
    // hold bookings that are not the track's.
    const int32_t mixerBefore = Ledger().GetMixerActive();
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    ASSERT_NE(Current(), nullptr);
    // The block step posted the activation and the same block's edits ran it, so no posting is
    // left open.
    EXPECT_EQ(holder->GetPostingState(), DynamicTrack::kNothingPosted);
    EXPECT_EQ(Current()->GetActivationState(), SoundingTrackData::kActive);
    EXPECT_TRUE(Current()->HoldsMixerChannel());
    EXPECT_GE(Current()->GetMixerSlot(), 0);
    // The reservation is only a stage on the way: once the data has its slot, the reservation is
    // given up and the mixer's count is back at zero.
    EXPECT_FALSE(Current()->HasReservation());
    EXPECT_EQ(Current()->GetCostTrackerState(), FixedCostAllocationTrackerBase::kStateCommitted);
    EXPECT_EQ(Ledger().GetMixerActive() - mixerBefore, Track::kFixedMixerCost);
    EXPECT_EQ(TheMixer().GetChannelSlots().GetReservations(), 0);
    CostRecord cost;
    Current()->GetCost(cost);
    EXPECT_EQ(cost.first, 0);
    EXPECT_EQ(cost.synthesis, 0);
    // The number is written out here, whereas the other tests compare with the constant, so a
    // change to the fixed cost is noticed in this place.
    EXPECT_EQ(cost.mixer, 4000);
}

TEST_F(ActivationTest, SwitchingOffFadesOutAndDetachesNineteenBlocksLater)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    SoundingTrackData* data = Current();
    // Slot and cost are noted now because the data will be gone when they are checked.
    const int32_t slot = data->GetMixerSlot();
    const int32_t mixerActive = Ledger().GetMixerActive();
    // The deadline counts from the block in which the switch happens, so the counter is read
    // before the edit.
    const uint32_t off = Context().GetBlockCounter();
    SetEnable(false);
    // All of this happens within the edit, before any block: the holder is deactivating, its
    // deadline is set and the data has begun its fast fade.
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kDeactivating);
    EXPECT_EQ(holder->GetDeadlineBlock(), int32_t(off + 19));
    EXPECT_EQ(data->GetState(), QmtStateMachine::kFadingOut);
    EXPECT_TRUE(data->IsFastFade());

    // The forced fade: the full level falls by a constant eighteenth per block.
    const int64_t full = QmtStateMachine::kFullLevel;
    // The division is whole-numbered, and the loop repeats the fade's arithmetic in the same
    // order: subtract the step, then turn anything at or below the threshold into 0. Once at 0,
    // the next subtraction goes negative and is brought back to 0.
    const int64_t step = full / QmtStateMachine::kForcedFadeOutBlocks;
    int64_t expected = full;
    int blocks = 0;
    while (holder->GetActivationState() == DynamicTrack::kDeactivating) {
        // A holder that never finished would keep the loop running for ever; the limit turns that
        // into a failure.
        ASSERT_LT(blocks, 40);
        ASSERT_EQ(Current(), data);
        expected -= step;
        if (expected <= QmtStateMachine::kSilenceThreshold)
            expected = 0;
        Block();
        ++blocks;
        // The block that completes the deactivation detaches the data, so its level may be read
        // only while the holder is still deactivating.
        if (holder->GetActivationState() == DynamicTrack::kDeactivating) {
            EXPECT_EQ(data->GetLevel(), expected) << "block " << blocks;
        }
    }
    // The step of the block whose counter is past the deadline (off + 20) posts the
    // deactivation, which the same block's edits run.
    EXPECT_EQ(Context().GetBlockCounter(), off + 21);
    // With the switch at counter N, the blocks run at N to N + 20. The one at N + 19 meets the
    // deadline but is not past it; the one at N + 20 is, which makes 21 blocks. The data is then
    // neither current nor kept in the released list, and its slot and cost are free.
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_TRUE(holder->GetTrack()->GetReleasedSoundingData().empty());
    EXPECT_FALSE(TheMixer().GetChannelSlots().IsTaken(slot));
    EXPECT_EQ(mixerActive - Ledger().GetMixerActive(), Track::kFixedMixerCost);
    // Off, it stays off.
    Block();
    // The block step activates only an enabled track, so another block must not bring this one
    // back.
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
}

TEST_F(ActivationTest, SwitchedOffAndOnWithinTheDelayItDeactivatesThenComesBack)
{
    Block();
    SetEnable(false);
    // Switching on again does not cancel a deactivation that has begun. The holder runs it to the
    // end.
    SetEnable(true);
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kDeactivating);
    // The limit is the 21 blocks that a full deactivation takes, so the second switch must not
    // have restarted the delay.
    for (int i = 0; i < 21 && holder->GetActivationState() == DynamicTrack::kDeactivating; ++i)
        Block();
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
    // The track is enabled, so the next block activates it afresh. Its level is full at once and
    // does not continue from the faded one.
    Block();
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->GetLevel(), QmtStateMachine::kFullLevel);
}

TEST_F(ActivationTest, SwitchingOffWhileThePerformanceIsSilentChangesNothing)
{
    // A reset performance does not keep the holder from activating. It only changes what a
    // switch-off does: no deactivation starts, and the data goes on sounding.
    performance.QmtStateMachine::Reset();
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    SetEnable(false);
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    EXPECT_EQ(Current()->GetState(), QmtStateMachine::kSounding);
}

TEST_F(ActivationTest, ARefusedMixerCostDisablesTheTrackWithItsReason)
{
    ExhaustMixerBudget(Track::kFixedMixerCost - 1);
    // Noted before the attempt, so that the later check shows that a channel reservation made on
    // the way to the refusal was given back.
    const int32_t reservations = TheMixer().GetChannelSlots().GetReservations();
    Block();
    Track* track = holder->GetTrack();
    // The refusal writes 0 into the track's own "Enable" parameter and leaves a reason beside it.
    // The reason is a C string, so it is compared by content and not by address.
    EXPECT_EQ(track->GetEnable().GetStoredValue(), 0);
    ASSERT_NE(track->GetDisableReason(), nullptr);
    EXPECT_STREQ(track->GetDisableReason(), "Insufficient Fixed Cost For Track");
    // The data object exists even though its activation failed. It stays inactive, holds neither
    // channel nor cost, and is removed when the holder's deactivation ends.
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->GetActivationState(), SoundingTrackData::kInactive);
    EXPECT_FALSE(Current()->HoldsMixerChannel());
    EXPECT_EQ(Current()->GetCostTrackerState(), FixedCostAllocationTrackerBase::kStateNone);
    EXPECT_EQ(TheMixer().GetChannelSlots().GetReservations(), reservations);
    // The holder fades the refused track out like any switch-off.
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kDeactivating);
    // A deactivation takes 21 blocks, so 25 leaves a margin while still ending the loop.
    for (int i = 0; i < 25 && holder->GetActivationState() != DynamicTrack::kInactive; ++i)
        Block();
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(ActivationTest, WithoutAFreeMixerChannelTheDataWaitsUntilOneIsFreed)
{
    std::vector<int32_t> taken;
    {
        // Uses up every channel. The slots are kept in a list, so that one can be given back at a
        // chosen moment and the rest at the end.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        for (int32_t slot = TheMixer().AllocateChannel(); slot >= 0; slot = TheMixer().AllocateChannel())
            taken.push_back(slot);
    }
    ASSERT_FALSE(taken.empty());
    const uint32_t start = Context().GetBlockCounter();
    Block();
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current()->GetActivationState(), SoundingTrackData::kActivating);
    EXPECT_EQ(Current()->GetDeadlineBlock(), int32_t(start + 2));
    // HoldsMixerChannel is already true for a mere reservation. Code that needs to know whether a
    // real slot is there has to look at the activation state or the reservation as well.
    EXPECT_TRUE(Current()->HasReservation());
    EXPECT_TRUE(Current()->HoldsMixerChannel());
    // These blocks carry the counter past the deadline of start + 2. The data neither fails nor
    // gives up its reservation; it goes on waiting.
    for (int i = 0; i < 3; ++i) {
        Block();
        EXPECT_EQ(Current()->GetActivationState(), SoundingTrackData::kActivating) << "block " << i;
    }
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        TheMixer().FreeChannel(taken.back());
    }
    Block();
    EXPECT_EQ(Current()->GetActivationState(), SoundingTrackData::kActive);
    // The freed slot is the only one available, so the data must get exactly this number.
    EXPECT_EQ(Current()->GetMixerSlot(), taken.back());
    EXPECT_FALSE(Current()->HasReservation());
    EXPECT_EQ(TheMixer().GetChannelSlots().GetReservations(), 0);
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // The last slot now belongs to the track and is dropped from the list, or the loop would
        // free it under the track.
        taken.pop_back();
        for (int32_t slot : taken)
            TheMixer().FreeChannel(slot);
    }
}

TEST_F(ActivationTest, ADeactivatedDataGivesBackSlotCostAndTransition)
{
    Block();
    SoundingTrackData* data = Current();
    const int32_t slot = data->GetMixerSlot();
    const int32_t active = Ledger().GetMixerActive();
    // Called on the data directly, past the holder. Slot, cost and level are given back at once,
    // with no fade and no block, and the object can still be read afterwards.
    data->Deactivate();
    EXPECT_FALSE(data->HoldsMixerChannel());
    EXPECT_FALSE(TheMixer().GetChannelSlots().IsTaken(slot));
    EXPECT_EQ(active - Ledger().GetMixerActive(), Track::kFixedMixerCost);
    EXPECT_EQ(data->GetState(), QmtStateMachine::kIdle);
    EXPECT_EQ(data->GetLevel(), 0);
    EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kInactive);
    // The slot has left the mixer, so the routing order must be built anew; the flag asks for
    // that.
    EXPECT_TRUE(performance.GetRoutingChangedFlag().IsSet());
}

TEST_F(ActivationTest, AKindChangeDeactivatesAndTheNewTrackStartsInactive)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    const int32_t active = Ledger().GetMixerActive();
    // Unlike a switch-off, a change of kind waits for no fade: the old track's data and cost are
    // gone as soon as the edit returns. The new track then needs a block of its own to become
    // active.
    holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kAux)), kChangeModeDirect);
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(active - Ledger().GetMixerActive(), Track::kFixedMixerCost);
    Block();
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    // The listener follows the new track's "Enable".
    SetEnable(false);
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kDeactivating);
    // An "Off" track never sounds.
    holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kOff)), kChangeModeDirect);
    Block();
    EXPECT_EQ(holder->GetActivationState(), DynamicTrack::kInactive);
}

// Kind switches in a performance's list: names, undo and the stored form.
class TrackListTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on three
    // holders. They use a plain context and run no blocks, as names, undo and messages need none.
    void SetUp() override { ASSERT_EQ(tracks.CreateChildObjects(-1, 3, kChangeModeDirect), 3); }
    DynamicTrack& Holder(int i) { return *tracks.GetTrack(i); }
    // Direct is the default mode and serves to prepare a state. Tests of undo pass the undoable
    // mode, so that only the change in question is there to be undone.
    void SetType(int i, TrackType type, int mode = kChangeModeDirect)
    {
        Holder(i).GetTypeParameter().SetValue(IntValue(int32_t(type)), mode);
    }

    EngineContext context;
    DirectoryPerformance performance{&context};
    TrackList& tracks = performance.GetTrackList();
};

TEST_F(TrackListTest, ANewHolderIsAnOffTrackNamedByItsKind)
{
    EXPECT_EQ(Testing::ChildNames(Holder(0)), (std::vector<std::string>{"Name", "Type", "Object"}));
    EXPECT_EQ(Holder(0).GetTrackType(), 0);
    EXPECT_NE(dynamic_cast<OffTrack*>(Holder(0).GetTrack()), nullptr);
    EXPECT_EQ(Holder(0).GetNameText(), "Off Track 1");
    // The number is the holder's place among those of its kind. All three are "Off" here, so the
    // third is number 3.
    EXPECT_EQ(Holder(2).GetNameText(), "Off Track 3");
}

TEST_F(TrackListTest, DefaultNamesCountTheEntriesOfTheSameKind)
{
    struct Case
    {
        std::vector<TrackType> types;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{TrackType::kInstrument, TrackType::kAudio, TrackType::kInstrument},
         {"Instrument Track 1", "Audio Track 1", "Instrument Track 2"}},
        {{TrackType::kAux, TrackType::kAux, TrackType::kOff}, {"Aux Track 1", "Aux Track 2", "Off Track 1"}},
        {{TrackType::kOff, TrackType::kAudio, TrackType::kAux}, {"Off Track 1", "Audio Track 1", "Aux Track 1"}},
    };
    // The cases run on the same three holders, so each begins with the kinds and names the last
    // one left and also checks that default names are replaced.
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i)
            SetType(i, c.types[size_t(i)]);
        // Names are checked only when all three kinds are set, because one holder's change can
        // renumber others. In the second case the last holder ends as "Off Track 1", as no other
        // "Off" track is left.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Holder(i).GetNameText(), c.names[size_t(i)]) << i;
    }
    // A renamed track keeps its name through kind changes.
    Holder(1).GetNameParameter().SetValue(TextValue("Bass"), kChangeModeDirect);
    SetType(1, TrackType::kInstrument);
    EXPECT_EQ(Holder(1).GetNameText(), "Bass");
}

TEST_F(TrackListTest, AnUndoneKindChangeRestoresKindNameAndTheSelectorsOfTheTrack)
{
    SetType(1, TrackType::kAux);
    // The selector lives on the stack but becomes a child of the performance, so it has to be
    // removed again before the test returns.
    OutputBusSelector selector("Send A", &performance, 0, nullptr);
    performance.AddChild(&selector);
    selector.SelectAuxTrack(0);
    const int32_t selected = selector.GetStoredValue();
    // The holder knows the selector as a user of its track, and this link is what a change of kind
    // has to deal with.
    ASSERT_EQ(Holder(1).GetUsers().GetUsers().size(), 1u);

    UndoManagerBase* undo = performance.GetUndoManager();
    SetType(1, TrackType::kAudio, kChangeModeUndoable);
    EXPECT_EQ(Holder(1).GetTrackType(), int32_t(TrackType::kAudio));
    EXPECT_EQ(Holder(1).GetNameText(), "Audio Track 1");
    EXPECT_NE(selector.GetStoredValue(), selected) << "an audio track is no send target";

    // One undo covers the side effects too: besides the kind and the default name, the selector
    // gets back the value it lost when its target stopped being an aux track.
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Holder(1).GetTrackType(), int32_t(TrackType::kAux));
    EXPECT_EQ(Holder(1).GetNameText(), "Aux Track 1");
    EXPECT_EQ(selector.GetStoredValue(), selected);
    // Without this the performance would keep a pointer to a selector that no longer exists.
    performance.RemoveChildren(performance.IndexOfChild(&selector), 1, false);
}

TEST_F(TrackListTest, TwoKindChangesInARowUndoInOneStep)
{
    UndoManagerBase* undo = performance.GetUndoManager();
    SetType(0, TrackType::kInstrument, kChangeModeUndoable);
    SetType(0, TrackType::kAux, kChangeModeUndoable);
    // A single undo goes from aux straight to "Off". The instrument kind between them is not a
    // step of its own.
    ASSERT_TRUE(undo->Undo());
    EXPECT_EQ(Holder(0).GetTrackType(), int32_t(TrackType::kOff));
    EXPECT_EQ(Holder(0).GetNameText(), "Off Track 1");
}

TEST_F(TrackListTest, TheTrackMessageRoundTrips)
{
    struct Case
    {
        const char* what;
        TavuProtocolMessage::Track message;
        int32_t type;
    };
    std::vector<Case> cases;
    {
        TavuProtocolMessage::Track off;
        off.set_name("Silent");
        // A message without any track field stands for "Off". For the other kinds, touching the
        // field is enough to select it, even though its content stays empty.
        cases.push_back({"off", off, 0});
        TavuProtocolMessage::Track aux;
        aux.set_name("Room");
        aux.mutable_aux_track();
        cases.push_back({"aux", aux, 3});
        TavuProtocolMessage::Track audio;
        audio.set_name("Mic");
        audio.mutable_audio_track();
        cases.push_back({"audio", audio, 2});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same holder reads all the cases, so each message also has to replace the kind left
        // by the one before.
        Holder(0).ReadFromMessage(c.message);
        EXPECT_EQ(Holder(0).GetTrackType(), c.type);
        TavuProtocolMessage::Track written;
        Holder(0).WriteToMessage(written);
        // Audio and aux tracks write their settings in full; the kind and name stay.
        if (c.type == 0) {
            EXPECT_TRUE(SameMessage(c.message, written));
        }
        EXPECT_EQ(written.track_type_case(), c.message.track_type_case());
        EXPECT_EQ(written.name(), c.message.name());
        // A fresh holder reads what was written and writes it again. Equal messages show that the
        // full form is stable, even where it is longer than the message first read.
        DynamicTrack fresh("0", &performance);
        fresh.ReadFromMessage(written);
        TavuProtocolMessage::Track again;
        fresh.WriteToMessage(again);
        EXPECT_TRUE(SameMessage(written, again));
    }
    // The kind that is never written reads as "Off".
    TavuProtocolMessage::Track external;
    external.set_name("Ext");
    external.mutable_external_instrument_track();
    Holder(0).ReadFromMessage(external);
    EXPECT_EQ(Holder(0).GetTrackType(), 0);
    TavuProtocolMessage::Track written;
    Holder(0).WriteToMessage(written);
    // The kind is lost in the round trip while the name is kept: what was read as an external
    // instrument is written with no track field, which is the form of "Off".
    EXPECT_EQ(written.track_type_case(), TavuProtocolMessage::Track::TRACK_TYPE_NOT_SET);
    EXPECT_EQ(written.name(), "Ext");
}

} // namespace
} // namespace Corvane
