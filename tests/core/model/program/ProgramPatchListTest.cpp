// A program's answers over its patches: allocation kinds, voice priority, pending work,
// the unison voice count, the active patches, the cost and the random pitch range.
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicTrack.h"
#include "DynamicProgramPatch.h"
#include "PatchSlotManager.h"
#include "EngineContext.h"
#include "Engine.h"
#include "InstrumentTrack.h"
#include "LFO.h"
#include "LoadBalancer.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "SynthLimits.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;

// A patch whose model answers are set by the test.
class ConfigurablePatch : public ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;

    // The overrides answer from public fields, so a test can change a patch's answers after the
    // program has created it.
    int32_t GetAllocationKind() const override { return kind; }
    bool SupportsUnison() const override { return unison; }
    // The argument is ignored: the patch has one priority whatever it is asked about.
    int32_t GetVoicePriority(int32_t) const override { return priority; }
    bool HasPendingWork() const override { return pending; }
    int32_t GetModelFixedCost() const override { return cost; }
    // Calls are counted and nothing is acquired. The two counters run separately, so a release
    // doesn't lower the acquired count.
    void AcquireResources(PoolObject::LoadStatusListener*, int32_t) override { ++acquired; }
    void ReleaseResources() override { ++released; }

    int32_t kind = 1;
    bool unison = true;
    int32_t priority = 3;
    bool pending = false;
    int32_t cost = 0;
    int32_t acquired = 0;
    int32_t released = 0;
};

// Hands out ConfigurablePatch objects. Derived models inherit CreatePatch and differ in type, name
// and use of patch slots, so a cast to ConfigurablePatch holds for their patches too.
class ConfigurableModel : public VoiceModelBase
{
public:
    // The model id is built from this number, so each model defined here has its own: 93, 97 and
    // 99.
    static constexpr int32_t kType = 93;
    static constexpr const char* kName = "Configurable Test Voice";

    ConfigurableModel() : ConfigurableModel(kType) {}
    const char* GetName() const override { return kName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new ConfigurablePatch(this, program); }

    // Before any engine context is made; answers the model's index.
    static int32_t Register() { return Testing::RegisterVoiceModelOnce<ConfigurableModel>(kName); }

protected:
    // Lets a derived model pass its own type number, from which the id follows.
    explicit ConfigurableModel(int32_t type) : VoiceModelBase(MakeVoiceModelId(type), type) {}
};

// The same patches, keeping their state in the patch slots they take.
class SlottedConfigurableModel : public ConfigurableModel
{
public:
    static constexpr int32_t kSlottedType = 99;
    static constexpr const char* kSlottedName = "Slotted Configurable Test Voice";
    SlottedConfigurableModel() : ConfigurableModel(kSlottedType) {}
    const char* GetName() const override { return kSlottedName; }
    // This answer is the difference that matters to thread assignment: the base model's patches
    // answer false and are left out of the balancing.
    bool UsesPatchSlots() const override { return true; }
    static int32_t Register() { return Testing::RegisterVoiceModelOnce<SlottedConfigurableModel>(kSlottedName); }
};

// A model of the test voice type whose patches keep no state in their slots.
class SlotlessModel : public Testing::TestVoiceModel
{
public:
    static constexpr int32_t kSlotlessType = 97;
    static constexpr const char* kSlotlessName = "Slotless Test Voice";
    SlotlessModel() : TestVoiceModel(kSlotlessType) {}
    const char* GetName() const override { return kSlotlessName; }
    bool UsesPatchSlots() const override { return false; }
    static int32_t Register() { return Testing::RegisterVoiceModelOnce<SlotlessModel>(kSlotlessName); }
};

// Room for a few patches per program, set before the engine sizes its patch slots.
struct ScopedPatchLimit
{
    // The performance limit is twice the program limit, so one program can reach its own limit
    // first.
    explicit ScopedPatchLimit(int32_t perProgram)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = perProgram;
        configuration.maxNumPatchesPerPerformance = 2 * perProgram;
        SynthLimits::SetConfiguration(configuration);
    }
    // Resets to a default-constructed configuration, not to whatever was set before the scope
    // began, so these scopes don't nest.
    ~ScopedPatchLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

// What one patch of a case answers; the values are copied into the ConfigurablePatch at the same
// position.
struct PatchSetting
{
    int32_t kind;
    int32_t priority;
    bool pending;
};

