// The parameter smoother: per-block approach to the target by a coefficient that the size
// of the jump picks, one notification when the target is reached, the 64 slots and what
// happens when they run out, ending early, and the automation ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <thread>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioThreadManager.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "Engine.h"
#include "EngineContext.h"
#include "OfflineBlockStepper.h"
#include "TestEngine.h"
#include "Parameter.h"
#include "ParameterSmoother.h"
#include "ServerParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::CountingAllocator;

// One descriptor serves all the parameters here. Its range 0 to 127 is what a jump is measured
// against: the coefficient follows from the distance divided by 127, not from the distance alone.
BasicParameterDescriptor& MidiRange()
{
    static BasicParameterDescriptor descriptor("Smoothed", 0, 127, nullptr, ParameterDescriptor::kNumericInt, nullptr,
                                               false, true);
    return descriptor;
}

// A parameter the engine plays; counts the value-changed notifications it gets.
class SmoothedParameter : public IntParameter
{
public:
    bool IsActiveInEngine() const override { return true; }
};

// The fields are atomic because in the engine test the notification arrives on another thread
// while the test polls the count.
class ChangeCounter : public Object::Listener
{
public:
    // The count last: a test that sees it has seen the rest.
    void ObjectValueChanged(Object* object, int mode) override
    {
        lastValue = IntOfValue(object->GetValue());
        lastMode = mode;
        ++count;
    }
    // Tests set this back to 0 after preparing a start value, so that it holds just the
    // notifications of the ramp under test.
    std::atomic<int> count{0};
    std::atomic<int> lastMode{-1};
    std::atomic<int32_t> lastValue{-1};
};

// The step of the smoother computed here: current moves by coefficient of the rest, the
// stored value is the nearest integer.
std::vector<int32_t> Ramp(double from, int32_t to, double coefficient)
{
    // Keeps the unrounded position between steps and rounds just the copy it stores. From 0 to 127
    // by 0.75 the position runs 95.25, 119.06, 125.02, 126.50, which gives 95, 119, 125, 127. The
    // ramp ends once the rest is small enough to round away, so the last value is the target
    // itself. The guard bounds a coefficient that would never arrive.
    std::vector<int32_t> values;
    double current = from;
    for (int guard = 0; guard < 1000; ++guard) {
        current += (double(to) - current) * coefficient;
        values.push_back(int32_t(std::lround(current)));
        if (values.back() == to)
            break;
    }
    return values;
}

// Drives a smoother by hand, without a running engine: a test starts ramps, and Block() stands for
// one audio block and the edit delivery after it. Parameter 0 is the one with a listener.
class ParameterSmootherTest : public ::testing::Test
{
protected:
    ParameterSmootherTest()
    {
        // The tests call the smoother directly, so their own thread has to take the audio thread's
        // part.
        context.GetAudioThreadManager().SetAudioThread();
        for (auto& parameter : parameters) {
            parameter = std::make_unique<SmoothedParameter>();
            owner.AddParameter(parameter.get(), "P", &MidiRange(), IntValue(0), 1);
        }
        parameters[0]->AddListener(&counter);
    }
    ~ParameterSmootherTest() override
    {
        // The counter is declared after the parameters and so is destroyed before them; it has to
        // be off the listener list by then.
        parameters[0]->RemoveListener(&counter);
        // The unique_ptrs own the parameters and the vector is destroyed before the owner, so the
        // children are detached first and must not be deleted here.
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }
    int32_t Stored(int index) const { return IntOfValue(parameters[size_t(index)]->GetValue()); }
    // One block: the smoother's step, then the edit thread's turn.
    void Block()
    {
        // The order matters: a ramp's closing notification is handed over as an edit, so applying
        // the edits after the step lets a test see it in the same block.
        smoother.Process();
        context.GetAudioThreadManager().ApplyPendingEdits();
    }

    EngineContext context;
    ServerObject owner{"Owner"};
    // More than the 64 slots, so that tests can run out of them with distinct parameters.
    std::vector<std::unique_ptr<SmoothedParameter>> parameters = std::vector<std::unique_ptr<SmoothedParameter>>(70);
    ChangeCounter counter;
    // Declared last and so destroyed first, while the context and the parameters it points to
    // still exist.
    ParameterSmoother smoother{&context};
};

