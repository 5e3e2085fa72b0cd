// The modulation processor in a voice slot (and once in a common list): a source through
// its chain of processes per lane and tick, bypassed and retyped slots, the per-lane
// starts, its stored form and what it tells the voice model about per-voice sources.
#include <array>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "Engine.h"
#include "Modulation.h"
#include "ModulationProcessor.h"
#include "Performance.h"
#include "TestEngine.h"
#include "VoiceKindSlotFixture.h"

namespace Corvane {
namespace ModulationProcessorTests {
namespace {

// Compares the processor's output lane by lane with values worked out by small scalar functions,
// which stand in for the processes' own arithmetic. Most tests share one fixture: its setup puts
// the processor into a voice slot with kRandom3 as source, then a test feeds four lane values,
// adds typed process slots, sets their parameters by name, runs ticks and reads the output. State
// carries over from tick to tick, so in the smoothing tests the order of input changes, lane
// starts and ticks is part of what is checked. The last fixture builds a performance with a common
// modulator list instead and drives it through fixed cost allocation and a tick driver.
constexpr FourFloats kSource{0.9f, -0.6f, 0.2f, -0.05f};

// Turns a stored parameter value into a factor: 10000 becomes 1.0, -15000 becomes -1.5 and 2000
// becomes 0.2.
float P(int32_t hundredthsOfPercent)
{
    return float(hundredthsOfPercent) * 0.0001f;
}

// The processes' formulas, lane by lane.
float Offset(float x, int32_t level, int32_t offset)
{
    return P(level) * x + P(offset);
}
// Bends x while keeping 0, 1 and -1 in place, since (1 + h) - h = 1. At x = 0.5, a shape of 10000
// gives 1.0 - 0.25 = 0.75 and a shape of -10000 gives 0.25. Input beyond 1 in magnitude is not
// clamped here: with shape 10000, x = 2 comes back to 4 - 4 = 0.
float Symmetric(float x, int32_t shape)
{
    const float h = P(shape);
    return (1.0f + h) * x - h * x * std::fabs(x);
}
float Quantize(float x, int32_t n)
{
    // The cast truncates toward zero, so positive and negative input are treated alike. Scaling by
    // n + 1 gives the outermost level a band of its own, and the clamp catches full scale and
    // beyond: with n = 2, 0.9 gives 2.7, then 2, then 1.0, while 1.0 gives 3 and is held at 2.
    const int32_t k = std::max(-n, std::min(n, int32_t(x * float(n + 1))));
    return float(k) * (1.0f / float(n));
}
// Share of the remaining distance that a smoother covers in one tick. It is chosen so that 1/100
// of the distance is left after the given number of ticks: 20 ticks give 1 - 100^(-1/20), about
// 0.2057. Zero ticks is handled apart, because it would divide by zero, and means a jump to the
// target.
double Coefficient(int32_t ticks)
{
    return ticks == 0 ? 1.0 : 1.0 - std::pow(100.0, -1.0 / ticks);
}

class ModulationProcessorTest : public Testing::VoiceKindSlotFixture
{
protected:
    void SetUp() override
    {
        VoiceKindSlotFixture::SetUp();
        processor = &SetKind<ModulationProcessor>(ModulationProcessor::kKind);
        processor->GetSourceSelector().SetValue(IntValue(kRandom3), kChangeModeDirect);
    }
    // Sets the input before starting the lanes, because a start already runs the chain for its
    // lane and would otherwise see the earlier values. Each lane gets its own note, and the
    // default values differ in sign and size so that a mixed-up lane shows in the result.
    void StartAll(const FourFloats& values = kSource)
    {
        SetInput(values);
        for (int32_t lane = 0; lane < 4; ++lane)
            StartLane(lane, 60 + lane);
    }
    // Appends a slot and gives it its type. It returns the slot and not the process inside,
    // because the type can be changed later while the slot stays the same.
    DynamicModulationProcess& AddProcess(ModulationProcessType type)
    {
        ModulationProcessGroup& group = processor->GetProcessGroup();
        EXPECT_EQ(group.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        DynamicModulationProcess& slot = *group.GetMember(group.GetNumChildren() - 1);
        slot.GetTypeParameter().SetValue(IntValue(type), kChangeModeDirect);
        return slot;
    }
    // Looks the process up anew on each call, so it also works after a slot was retyped. The slot
    // needs a type that has the named parameter. A failed ASSERT leaves only this helper, so the
    // calling test goes on, though it is marked as failed.
    static void Set(DynamicModulationProcess& slot, const char* name, int32_t value)
    {
        Object* child = slot.GetProcess()->FindChildByName(name);
        ASSERT_NE(child, nullptr) << name;
        child->SetValue(IntValue(value), kChangeModeDirect);
    }

    ModulationProcessor* processor = nullptr;
};

TEST_F(ModulationProcessorTest, WithoutProcessesTheSourcePassesAndWithoutSourceTheOutputIsZero)
{
    EXPECT_STREQ(processor->GetModulatorTypeName(), "Modulation Processor");
    EXPECT_STREQ(processor->GetShortTypeName(), "Mod Processor");
    EXPECT_EQ(processor->GetFixedCost(), 1000);
    StartAll();
    RunTicks(2);
    EXPECT_EQ(Output(), kSource);
    // Five Off processes change nothing either.
    for (int i = 0; i < 5; ++i)
        AddProcess(kModulationProcessOff);
    EXPECT_EQ(processor->GetProcessGroup().CreateChildObjects(-1, 1, kChangeModeDirect), 0) << "five at most";
    RunTicks(1);
    EXPECT_EQ(Output(), kSource);
    processor->GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    RunTicks(1);
    EXPECT_EQ(Output(), (FourFloats{}));
    // An id that finds no source gives 0 as well.
    processor->GetSourceSelector().SetValue(IntValue(260), kChangeModeDirect);
    // Shows that the selector kept the id, so the zero below comes from a lookup that finds
    // nothing and not from a refused value.
    ASSERT_EQ(processor->GetSourceSelector().GetSourceId(), 260);
    RunTicks(1);
    EXPECT_EQ(Output(), (FourFloats{}));
}

TEST_F(ModulationProcessorTest, TheChainAppliesItsProcessesInOrderPerLane)
{
    // One parameter set for the whole chain. The first three members are in hundredths of a
    // percent, steps is a plain count.
    struct Case
    {
        int32_t level;
        int32_t offset;
        int32_t shape;
        int32_t steps;
    };
    const Case cases[] = {{10000, 0, 0, 32}, {-15000, 2000, 5000, 4}, {5000, -5000, -10000, 2}, {20000, 0, 10000, 1}};
    StartAll();
    DynamicModulationProcess& offset = AddProcess(kModulationProcessOffset);
    DynamicModulationProcess& shape = AddProcess(kModulationProcessShape);
    DynamicModulationProcess& quantize = AddProcess(kModulationProcessQuantize);
    for (const Case& c : cases) {
        Set(offset, "Level", c.level);
        Set(offset, "Offset", c.offset);
        Set(shape, "Shape", c.shape);
        Set(quantize, "Steps", c.steps);
        RunTicks(1);
        const FourFloats out = Output();
        for (size_t lane = 0; lane < 4; ++lane) {
            // Nested in chain order: offset innermost, quantizer last. Second case, lane 0: -1.5 *
            // 0.9 + 0.2 = -1.15, shaped to about -1.064, times 5 is about -5.3, cut to -5, clamped
            // to -4 and divided by 4, which gives -1.
            const float expected = Quantize(Symmetric(Offset(kSource[lane], c.level, c.offset), c.shape), c.steps);
            EXPECT_NEAR(out[lane], expected, 1e-6f) << "level " << c.level << " lane " << lane;
        }
    }
    // Reordered, the quantizer comes first.
    processor->GetProcessGroup().RearrangeChildObjects({1, 2, 0});
    // The list passed above holds the new position for each old index: offset goes to 1, shape to
    // 2 and quantize to 0. The parameters are still those of the last case, which tells the two
    // orders apart: lane 1 gave -1 before, and now -0.6 is quantized to -1, doubled to -2 and
    // shaped to 0.
    RunTicks(1);
    const Case& last = cases[3];
    for (size_t lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(Output()[lane],
                    Symmetric(Offset(Quantize(kSource[lane], last.steps), last.level, last.offset), last.shape), 1e-6f);
}

TEST_F(ModulationProcessorTest, ABypassedSlotPassesItsInputAndKeepsItsState)
{
    StartAll();
    DynamicModulationProcess& smooth = AddProcess(kModulationProcessSmooth);
    Set(smooth, "Attack", 20);
    Set(smooth, "Decay", 20);
    RunTicks(1);
    EXPECT_EQ(Output(), kSource) << "the first tick starts the smoother at its input";
    SetInput(FourFloats{});
    RunTicks(3);
    // Repeats the glide toward zero in double precision. Each tick keeps about 0.794 of the value,
    // so lane 0 falls from 0.9 to about 0.451 in three ticks. These values are kept as the state
    // expected after the bypass.
    std::array<double, 4> y{};
    for (size_t lane = 0; lane < 4; ++lane) {
        y[lane] = kSource[lane];
        for (int t = 0; t < 3; ++t)
            y[lane] += Coefficient(20) * (0.0 - y[lane]);
        EXPECT_NEAR(Output()[lane], y[lane], 1e-5);
    }
    smooth.GetBypassParameter().SetValue(IntValue(1), kChangeModeDirect);
    SetInput(kSource);
    RunTicks(5);
    EXPECT_EQ(Output(), kSource) << "bypassed";
    smooth.GetBypassParameter().SetValue(IntValue(0), kChangeModeDirect);
    // Five bypassed ticks must not have moved the state. Lane 0 therefore goes from 0.451 to about
    // 0.451 + 0.2057 * 0.449 = 0.543; a smoother that had followed its input meanwhile would give
    // 0.9 here.
    RunTicks(1);
    for (size_t lane = 0; lane < 4; ++lane) {
        const double k = float(y[lane]) <= kSource[lane] ? Coefficient(20) : Coefficient(20);
        EXPECT_NEAR(Output()[lane], y[lane] + k * (kSource[lane] - y[lane]), 1e-5) << "continues where it stood";
    }
}

TEST_F(ModulationProcessorTest, ARetypedSlotRestartsItsStateFromThatTicksInput)
{
    StartAll();
    DynamicModulationProcess& slot = AddProcess(kModulationProcessSmooth);
    Set(slot, "Attack", 100);
    Set(slot, "Decay", 100);
    // One tick at zero puts the smoother's state at zero, so that the following ticks have a
    // distance to glide.
    SetInput(FourFloats{});
    RunTicks(1);
    SetInput(kSource);
    RunTicks(4);
    EXPECT_NE(Output(), kSource) << "gliding";
    slot.GetTypeParameter().SetValue(IntValue(kModulationProcessGate), kChangeModeDirect);
    // This tick runs with the gate in the slot, so the change of type is processed before the slot
    // turns back into a smoother.
    RunTicks(1);
    slot.GetTypeParameter().SetValue(IntValue(kModulationProcessSmooth), kChangeModeDirect);
    // The parameter is set again for the new process. With a glide this long, reaching the input
    // exactly in one tick is only possible if the old state was dropped.
    Set(slot, "Attack", 100);
    RunTicks(1);
    EXPECT_EQ(Output(), kSource) << "the new smoother starts at its input";
}

TEST_F(ModulationProcessorTest, ALaneThatStartsRunsItsNoteOnAtOnce)
{
    DynamicModulationProcess& smooth = AddProcess(kModulationProcessSmooth);
    Set(smooth, "Attack", 200);
    Set(smooth, "Decay", 200);
    StartAll(FourFloats{});
    RunTicks(2);
    EXPECT_EQ(Output(), (FourFloats{}));
    // Lane 1 starts again on a new note: its smoother jumps to the input. The chain runs
    // for that lane's start, so the other lanes glide one step on.
    SetInput(kSource);
    StartLane(1, 70);
    // Read before any further tick, so the value can only come from the run that the lane's start
    // caused.
    EXPECT_EQ(Output()[1], kSource[1]);
    RunTicks(1);
    EXPECT_EQ(Output()[1], kSource[1]);
    // Lane 0 has taken two steps, one in the run for lane 1's start and one in the tick: 0.9 * (1
    // - 100^(-2/200)), about 0.04.
    double y = 0.0;
    for (int step = 0; step < 2; ++step)
        y += Coefficient(200) * (kSource[0] - y);
    EXPECT_NEAR(Output()[0], y, 1e-6);
}

TEST_F(ModulationProcessorTest, TheGateReadsItsSourcesThroughTheProcessorsContext)
{
    // The gate's control source is the slot's own sibling input: random 4 per lane.
    StartAll();
    // The array counts from zero, so index 3 holds random 4. Only lane 0 lies below the threshold,
    // which the test leaves as it is; lane 2's control of exactly 0 counts as above.
    vector.randomValues[3] = FourFloats{-0.5f, 0.5f, 0.0f, 0.1f};
    DynamicModulationProcess& gate = AddProcess(kModulationProcessGate);
    auto* process = dynamic_cast<ModulationProcessGate*>(gate.GetProcess());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->GetControlSource().GetSelectorContext(), static_cast<ModulationContext*>(&owner));
    process->GetControlSource().SetValue(IntValue(kRandom4), kChangeModeDirect);
    Set(gate, "Above Threshold Mode", 2);
    Set(gate, "Below Threshold Fixed Value", -2000);
    RunTicks(1);
    // Lane 0 takes the fixed value, -2000 or -0.2, and the other lanes pass their input unchanged.
    EXPECT_EQ(Output(), (FourFloats{P(-2000), kSource[1], kSource[2], kSource[3]}));
}

TEST_F(ModulationProcessorTest, ItUsesAVoiceSourceWhenItsSourceOrAProcessReadsOne)
{
    processor->GetSourceSelector().SetValue(IntValue(310), kChangeModeDirect);
    EXPECT_TRUE(processor->UsesVoiceSource());
    processor->GetSourceSelector().SetValue(IntValue(707), kChangeModeDirect);
    EXPECT_TRUE(processor->UsesVoiceSource());
    // Velocity: one value per voice, but not a per-voice source of the id space.
    processor->GetSourceSelector().SetValue(IntValue(253), kChangeModeDirect);
    ASSERT_EQ(processor->GetSourceSelector().GetSourceId(), 253);
    EXPECT_FALSE(processor->UsesVoiceSource());
    DynamicModulationProcess& sum = AddProcess(kModulationProcessSum);
    // Adding the sum process alone changes nothing. Only when its own selector reads a per-voice
    // source does the answer turn true, although the processor's main source is still velocity.
    EXPECT_FALSE(processor->UsesVoiceSource());
    static_cast<ModulationProcessSum*>(sum.GetProcess())->GetSumSource().SetValue(IntValue(313), kChangeModeDirect);
    EXPECT_TRUE(processor->UsesVoiceSource());
}

TEST_F(ModulationProcessorTest, ItsSelectorsAreRowsOfTheContextsMatrix)
{
    // Counted after the setup, so rows that exist already drop out of the comparison. The gate
    // then adds three rows and the scale process one.
    const int before = owner.GetModulationMatrix().GetNumChildren();
    AddProcess(kModulationProcessGate);
    EXPECT_EQ(owner.GetModulationMatrix().GetNumChildren(), before + 3);
    AddProcess(kModulationProcessScale);
    EXPECT_EQ(owner.GetModulationMatrix().GetNumChildren(), before + 4);
    ASSERT_TRUE(processor->GetProcessGroup().DeleteChildObjects(0, 2, kChangeModeDirect));
    EXPECT_EQ(owner.GetModulationMatrix().GetNumChildren(), before) << "the rows go with their selectors";
}

TEST_F(ModulationProcessorTest, TheStoredFormReadsBackAndKeepsAtMostFiveProcesses)
{
    AddProcess(kModulationProcessOffset);
    DynamicModulationProcess& shape = AddProcess(kModulationProcessShape);
    Set(shape, "Shape", 4200);
    shape.GetBypassParameter().SetValue(IntValue(1), kChangeModeDirect);
    AddProcess(kModulationProcessSmooth);
    TavuProtocolMessage::ModulationProcessor message;
    processor->WriteToMessage(message);
    ASSERT_EQ(message.process_size(), 3);

    ModulationProcessor fresh(&owner, 1);
    fresh.ReadFromMessage(message);
    ASSERT_EQ(fresh.GetProcessGroup().GetNumChildren(), 3);
    EXPECT_EQ(fresh.GetSourceSelector().GetSourceId(), kRandom3);
    EXPECT_EQ(fresh.GetProcessSlot(1)->GetProcessType(), kModulationProcessShape);
    EXPECT_TRUE(fresh.GetProcessSlot(1)->IsBypassed());
    EXPECT_EQ(std::string(fresh.GetProcessSlot(2)->GetName()), "2");
    TavuProtocolMessage::ModulationProcessor again;
    fresh.WriteToMessage(again);
    // Comparing the serialized bytes covers the bypass flag and all other stored parameters
    // without naming each one.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // Seven stored processes: the first five are read.
    for (int i = 0; i < 4; ++i)
        message.add_process()->mutable_quantize()->set_steps(3 + i);
    fresh.ReadFromMessage(message);
    ASSERT_EQ(fresh.GetProcessGroup().GetNumChildren(), 5);
    EXPECT_EQ(fresh.GetProcessSlot(4)->GetProcessType(), kModulationProcessQuantize);
    // Reading replaces the three processes already there. The stored list is offset, shape,
    // smooth, then quantizers with 3, 4, 5 and 6 steps, so the fifth slot holds the one with 4.
    EXPECT_EQ(IntOfValue(fresh.GetProcessSlot(4)->GetProcess()->FindChildByName("Steps")->GetValue()), 4);
}

TEST_F(ModulationProcessorTest, TheSlotStoresTheProcessorAsItsAlternative)
{
    AddProcess(kModulationProcessQuantize);
    TavuProtocolMessage::Modulator message;
    Slot().WriteToMessage(message);
    EXPECT_TRUE(message.has_modulation_processor());
    EXPECT_EQ(message.modulation_processor().process_size(), 1);
    // Empties the live processor first, so the single process found afterwards must come from the
    // message.
    processor->GetProcessGroup().DeleteChildObjects(0, 1, kChangeModeDirect);
    Slot().ReadFromMessage(message);
    // Fetched from the slot again, since the read may have put another modulator object in the
    // place of the one the fixture points to.
    auto* read = dynamic_cast<ModulationProcessor*>(Slot().GetModulator());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetProcessGroup().GetNumChildren(), 1);
    EXPECT_EQ(read->GetProcessSlot(0)->GetProcessType(), kModulationProcessQuantize);
}

TEST_F(ModulationProcessorTest, TheBlockCopiesALaneWithItsProcessStates)
{
    StartAll();
    DynamicModulationProcess& smooth = AddProcess(kModulationProcessSmooth);
    Set(smooth, "Attack", 300);
    RunTicks(1);
    // The block is built inside this buffer, so the buffer has to meet both the alignment and the
    // capacity that the modulator base states.
    alignas(ModulatorBase::kSubRateParamsAlignment) unsigned char memory[ModulatorBase::kSubRateParamsCapacity];
    ModulatorBaseSubRateParams* copy = processor->CreateSubRateParams(memory);
    // A copy before its states exist leaves them alone.
    copy->CopyLane(0, 2, *Slot().GetSubRateParams(&vector));
    EXPECT_EQ(static_cast<ModulationProcessorSubRateParams*>(copy)->processStates[0].state, nullptr);
    const FourInts none{};
    // After this first run the block has process states of its own, so the second copy has
    // something to copy into. The arguments of CopyLane are target lane, then source lane.
    processor->ProcessSubRate(vector, *copy, none);
    copy->CopyLane(0, 2, *Slot().GetSubRateParams(&vector));
    // Lane 0 now glides on from lane 2's value toward lane 0's input.
    SetInput(FourFloats{1.0f, 1.0f, 1.0f, 1.0f});
    processor->ProcessSubRate(vector, *copy, none);
    // Lane 0 starts from lane 2's 0.2 and rises toward 1: 0.2 + 0.0152 * 0.8, about 0.212. Its own
    // earlier input was 0.9, so a missing copy would show clearly.
    const double y = kSource[2] + Coefficient(300) * (1.0 - kSource[2]);
    EXPECT_NEAR(copy->outputs[0].values[0], y, 1e-6);
}

// ---- In a performance's common list

class CommonProcessorTest : public ::testing::Test
{
protected:
    // Puts the processor into the first slot of the common list and routes that slot's source id
    // to the level parameter through a modulation of intensity 100.
    void SetUp() override
    {
        performance.AddParameter(&level, "Level", &descriptor, IntValue(0), 1);
        ASSERT_EQ(List().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        List().GetSlot(0)->GetTypeParameter().SetValue(IntValue(ModulationProcessor::kKind), kChangeModeDirect);
        level.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*level.GetServerChild(0));
        modulation.GetSourceSelector().SetValue(IntValue(Performance::kFirstModulatorSourceId), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(100), kChangeModeDirect);
        engine->AdvanceBlockCounter();
        vector.SetPerformance(&performance);
    }
    // The level parameter is a member declared after the performance and so is destroyed before
    // it. It has to be taken out of the performance's children here, or the performance would
    // still refer to a destroyed object.
    void TearDown() override
    {
        List().CompleteFixedCostChanges();
        level.DeleteAllChildObjects();
        performance.RemoveChildren(performance.IndexOfChild(&level), 1, false);
        performance.ReleaseModulatorList();
    }
    CommonModulatorList& List() { return performance.GetModulatorList(); }