// One instrument track on a real engine, whose program's patches each test replaces. The track
// does not sound until a test calls Block, and patches made before that stay inactive until
// activation is requested. Patches made afterwards become active as they are created.
class ProgramPatchListTest : public ::testing::Test
{
protected:
    ProgramPatchListTest()
    {
        performance.QmtStateMachine::Start();
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        // The new track has to be an instrument track before TheProgram is called, because that
        // method dereferences the result of a cast to InstrumentTrack.
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    }

    EngineContext& Context() { return engine.GetContext(); }
    void Block()
    {
        // The activation update runs inside an owner block; after it the track is active and has
        // sounding data.
        Testing::RunOwnerBlock(Context(), [this] { holder->UpdateActivation(); });
    }
    Program& TheProgram() { return *dynamic_cast<InstrumentTrack*>(holder->GetTrack())->GetProgram(); }
    // Replaces the program's patches by patches of the configurable model; as many as
    // the limits allow.
    std::vector<ConfigurablePatch*> MakePatches(int count)
    {
        return MakePatchesOf(std::vector<int32_t>(size_t(count), modelIndex));
    }
    // One patch of each model given, in order.
    std::vector<ConfigurablePatch*> MakePatchesOf(const std::vector<int32_t>& models)
    {
        Program::PatchList& patches = TheProgram().GetPatches();
        // The old slots go first, so the pointers answered by an earlier call must not be used
        // after this one.
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, int(models.size()), kChangeModeDirect);
        std::vector<ConfigurablePatch*> made;
        // The loop runs over the slots that exist, not over those asked for. With the limit of
        // four patches a longer request gives a shorter result, which is why callers check the
        // size.
        for (int i = 0; i < patches.GetNumChildren(); ++i) {
            // The slot's type value is the model index. Setting it replaces the slot's patch, so
            // the pointer has to be fetched afterwards.
            patches.GetSlot(i)->GetTypeParameter().SetValue(IntValue(models[size_t(i)]), kChangeModeDirect);
            made.push_back(dynamic_cast<ConfigurablePatch*>(patches.GetSlot(i)->GetPatch()));
        }
        return made;
    }

    // The order of these members matters, since they are initialised from top to bottom: the limit
    // is set and the models are registered before the engine is built, and the performance needs
    // the engine's context. Destruction runs the other way, so the limit is reset only when the
    // engine is gone.
    ScopedPatchLimit limit{4};
    int32_t modelIndex = ConfigurableModel::Register();
    int32_t slottedIndex = SlottedConfigurableModel::Register();
    // Models whose patches do and do not keep state in their slots.
    int32_t slotModel = Testing::TestVoiceModel::Register();
    int32_t slotless = SlotlessModel::Register();
    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    // Refers into the owner above, which keeps the performance alive.
    DirectoryPerformance& performance = *owner;
    DynamicTrack* holder = nullptr;
};

TEST_F(ProgramPatchListTest, AnswersOverThePatchesFollowTheirModels)
{
    struct Case
    {
        std::vector<PatchSetting> patches;
        bool allKind2;
        bool allNonzero;
        int32_t smallestPriority;
        bool pending;
    };
    // With no patches both "all" answers are true and the smallest priority is 0. A priority of 0
    // is otherwise passed over: 0 and 2 give 2, and the result is 0 only where every patch says 0.
    // One patch with pending work is enough for the program to have some.
    const Case cases[] = {
        {{}, true, true, 0, false},
        {{{2, 3, false}}, true, true, 3, false},
        {{{2, 0, false}, {1, 2, true}}, false, true, 2, true},
        {{{0, 0, false}, {2, 0, false}}, false, false, 0, false},
        {{{2, 5, true}, {2, 4, false}}, true, true, 4, true},
    };
    for (const Case& c : cases) {
        std::vector<ConfigurablePatch*> made = MakePatches(int(c.patches.size()));
        ASSERT_EQ(made.size(), c.patches.size());
        for (size_t i = 0; i < made.size(); ++i) {
            ASSERT_NE(made[i], nullptr);
            made[i]->kind = c.patches[i].kind;
            made[i]->priority = c.patches[i].priority;
            made[i]->pending = c.patches[i].pending;
        }
        const Program& program = TheProgram();
        EXPECT_EQ(program.AllPatchesHaveAllocationKind(2), c.allKind2) << c.patches.size();
        EXPECT_EQ(program.AllPatchesHaveNonzeroAllocationKind(), c.allNonzero) << c.patches.size();
        EXPECT_EQ(TheProgram().GetPatches().GetSmallestVoicePriority(0), c.smallestPriority) << c.patches.size();
        EXPECT_EQ(TheProgram().GetPatches().AnyHasPendingWork(), c.pending) << c.patches.size();
    }
}

