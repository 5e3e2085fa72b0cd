// The modulator slot: its kinds and names, the selectors that follow it through kind
// changes, moves and deletions (and back through undo), the common slot's cost and
// activation, and the voice slot's per-voice and shared blocks.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicModulatorList.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Modulation.h"
#include "ModulationFixture.h"
#include "ModulatorOff.h"
#include "ObjectDirectory.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"
#include "UndoManager.h"

namespace Corvane {
namespace {

using Testing::QuadModulator;
using Testing::RampModulator;
using Testing::TestVoiceVector;

constexpr int32_t kEg = 2;
constexpr int32_t kStepSequencer = 7;

// A performance that counts as playing (so that undoable edits are recorded) and finds its
// objects by path for the undo actions.
class TestPerformance : public Performance, public ObjectDirectory
{
public:
    // Registers itself as the directory, so that undo actions holding a path get their object
    // through GetObject().
    explicit TestPerformance(EngineContext* engine) : Performance("", engine) { engine->SetObjectDirectory(this); }
    ~TestPerformance() override
    {
        // In the fixture the engine context outlives this object, so its pointer must be cleared
        // here.
        if (GetContext() != nullptr)
            GetContext()->SetObjectDirectory(nullptr);
    }
    bool IsActiveInEngine() const override { return true; }
    // The path is looked up at each call, so an object deleted and made again by undo is found
    // under its old path.
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(FindObjectByPath(path)); }
};

class DynamicModulatorTest : public ::testing::Test
{
protected:
    void SetUp() override { performance.AddParameter(&target, "Target", &descriptor, IntValue(0), 1); }
    // The modulations go first, since their selectors refer to slots of the list released last.
    // The target is a member declared after the performance and destroyed before it, so it is
    // taken out of the children here.
    void TearDown() override
    {
        target.DeleteAllChildObjects();
        performance.RemoveChildren(performance.IndexOfChild(&target), 1, false);
        performance.ReleaseModulatorList();
    }

    CommonModulatorList& List() { return performance.GetModulatorList(); }
    DynamicCommonModulator& Slot(int index) { return *List().GetTypedSlot(index); }
    void AddSlots(int count) { ASSERT_EQ(List().CreateChildObjects(-1, count, kChangeModeDirect), count); }
    void SetKind(int index, int32_t kind, int mode = kChangeModeDirect)
    {
        Slot(index).GetTypeParameter().SetValue(IntValue(kind), mode);
    }
    // A modulation of the target on the source id; its selector is returned.
    ModulationSourceSelector& Use(int32_t sourceId)
    {
        // -1 appends, which is why the new modulation is then read as the last child. The returned
        // reference stays valid until the target's children are deleted in TearDown().
        target.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*target.GetServerChild(target.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(sourceId), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(100), kChangeModeDirect);
        return modulation.GetSourceSelector();
    }
    std::string NameOf(int index) { return Slot(index).GetNameParameter().GetStoredValue(); }

