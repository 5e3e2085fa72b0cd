// Program patches: the velocity of notes played with the damper down, the gain of unison
// voices, the seed byte, the enablement of the trigger parameters, admission into the
// engine with fixed synthesis cost and a patch slot, and the blocks of a wave-sequence
// note's unison copies.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedCostAllocationTracker.h"
#include "InstrumentTrack.h"
#include "NoteRequest.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoiceRecordPool.h"
#include "WaveSequencerBase.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3WaveSequencer.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;

// Checks program patches at two levels. The plain tests call static functions of ProgramPatchBase,
// or build an "Off" patch without a program, and compare results with small tables of cases. The
// PatchAdmissionTest fixture adds an engine, a performance and an instrument track, so that a
// patch can claim cost and a slot in RequestActivation, move on block by block through
// ProcessPhase1 and give both back in Deactivate. The wave-sequence test extends that fixture and
// sends a note through Program::PrepareNoteOn. Cost and slots are shared by the whole engine, so
// code that takes or frees them directly holds the cost mutex.
TEST(ProgramPatchTest, TheDamperLowersTheVelocityOfNewNotes)
{
    struct Case
    {
        int32_t velocity;
        int32_t damper;
        int32_t expected;
    };
    // The damper counts as down from 64 on: 63 leaves a velocity of 100 alone, 64 lowers it to 92.
    // At 127 the loss is 15, so 100 gives 85 and 17 gives 2. The result stops at 1, as 10 and 16
    // show, because a MIDI note-on of velocity 0 means note off.
    const Case cases[] = {
        {100, 0, 100}, {100, 63, 100}, {100, 64, 92}, {100, 127, 85}, {10, 127, 1}, {16, 127, 1}, {17, 127, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramPatchBase::DamperReducedVelocity(c.velocity, c.damper), c.expected)
            << c.velocity << " " << c.damper;
}

TEST(ProgramPatchTest, UnisonVoicesShareTheNoteGain)
{
    // Neither a voice model nor a program is needed to compute the gain.
    ProgramPatchOff patch(nullptr, nullptr);
    struct Case
    {
        int32_t voices;
        float expected;
    };
    // The gain is one over the square root of the voice count: 4 voices give 0.5 and 16 give 0.25.
    // It falls no further, so 40 voices also give 0.25 and not about 0.158. A count of 0 gives 1,
    // not a division by zero.
    const Case cases[] = {{0, 1.0f}, {1, 1.0f}, {4, 0.5f}, {16, 0.25f}, {40, 0.25f}};
    for (const Case& c : cases)
        EXPECT_NEAR(patch.ComputeNoteGain(60, 100, c.voices), c.expected, 1e-6f) << c.voices;
}

TEST(ProgramPatchTest, ANoteOutsideTheKeyZoneHasNoGain)
{
    ProgramPatchOff patch(nullptr, nullptr);
    // Both ends belong to the zone: 36 and 84 still sound, 35 and 85 do not.
    patch.GetKeyZone().GetBottom().SetValue(IntValue(36), kChangeModeDirect);
    patch.GetKeyZone().GetTop().SetValue(IntValue(84), kChangeModeDirect);
    struct Case
    {
        int32_t note;
        float expected;
    };
    const Case cases[] = {{35, 0.0f}, {36, 1.0f}, {60, 1.0f}, {84, 1.0f}, {85, 0.0f}};
    // One voice keeps the unison factor at 1, so the zone alone decides between exactly 0 and
    // exactly 1 and no tolerance is needed.
    for (const Case& c : cases)
        EXPECT_EQ(patch.ComputeNoteGain(c.note, 100, 1), c.expected) << c.note;
}

TEST(ProgramPatchTest, VoiceIndicesRunOutAtTheLimitAndAreReused)
{
    ProgramPatchOff patch(nullptr, nullptr);
    // The number of indices has to be set before voices ask for one.
    patch.SetVoiceSlotCount(ProgramPatchBase::kMaxVoiceSlots);
    std::vector<std::unique_ptr<Voice>> voices;
    // The loop runs once more than there are indices, so the last voice is the one that goes
    // without.
    for (int32_t i = 0; i <= ProgramPatchBase::kMaxVoiceSlots; ++i) {
        voices.push_back(std::make_unique<Voice>(nullptr, i));
        patch.AllocateVoiceIndex(*voices.back());
    }
    // Indices are handed out from 0 upwards, in the order of the requests.
    for (int32_t i = 0; i < ProgramPatchBase::kMaxVoiceSlots; ++i)
        EXPECT_EQ(voices[size_t(i)]->GetSlotIndex(), i);
    // A voice that gets no index is marked with -1, and the failed request does not raise the used
    // count.
    EXPECT_EQ(voices.back()->GetSlotIndex(), -1);
    EXPECT_EQ(patch.GetNumUsedVoiceSlots(), ProgramPatchBase::kMaxVoiceSlots);
    // The lowest free index goes to the next voice.
    patch.ReleaseVoiceIndex(*voices[5]);
    // Index 5 is released before 3, so handing them out again in the order of their release would
    // give 5. The expected 3 rules that out.
    patch.ReleaseVoiceIndex(*voices[3]);
    // Releasing also resets the index kept in the voice, so a stopped voice no longer points at an
    // index that another may now hold.
    EXPECT_EQ(voices[3]->GetSlotIndex(), -1);
    EXPECT_EQ(patch.GetNumUsedVoiceSlots(), ProgramPatchBase::kMaxVoiceSlots - 2);
    // The voice refused earlier can ask again; a refusal leaves nothing behind that blocks it.
    patch.AllocateVoiceIndex(*voices.back());
    EXPECT_EQ(voices.back()->GetSlotIndex(), 3);
}

TEST(ProgramPatchTest, TheSeedByteHashesTheTrackAndPatchIndex)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        uint8_t expected;
    };
    // The table starts 43, 48, 233, 65 and continues with the values its head leaves out.
    const Case cases[] = {
        {{}, 0},
        {{0}, 43},
        {{1}, 48},
        {{3}, 65},
    };
    // The hash starts at 0 and each step looks up the table at hash XOR byte, so a single byte 3
    // gives entry 3, which is 65. With no bytes the start value 0 comes back; the data pointer may
    // then be null, so the length has to stop the loop.
    for (const Case& c : cases)
        EXPECT_EQ(ProgramPatchBase::PearsonHash(c.bytes.data(), int(c.bytes.size())), c.expected);
    // Two bytes chain: the second is mixed with the hash of the first.
    const uint8_t zero = 0;
    // The second byte is 0, so the second step looks up the first hash itself. Hashing that result
    // as a single byte must therefore give the same value: 0 gives 43, and the next lookup is at
    // entry 43.
    const uint8_t two[2] = {0, 0};
    const uint8_t first = ProgramPatchBase::PearsonHash(&zero, 1);
    const uint8_t chained = ProgramPatchBase::PearsonHash(&first, 1);
    EXPECT_EQ(ProgramPatchBase::PearsonHash(two, 2), chained);
    ProgramPatchOff patch(nullptr, nullptr);
    patch.SetPatchIndex(0);
    // Without a program the track's part counts as 0, so patch index 0 gives the hash of two zero
    // bytes.
    EXPECT_EQ(patch.GetSeedByte(), chained);
}