TEST_F(ProgramPatchListTest, ASoundingPatchWithoutUnisonPlaysOneVoice)
{
    std::vector<ConfigurablePatch*> made = MakePatches(1);
    ASSERT_EQ(made.size(), 1u);
    // Four voices is the program's own setting, which the patch may override.
    TheProgram().GetVoiceAssignment().GetNumUnisonVoices().SetValue(IntValue(4), kChangeModeDirect);
    struct Case
    {
        bool unison;
        bool active;
        int32_t expected;
    };
    // The count drops to one only when the patch is active and lacks unison. While it is inactive,
    // its missing unison has no effect and the setting of four stands.
    const Case cases[] = {{true, false, 4}, {false, false, 4}, {true, true, 4}, {false, true, 1}};
    for (const Case& c : cases) {
        made[0]->unison = c.unison;
        if (c.active)
            made[0]->RequestActivation(0, false);
        EXPECT_EQ(TheProgram().GetUnisonVoiceCount(), c.expected) << c.unison << c.active;
        // Runs in the inactive cases too, so that each case begins with an inactive patch.
        made[0]->Deactivate();
    }
}

TEST_F(ProgramPatchListTest, ActivePatchesHoldSlotsAndTheirCostAddsUp)
{
    std::vector<ConfigurablePatch*> made = MakePatches(2);
    ASSERT_EQ(made.size(), 2u);
    made[0]->cost = 100;
    made[1]->cost = 250;
    struct Case
    {
        bool first;
        bool second;
        int32_t active;
        int32_t synthesis;
    };
    // The cases build on each other: each starts from the activations the one before left and
    // changes only what differs. The last step, for example, drops the first patch and leaves the
    // second active, so the cost falls from 350 to 250.
    const Case cases[] = {{false, false, 0, 0}, {true, false, 1, 100}, {true, true, 2, 350}, {false, true, 1, 250}};
    for (const Case& c : cases) {
        const bool wanted[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            // An activation still in progress would count as holding too, so it would not be
            // requested twice.
            const bool holds = made[size_t(i)]->GetActivationState() != ProgramPatchBase::kInactive;
            if (wanted[i] && !holds)
                made[size_t(i)]->RequestActivation(0, false);
            else if (!wanted[i] && holds)
                made[size_t(i)]->Deactivate();
        }
        EXPECT_EQ(TheProgram().GetPatches().CountActivePatches(), c.active);
        CostRecord cost;
        TheProgram().GetCost(cost);
        EXPECT_EQ(cost.synthesis, c.synthesis);
        // A program reports synthesis cost alone; the mixer channel is added by the track's
        // sounding data.
        EXPECT_EQ(cost.mixer, 0);
    }
    made[0]->Deactivate();
    made[1]->Deactivate();
}

TEST_F(ProgramPatchListTest, ResourcesAreAcquiredAndReleasedByEveryPatch)
{
    std::vector<ConfigurablePatch*> made = MakePatches(3);
    ASSERT_EQ(made.size(), 3u);
    // The second call must reach the patches again although they have already acquired, so each
    // ends with two acquisitions and one release.
    TheProgram().AcquirePatchResources(nullptr, 0);
    TheProgram().AcquirePatchResources(nullptr, 0);
    TheProgram().ReleasePatchResources();
    for (ConfigurablePatch* patch : made) {
        EXPECT_EQ(patch->acquired, 2);
        EXPECT_EQ(patch->released, 1);
    }
}