TEST_F(ParameterSmootherTest, TheJumpPicksTheCoefficientAndTheRampEndsWithOneNotification)
{
    struct Case
    {
        int32_t from;
        int32_t to;
        double coefficient;
    };
    // Distances sit on both sides of the upper switch: 44/127 = 0.346 still takes 0.1719, 45/127 =
    // 0.354 takes 0.75. The lower switch lies between 25/127 = 0.197 and 40/127 = 0.315. The pair
    // 127 to 0 shows that the direction does not count.
    const Case cases[] = {
        {0, 127, 0.75},  {127, 0, 0.75},  {0, 20, 0.0975}, {50, 90, 0.1719},
        {0, 25, 0.0975}, {0, 44, 0.1719}, {0, 45, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        parameters[0]->SetValue(IntValue(c.from), kChangeModeDirect);
        // Cleared after the direct set, so that nothing the preparation reports is counted as the
        // ramp's notification.
        counter.count = 0;
        const int32_t slot = smoother.StartSmoothing(parameters[0].get(), c.to, kChangeModeFromEngine);
        EXPECT_FLOAT_EQ(smoother.GetSlot(slot).coefficient, float(c.coefficient));
        // The slot holds its coefficient as a float, so the expected ramp uses the same float
        // widened to double. The plain double literal differs slightly and could round to another
        // integer near a half.
        const std::vector<int32_t> ramp = Ramp(c.from, c.to, double(float(c.coefficient)));
        for (size_t step = 0; step < ramp.size(); ++step) {
            Block();
            EXPECT_EQ(Stored(0), ramp[step]) << "block " << step;
            // Intermediate blocks change the stored value silently; just the block that reaches
            // the target notifies. For 0 to 20 by 0.0975 that is block 36, where the rest first
            // falls below 0.5.
            EXPECT_EQ(counter.count, step + 1 == ramp.size() ? 1 : 0) << "block " << step;
        }
        EXPECT_EQ(counter.lastMode, kChangeModeFromEngine);
        EXPECT_EQ(smoother.GetActiveCount(), 0);
    }
}

TEST_F(ParameterSmootherTest, FullRangeRampRunsThroughTheFourKnownSteps)
{
    smoother.StartSmoothing(parameters[0].get(), 127, kChangeModeFromEngine);
    const std::vector<int32_t> expected = {95, 119, 125, 127};
    // Checks the helper against literal numbers, so that the tests built on Ramp() do not rest on
    // the helper alone.
    EXPECT_EQ(Ramp(0, 127, double(0.75f)), expected);
    for (int32_t value : expected) {
        Block();
        EXPECT_EQ(Stored(0), value);
    }
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastValue, 127);
}

TEST_F(ParameterSmootherTest, ASecondStartRetargetsTheSameSlotAfterAnIntermediateNotification)
{
    const int32_t first = smoother.StartSmoothing(parameters[0].get(), 127, kChangeModeFromEngine);
    Block();
    ASSERT_EQ(Stored(0), 95);
    // From the old target 127 to 110: a jump of 17/127, the small step.
    const int32_t second = smoother.StartSmoothing(parameters[0].get(), 110, kChangeModeFromEngine);
    EXPECT_EQ(second, first);
    EXPECT_EQ(smoother.GetActiveCount(), 1);
    EXPECT_FLOAT_EQ(smoother.GetSlot(second).coefficient, 0.0975f);
    // No block has run since the second start, so this delivers what that start itself posted: the
    // value reached so far, 95.
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastValue, 95);
    // The ramp continues from where the first one had got to, not from the stored integer.
    double current = 0.0 + (127.0 - 0.0) * double(0.75f);
    // Tells the two possible starting points apart. From the unrounded 95.25 the step gives 96.69,
    // stored as 97; from the stored 95 it would give 96.46, stored as 96.
    current += (110.0 - current) * double(0.0975f);
    Block();
    EXPECT_EQ(Stored(0), int32_t(std::lround(current)));
}