TEST(ProgramPatchTest, TriggerOnKeyOffExcludesDelayAndDamperControl)
{
    struct Case
    {
        int32_t trigger;
        int32_t damper;
        bool delayEnabled;
        bool damperEnabled;
        bool triggerEnabled;
    };
    // The two settings shut each other out. Trigger on key off disables the delay and the damper
    // control; damper control disables trigger on key off but leaves the delay usable.
    const Case cases[] = {
        {0, 0, true, true, true},
        {1, 0, false, false, true},
        {0, 1, true, true, false},
    };
    for (const Case& c : cases) {
        // A new patch for each case keeps the enablement left by one case out of the next.
        ProgramPatchOff patch(nullptr, nullptr);
        patch.GetDamperControl().SetValue(IntValue(c.damper), kChangeModeDirect);
        patch.GetTriggerOnKeyOff().SetValue(IntValue(c.trigger), kChangeModeDirect);
        EXPECT_EQ(patch.GetDelay().IsEnabled(), c.delayEnabled) << c.trigger << c.damper;
        EXPECT_EQ(patch.GetDamperControl().IsEnabled(), c.damperEnabled) << c.trigger << c.damper;
        EXPECT_EQ(patch.GetTriggerOnKeyOff().IsEnabled(), c.triggerEnabled) << c.trigger << c.damper;
    }
}