    Testing::TestKindRegistration kinds;
    EngineContext engine;
    TestPerformance performance{&engine};
    BasicParameterDescriptor descriptor{
        "Slot Test Target", -100, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true};
    IntParameter target;
};

TEST_F(DynamicModulatorTest, SlotsAreNamedByTheirKindAndItsCountUntilRenamed)
{
    AddSlots(3);
    EXPECT_EQ(NameOf(0), "Off");
    EXPECT_EQ(Slot(0).GetKind(), 0);
    EXPECT_NE(dynamic_cast<ModulatorOff*>(Slot(0).GetModulator()), nullptr);
    EXPECT_EQ(std::string(Slot(0).GetModulator()->GetName()), "Object");

    // The number counts slots of the same kind, so the second ramp becomes 2 while the step
    // sequencer starts at 1.
    SetKind(0, RampModulator::kKind);
    EXPECT_EQ(NameOf(0), "Performance Num Generator 1");
    SetKind(1, RampModulator::kKind);
    EXPECT_EQ(NameOf(1), "Performance Num Generator 2");
    SetKind(2, kStepSequencer);
    EXPECT_EQ(NameOf(2), "Performance Step Sequencer 1");
    ASSERT_NE(Slot(2).GetModulator(), nullptr);
    EXPECT_STREQ(Slot(2).GetModulator()->GetModulatorTypeName(), "Step Sequencer");

    // A name set by hand is kept: the kind change that follows must not replace it with a
    // generated one.
    Slot(0).GetNameParameter().SetValue(TextValue("Mine"), kChangeModeDirect);
    SetKind(0, QuadModulator::kKind);
    EXPECT_EQ(NameOf(0), "Mine");
    EXPECT_NE(dynamic_cast<QuadModulator*>(Slot(0).GetModulator()), nullptr);
}

TEST_F(DynamicModulatorTest, SelectorsFollowTheirSlotThroughDeletionInsertionAndMoves)
{
    AddSlots(3);
    for (int i = 0; i < 3; ++i)
        SetKind(i, QuadModulator::kKind);
    // Common slots own four ids each from 315 on: id = 315 + 4 * slot + output. So 315 is output 0
    // of slot 0, and 324 = 315 + 8 + 1. The four-output kind is set first because the ramp has no
    // output 1.
    ModulationSourceSelector& onFirst = Use(315);
    ModulationSourceSelector& onThird = Use(324); // slot 2, output 1
    EXPECT_EQ(onThird.GetCachedSource(), static_cast<ModulationSource*>(&Slot(2)));
    EXPECT_EQ(Slot(2).GetNumReferencingSelectors(), 1);

    // Slot 2 becomes slot 1, so the id drops by 4 to 320 while the output stays 1. The cached
    // pointer is checked as well as the id, as the two could disagree after a move.
    ASSERT_TRUE(List().DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(onFirst.GetSourceId(), 0) << "the slot went";
    EXPECT_EQ(onThird.GetSourceId(), 320);
    EXPECT_EQ(onThird.GetCachedSource(), static_cast<ModulationSource*>(&Slot(1)));
    // The object name is the current index as text, so it changes with the position; the display
    // name is a parameter of its own.
    EXPECT_EQ(std::string(Slot(1).GetName()), "1");

    ASSERT_EQ(List().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    EXPECT_EQ(onThird.GetSourceId(), 324) << "moved back with its slot";
    // Slot 2 to index 0: its output 1 is then 316.
    List().RearrangeChildObjects({1, 2, 0});
    // Entry i of the list is the new index of old slot i: 0 goes to 1, 1 to 2 and 2 to 0. Read the
    // other way round, old slot 2 would land at 1 and the id would be 320.
    EXPECT_EQ(onThird.GetSourceId(), 316);
    EXPECT_EQ(Slot(0).GetSlotIndex(), 0);
    EXPECT_EQ(onThird.GetCachedSource(), static_cast<ModulationSource*>(&Slot(0)));
}

TEST_F(DynamicModulatorTest, AKindChangeDropsSelectorsOfGoneOutputsAndUndoBringsThemBack)
{
    AddSlots(1);
    SetKind(0, QuadModulator::kKind);
    ModulationSourceSelector& first = Use(315);
    ModulationSourceSelector& third = Use(317);
    // Opened after the setup, so that one Undo() takes back the kind change and leaves the slot
    // and its selectors.
    performance.GetUndoManager()->BeginNewTransaction("Kind");
    SetKind(0, RampModulator::kKind, kChangeModeUndoable);
    EXPECT_NE(dynamic_cast<RampModulator*>(Slot(0).GetModulator()), nullptr);
    EXPECT_EQ(first.GetSourceId(), 315);
    EXPECT_EQ(third.GetSourceId(), 0) << "the ramp has no output 2";

    ASSERT_TRUE(performance.GetUndoManager()->Undo());
    EXPECT_NE(dynamic_cast<QuadModulator*>(Slot(0).GetModulator()), nullptr);
    EXPECT_EQ(first.GetSourceId(), 315);
    EXPECT_EQ(third.GetSourceId(), 317);
    // Two references show that the restored selector is registered with the slot again, beside the
    // one that stayed.
    EXPECT_EQ(Slot(0).GetNumReferencingSelectors(), 2);
    ASSERT_TRUE(performance.GetUndoManager()->Redo());
    EXPECT_EQ(third.GetSourceId(), 0);
    performance.GetUndoManager()->ClearUndoHistory();
}

TEST_F(DynamicModulatorTest, DeletingASlotAndUndoingRestoresItsSelectors)
{
    AddSlots(2);
    SetKind(1, QuadModulator::kKind);
    ModulationSourceSelector& selector = Use(322); // slot 1, output 3
    performance.GetUndoManager()->BeginNewTransaction("Delete");
    ASSERT_TRUE(List().DeleteChildObjects(1, 1, kChangeModeUndoable));
    EXPECT_EQ(List().GetNumSlots(), 1);
    EXPECT_EQ(selector.GetSourceId(), 0);
    ASSERT_TRUE(performance.GetUndoManager()->Undo());
    // An ASSERT, because the lines below dereference Slot(1).
    ASSERT_EQ(List().GetNumSlots(), 2);
    EXPECT_EQ(Slot(1).GetKind(), QuadModulator::kKind);
    EXPECT_EQ(selector.GetSourceId(), 322);
    // The slot may be a new object after the undo, so the cached pointer is compared with a fresh
    // lookup.
    EXPECT_EQ(selector.GetCachedSource(), static_cast<ModulationSource*>(&Slot(1)));
    performance.GetUndoManager()->ClearUndoHistory();
}

TEST_F(DynamicModulatorTest, OutputsNameTheSlotAndTheKindsOutput)
{
    AddSlots(1);
    SetKind(0, QuadModulator::kKind);
    // 317 is output 2 of slot 0; the text is the slot's generated name followed by the name of the
    // output.
    EXPECT_EQ(Slot(0).GetName(317), "Performance Vector EG 1 2");
    EXPECT_EQ(Slot(0).GetCategory(), ModulationSource::kCategoryEG);
    EXPECT_TRUE(Slot(0).HasOutput(3));
    EXPECT_EQ(performance.FindModulationSource(318), static_cast<ModulationSource*>(&Slot(0)));
    SetKind(0, RampModulator::kKind);
    EXPECT_EQ(performance.FindModulationSource(318), nullptr) << "one output only";
    // The category comes from the kind: with the ramp, id 315 leaves the envelope sources and is
    // offered under the other sources.
    EXPECT_FALSE(performance.GetFilteredSourceDescriptor(ModulationSource::kCategoryEG).IsValidValue(IntValue(315)));
    EXPECT_TRUE(performance.GetFilteredSourceDescriptor(ModulationSource::kCategoryOther).IsValidValue(IntValue(315)));
}

// ---- The common slot in an engine

class CommonSlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(List().CreateChildObjects(-1, 2, kChangeModeDirect), 2);
        performance.AddParameter(&target, "Target", &descriptor, IntValue(0), 1);
    }
    void TearDown() override
    {
        // The costs held are given back first, while the slots that reserved them still exist.
        List().CompleteFixedCostChanges();
        target.DeleteAllChildObjects();
        performance.RemoveChildren(performance.IndexOfChild(&target), 1, false);
        performance.ReleaseModulatorList();
    }
    CommonModulatorList& List() { return performance.GetModulatorList(); }
    DynamicCommonModulator& Slot(int index) { return *List().GetTypedSlot(index); }
    void UseSlot(int index)
    {
        target.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*target.GetServerChild(target.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(315 + 4 * index), kChangeModeDirect);
    }
    SystemCost& Ledger() { return *engine->GetEngine()->GetSystemCost(); }

    Testing::TestKindRegistration kinds;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    TestVoiceVector vector{&engine.GetContext()};
    BasicParameterDescriptor descriptor{
        "Common Slot Target", -100, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true};
    IntParameter target;
};

TEST_F(CommonSlotTest, AnEnabledSlotReservesItsCostAndRunsLaneZeroForEveryLane)
{
    Slot(0).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    // The ledger may hold other costs, so the test compares the change and not the total.
    const int32_t committedBefore = Ledger().GetSynthesisActive();
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(Ledger().GetSynthesisActive() - committedBefore, RampModulator::kCost);
    EXPECT_EQ(Slot(1).GetState(), DelayedActivationBase::kActive) << "Off costs nothing";

    // Without a selector the slot does no work and outputs 0.
    Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
    driver.AddCommonList(List(), vector);
    // The counter is static and runs on across tests, so differences are compared.
    const int before = RampModulator::processed.load();
    driver.Run(3);
    EXPECT_EQ(RampModulator::processed.load(), before);
    FourFloats values;
    Slot(0).GetValue(values, &vector, 0);
    EXPECT_EQ(values, (FourFloats{}));

    // The selector is added while the slot is already active; from the next tick on the ramp runs,
    // adding 0.1 a tick.
    UseSlot(0);
    driver.Run(3);
    Slot(0).GetValue(values, &vector, 0);
    for (float lane : values)
        EXPECT_NEAR(lane, 0.3f, 1e-6f) << "three ticks of 0.1, lane 0 copied to all";
    // Latched data reads the tick before.
    vector.SetUsesLatchedValues(true);
    Slot(0).GetValue(values, &vector, 0);
    for (float lane : values)
        EXPECT_NEAR(lane, 0.2f, 1e-6f);
    vector.SetUsesLatchedValues(false);

    List().CompleteFixedCostChanges();
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kIdle);
    EXPECT_EQ(Ledger().GetSynthesisActive(), committedBefore);
    // Once idle the slot has no block left for the vector.
    EXPECT_EQ(Slot(0).GetSubRateParams(&vector), nullptr);
}