TEST_F(ProgramPatchListTest, AVoiceTypeSwitchWhileSoundingHandsTheSlotToTheNewPatch)
{
    // The track has to sound first, so that the slot made below is active and each type change
    // happens to a playing patch.
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    Program::PatchList& patches = TheProgram().GetPatches();
    patches.DeleteAllChildObjects();
    ASSERT_EQ(patches.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicProgramPatch& slot = *patches.GetSlot(0);
    ASSERT_TRUE(slot.IsActive());
    PatchSlotManager& slots = *Context().GetPatchSlotManager();
    // Taken while the new slot's patch already holds its patch slot. A switch that took a slot
    // before returning the old one for good would show up as a higher count.
    const int32_t used = slots.GetUsedCount();
    // Goes to type 0 and back, then sets the same type twice, which must leave an active patch
    // with a slot just as a real change does.
    const int32_t types[] = {modelIndex, 0, modelIndex, modelIndex};
    const int32_t synthesisBefore = Context().GetEngine()->GetSystemCost()->GetSynthesisActive();
    for (int32_t type : types) {
        slot.GetTypeParameter().SetValue(IntValue(type), kChangeModeDirect);
        ProgramPatchBase* patch = slot.GetPatch();
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(patch->GetVoiceModelIndex(), type);
        EXPECT_EQ(patch->GetActivationState(), ProgramPatchBase::kActive) << type;
        // Being active is enough to hold a slot: the configurable model's patches have one here
        // although they keep no state in it.
        EXPECT_GE(patch->GetPatchSlot(), 0);
        EXPECT_EQ(slots.GetUsedCount(), used) << "the old patch gave its slot back";
        // The name belongs to the slot and its position, so it outlives the patches that come and
        // go.
        EXPECT_EQ(TextOfValue(slot.GetNameParameter().GetValue()), "Patch 1");
    }
    // The patches made here keep their default cost of 0, so anything left over after the four
    // switches would show as a difference.
    EXPECT_EQ(Context().GetEngine()->GetSystemCost()->GetSynthesisActive(), synthesisBefore);
}

// Only the patches that keep their state in patch slots are shared out; one that does not
// stays on the thread it has and loads none.
TEST_F(ProgramPatchListTest, PatchesThatUsePatchSlotsGoToTheLeastLoadedSynthesisThreads)
{
    // The second patch is the one that does not use patch slots. It is also the most expensive, so
    // counting it by mistake would clearly change the loads.
    std::vector<ConfigurablePatch*> made = MakePatchesOf({slottedIndex, modelIndex, slottedIndex, slottedIndex});
    ASSERT_EQ(made.size(), 4u);
    const int32_t costs[4] = {300, 500, 100, 200};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(made[i], nullptr);
        made[i]->cost = costs[i];
        made[i]->RequestActivation(0, false);
        ASSERT_GE(made[i]->GetPatchSlot(), 0);
    }
    // It holds a slot index like the others, so the assignment has to go by this answer and not by
    // the index.
    ASSERT_FALSE(made[1]->UsesPatchSlots());
    constexpr int32_t kSlotlessThread = 1;
    made[1]->SetSynthesisThread(kSlotlessThread);
    struct Case
    {
        std::array<int, 3> loads;
        int forced;
        std::array<int32_t, 4> threads;
        std::array<int, 3> finalLoads;
    };
    // Patches are placed in list order, each on the thread with the smallest load so far, and the
    // lowest thread wins a tie. From 50, 10, 20 the cost of 300 goes to thread 1 (310), then 100
    // to thread 2 (120), then 200 to thread 0 (250). A forced thread of 2 takes all three, 600 in
    // total, but still does not move the second patch.
    const Case cases[] = {
        {{0, 0, 0}, -1, {0, kSlotlessThread, 1, 2}, {300, 100, 200}},
        {{50, 10, 20}, -1, {1, kSlotlessThread, 2, 0}, {250, 310, 120}},
        {{0, 0, 0}, 2, {2, kSlotlessThread, 2, 2}, {0, 0, 600}},
    };
    for (const Case& c : cases) {
        // The query carries data both ways: the loads go in as the starting point and come back
        // with the assigned costs added.
        LoadBalancer::BalanceQuery query;
        query.forcedThread = c.forced;
        for (int t = 0; t < 3; ++t)
            query.loads[t] = c.loads[size_t(t)];
        EXPECT_TRUE(TheProgram().GetPatches().AssignSynthesisThreads(query));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(made[i]->GetSynthesisThread(), c.threads[i]) << "forced " << c.forced << ", patch " << i;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(query.loads[t], c.finalLoads[size_t(t)]) << "forced " << c.forced << ", thread " << t;
    }
    // A patch that uses patch slots and has none stops the assignment; one that does not
    // use them does not.
    made[1]->Deactivate();
    LoadBalancer::BalanceQuery query;
    EXPECT_TRUE(TheProgram().GetPatches().AssignSynthesisThreads(query));
    // This patch uses patch slots, and deactivating it takes its slot away, so the whole
    // assignment now answers false.
    made[2]->Deactivate();
    EXPECT_FALSE(TheProgram().GetPatches().AssignSynthesisThreads(query));
    made[0]->Deactivate();
    made[3]->Deactivate();
}