// An "Off" patch that books a given fixed synthesis cost.
class CostlyPatch : public ProgramPatchOff
{
public:
    CostlyPatch(Program* program, int32_t cost) : ProgramPatchOff(nullptr, program), fixedCost(cost) {}
    // This is the figure the patch books with the engine's cost ledger when it is admitted, and
    // the one GetFixedCost reports as synthesis cost.
    int32_t GetModelFixedCost() const override { return fixedCost; }

private:
    int32_t fixedCost;
};

// An "Off" patch that notes its activation and deactivation hooks, each with the patch slot
// it held when it ran.
class HookedPatch : public ProgramPatchOff
{
public:
    explicit HookedPatch(Program* program) : ProgramPatchOff(nullptr, program) {}

    // Public so that a test can compare the calls and clear them between activation and
    // deactivation.
    std::vector<std::pair<std::string, int32_t>> calls;

protected:
    void OnPatchActivated() override { Note("patch activated"); }
    void OnSampleDataActivated() override { Note("sample data activated"); }
    void OnModulatorsActivated() override { Note("modulators activated"); }
    void OnActivationCompleted() override { Note("activation completed"); }
    void OnPatchDeactivating() override { Note("patch deactivating"); }
    void OnSampleDataDeactivating() override { Note("sample data deactivating"); }

private:
    // The slot is read while the hook runs. A hook called before the slot was given, or after it
    // was returned, would leave -1 in its entry.
    void Note(const char* hook) { calls.emplace_back(hook, GetPatchSlot()); }
};

// A patch whose notes play a wave sequence: two voices a note, sharing the note's block.
class WaveSequencePatch : public ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;

    // Appends one pair of voice records to the note's entry and gives the pair a block for the
    // sequence. It adds the same two records per call whatever the unison number. The entry has to
    // be empty at the start, as its first and last records are taken to be this pair.
    int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) override
    {
        VoiceRecordPool& pool = *GetContext()->GetVoiceRecordPool();
        for (int i = 0; i < 2; ++i) {
            VoiceRecord* record = pool.Acquire();
            record->patch = this;
            // Stays null until StartWaveSequenceNote below gives the pair its block.
            record->waveSequenceState = nullptr;
            record->vectorEG = nullptr;
            record->triggerMessage = message;
            entry.Append(record);
        }
        // Has to follow the loop: only after both records are appended are the entry's first and
        // last two different voices.
        GetProgram()->StartWaveSequenceNote(sequencer, *entry.first, *entry.last);
        // The number of voices started, equal to the records appended above.
        return 2;
    }

    // Not owned. MakePatch points it at the test's sequencer, which must still exist whenever a
    // note is started.
    const RhythmicStepGenerator* sequencer = nullptr;
};

class WaveSequenceModel : public VoiceModelBase
{
public:
    // The model's id is made from this number, so it must differ from that of other registered
    // models, such as the 98 of StoredModulatorsModel.
    static constexpr int32_t kType = 96;
    static constexpr const char* kName = "Wave Sequence Test Voice";

    WaveSequenceModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}
    const char* GetName() const override { return kName; }
    // Passes itself as the patch's voice model, where CostlyPatch and HookedPatch have none. The
    // model keeps no pointer to the patch, so the caller has to own it.
    ProgramPatchBase* CreatePatch(Program* program) override { return new WaveSequencePatch(this, program); }
};

class PatchAdmissionTest : public ::testing::Test
{
protected:
    PatchAdmissionTest()
    {
        // The qualified name picks the state machine's own Start. It runs before the track list is
        // filled.
        performance.QmtStateMachine::Start();
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        // The type decides which track the holder contains. TheProgram depends on an instrument
        // track being there.
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    }

    EngineContext& Context() { return engine.GetContext(); }
    SystemCost& Ledger() { return *Context().GetEngine()->GetSystemCost(); }
    PatchSlotManager& Slots() { return *Context().GetPatchSlotManager(); }
    // The cast gives null for any other kind of track, so this works only once the constructor has
    // set the type. The plain pointer does not keep the program alive.
    Program* TheProgram() { return dynamic_cast<InstrumentTrack*>(holder->GetTrack())->GetProgram().get(); }
    // Plays one block for the patch. The counter moves on afterwards, so the first call after a
    // request still sees the block number of the request, and each later call sees the next one.
    void Block(ProgramPatchBase& patch)
    {
        patch.ProcessPhase1(0);
        Context().AdvanceBlockCounter();
    }
    // Leaves only the given synthesis cost free.
    void ExhaustSynthesisBudget(int32_t leftFree)
    {
        // Held from reading the ledger to the commit, so that no other holder of the mutex can
        // change the figures in between.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // With a budget of 1000, 100 active and 299 to be left free, for example, 601 is taken.
        const int32_t take = Ledger().GetSynthesisBudget() - Ledger().GetSynthesisActive() - leftFree;
        bool exceeded = false;
        // A failed fatal assertion returns from this helper only, not from the test that called
        // it.
        ASSERT_TRUE(Ledger().TryAllocateSynthesisCost(take, true, exceeded));
        // The cost has to be committed as well as allocated; it is then held for the rest of the
        // test.
        Ledger().CommitSynthesisCost(take, true);
    }