TEST_F(CommonSlotTest, SwitchingOffWhileSoundingGivesTheCostBack)
{
    Slot(0).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    const int32_t committedBefore = Ledger().GetSynthesisActive();
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    // The slot goes idle within the call, with no tick run in between.
    Slot(0).GetEnableParameter().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kIdle);
    EXPECT_EQ(Ledger().GetSynthesisActive(), committedBefore);
    // Switched on again it reserves at the next tick.
    Slot(0).GetEnableParameter().SetValue(IntValue(1), kChangeModeDirect);
    Slot(0).UpdateSubRate(vector);
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(Ledger().GetSynthesisActive() - committedBefore, RampModulator::kCost);
}

TEST_F(CommonSlotTest, ARefusedCostSwitchesTheSlotOffAndStopsTheList)
{
    // A budget of 0 refuses the ramp's cost. The start stops at slot 0, which alone is marked as
    // missing its cost.
    Ledger().SetSynthesisBudgetPercent(0.0f);
    Slot(0).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    Slot(1).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    EXPECT_FALSE(List().AllocateFixedCosts(&performance, &vector));
    EXPECT_TRUE(Slot(0).IsMissingCost());
    EXPECT_FALSE(Slot(1).IsMissingCost()) << "the later slots are not tried";
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kIdle);
    // The switch-off of the refused slot is a pending edit, so the enable parameter is read after
    // the queue is applied.
    engine->GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(IntOfValue(Slot(0).GetEnableParameter().GetValue()), 0);

    // A second start tries again from the first slot.
    Ledger().SetSynthesisBudgetPercent(50.0f);
    // The refusal left the slot switched off, so raising the budget is not enough; it is enabled
    // again and the failed start closed before the next attempt.
    Slot(0).GetEnableParameter().SetValue(IntValue(1), kChangeModeDirect);
    List().CompleteFixedCostChanges();
    const int32_t committedBefore = Ledger().GetSynthesisActive();
    EXPECT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(Slot(1).GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(Ledger().GetSynthesisActive() - committedBefore, 2 * RampModulator::kCost);
}

