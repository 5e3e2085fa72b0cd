/*
 * Checks which step a voice plays next, by walking a step list under a SequenceControl and
 * comparing the positions with written lists or with a second calculation. The control holds the
 * range, loop and order settings, while the position of a voice lives in its own block, so four
 * voices can play one control independently. A walk begins with the list's AdvanceStep and goes on
 * with the control's NextStepIndex until the lane state stops running. Random draws come from the
 * seed in the block, and Reference repeats them so that the number and order of draws are tested
 * too. Random orders also take rows from the engine's pool, which the blocks' Init gives back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "Modulation.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ObjectGroups.h"
#include "RandomizedStepOrderPool.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "EngineContext.h"
#include "SequenceControl.h"
#include "StepRandom.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

// A lane's step list of plain steps: what the sequence control needs of every lane.
class PlainStepList : public DynamicSizeObjectGroup<RhythmicStepGeneratorStepBase, 64>,
                      public SequenceControlledStepList
{
public:
    PlainStepList() : DynamicSizeObjectGroup("Step List") {}
    // The control reaches the steps as a plain object group through this method. The interface is
    // const, hence the cast on the list itself.
    ServerObject* GetStepGroup() const noexcept override { return const_cast<PlainStepList*>(this); }
};

// The random numbers and the probability test as the step generators define them,
// computed here on their own.
struct Reference
{
    // The state advances modulo 2^32, is read as a signed number and is scaled by about 2^-31,
    // which gives values from -1 to 1.
    static float Next(uint32_t& x)
    {
        x = x * 196314165u + 907633515u;
        return float(int32_t(x)) * 4.656613e-10f;
    }
    // The draw is mapped to 0..10000 and compared with the percentage times 100: at 50 a step
    // passes for t up to 5000. At 100 the limit is 10000, which t cannot exceed. At 0 the extra
    // test is needed, since t can be 0 as well. The state moves on by one draw whatever p is.
    static bool Passes(uint32_t& x, int32_t p)
    {
        const float r = Next(x);
        const long t = std::lround(double((r + 1.0f) * 4999.9f));
        return p != 0 && 100 * p >= t;
    }
    static std::vector<int32_t> Shuffle(uint32_t& x, int32_t first, int32_t last)
    {
        const int32_t count = last - first + 1;
        std::vector<int32_t> order;
        for (int32_t i = 0; i < count; ++i)
            order.push_back(first + i);
        // Each position is exchanged with a drawn one, so a shuffle of eight steps uses eight
        // draws. The draw may pick the same position, and then nothing moves.
        for (int32_t i = 0; i < count; ++i) {
            const float r = Next(x);
            // The factor 0.49 instead of 0.5 keeps the index inside the order even when r reaches
            // 1: for eight steps 2 * 8 * 0.49 = 7.84, cut to 7.
            const auto j = size_t(double((r + 1.0f) * float(count)) * 0.49);
            std::swap(order[size_t(i)], order[j]);
        }
        return order;
    }
};

// One lane of eight steps under a sequence control (lane state 0), played by the four
// voices of a test vector, each from its own block.
class SequenceFixture : public ::testing::Test
{
protected:
    // The control gets its list before the steps are made. Called a second time, it needs an
    // emptied list, as the range info test takes care of.
    void Build(int32_t steps)
    {
        control.SetStepList(&list);
        ASSERT_EQ(list.CreateChildObjects(0, steps, kChangeModeDirect), steps);
    }
    // Ends are set before starts, because a start above the present end is held to that end. With
    // the end still at 4, a start of 6 would become 4.
    void SetRange(int32_t start, int32_t end, int32_t loopStart, int32_t loopEnd)
    {
        control.GetEndStepIndex()->SetValue(IntValue(end), kChangeModeDirect);
        control.GetStartStepIndex()->SetValue(IntValue(start), kChangeModeDirect);
        control.GetLoopEndStepIndex().SetValue(IntValue(loopEnd), kChangeModeDirect);
        control.GetLoopStartStepIndex().SetValue(IntValue(loopStart), kChangeModeDirect);
    }
    // The positions of one voice until its sequence stops (or limit steps).
    std::vector<int32_t> Walk(int32_t voice, RhythmicStepGeneratorSubRateParams& block, size_t limit = 64)
    {
        std::vector<int32_t> positions{list.AdvanceStep(&vector, voice, block)};
        RhythmicStepGeneratorLaneState& state = block.GetLaneState(0);
        // The position answered by the call that clears running is still recorded, so a walk
        // includes the last step. An endless loop is cut off by the limit.
        while (state.running != 0 && positions.size() < limit)
            positions.push_back(control.NextStepIndex(&vector, voice, block, state, &state));
        return positions;
    }

    Testing::TestVoiceVector vector;
    SequenceControl control{"Sequence Control", 0, false, false};
    PlainStepList list;
    std::array<RhythmicStepGeneratorSubRateParams, 4> blocks;
};

// The positions are what one voice answers from its first step to the one on which the lane stops.
struct LoopCase
{
    const char* name;
    int32_t loopType;
    int32_t count;
    std::vector<int32_t> positions;
};

TEST_F(SequenceFixture, EachDirectionPlaysItsLoopsOnEveryVoice)
{
    Build(8);
    SetRange(0, 7, 2, 5);
    // The count is the number of extra passes over the loop 2..5. Backward 1 plays up to 5, goes
    // back over 4, 3, 2 and leaves for 6. Backward 2 jumps from 2 to 5 for its second pass.
    // Backward/Forward turns at 2 and runs up again, so the loop end is played twice before the
    // lane leaves.
    const LoopCase cases[] = {
        {"Forward Off", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Forward 2", 0, 2, {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7}},
        {"Backward/Forward 1", 1, 1, {0, 1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 6, 7}},
        {"Backward 1", 2, 1, {0, 1, 2, 3, 4, 5, 4, 3, 2, 6, 7}},
        {"Backward 2", 2, 2, {0, 1, 2, 3, 4, 5, 4, 3, 2, 5, 4, 3, 2, 6, 7}},
    };
    for (const LoopCase& c : cases) {
        control.GetLoopType().SetValue(IntValue(c.loopType), kChangeModeDirect);
        control.GetLoopRepeatCount().SetValue(IntValue(c.count), kChangeModeDirect);
        for (int32_t voice = 0; voice < 4; ++voice) {
            // The lane state has to start afresh for each case, since the walk before it left the
            // lane stopped at its end.
            blocks[size_t(voice)].Init(nullptr);
            EXPECT_EQ(Walk(voice, blocks[size_t(voice)]), c.positions) << c.name << ", voice " << voice;
            EXPECT_EQ(blocks[size_t(voice)].GetLaneState(0).running, 0) << c.name;
        }
    }
}

// A scope whose one source (id 451) gives each voice a value of the test's choosing, so
// that a voice's modulated "End Step" can fall below the loop region.
class VoiceValueScope : public ServerObject, public ModulationContext
{
public:
    static constexpr int32_t kSourceId = 451;
    explicit VoiceValueScope(EngineContext* engine)
        : ServerObject(""), ModulationContext(engine, nullptr, "Sequence Source Test", "Sequence Target Test")
    {
    }
    // The control is added to this scope by the fixture but belongs to the fixture, so it is
    // detached and not deleted.
    ~VoiceValueScope() override { RemoveChildren(0, GetNumChildren(), false); }
    ModulationContext* GetModulationContext() const override { return const_cast<VoiceValueScope*>(this); }
    Object* GetOwnerObject() const override { return const_cast<VoiceValueScope*>(this); }
    // The selector asks the scope for its source by id. Ids other than the one of the test give
    // null.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id == kSourceId ? const_cast<Source*>(&source) : nullptr;
    }

    class Source : public ModulationSource
    {
    public:
        Source() : ModulationSource("Voice Value") {}
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
        // There is one value per voice, in voice order. The test writes them directly and the
        // source hands them out unchanged.
        FourFloats values{};
    } source;
};

// Eight steps with the loop 5..6, where a source gives voice 0 an "End Step" modulated down
// to 3, below the loop start, and leaves voice 1 at 7.
class EndBelowTheLoop : public SequenceFixture
{
protected:
    void SetUp() override
    {
        // The control must be in the scope before the source is selected: its modulation finds the
        // source through the scope it sits in.
        scope.AddChild(&control);
        Build(8);
        SetRange(0, 7, 5, 6);
        ASSERT_EQ(end.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        auto& modulation = static_cast<Modulation&>(*end.GetServerChild(0));
        modulation.GetSourceSelector().SetValue(IntValue(VoiceValueScope::kSourceId), kChangeModeDirect);
        // At full source value the intensity adds -4, so voice 0 gets 7 - 4 = 3. Voice 1 has a
        // source value of 0 and stays at 7.
        modulation.GetIntensityParameter().SetValue(IntValue(-4), kChangeModeDirect);
        scope.source.values = {1.0f, 0.0f, 0.0f, 0.0f};
        // The cases below rest on these three numbers, so SetUp fails at once if the modulation
        // does not arrive as intended.
        ASSERT_EQ(control.GetEndStep(&vector, 0), 3);
        ASSERT_EQ(control.GetEndStep(&vector, 1), 7);
        ASSERT_EQ(control.GetLoopStartStep(&vector, 0), 5);
    }
    // The modulation goes while its source still exists. The control belongs to the base fixture
    // and outlives the scope, so it is taken out before the scope ends.
    void TearDown() override
    {
        end.DeleteAllChildObjects();
        scope.RemoveChildren(0, scope.GetNumChildren(), false);
    }

    EngineContext engine;
    VoiceValueScope scope{&engine};
    // Binding to the base fixture's control is possible here because the base part is complete
    // before this member is initialised.
    ServerObject& end = *control.GetEndStepIndex();
};

// With a voice's "End Step" modulated below the loop start, the loop region ends at the end
// step: at that loop end, Forward wraps to the loop end itself; the two backward types step
// back to below the loop start, which sets them on the loop start, and the end check stops
// the lane there, answering the loop start.
TEST_F(EndBelowTheLoop, ALoopEndBelowTheLoopStartWrapsByItsOwnRules)
{
    // In the forward case the wrap goes to min(5, 3) = 3, so step 3 sounds once and then twice
    // more for the two repeats.
    const LoopCase cases[] = {
        {"Forward 2", 0, 2, {0, 1, 2, 3, 3, 3}},
        {"Backward/Forward 1", 1, 1, {0, 1, 2, 3, 5}},
        {"Backward 1", 2, 1, {0, 1, 2, 3, 5}},
    };
    for (const LoopCase& c : cases) {
        control.GetLoopType().SetValue(IntValue(c.loopType), kChangeModeDirect);
        control.GetLoopRepeatCount().SetValue(IntValue(c.count), kChangeModeDirect);
        blocks[0].Init(nullptr);
        EXPECT_EQ(Walk(0, blocks[0]), c.positions) << c.name;
        // In the backward cases the answered position is 5 while the lane state holds 3. A caller
        // that reads the state sees a different step from the one that was answered.
        EXPECT_EQ(blocks[0].GetLaneState(0).step, 3) << c.name << ": the lane state stops at the end step";
    }
}

// The look-ahead step: what follows a step by the lane state's direction and loops left.
// Voice 0's loop end is its end step 3, below the loop start; voice 1 loops over 5..6.
TEST_F(EndBelowTheLoop, TheStepThatFollowsAStepByItsOwnRules)
{
    // The from field is the step asked about, and the two flags are put into the lane state by
    // hand, so combinations are covered that a walk might not reach.
    struct Case
    {
        int32_t voice, loopType, from;
        bool backward, loopsLeft;
        int32_t next;
    };
    const Case cases[] = {
        // At the loop end with loops left: Forward goes to min(LS, LE), the others step back
        // to no lower than the loop start.
        {0, 0, 3, false, true, 3},
        {0, 1, 3, false, true, 5},
        {0, 2, 3, false, true, 5},
        {1, 0, 6, false, true, 5},
        {1, 1, 6, false, true, 5},
        {1, 2, 6, true, true, 5},
        // At the loop end with none left: on by one, to the end at most.
        {0, 0, 3, false, false, 3},
        {1, 0, 6, false, false, 7},
        // At the loop start going backward.
        {1, 1, 5, true, true, 6},
        {1, 2, 5, true, true, 6},
        {1, 2, 5, true, false, 7},
        {1, 0, 5, true, true, 5},
        // At or past the end after the loop region, and before the loop.
        {1, 0, 7, false, true, 7},
        {1, 1, 2, false, true, 3},
    };
    for (const Case& c : cases) {
        control.GetLoopType().SetValue(IntValue(c.loopType), kChangeModeDirect);
        RhythmicStepGeneratorSubRateParams& block = blocks[size_t(c.voice)];
        block.Init(nullptr);
        RhythmicStepGeneratorLaneState state;
        state.step = c.from;
        state.backward = c.backward ? 1 : 0;
        // Whether any loops are left is what these cases vary, so one stands for "some". The next
        // test uses three.
        state.loopsLeft = c.loopsLeft ? 1 : 0;
        EXPECT_EQ(control.NextStepIndexFrom(c.from, &vector, c.voice, block, &state, state), c.next)
            << "voice " << c.voice << ", type " << c.loopType << ", from " << c.from << (c.backward ? ", backward" : "")
            << (c.loopsLeft ? ", loops left" : "");
    }
}

// The look-ahead step over a loop of four steps, 2..5 of eight, for every step, loop type,
// direction and loops left: wide enough that stepping back from the loop end (to LE - 1,
// never below LS) differs from stepping back further or jumping to the loop start.
TEST_F(SequenceFixture, TheStepThatFollowsAStepInALongLoop)
{
    Build(8);
    SetRange(0, 7, 2, 5);
    constexpr int32_t kEnd = 7;
    constexpr int32_t kLoopStart = 2;
    constexpr int32_t kLoopEnd = 5;
    // What follows "from" by the lane state alone, as the sequence control's rules give it.
    auto follows = [&](int32_t type, int32_t from, bool backward, bool loopsLeft) {
        // The end is checked before the loop rules. With the loop ending at 5 and the range at 7,
        // step 7 answers itself whatever the direction is.
        if (from >= kEnd && kLoopEnd < kEnd)
            return kEnd;
        // Going backward at the loop start, Backward/Forward turns to 3. Backward jumps to 5 for
        // another pass or, with none left, goes past the loop to 6. Forward has no backward pass,
        // so it stays where it is.
        if (from == kLoopStart && backward) {
            if (type == 1)
                return std::min(from + 1, kEnd);
            if (type == 2)
                return loopsLeft ? kLoopEnd : std::min(kLoopEnd + 1, kEnd);
            return from;
        }
        // At step 5 with loops left, Forward returns to min(2, 5) = 2, while the other two types
        // step back to 4.
        if (from == kLoopEnd && loopsLeft)
            return type == 0 ? std::min(kLoopStart, kLoopEnd) : std::max(from - 1, kLoopStart);
        // The direction counts just strictly inside the loop, at steps 3 and 4. Steps 0, 1 and 6
        // move on by one even if the state says backward.
        if (from > kLoopStart && from < kLoopEnd)
            return backward ? from - 1 : from + 1;
        return std::min(from + 1, kEnd);
    };
    for (int32_t type = 0; type < 3; ++type) {
        control.GetLoopType().SetValue(IntValue(type), kChangeModeDirect);
        for (int32_t from = 0; from <= kEnd; ++from)
            for (const bool backward : {false, true})
                for (const bool loopsLeft : {false, true}) {
                    blocks[0].Init(nullptr);
                    RhythmicStepGeneratorLaneState state;
                    state.step = from;
                    state.backward = backward ? 1 : 0;
                    // Three loops left instead of one show that the rules ask whether some are
                    // left and not how many.
                    state.loopsLeft = loopsLeft ? 3 : 0;
                    EXPECT_EQ(control.NextStepIndexFrom(from, &vector, 0, blocks[0], &state, state),
                              follows(type, from, backward, loopsLeft))
                        << "type " << type << ", from " << from << (backward ? ", backward" : "")
                        << (loopsLeft ? ", loops left" : "");
                    EXPECT_EQ(state.step, from) << "the lane state is left as it was";
                }
    }
}

TEST_F(SequenceFixture, InfiniteLoopsNeverLeaveTheRegion)
{
    Build(8);
    SetRange(0, 7, 2, 5);
    // 101 is the setting for an endless loop: after 200 steps the walk still has not stopped.
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    for (int32_t type = 0; type < 3; ++type) {
        control.GetLoopType().SetValue(IntValue(type), kChangeModeDirect);
        blocks[0].Init(nullptr);
        const std::vector<int32_t> positions = Walk(0, blocks[0], 200);
        ASSERT_EQ(positions.size(), 200u) << "type " << type;
        // Positions 0 and 1 are the way into the loop, which starts at step 2, so the check begins
        // at index 2.
        for (size_t i = 2; i < positions.size(); ++i) {
            EXPECT_GE(positions[i], 2) << "type " << type << " at " << i;
            EXPECT_LE(positions[i], 5) << "type " << type << " at " << i;
        }
    }
}

TEST_F(SequenceFixture, ASoloPastTheEndPlaysTheLastStep)
{
    Build(2);
    // The list has two steps, while the solo value lies beyond them. It has to be held to the last
    // step, index 1, and not read past the list.
    control.GetSoloStepIndex().SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_EQ(list.AdvanceStep(&vector, 0, blocks[0]), 1) << "a solo past the end plays the last step";
    EXPECT_EQ(list.PickRandomStep(&vector, 0, blocks[0]), 1);
}

TEST_F(SequenceFixture, ASingleStepLaneCountsItsLoopsDown)
{
    Build(1);
    control.GetLoopRepeatCount().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(Walk(0, blocks[0]), (std::vector<int32_t>{0})) << "Off stops after the first step";
    control.GetLoopRepeatCount().SetValue(IntValue(2), kChangeModeDirect);
    blocks[0].Init(nullptr);
    // A single step has nowhere to go, so the repeats play it again: once, plus two repeats, gives
    // three positions.
    EXPECT_EQ(Walk(0, blocks[0]), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(SequenceFixture, NoteOnAdvanceStartsEachNoteOneStepLater)
{
    Build(4);
    SetRange(0, 3, 0, 3);
    control.GetNoteOnAdvance().SetValue(IntValue(1), kChangeModeDirect);
    std::vector<int32_t> starts;
    for (int note = 0; note < 6; ++note) {
        RhythmicStepGeneratorSubRateParams& block = blocks[size_t(note % 4)];
        // The block is reset for each note, so the advance cannot come from it. The control keeps
        // the shared start position across notes and voices, and after the fourth step it wraps to
        // 0.
        block.Init(nullptr);
        // The restart check comes before the first step of the note, because a pending restart has
        // to be settled before the shared position is used.
        control.CheckRestart(&vector, note % 4, block);
        starts.push_back(list.AdvanceStep(&vector, note % 4, block));
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
}

TEST_F(SequenceFixture, ProbabilityFollowsTheSeededDraws)
{
    Build(4);
    SetRange(0, 3, 0, 3);
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    const int32_t probabilities[] = {100, 50, 0, 30};
    for (int32_t i = 0; i < 4; ++i)
        list.GetStep(i)->GetProbability().SetValue(IntValue(probabilities[i]), kChangeModeDirect);
    for (int32_t voice = 0; voice < 4; ++voice) {
        RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
        block.Init(nullptr);
        // Different seeds give the voices different draws, so a voice that took its numbers from
        // another block would be found out.
        const uint32_t seed = 12345u + 977u * uint32_t(voice);
        block.laneRandom[0] = seed;
        uint32_t x = seed;

        // The start step passes at 100.
        ASSERT_TRUE(Reference::Passes(x, 100));
        ASSERT_EQ(list.AdvanceStep(&vector, voice, block), 0);
        int32_t position = 0;
        for (int pick = 0; pick < 50; ++pick) {
            int32_t expected = position;
            // With four steps there are three others to try. Step 2, at 0, is passed over without
            // a draw. If no attempt passes, the last one tried is taken: from step 0, when 1 and 3
            // both fail, the answer is 3.
            for (int attempt = 0; attempt < 3; ++attempt) {
                expected = (expected + 1) % 4;
                const int32_t p = probabilities[expected];
                if (p == 0)
                    continue;
                if (Reference::Passes(x, p))
                    break;
            }
            position = expected;
            ASSERT_EQ(list.PickRandomStep(&vector, voice, block), expected) << "voice " << voice << ", pick " << pick;
            // Equal states prove that the same number of draws was made, which equal positions
            // alone would not.
            ASSERT_EQ(block.laneRandom[0], x);
        }
    }
}

TEST(StepProbability, PassesAsTheThresholdSays)
{
    int passed = 0;
    uint32_t state = 7;
    for (int i = 0; i < 10000; ++i) {
        // The reference draws from a copy, so both sides judge the same number and StepRandom
        // alone advances the sequence.
        uint32_t copy = state;
        const float r = Reference::Next(copy);
        const long t = std::lround(double((r + 1.0f) * 4999.9f));
        const bool passes = StepRandom::Passes(state, 50);
        EXPECT_EQ(passes, t <= 5000);
        passed += passes ? 1 : 0;
        // The tests at 100 and 0 use copies as well, so that the sequence tested at 50 is not
        // disturbed.
        uint32_t always = state;
        EXPECT_TRUE(StepRandom::Passes(always, 100));
        uint32_t never = state;
        EXPECT_FALSE(StepRandom::Passes(never, 0));
    }
    // About half of the 10000 draws should pass at 50. The wide margin leaves room for this fixed
    // sequence, and the exact result was checked draw by draw above.
    EXPECT_GT(passed, 4500);
    EXPECT_LT(passed, 5500);
}

TEST_F(SequenceFixture, RandomOrderReshufflesAtEveryWrap)
{
    Testing::TestEngine engine;
    Build(8);
    SetRange(0, 7, 0, 7);
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    control.GetRandomization().SetValue(IntValue(1), kChangeModeDirect);
    RandomizedStepOrderPool& pool = *engine->GetRandomizedStepOrderPool();
    const int32_t freeBefore = pool.CountFreeRows();
    for (int32_t voice = 0; voice < 4; ++voice) {
        RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
        // Init gets the context here, unlike in the tests without random order, because the block
        // takes a row for its order from the engine's pool.
        block.Init(&engine.GetContext());
        const uint32_t seed = 99u + uint32_t(voice);
        block.laneRandom[0] = seed;
        uint32_t x = seed;

        std::vector<int32_t> expected;
        // The order of the draws matters: eight for the first shuffle, one for the start step,
        // then eight more at each wrap. The steps in between draw nothing.
        std::vector<int32_t> order = Reference::Shuffle(x, 0, 7);
        Reference::Next(x); // the start step's probability draw
        for (int pass = 0; pass < 3; ++pass) {
            expected.insert(expected.end(), order.begin(), order.end());
            order = Reference::Shuffle(x, 0, 7);
        }
        // 24 positions are three passes over the eight steps, so two wraps are covered.
        const std::vector<int32_t> positions = Walk(voice, block, 24);
        EXPECT_EQ(positions, expected) << "voice " << voice;
        EXPECT_NE(block.GetLaneState(0).row, RhythmicStepGeneratorLaneState::kNoRow);
    }
    EXPECT_EQ(pool.CountFreeRows(), freeBefore - 4);
    // The engine is local to the test while the blocks belong to the fixture and outlive it. The
    // rows must go back before the engine ends.
    for (RhythmicStepGeneratorSubRateParams& block : blocks)
        block.Init(&engine.GetContext());
    EXPECT_EQ(pool.CountFreeRows(), freeBefore) << "the blocks' resets give every row back";
}

TEST_F(SequenceFixture, AVoiceFollowsARunningOrderLeader)
{
    Testing::TestEngine engine;
    Build(8);
    SetRange(0, 7, 0, 7);
    control.GetRandomization().SetValue(IntValue(1), kChangeModeDirect);
    RhythmicStepGeneratorSubRateParams& leader = blocks[0];
    RhythmicStepGeneratorSubRateParams& follower = blocks[1];
    leader.Init(&engine.GetContext());
    follower.Init(&engine.GetContext());
    // The seeds differ, so a follower that shuffled for itself would most likely show another
    // order than the leader's.
    leader.laneRandom[0] = 5;
    follower.laneRandom[0] = 6;
    list.AdvanceStep(&vector, 0, leader);
    // The leader is marked as running by hand, because AdvanceStep alone does not stand for a
    // sounding voice. The follower then maps its steps through the leader's row.
    leader.running = true;
    follower.orderLeaderBlock = &leader;
    const int32_t row = leader.GetLaneState(0).row;
    ASSERT_NE(row, RhythmicStepGeneratorLaneState::kNoRow);
    for (int32_t step = 0; step < 8; ++step)
        EXPECT_EQ(control.MapStepForVoice(step, &vector, 1, follower, &follower.GetLaneState(0)),
                  engine->GetRandomizedStepOrderPool()->MapStep(row, step));
    EXPECT_EQ(follower.GetLaneState(0).row, RhythmicStepGeneratorLaneState::kNoRow) << "the follower takes no row";
    // Both blocks are reset while the local engine and its pool still exist, as they outlive the
    // test body.
    leader.Init(&engine.GetContext());
    follower.Init(&engine.GetContext());
}

TEST_F(SequenceFixture, StoredFormRoundTripsAndKeepsTheStoredOrder)
{
    Build(8);
    SetRange(1, 6, 2, 5);
    control.GetLoopRepeatCount().SetValue(IntValue(7), kChangeModeDirect);
    control.GetLoopType().SetValue(IntValue(2), kChangeModeDirect);
    control.GetRandomization().SetValue(IntValue(1), kChangeModeDirect);
    TavuProtocolMessage::SequenceControlParams written;
    control.WriteToMessage(written);
    EXPECT_FALSE(written.has_number_of_steps());

    // Read into a control whose present indexes would bend the stored ones.
    SequenceControl other("Sequence Control", 0, false, false);
    PlainStepList otherList;
    other.SetStepList(&otherList);
    ASSERT_EQ(otherList.CreateChildObjects(0, 8, kChangeModeDirect), 8);
    // The four indexes are moved to 7, away from the stored 1, 6, 2 and 5. Since an index may be
    // held to another one, reading them in an unsuitable order would leave different values
    // behind.
    other.GetEndStepIndex()->SetValue(IntValue(7), kChangeModeDirect);
    other.GetStartStepIndex()->SetValue(IntValue(7), kChangeModeDirect);
    other.GetLoopEndStepIndex().SetValue(IntValue(7), kChangeModeDirect);
    other.GetLoopStartStepIndex().SetValue(IntValue(7), kChangeModeDirect);
    other.ReadFromMessage(written);
    TavuProtocolMessage::SequenceControlParams again;
    other.WriteToMessage(again);
    // Equal bytes cover the loop count, type and randomization as well, which the two index checks
    // below do not look at.
    EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString());
    EXPECT_EQ(other.GetStartStepIndex()->GetStoredValue(), 1);
    EXPECT_EQ(other.GetEndStepIndex()->GetStoredValue(), 6);

    // A default control round-trips too.
    SequenceControl fresh("Sequence Control", 0, false, false);
    TavuProtocolMessage::SequenceControlParams defaults;
    fresh.WriteToMessage(defaults);
    SequenceControl readBack("Sequence Control", 0, false, false);
    readBack.ReadFromMessage(defaults);
    TavuProtocolMessage::SequenceControlParams defaultsAgain;
    readBack.WriteToMessage(defaultsAgain);
    EXPECT_EQ(defaultsAgain.SerializeAsString(), defaults.SerializeAsString());
}

TEST_F(SequenceFixture, EditsKeepTheIndexesInOrder)
{
    Build(8);
    SetRange(0, 7, 2, 5);
    // The start goes above the loop and back again. The loop start checked below is still 2, so
    // this detour did not drag it along.
    control.GetStartStepIndex()->SetValue(IntValue(7), kChangeModeDirect);
    control.GetStartStepIndex()->SetValue(IntValue(0), kChangeModeDirect);
    // Lowering the end to 4 pulls the loop end down from 5, while the loop start at 2 is still in
    // range and stays.
    control.GetEndStepIndex()->SetValue(IntValue(4), kChangeModeRealTime);
    EXPECT_EQ(control.GetLoopEndStepIndex().GetStoredValue(), 4) << "the loop end follows a lower end";
    EXPECT_EQ(control.GetLoopStartStepIndex().GetStoredValue(), 2);
    control.GetLoopStartStepIndex().SetValue(IntValue(6), kChangeModeRealTime);
    EXPECT_EQ(control.GetLoopStartStepIndex().GetStoredValue(), 4) << "not above the end";
    // The limit holds in direct mode too: 6 becomes 4, the present end.
    control.GetStartStepIndex()->SetValue(IntValue(6), kChangeModeDirect);
    EXPECT_EQ(control.GetStartStepIndex()->GetStoredValue(), 4) << "the start not above the end";
    // The edits above may have left a restart pending. It is cleared first, so that the next check
    // can only see the effect of the new loop count.
    control.CheckRestart(&vector, 0, blocks[0]);
    EXPECT_FALSE(control.IsRestartPending());
    control.GetLoopRepeatCount().SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_TRUE(control.IsRestartPending()) << "a new loop count restarts the shared position";
}

TEST_F(SequenceFixture, TheRangeInfoHoldsTheCountAndTheRange)
{
    struct Case
    {
        int32_t steps, start, end, loopStart, loopEnd, loops;
        // Start, end, loop start, loop end as a voice plays them.
        std::array<int32_t, 4> played;
    };
    const std::vector<Case> cases = {
        {8, 0, 7, 2, 5, 1, {0, 7, 2, 5}},
        {8, 3, 6, 3, 4, 0, {3, 6, 3, 4}},
        {8, 1, 1, 1, 1, 101, {1, 1, 1, 1}},
        {1, 0, 0, 0, 0, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The steps of the case before are removed, since Build adds to the list and the count in
        // the info has to be that of this case.
        list.DeleteAllChildObjects();
        Build(c.steps);
        SetRange(c.start, c.end, c.loopStart, c.loopEnd);
        control.GetLoopRepeatCount().SetValue(IntValue(c.loops), kChangeModeDirect);
        SequenceLaneStatus stored;
        stored.spare = 7;
        // This asks for the settings without a voice. There is no position to report then, so the
        // current and the mapped step are -1 and the loop progress is 0.
        control.GetRangeInfo(nullptr, stored);
        EXPECT_EQ(stored.numSteps, c.steps);
        EXPECT_EQ(stored.currentStep, -1);
        EXPECT_EQ(stored.mappedStep, -1);
        EXPECT_EQ((std::array<int32_t, 4>{stored.startStep, stored.endStep, stored.loopStartStep, stored.loopEndStep}),
                  (std::array<int32_t, 4>{c.start, c.end, c.loopStart, c.loopEnd}));
        EXPECT_EQ(stored.loopProgress, 0.0f);
        // No modulation is at work here, so each of the four voices must get the same range as the
        // stored settings give.
        for (int32_t voice = 0; voice < 4; ++voice) {
            SequenceLaneStatus played;
            control.GetRangeInfoForVoice(played, &vector, voice);
            EXPECT_EQ(played.numSteps, c.steps);
            EXPECT_EQ(
                (std::array<int32_t, 4>{played.startStep, played.endStep, played.loopStartStep, played.loopEndStep}),
                c.played)
                << c.steps << " steps from " << c.start << ", voice " << voice;
            // The start agrees with the one the voice starts on.
            int32_t start = -1;
            // This is the calculation a voice uses when it starts, so the displayed range cannot
            // drift away from what is played.
            control.GetStartStep(&vector, voice, blocks[size_t(voice)], nullptr, true, &start, nullptr);
            EXPECT_EQ(played.startStep, start);
        }
    }
}

} // namespace
} // namespace Corvane