    // Registered before the engine is made.
    int32_t modelIndex = Testing::RegisterVoiceModelOnce<WaveSequenceModel>(WaveSequenceModel::kName);
    // Members are built in the order of declaration and destroyed in reverse, so the engine exists
    // before the performance that uses its context and outlives it.
    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    DirectoryPerformance& performance = *owner;
    // Points into the performance's track list and is not owned here.
    DynamicTrack* holder = nullptr;
};

TEST_F(PatchAdmissionTest, AnAdmittedPatchHoldsItsCostAndASlotUntilItStops)
{
    CostlyPatch patch(TheProgram(), 300);
    // Cost and slots are compared with what was in use before the request, since the track's own
    // program may hold some already.
    const int32_t before = Ledger().GetSynthesisActive();
    const int32_t usedBefore = Slots().GetUsedCount();
    patch.RequestActivation(0, false);
    // Without a requested wait, and with cost and slot available, the patch is active as soon as
    // the call returns.
    EXPECT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
    EXPECT_GE(patch.GetPatchSlot(), 0);
    // A reservation only stands in for a slot while waiting; with a real slot it is gone.
    EXPECT_FALSE(patch.HoldsReservedSlot());
    EXPECT_EQ(patch.GetCostTrackerState(), FixedCostAllocationTrackerBase::kStateCommitted);
    EXPECT_EQ(Ledger().GetSynthesisActive() - before, 300);
    EXPECT_EQ(Slots().GetUsedCount() - usedBefore, 1);
    CostRecord cost;
    patch.GetFixedCost(cost);
    EXPECT_EQ(cost.synthesis, 300);
    patch.Deactivate();
    EXPECT_EQ(patch.GetActivationState(), ProgramPatchBase::kInactive);
    EXPECT_EQ(patch.GetPatchSlot(), -1);
    EXPECT_EQ(Ledger().GetSynthesisActive(), before);
    EXPECT_EQ(Slots().GetUsedCount(), usedBefore);
    // An ordinary stop gives no reason for disabling the track; only a refusal does.
    EXPECT_EQ(holder->GetTrack()->GetDisableReason(), nullptr);
}

// The four activation hooks run in order once the patch holds its slot; the two
// deactivation hooks run in order while it still holds it.
TEST_F(PatchAdmissionTest, TheActivationAndDeactivationHooksRunInOrderWithTheSlotHeld)
{
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "after a wait" : "at once");
        HookedPatch patch(TheProgram());
        patch.RequestActivation(0, wait);
        // Four blocks are enough for the requested wait. Without a wait the patch is active
        // already and the loop body does not run.
        for (int i = 0; i < 4 && patch.GetActivationState() != ProgramPatchBase::kActive; ++i)
            Block(patch);
        ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
        // Kept before deactivation, because afterwards the patch reports -1 and the hooks could
        // not be compared with it.
        const int32_t slot = patch.GetPatchSlot();
        ASSERT_GE(slot, 0);
        using Calls = std::vector<std::pair<std::string, int32_t>>;
        // Comparing the whole list checks the number of calls, their order and the slot at once.
        EXPECT_EQ(patch.calls, (Calls{{"patch activated", slot},
                                      {"sample data activated", slot},
                                      {"modulators activated", slot},
                                      {"activation completed", slot}}));
        patch.calls.clear();
        patch.Deactivate();
        EXPECT_EQ(patch.calls, (Calls{{"patch deactivating", slot}, {"sample data deactivating", slot}}));
        EXPECT_EQ(patch.GetPatchSlot(), -1);
    }
}