// The owner sounds again with a new vector (a new sounding data, the old one gone): the
// slot starts its kind on that vector, not on the one of its last tick.
TEST_F(CommonSlotTest, AnActivationStartsTheKindOnTheVectorTheOwnerSoundsWithNow)
{
    Slot(0).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    UseSlot(0);
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    EXPECT_EQ(RampModulator::restartedOn.load(), &vector);
    {
        // The driver is confined to this scope, so it is gone before the list starts on another
        // vector.
        Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
        driver.AddCommonList(List(), vector);
        driver.Run(3);
    }
    List().CompleteFixedCostChanges();

    TestVoiceVector next{&engine.GetContext()};
    const int restartsBefore = RampModulator::restarts.load();
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &next));
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(RampModulator::restarts.load() - restartsBefore, 1);
    EXPECT_EQ(RampModulator::restartedOn.load(), &next);
    // The vector is local, so the list lets go of it here; TearDown() would come after its
    // destruction.
    List().CompleteFixedCostChanges();
}

TEST_F(CommonSlotTest, AKindChangeWhileSoundingPausesTheSlotOnTheEngineSide)
{
    Slot(0).GetTypeParameter().SetValue(IntValue(QuadModulator::kKind), kChangeModeDirect);
    UseSlot(0);
    const int32_t committedBefore = Ledger().GetSynthesisActive();
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    Testing::OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    Testing::OfflineBlockStepper::Block output{};
    // A block and then the list's tick, both on the test's thread, which plays the engine while
    // the editor thread changes the kind.
    auto renderBlock = [&] {
        stepper.RenderBlock(output.data());
        List().UpdateSubRate(vector);
    };
    const int quadBefore = QuadModulator::processed.load();
    for (int i = 0; i < 4; ++i)
        renderBlock();
    EXPECT_EQ(QuadModulator::processed.load() - quadBefore, 4);

    // The new kind is made on the editing thread while the engine renders on; meanwhile
    // the slot is paused and its old kind no longer runs.
    std::atomic<int> blocks{0};
    std::atomic<bool> done{false};
    // -1 stands for a hook that did not run, so the checks below fail in that case.
    int pauseSeen = -1;
    int quadRunsWhilePaused = -1;
    // Runs on the editor thread while the new kind is constructed. It waits until eight more
    // blocks are counted and records how often the old kind ran meanwhile, which must be 0.
    RampModulator::onConstruct = [&](DynamicModulator& slot) {
        if (&slot != &Slot(0))
            return;
        pauseSeen = slot.GetPauseCount();
        const int quad = QuadModulator::processed.load();
        const int start = blocks.load();
        while (blocks.load() < start + 8)
            std::this_thread::yield();
        quadRunsWhilePaused = QuadModulator::processed.load() - quad;
    };
    std::thread editor([&] {
        Slot(0).GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
        done = true;
    });
    // Rendering must go on until the edit is done: the hook waits for blocks that this loop
    // counts, and would spin for ever without it.
    while (!done.load()) {
        renderBlock();
        ++blocks;
    }
    // The join makes the plain ints written by the hook readable here.
    editor.join();
    // The hook captures locals by reference, so it is cleared before the test ends.
    RampModulator::onConstruct = nullptr;
    EXPECT_EQ(pauseSeen, 1);
    EXPECT_EQ(quadRunsWhilePaused, 0);
    EXPECT_EQ(Slot(0).GetPauseCount(), 0);
    EXPECT_NE(dynamic_cast<RampModulator*>(Slot(0).GetModulator()), nullptr);

    // The new kind holds the cost in place of the old one and runs at every tick.
    renderBlock();
    EXPECT_EQ(Slot(0).GetState(), DelayedActivationBase::kActive);
    // Measured from before the first start, the difference is the ramp's cost alone; any share
    // left from the old kind would show.
    EXPECT_EQ(Ledger().GetSynthesisActive() - committedBefore, RampModulator::kCost);
    FourFloats before;
    Slot(0).GetValue(before, &vector, 0);
    const int rampBefore = RampModulator::processed.load();
    for (int i = 0; i < 3; ++i)
        renderBlock();
    EXPECT_EQ(RampModulator::processed.load() - rampBefore, 3);
    FourFloats values;
    Slot(0).GetValue(values, &vector, 0);
    // The ramp goes on from wherever the edit left it, a step of 0.1 a tick in single
    // precision.
    float expected = before[0];
    // The step is added three times instead of adding 0.3 once, so that the rounding builds up as
    // it does in the ramp.
    for (int i = 0; i < 3; ++i)
        expected += float(10) * 0.01f;
    EXPECT_FLOAT_EQ(values[0], expected);
    stepper.StopDriver();
}