TEST_F(ParameterSmootherTest, SlotsAreTakenFromTheTopAndThe65thEndsTheNewestAtOnce)
{
    // Parameter i gets slot 63 - i, so parameter 0 sits in slot 63 and parameter 63 in slot 0.
    for (int i = 0; i < ParameterSmoother::kNumSlots; ++i)
        EXPECT_EQ(smoother.StartSmoothing(parameters[size_t(i)].get(), 100, kChangeModeFromEngine),
                  ParameterSmoother::kNumSlots - 1 - i);
    EXPECT_EQ(smoother.GetActiveCount(), 64);
    const int32_t slot = smoother.StartSmoothing(parameters[64].get(), 100, kChangeModeFromEngine);
    // The newest, parameter 63 in slot 0, is at its target and gave its slot up.
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(Stored(63), 100);
    // No block has run, so the other ramps have not moved: the jump to 100 touched the newest one
    // alone.
    EXPECT_EQ(Stored(62), 0);
    EXPECT_EQ(smoother.GetActiveCount(), 64);
    EXPECT_EQ(smoother.GetOwner(slot).object, parameters[64].get());
    // The active list is in starting order, so its back is the newest ramp, here the one that took
    // over slot 0.
    EXPECT_EQ(smoother.GetActiveList().back(), 0);
}

TEST_F(ParameterSmootherTest, FinishingCommitsOrAbandonsOnlyBelowTheFilter)
{
    // The filter is an ancestor: inner hangs below the group, while parameter 0 is the group's
    // sibling under the owner and has to keep gliding.
    ServerObject group("Group");
    SmoothedParameter inner;
    group.AddParameter(&inner, "Inner", &MidiRange(), IntValue(0), 1);
    owner.AddChild(&group);
    ChangeCounter innerCounter;
    inner.AddListener(&innerCounter);

    struct Case
    {
        bool commit;
        int32_t innerAfter;
        int32_t outerAfter;
        int notifications;
    };
    // Both ramps stand at 95 after one block. Abandoning leaves inner there without a
    // notification; committing takes it to 127 and notifies once. Parameter 0 stays at 95 either
    // way.
    const Case cases[] = {{false, 95, 95, 0}, {true, 127, 95, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commit);
        inner.SetValue(IntValue(0), kChangeModeDirect);
        parameters[0]->SetValue(IntValue(0), kChangeModeDirect);
        smoother.StartSmoothing(&inner, 127, kChangeModeFromEngine);
        smoother.StartSmoothing(parameters[0].get(), 127, kChangeModeFromEngine);
        Block();
        // Cleared after the block, so that the counts cover the early end alone.
        innerCounter.count = 0;
        counter.count = 0;
        // The group's own value would not count; its child does.
        smoother.FinishSmoothing(&group, c.commit);
        context.GetAudioThreadManager().ApplyPendingEdits();
        EXPECT_EQ(IntOfValue(inner.GetValue()), c.innerAfter);
        EXPECT_EQ(innerCounter.count, c.notifications);
        EXPECT_EQ(Stored(0), c.outerAfter);
        EXPECT_EQ(smoother.GetActiveCount(), 1);
        // A null filter ends every remaining ramp, which leaves the slots free for the next case.
        smoother.FinishSmoothing(nullptr, false);
        EXPECT_EQ(smoother.GetActiveCount(), 0);
    }
    inner.RemoveListener(&innerCounter);
    group.RemoveChildren(0, group.GetNumChildren(), false);
    // The group is a local that dies before the fixture's owner, so it is detached here. It was
    // added last, hence the last index.
    owner.RemoveChildren(owner.GetNumChildren() - 1, 1, false);
}