TEST_F(ProgramPatchListTest, TheFirstPhaseOfAThreadCompletesOnlyItsPatchesActivations)
{
    std::vector<ConfigurablePatch*> made = MakePatches(2);
    ASSERT_EQ(made.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The first patch goes to thread 1 and the second to thread 2, which leaves thread 0
        // without a patch of its own.
        made[i]->SetSynthesisThread(int32_t(i) + 1);
        // With true as the second argument the patch waits in the activating state; the tests that
        // pass false find it active at once.
        made[i]->RequestActivation(0, true);
        ASSERT_EQ(made[i]->GetActivationState(), ProgramPatchBase::kActivating);
    }
    // Five blocks give the second patch time to finish. Thread 1 is left out, so the first patch
    // must still be waiting however many blocks go by.
    for (int block = 0; block < 5; ++block) {
        TheProgram().GetPatches().ProcessSynthesisPhase1(0);
        TheProgram().GetPatches().ProcessSynthesisPhase1(2);
        Context().AdvanceBlockCounter();
    }
    EXPECT_EQ(made[0]->GetActivationState(), ProgramPatchBase::kActivating);
    EXPECT_EQ(made[1]->GetActivationState(), ProgramPatchBase::kActive);
    // One call for its own thread is enough by now.
    TheProgram().GetPatches().ProcessSynthesisPhase1(1);
    EXPECT_EQ(made[0]->GetActivationState(), ProgramPatchBase::kActive);
    made[0]->Deactivate();
    made[1]->Deactivate();
}

TEST_F(ProgramPatchListTest, TheSoundingDataCostsItsMixerChannelAndItsProgram)
{
    Block();
    SoundingTrackData* data = holder->GetTrack()->GetCurrentSoundingData();
    ASSERT_NE(data, nullptr);
    std::vector<ConfigurablePatch*> made = MakePatches(2);
    ASSERT_EQ(made.size(), 2u);
    const int32_t costs[2] = {150, 40};
    for (size_t i = 0; i < 2; ++i) {
        // The track already sounds, so the new patches are active with a cost of 0. They are
        // deactivated first so that the cost is set before the activation that brings it in.
        ASSERT_EQ(made[i]->GetActivationState(), ProgramPatchBase::kActive);
        made[i]->Deactivate();
        made[i]->cost = costs[i];
        made[i]->RequestActivation(0, false);
    }
    CostRecord cost;
    data->GetCost(cost);
    EXPECT_EQ(cost.synthesis, costs[0] + costs[1]);
    // The channel's cost is a fixed amount that doesn't depend on the number of patches.
    EXPECT_EQ(cost.mixer, ::Corvane::Track::kFixedMixerCost);
    EXPECT_EQ(cost.first, 0);
}

TEST_F(ProgramPatchListTest, APatchsCostCountsItsModulatorsForTheProgramAndTheThreads)
{
    // The slotted model is needed here because the thread loads count only patches that use patch
    // slots.
    std::vector<ConfigurablePatch*> made = MakePatchesOf({slottedIndex});
    ASSERT_EQ(made.size(), 1u);
    ConfigurablePatch& patch = *made[0];
    patch.cost = 150;
    CommonModulatorList& modulators = patch.GetModulatorList();
    ASSERT_EQ(modulators.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // Both modulators are in place before the patch is activated, so its activation covers them.
    modulators.GetSlot(0)->GetTypeParameter().SetValue(IntValue(LFO::kKind), kChangeModeDirect);
    modulators.GetSlot(1)->GetTypeParameter().SetValue(IntValue(LFO::kKind), kChangeModeDirect);
    patch.RequestActivation(0, false);
    ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive);
    const int32_t expected = 150 + 2 * LFO::kFixedCost;
    CostRecord cost;
    patch.GetFixedCost(cost);
    EXPECT_EQ(cost.synthesis, expected);
    // The record is used again without being cleared. The same figure comes back, not twice as
    // much, so the calls set the synthesis cost and do not add to it.
    TheProgram().GetCost(cost);
    EXPECT_EQ(cost.synthesis, expected);
    LoadBalancer::BalanceQuery query;
    ASSERT_TRUE(TheProgram().GetPatches().AssignSynthesisThreads(query));
    // All loads start at zero and this is the only patch, so its thread carries exactly its cost,
    // modulators included.
    EXPECT_EQ(query.loads[size_t(patch.GetSynthesisThread())], expected);
    patch.Deactivate();
    patch.GetFixedCost(cost);
    // An inactive patch costs nothing, even though its modulators and its model's cost are still
    // set.
    EXPECT_EQ(cost.synthesis, 0);
}