// ---- The voice slot

class VoiceSlotTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1); }
    void TearDown() override
    {
        // The list and the selector are members too; the owner is declared first and outlives
        // them, so its child pointers are removed here.
        list.DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }
    DynamicVoiceModulator& Slot() { return *list.GetTypedSlot(0); }

    // A voice-level context of the test holding the list.
    class Owner : public ServerObject, public ModulationContext
    {
    public:
        explicit Owner(EngineContext* engine)
            : ServerObject(""), ModulationContext(engine, nullptr, "Voice Slot Source", "Voice Slot Target")
        {
        }
        Object* GetOwnerObject() const override { return const_cast<Owner*>(this); }
        bool IsVoiceContext() const override { return true; }
        ModulationSource* FindLocalSource(int32_t id) const override
        {
            // The ids 707 to 710 are the four outputs of the one slot; others resolve to nothing,
            // as does a call before the list is set.
            return id >= 707 && id < 711 && list != nullptr ? list->GetSlot(0) : nullptr;
        }
        VoiceModulatorList* list = nullptr;
    };

    Testing::TestKindRegistration kinds;
    EngineContext engine;
    Owner owner{&engine};
    VoiceModulatorList list{&owner, 128, "Voice", 707};
    TestVoiceVector vector{&engine};
    ModulationSourceSelector selector{&owner, -1};
    // A member initializer used for its effect: members are initialised in declaration order, so
    // standing last it runs when owner and list exist.
    bool attached = [this] {
        owner.list = &list;
        owner.AddChild(&list);
        return true;
    }();
};