    // The order of declaration matters: the performance and the voice vector take the engine's
    // context when they are built, and the descriptor has to outlive the parameter that uses it.
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    BasicParameterDescriptor descriptor{"Processor Test Level",           -100,    100,  nullptr,
                                        ParameterDescriptor::kNumericInt, nullptr, true, true};
    IntParameter level;
};

TEST_F(CommonProcessorTest, ItRunsOnceForTheOwnerAndGivesEveryLaneLaneZerosValue)
{
    auto* processor = dynamic_cast<ModulationProcessor*>(List().GetSlot(0)->GetModulator());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->GetProcessorContext(), static_cast<ModulationContext*>(&performance));
    constexpr int32_t kVelocity = 253;
    processor->GetSourceSelector().SetValue(IntValue(kVelocity), kChangeModeDirect);
    ModulationProcessGroup& group = processor->GetProcessGroup();
    ASSERT_EQ(group.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    group.GetMember(0)->GetTypeParameter().SetValue(IntValue(kModulationProcessOffset), kChangeModeDirect);
    group.GetMember(0)->GetProcess()->FindChildByName("Level")->SetValue(IntValue(-10000), kChangeModeDirect);
    // Different velocities per lane, so that a result computed per lane would differ from lane
    // 0's. Lane 1 on its own would give about -0.071.
    const std::array<int32_t, 4> velocities{96, 10, 127, 1};
    for (int32_t lane = 0; lane < 4; ++lane)
        vector.StartLane(lane, 60, velocities[size_t(lane)]);

    // Done before the driver runs, so that the processing blocks exist when the ticks start.
    ASSERT_TRUE(List().AllocateFixedCosts(&performance, &vector));
    Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
    driver.AddPerformance(performance);
    driver.AddCommonList(List(), vector);
    {
        // The window covers only the ticks. Its scope ends before the checks, because the driver's
        // setup and the test framework may allocate memory while the processing may not.
        Testing::CountingAllocator::AudioThreadWindow window;
        driver.Run(3);
    }
    // Without the allocation hooks there is nothing to measure, so the real-time check is left out
    // and only the values are tested.
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }
    const ModulatorBaseSubRateParams* block = List().GetSlot(0)->GetSubRateParams(&vector);
    ASSERT_NE(block, nullptr);
    // Velocity's unipolar scale of lane 0 (96), inverted by the offset's level.
    const float expected = -((96.0f - 127.0f) / 126.0f + 1.0f);
    for (size_t lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(block->outputs[0].values[lane], expected, 1e-6f) << lane;
}

} // namespace
} // namespace ModulationProcessorTests
} // namespace Corvane