TEST_F(PatchAdmissionTest, ARequestedWaitCompletesAfterTwoBlocks)
{
    CostlyPatch patch(TheProgram(), 100);
    patch.RequestActivation(0, true);
    ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActivating);
    // The request leaves the patch activating; three processed blocks keep it there and the fourth
    // makes it active. The first of these calls still carries the block number of the request.
    const int32_t states[] = {ProgramPatchBase::kActivating, ProgramPatchBase::kActivating,
                              ProgramPatchBase::kActivating, ProgramPatchBase::kActive};
    for (int32_t expected : states) {
        Block(patch);
        EXPECT_EQ(patch.GetActivationState(), expected);
    }
    EXPECT_GE(patch.GetPatchSlot(), 0);
    EXPECT_EQ(patch.GetCostTrackerState(), FixedCostAllocationTrackerBase::kStateCommitted);
    patch.Deactivate();
}

TEST_F(PatchAdmissionTest, ARefusedCostSwitchesTheTrackOffWithItsReason)
{
    // One unit less than the patch needs, so the refusal is tested right at its limit.
    ExhaustSynthesisBudget(299);
    CostlyPatch patch(TheProgram(), 300);
    // Taken after the budget was used up, so the refused patch must add nothing to it.
    const int32_t before = Ledger().GetSynthesisActive();
    patch.RequestActivation(0, false);
    EXPECT_EQ(patch.GetActivationState(), ProgramPatchBase::kInactive);
    // A refusal leaves no allocation behind, not even an uncommitted one.
    EXPECT_EQ(patch.GetCostTrackerState(), FixedCostAllocationTrackerBase::kStateNone);
    EXPECT_EQ(patch.GetPatchSlot(), -1);
    EXPECT_EQ(Ledger().GetSynthesisActive(), before);
    ::Corvane::Track* track = holder->GetTrack();
    // The refusal goes beyond the patch: the track's enable parameter itself is switched off, with
    // the reason kept for display.
    EXPECT_EQ(track->GetEnable().GetStoredValue(), 0);
    ASSERT_NE(track->GetDisableReason(), nullptr);
    EXPECT_STREQ(track->GetDisableReason(), "Insufficient Fixed Cost For Patch");
}

TEST_F(PatchAdmissionTest, WithEverySlotTakenThePatchWaitsUntilOneIsFree)
{
    std::vector<int32_t> taken;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // Takes slots until a negative index says that none is left, and keeps them to give back
        // later. The inner scope releases the mutex before the patch makes its request.
        for (int32_t slot = Slots().TakeSlot(); slot >= 0; slot = Slots().TakeSlot())
            taken.push_back(slot);
    }
    ASSERT_FALSE(taken.empty());
    // A cost of 0 cannot be refused for lack of budget, so only the missing slot can hold the
    // patch up.
    CostlyPatch patch(TheProgram(), 0);
    patch.RequestActivation(0, false);
    ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActivating);
    // The patch has a claim on a slot but no slot number yet, which is why GetPatchSlot still
    // gives -1 below.
    EXPECT_TRUE(patch.HoldsReservedSlot());
    // Five blocks are more than the four a requested wait takes, so it is the missing slot that
    // keeps the patch waiting.
    for (int i = 0; i < 5; ++i)
        Block(patch);
    EXPECT_EQ(patch.GetActivationState(), ProgramPatchBase::kActivating);
    EXPECT_EQ(patch.GetPatchSlot(), -1);
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        Slots().FreeSlot(taken.back());
    }
    Block(patch);
    EXPECT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
    // Just one slot was freed, so the patch can only have received that one.
    EXPECT_EQ(patch.GetPatchSlot(), taken.back());
    EXPECT_FALSE(patch.HoldsReservedSlot());
    patch.Deactivate();
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // The last slot is left out: it went to the patch and came back in Deactivate, and must not be
    // freed twice. Writing i + 1 avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < taken.size(); ++i)
        Slots().FreeSlot(taken[i]);
}

// A program whose only patch plays wave-sequence notes.
class WaveSequenceNoteTest : public PatchAdmissionTest
{
protected:
    // Replaces the program's patches with one wave-sequence patch, made through its registered
    // model, and returns it active. The program keeps ownership of it.
    WaveSequencePatch& MakePatch(const RhythmicStepGenerator& sequencer)
    {
        Program::PatchList& patches = TheProgram()->GetPatches();
        // Any patch already there would add an entry of its own to the note request, and the test
        // counts on exactly one.
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        // The parameter takes the index the model got when it was registered, not its kType.
        // Setting it makes the slot build the patch.
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
        auto* patch = dynamic_cast<WaveSequencePatch*>(patches.GetSlot(0)->GetPatch());
        // Not an ASSERT, since that works only in functions returning void.
        EXPECT_NE(patch, nullptr);
        patch->sequencer = &sequencer;
        // The patch may have been activated when it was created; a second request is made only if
        // it was not.
        if (patch->GetActivationState() == ProgramPatchBase::kInactive)
            patch->RequestActivation(0, false);
        EXPECT_EQ(patch->GetActivationState(), ProgramPatchBase::kActive);
        return *patch;
    }
};