TEST_F(VoiceSlotTest, VoicesBuildTheirBlocksInTheirStorageAndRunTheirLanes)
{
    Slot().GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
    selector.AttachTo(owner, "Selector");
    selector.SetValue(IntValue(707), kChangeModeDirect);
    ASSERT_EQ(Slot().GetNumReferencingSelectors(), 1);

    // Lanes 0 and 2 are started and 1 and 3 left empty, so a result in the wrong lane is seen.
    Voice& first = vector.StartLane(0, 60, 100);
    Slot().StartVoice(first);
    Voice& second = vector.StartLane(2, 64, 100);
    Slot().StartVoice(second);
    const ModulatorBaseSubRateParams* block = Slot().GetSubRateParams(&vector);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(vector.processorSlots[0].id, RampModulator::kKind);
    // -1 has all bits set, so the lane flags can serve as bit masks.
    EXPECT_EQ(block->laneActive, (FourInts{-1, 0, -1, 0}));
    ASSERT_NE(Slot().GetSharedParams(), nullptr) << "built at the first voice start";
    EXPECT_EQ(Slot().GetSharedParams()->outputs[0].values, (FourFloats{})) << "the ramp cannot run shared";

    SoundingVoiceVector* vectors[] = {&vector};
    Slot().ProcessVoices(vectors, 1);
    Slot().ProcessVoices(vectors, 1);
    FourFloats values;
    Slot().GetValue(values, &vector, 0);
    EXPECT_NEAR(values[0], 0.2f, 1e-6f);
    EXPECT_EQ(values[1], 0.0f) << "no voice in lane 1";
    EXPECT_NEAR(values[2], 0.2f, 1e-6f);
    // A lane that starts later starts at its first tick.
    vector.StartLane(1, 50, 90);
    // No StartVoice() is called for lane 1. After one tick it holds 0.1, while lane 0, on its
    // third, holds 0.3.
    Slot().ProcessVoices(vectors, 1);
    Slot().GetValue(values, &vector, 0);
    EXPECT_NEAR(values[1], 0.1f, 1e-6f);
    EXPECT_NEAR(values[0], 0.3f, 1e-6f);

    // Switched off, the slot clears its outputs.
    Slot().GetEnableParameter().SetValue(IntValue(0), kChangeModeDirect);
    Slot().ProcessVoices(vectors, 1);
    Slot().GetValue(values, &vector, 0);
    EXPECT_EQ(values, (FourFloats{}));
    owner.RemoveChildren(owner.IndexOfChild(&selector), 1, false);
}

TEST_F(VoiceSlotTest, ARelatedVoiceIsTheFirstOfTheGroupForwardThenBackward)
{
    TestVoiceVector other{&engine};
    Voice& voice = *vector.GetVoice(0);
    Voice& forwardOther = *vector.GetVoice(1);
    Voice& forwardSame = *vector.GetVoice(2);
    Voice& backwardSame = *other.GetVoice(0);
    voice.SetNoteGroupKey(7);
    forwardOther.SetNoteGroupKey(8);
    forwardSame.SetNoteGroupKey(7);
    backwardSame.SetNoteGroupKey(7);
    voice.SetRelated(&forwardOther, &backwardSame);
    forwardOther.SetRelated(&forwardSame, nullptr);
    // The forward chain is followed past forwardOther, whose key is 8, to forwardSame with key 7.
    // It wins although backwardSame is the nearer, one link away.
    EXPECT_EQ(DynamicVoiceModulator::FindRelatedVoice(voice), &forwardSame);
    // Cuts the chain after forwardOther. No forward voice has key 7 now, so the search turns to
    // the backward link, which leads into another vector.
    forwardOther.SetRelated(nullptr, nullptr);
    EXPECT_EQ(DynamicVoiceModulator::FindRelatedVoice(voice), &backwardSame);
    // Without a note group nothing is related, though the backward link is still set.
    voice.SetNoteGroupKey(Voice::kNoNoteGroup);
    EXPECT_EQ(DynamicVoiceModulator::FindRelatedVoice(voice), nullptr);
}

} // namespace
} // namespace Corvane