TEST_F(ProgramPatchListTest, AnActivePatchSetsUpItsSlotForItsModelAndATypeChangeSetsItUpAgain)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    Program::PatchList& patches = TheProgram().GetPatches();
    patches.DeleteAllChildObjects();
    ASSERT_EQ(patches.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // The second slot is used so that the patch index in the owner record is 1 and can be told
    // apart from the track index 0.
    DynamicProgramPatch& second = *patches.GetSlot(1);
    PatchSlotManager& slots = *Context().GetPatchSlotManager();
    struct Case
    {
        int32_t type;
        bool setUp;
    };
    // Alternates between models that set up their slot and types that don't, so that both the
    // set-up and the clearing are seen after a change.
    const Case cases[] = {{slotModel, true}, {slotless, false}, {slotModel, true}, {0, false}};
    int32_t previousSlot = -1;
    for (const Case& c : cases) {
        second.GetTypeParameter().SetValue(IntValue(c.type), kChangeModeDirect);
        ProgramPatchBase& patch = *second.GetPatch();
        ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActive) << c.type;
        const int32_t index = patch.GetPatchSlot();
        ASSERT_GE(index, 0);
        // The new patch may be given the index its predecessor had. In that case the record is
        // already the new patch's, and the checks below cover it; the old one is examined only
        // when the index differs.
        if (previousSlot >= 0 && previousSlot != index) {
            EXPECT_EQ(slots.GetSlot(previousSlot).owner[0], PatchSlot::kFreeOwner) << "the old patch's record";
            EXPECT_EQ(slots.GetModelState(previousSlot).processor, nullptr);
        }
        const PatchSlot& record = slots.GetSlot(index);
        const PatchSlotModelState& state = slots.GetModelState(index);
        if (c.setUp) {
            // The record's value is the model index, the same number that was set as the slot's
            // type.
            EXPECT_EQ(record.value, c.type);
            EXPECT_EQ(record.state, &patch);
            EXPECT_EQ(record.owner[0], 0) << "the first track";
            EXPECT_EQ(record.owner[1], 1) << "the second patch";
            EXPECT_EQ(state.modelIndex, c.type);
            EXPECT_NE(dynamic_cast<Testing::TestPatchSlotProcessor*>(state.processor), nullptr);
            // Moving to a new block first makes the stamp meaningful: it can match only if the
            // phase run below wrote it.
            Context().AdvanceBlockCounter();
            patches.ProcessSynthesisPhase1(patch.GetSynthesisThread());
            EXPECT_EQ(record.blockStamp, int32_t(Context().GetBlockCounter()));
        } else {
            // The patch still holds the index, but the record behind it stays marked as free, with
            // no state and no processor.
            EXPECT_EQ(record.owner[0], PatchSlot::kFreeOwner) << c.type;
            EXPECT_EQ(record.state, nullptr);
            EXPECT_EQ(state.processor, nullptr);
        }
        previousSlot = index;
    }
}

TEST_F(ProgramPatchListTest, TheRandomPitchRangeAddsThePerformancesToTheProgramsInSemitones)
{
    struct Case
    {
        int32_t performanceRange;
        int32_t programRange;
        float expected;
    };
    // The settings are in thousandths of a semitone and simply add up: 500 and 250 make 750, which
    // is 0.75. Either one may be zero, and two of 500 reach a full semitone.
    const Case cases[] = {{0, 0, 0.0f}, {500, 250, 0.75f}, {0, 500, 0.5f}, {120, 0, 0.12f}, {500, 500, 1.0f}};
    for (const Case& c : cases) {
        performance.GetRandomPitchRange().SetValue(IntValue(c.performanceRange), kChangeModeDirect);
        TheProgram().GetRandomPitchRange().SetValue(IntValue(c.programRange), kChangeModeDirect);
        EXPECT_NEAR(TheProgram().GetRandomPitchRangeSemitones(), c.expected, 1e-6f)
            << c.performanceRange << " " << c.programRange;
    }
}

} // namespace
} // namespace Corvane