// Each unison copy of the note's pair plays on a block of its own for the same sequence,
// seeded like the note's block and reading its random step orders; every block goes back
// when the request is dropped.
TEST_F(WaveSequenceNoteTest, UnisonCopiesOfThePairShareABlockOfTheirOwn)
{
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    MakePatch(sequencer);
    // Slot 1 is what the blocks in use are counted under and what each block's clock index must
    // show below.
    performance.SetSlotIndex(1);
    WaveSequencerParamsPool& blocks = *Context().GetWaveSequencerParamsPool();
    // Counted once before the loop, as every pass has to return all the blocks it took.
    const int32_t free = blocks.CountFreeBlocks();
    for (int32_t unison : {1, 2, 3}) {
        TheProgram()->GetVoiceAssignment().GetNumUnisonVoices().SetValue(IntValue(unison), kChangeModeDirect);
        NoteRequest request;
        // A note-on for middle C with velocity 100.
        const uint8_t noteOn[] = {0x90, 60, 100};
        ASSERT_TRUE(TheProgram()->PrepareNoteOn(MidiMessage(noteOn, 3), request));
        ASSERT_EQ(request.entryCount, 1);
        NoteRequestEntry& entry = request.entries[0];
        // Each unison copy repeats the whole pair, so 3 unison voices make 6 records but take only
        // 3 blocks.
        ASSERT_EQ(entry.count, 2 * unison);
        EXPECT_EQ(blocks.CountFreeBlocks(), free - unison) << "one block a pair";
        EXPECT_EQ(blocks.CountBlocksInUse(1), unison) << "in the performance's slot";
        const WaveSequencerSubRateParams* noteBlock = entry.first->waveSequenceState;
        ASSERT_NE(noteBlock, nullptr);
        // The note's seed is its block's first random word; the other voices carry none.
        EXPECT_EQ(entry.first->seed, noteBlock->laneRandom[0]);
        VoiceRecord* record = entry.first;
        // Walks the chain of records two at a time. The count checked above makes it long enough
        // for every pair.
        for (int32_t pair = 0; pair < unison; ++pair) {
            VoiceRecord* first = record;
            VoiceRecord* second = first->nextInRequest;
            ASSERT_NE(second, nullptr);
            record = second->nextInRequest;
            const WaveSequencerSubRateParams* block = first->waveSequenceState;
            ASSERT_NE(block, nullptr) << "pair " << pair;
            EXPECT_EQ(second->waveSequenceState, block) << "pair " << pair;
            EXPECT_EQ(block->holders[0], first);
            EXPECT_EQ(block->holders[1], second);
            EXPECT_EQ(block->owningGenerator, &sequencer);
            EXPECT_EQ(block->state, WaveSequencerSubRateParams::kTaken);
            EXPECT_EQ(block->clockIndex, 1);
            // Only the copies name a leader, and it is the note's block for all of them, not the
            // block of the pair before.
            EXPECT_EQ(block->orderLeaderBlock, pair == 0 ? nullptr : noteBlock) << "pair " << pair;
            // Lane 0 holds the seed, each following lane ~(5 x the one before).
            EXPECT_EQ(block->laneRandom[0], noteBlock->laneRandom[0]) << "pair " << pair;
            // Unsigned arithmetic wraps around, so a large word cannot overflow. A word of 1 is
            // followed by ~5.
            for (size_t lane = 1; lane < 4; ++lane)
                EXPECT_EQ(block->laneRandom[lane], ~(5u * block->laneRandom[lane - 1])) << "pair " << pair;
            if (pair > 0) {
                EXPECT_NE(block, noteBlock);
            }
        }
        // Returns the records to their pool and with them their blocks, so the next unison number
        // starts from the same free count.
        request.Discard(Context().GetVoiceRecordPool());
        EXPECT_EQ(blocks.CountFreeBlocks(), free) << unison << " unison voices";
    }
}

} // namespace
} // namespace Corvane