TEST_F(ParameterSmootherTest, TheRingKeepsTheNewestValuePerObjectDropsBusyObjectsAndOverflow)
{
    EXPECT_TRUE(smoother.QueueValueChange(parameters[0].get(), 10));
    EXPECT_TRUE(smoother.QueueValueChange(parameters[0].get(), 20));
    EXPECT_TRUE(smoother.QueueValueChange(parameters[1].get(), 30));
    {
        // The call must refuse rather than wait: this same thread holds the mutex, so a waiting
        // call would hang the test.
        std::lock_guard<std::mutex> busy(parameters[2]->GetObjectMutex());
        EXPECT_FALSE(smoother.QueueValueChange(parameters[2].get(), 40));
    }
    // A plain IntParameter, without the override that makes SmoothedParameter active in the
    // engine, is turned away.
    IntParameter inactive;
    owner.AddParameter(&inactive, "Inactive", &MidiRange(), IntValue(0), 1);
    EXPECT_FALSE(smoother.QueueValueChange(&inactive, 50));
    Block();
    EXPECT_EQ(Stored(0), 20);
    EXPECT_EQ(Stored(1), 30);
    // The refused value is lost, not deferred: the mutex is free again by the time the block runs.
    EXPECT_EQ(Stored(2), 0);
    // Two queued values for one object share an entry, so 10 never shows up and a single
    // notification comes for 20.
    EXPECT_EQ(counter.count, 1);
    // The object's link to its entry has to be cleared when the ring is drained, or a later change
    // would be written to an entry that is no longer queued.
    EXPECT_EQ(parameters[0]->GetPendingAutomationEntry(), nullptr);
    EXPECT_EQ(smoother.GetQueuedCount(), 0);

    // 512 entries fit; the 513th change is dropped.
    std::vector<std::unique_ptr<SmoothedParameter>> many(ParameterSmoother::kRingSize + 1);
    ServerObject holder("Many");
    for (auto& parameter : many) {
        parameter = std::make_unique<SmoothedParameter>();
        holder.AddParameter(parameter.get(), "M", &MidiRange(), IntValue(0), 1);
    }
    for (int i = 0; i < ParameterSmoother::kRingSize; ++i)
        EXPECT_TRUE(smoother.QueueValueChange(many[size_t(i)].get(), 7));
    EXPECT_FALSE(smoother.QueueValueChange(many.back().get(), 7));
    EXPECT_EQ(smoother.GetQueuedCount(), ParameterSmoother::kRingSize);
    Block();
    EXPECT_EQ(IntOfValue(many.front()->GetValue()), 7);
    EXPECT_EQ(IntOfValue(many[ParameterSmoother::kRingSize - 1]->GetValue()), 7);
    // Parameter 511 is the last that fitted and gets its 7; parameter 512 was refused and keeps 0.
    EXPECT_EQ(IntOfValue(many.back()->GetValue()), 0);
    holder.RemoveChildren(0, holder.GetNumChildren(), false);
    owner.RemoveChildren(owner.GetNumChildren() - 1, 1, false);
}

TEST_F(ParameterSmootherTest, StartingAndStepping64ParametersAllocatesNothing)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    Testing::AudioThreadCounts counted;
    // The target alternates between 127 and 0, so that each round has a full-range distance to
    // glide.
    for (int round = 0; round < 3; ++round) {
        {
            CountingAllocator::AudioThreadWindow window;
            // Two more starts than there are slots, so the path that ends the newest ramp early is
            // inside the measured window as well.
            for (int i = 0; i < 66; ++i)
                smoother.StartSmoothing(parameters[size_t(i)].get(), round % 2 == 0 ? 127 : 0, kChangeModeFromEngine);
            // A full-range ramp takes four blocks, so 40 cover its steps, its end and idle blocks
            // after it.
            for (int block = 0; block < 40; ++block)
                smoother.Process();
            smoother.FinishSmoothing(nullptr, true);
            counted += CountingAllocator::GetAudioThreadCounts();
        }
        // Outside the window on purpose: applying edits is the edit thread's work and not bound to
        // the allocation rule.
        context.GetAudioThreadManager().ApplyPendingEdits();
    }
    EXPECT_TRUE(Testing::StayedRealTime(counted));
}

// An object of the fixture's engine context.
class EngineOwner : public ServerObject
{
public:
    explicit EngineOwner(EngineContext* engine) : ServerObject("Engine Owner"), engine(engine) {}
    // PostValueEdit() is given no context, so the owner names the one whose pending edits the test
    // applies.
    EngineContext* GetContext() const override { return engine; }

private:
    EngineContext* engine;
};

// The engine side hands values to the object model as edits: an integer one travels
// inside its closure, so that posting it allocates nothing, and it arrives on the edit path.
TEST_F(ParameterSmootherTest, AnIntegerValueEditPostedOnTheEngineSideAllocatesNothing)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    EngineOwner engineOwner(&context);
    IntParameter parameter;
    engineOwner.AddParameter(&parameter, "Posted", &MidiRange(), IntValue(0), 1);
    Testing::AudioThreadCounts counted;
    {
        CountingAllocator::AudioThreadWindow window;
        parameter.PostValueEdit(IntValue(99), kChangeModeDirect);
        // Read while the window is still open, and before the edit is applied, so that the counts
        // cover posting alone.
        counted = CountingAllocator::GetAudioThreadCounts();
    }
    EXPECT_TRUE(Testing::StayedRealTime(counted));
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 0) << "not before the edit path runs";
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 99);
    engineOwner.RemoveChildren(0, engineOwner.GetNumChildren(), false);
}

// The engine's own smoother behind the engine-side setter, for a product that smooths.
class SmoothingProduct : public Testing::HarnessProduct
{
public:
    bool UsesParameterSmoothing() override { return true; }
};

// An owner the engine plays, so that its parameters are active in the engine.
class PlayedOwner : public ServerObject
{
public:
    explicit PlayedOwner(EngineContext* engineContext) : ServerObject("Played"), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }
    bool IsActiveInEngine() const override { return true; }

private:
    EngineContext* context;
};

TEST(EngineParameterSmoothing, TheEngineSideSetterGlidesAndRecallsEndIt)
{
    Testing::TestEngine engine;
    SmoothingProduct product;
    EngineContext& context = engine.GetContext();
    PlayedOwner owner(&context);
    SmoothedParameter parameter;
    owner.AddParameter(&parameter, "P", &MidiRange(), IntValue(0), 1);
    ChangeCounter counter;
    parameter.AddListener(&counter);
    Testing::OfflineBlockStepper stepper(context);
    stepper.Start();
    stepper.Render(1);
    ParameterSmoother* smoother = context.GetEngine()->GetParameterSmoother();
    ASSERT_NE(smoother, nullptr);

    // On the audio owner thread, between blocks: the stepper renders on this thread.
    ServerObject::SetIntValueFromEngine(&parameter, &context, 127);
    EXPECT_EQ(smoother->GetActiveCount(), 1);
    // Starting a glide stores nothing yet; the first rendered block makes the first step.
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 0);
    for (int32_t expected : {95, 119, 125, 127}) {
        stepper.Render(1);
        EXPECT_EQ(IntOfValue(parameter.GetValue()), expected);
    }
    EXPECT_EQ(smoother->GetActiveCount(), 0);
    // The one notification arrives on the edit-transaction thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The counter writes its count last, so once the loop sees it the mode can be read too. The
    // deadline turns a missing notification into a failed check instead of a hang.
    while (counter.count == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastMode, kChangeModeFromEngine);

    // A recall below the owner abandons a glide in progress.
    ServerObject::SetIntValueFromEngine(&parameter, &context, 0);
    stepper.Render(1);
    // One block from 127 towards 0 leaves 31.75, stored as 32: far from both ends, so a glide that
    // was abandoned can be told from one that was committed.
    const int32_t halfway = IntOfValue(parameter.GetValue());
    EXPECT_GT(halfway, 0);
    stepper.StopDriver();
    ServerObject::PostEngineUpdate(&owner, &context, false);
    EXPECT_EQ(smoother->GetActiveCount(), 0);
    // A commit would have stored the target 0 here.
    EXPECT_EQ(IntOfValue(parameter.GetValue()), halfway);

    // The counter is destroyed before the parameter, so it has to leave the listener list first.
    parameter.RemoveListener(&counter);
    owner.RemoveChildren(0, owner.GetNumChildren(), false);
}

} // namespace
} // namespace Corvane
