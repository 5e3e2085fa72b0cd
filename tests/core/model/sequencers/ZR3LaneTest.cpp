// The sample lane and its steps: stored forms, the binding of a step to a multisample of a
// bank built here with the start data it holds, the pitch offset of a step, and which
// steps follow the voice's pitch.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineContext.h"
#include "ModulationFixture.h"
#include "ObjectId.h"
#include "RhythmicStepGeneratorLaneList.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "StoredMessageExpectations.h"
#include "TestBanks.h"
#include "ValueKinds.h"
#include "ZR3Lane.h"

namespace Corvane {
namespace ZR3LaneTests {
namespace {

// Top of the object tree that StepBinding hangs its lane under. It has no parent and an empty
// name, and its one task is to answer GetContext with the engine context it was given, whose
// sample bank manager holds the bank.
class StepRoot : public ServerObject
{
public:
    explicit StepRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    // Not owned. The fixture declares its context before its root, so the context is still alive
    // when the root is destroyed.
    EngineContext* context;
};

// Gives the lane's serialized bytes, so two lanes can be compared whole without naming a field: a
// value that is lost, added or altered changes the string.
std::string WrittenLane(const ZR3Lane& lane)
{
    TavuProtocolMessage::ZR3Lane message;
    lane.WriteToMessage(message);
    return message.SerializeAsString();
}

// The position of a child is checked as well as its name. The count is asserted first, so the loop
// does not ask for a child that is not there.
TEST(ZR3Step, ChildrenInOrderWithTheirDefaults)
{
    ZR3Step step("0");
    const char* const names[] = {"Probability", "MultiSample", "Channel Select", "Start Offset", "Reverse One-Shot",
                                 "Octave",      "Transpose",   "Tune",           "Trim",         "Has Reverse Sample",
                                 "Fixed Pitch"};
    ASSERT_EQ(step.GetNumChildren(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(std::string(step.GetChild(i)->GetName()), names[i]);
    EXPECT_EQ(step.GetProbability().GetStoredValue(), 100);
    // The nil UUID stands for no multisample, which is why the resolved pointer further down is
    // null as well.
    EXPECT_TRUE(step.GetMultiSample().GetStoredValue().isNull());
    EXPECT_EQ(step.GetTrim().GetStoredValue(), 0);
    EXPECT_EQ(step.GetResolvedMultiSample(), nullptr);
    EXPECT_EQ(step.GetTypeName(), "ZR3Step");
    ZR3Lane lane("ZR3 Lane", 0, false);
    EXPECT_EQ(lane.GetDisplayPrefix(), "Sample Lane ");
    EXPECT_EQ(lane.GetTypeName(), "ZR3Lane");
    EXPECT_EQ(std::string(lane.GetChild(2)->GetName()), "Use Pitch Lane For Sample Select");
}

TEST(ZR3Step, PitchOffsetIsSixteenSixteenSemitones)
{
    struct Case
    {
        int32_t octave, transpose, tune;
        double semitones;
    };
    // The rows cover zero, a single cent, and both signs with all three parts pulling the same
    // way: 2, 12 and 99 make 24 + 12 + 0.99 = 36.99. The expected value passes through float
    // before it is scaled and is then cut toward zero, so 0.01 gives 655 and not 655.36.
    const Case cases[] = {
        {-1, 1, 50, -10.5}, {0, 0, 0, 0.0}, {2, 12, 99, 36.99}, {-2, -12, -99, -36.99}, {0, 0, 1, 0.01},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZR3Lane::StepPitchOffset(c.octave, c.transpose, c.tune),
                  int32_t(double(float(c.semitones)) * 65536.0))
            << c.octave << " " << c.transpose << " " << c.tune;
    // A literal beside the computed rows: -10.5 has an exact float form, so -10.5 * 65536 is
    // -688128 with no rounding involved.
    EXPECT_EQ(ZR3Lane::StepPitchOffset(-1, 1, 50), -688128);
}

// Writes a lane, reads it into a new one and writes that again. Equal bytes mean that nothing the
// message holds was lost on the way in.
TEST(ZR3Lane, StoredFormRoundTripsAndKeepsAtMostSixtyFourSteps)
{
    // The first pass stores a lane without steps, the second one with three steps of which only
    // the middle one is edited, so a value landing on a neighbour would show.
    for (bool filled : {false, true}) {
        ZR3Lane lane("ZR3 Lane", 0, false);
        if (filled) {
            lane.GetUsePitchLaneForSampleSelect().SetValue(IntValue(1), kChangeModeDirect);
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            ZR3Step& step = *lane.GetZR3Step(1);
            // No bank is opened in this test. The step has to keep and store the UUID as a plain
            // value, whether or not a multisample can be found for it.
            step.GetMultiSample().SetValue(UuidValue(Poco::UUID("2d3c0f6e-59e8-4a46-9c8a-3f9f1a2b4c5d")),
                                           kChangeModeDirect);
            step.GetOctave().SetValue(IntValue(-1), kChangeModeDirect);
            step.GetTranspose().SetValue(IntValue(7), kChangeModeDirect);
            step.GetTune().SetValue(IntValue(-33), kChangeModeDirect);
            // The trim counts tenths of a decibel, so -65 has to appear in the message as -65 / 10
            // = -6.5.
            step.GetTrim().SetValue(IntValue(-65), kChangeModeDirect);
            step.GetProbability().SetValue(IntValue(40), kChangeModeDirect);
            step.GetFixedPitch().SetValue(IntValue(ZR3Step::kFixedPitchOnPlusPitchLane), kChangeModeDirect);
            step.GetReverse().SetValue(IntValue(1), kChangeModeDirect);
            step.GetChannelSelect().SetValue(IntValue(2), kChangeModeDirect);
        }
        TavuProtocolMessage::ZR3Lane message;
        lane.WriteToMessage(message);
        ZR3Lane read("ZR3 Lane", 0, false);
        read.ReadFromMessage(message);
        EXPECT_EQ(WrittenLane(read), message.SerializeAsString()) << filled;
        if (filled) {
            const TavuProtocolMessage::ZR3Step& stored = message.steps(1);
            EXPECT_FLOAT_EQ(stored.trim_db().value(), -6.5f) << "tenths of a dB are stored as dB";
            EXPECT_EQ(stored.fixed_pitch_select(), TavuProtocolMessage::FIXED_PITCH_ON_PLUS_PITCH_LANE);
            // The UUID is stored as its 16 raw bytes, not as the 36 characters of its text form.
            EXPECT_EQ(stored.multisample().uuid().size(), 16u);
            EXPECT_EQ(int(stored.multisample().channel_select()), 2);
            EXPECT_FLOAT_EQ(stored.tune_cents().value(), -33.0f);
            EXPECT_EQ(read.GetZR3Step(1)->GetProbability().GetStoredValue(), 40);
        }
    }

    // A stored step without a multisample reads the nil UUID; 70 stored steps read as 64.
    TavuProtocolMessage::ZR3Lane many;
    // The octaves run through -2 to 2 over and over, which makes it visible which of the stored
    // steps were kept.
    for (int i = 0; i < 70; ++i)
        many.add_steps()->mutable_octave()->set_value(i % 5 - 2);
    ZR3Lane lane("ZR3 Lane", 0, false);
    lane.ReadFromMessage(many);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 64);
    // Step 63 has to be stored step 63, with octave 63 % 5 - 2 = 1. Had the last 64 been kept
    // instead, it would be stored step 69, with octave 2.
    EXPECT_EQ(lane.GetZR3Step(63)->GetOctave().GetStoredValue(), 63 % 5 - 2);
    EXPECT_TRUE(lane.GetZR3Step(0)->GetMultiSample().GetStoredValue().isNull());
    EXPECT_EQ(lane.GetZR3Step(0)->GetResolvedMultiSample(), nullptr);
    // These stored steps carry an octave only. A missing probability must read as the default 100,
    // not as the zero that protobuf returns for an unset number.
    EXPECT_EQ(lane.GetZR3Step(0)->GetProbability().GetStoredValue(), 100) << "no stored probability";
}

// Carries a sample lane through the slot that wraps it, so the choice of lane type is stored and
// read along with the steps.
TEST(ZR3Lane, TheLaneSlotStoresItsSampleLane)
{
    DynamicRhythmicStepGeneratorLane slot(nullptr, "0", 0, false);
    slot.GetTypeDescriptor().AllowType(kLaneTypeSample);
    slot.GetTypeParameter().SetValue(IntValue(kLaneTypeSample), kChangeModeDirect);
    // The typed object comes back as a more general type. The cast gives null when the slot made
    // another kind of lane, hence the assertion before the first use.
    auto* lane = dynamic_cast<ZR3Lane*>(slot.GetTypedObject());
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
    lane->GetZR3Step(1)->GetTranspose().SetValue(IntValue(-5), kChangeModeDirect);
    TavuProtocolMessage::RhythmicStepGeneratorLane message;
    slot.WriteToMessage(message);
    ASSERT_EQ(message.lane_case(), TavuProtocolMessage::RhythmicStepGeneratorLane::kZr3);
    EXPECT_EQ(message.zr3().steps_size(), 2);
    // Unlike the slot that was written, this one gets neither an AllowType call nor a type value
    // here; after reading the message it must hold a ZR3Lane all the same.
    DynamicRhythmicStepGeneratorLane read(nullptr, "0", 0, false);
    read.ReadFromMessage(message);
    auto* readLane = dynamic_cast<ZR3Lane*>(read.GetTypedObject());
    ASSERT_NE(readLane, nullptr);
    EXPECT_EQ(readLane->GetZR3Step(1)->GetTranspose().GetStoredValue(), -5);
    // The display prefix is followed by a number counted from one, so the slot named "0" shows as
    // 1.
    EXPECT_EQ(read.GetDisplayName(), "Sample Lane 1");
}

// Asks the lane with no step at all and then with its one step set to each of four values. Only
// kFixedPitchOn may answer false; a lane without steps follows the pitch.
TEST(ZR3Lane, OnlyAFixedPitchOnStepStopsFollowingThePitch)
{
    ZR3Lane lane("ZR3 Lane", 0, false);
    Testing::TestVoiceVector vector;
    RhythmicStepGeneratorSubRateParams block;
    EXPECT_TRUE(lane.IsCurrentStepPitchFollowing(&vector, 0, block)) << "no step";
    ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    for (int32_t fixed : {0, 1, 2, 3}) {
        lane.GetZR3Step(0)->GetFixedPitch().SetValue(IntValue(fixed), kChangeModeDirect);
        EXPECT_EQ(lane.IsCurrentStepPitchFollowing(&vector, 0, block), fixed != ZR3Step::kFixedPitchOn) << fixed;
    }
}

// The first refusal comes with an empty lane. A step is then added, so the second one can no
// longer be put down to missing steps.
TEST(ZR3Lane, WithoutStepsOrAPairBlockNothingStarts)
{
    ZR3Lane lane("ZR3 Lane", 0, false);
    Testing::TestVoiceVector vector;
    RhythmicStepGeneratorSubRateParams block;
    EXPECT_FALSE(lane.StartSample(&vector, 0, block, true));
    ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    EXPECT_FALSE(lane.StartSample(&vector, 0, block, true)) << "a generator block serves no voice pair";
}

// Two multisamples: "Offsets" (a sample with two start offsets) and "Backwards" (a
// reverse sample).
TestBanks::BankShape StepBank()
{
    TestBanks::BankShape shape;
    shape.name = "Steps";
    shape.bankNumber = 6;
    TestBanks::MultiSampleShape offsets;
    offsets.name = "Offsets";
    // The shape gives no UUID of its own, so the tests take UUIDs from the opened bank through
    // MultiSampleUuid.
    offsets.withUuid = false;
    offsets.zones = {TestBanks::ZoneShape{}};
    // Copied after the zone and the UUID choice are set, so both carry over and just the name and
    // the sample index are changed.
    TestBanks::MultiSampleShape backwards = offsets;
    backwards.name = "Backwards";
    backwards.zones[0].sample = 1;
    // The order counts: tests address "Offsets" as multisample 0 and "Backwards" as 1. The samples
    // below follow the same order, because the zone of "Backwards" names sample 1.
    shape.multiSamples = {offsets, backwards};
    TestBanks::SampleShape first;
    first.frames = 2000;
    first.startOffsets = {100, 200};
    TestBanks::SampleShape reverse;
    reverse.reverse = true;
    shape.samples = {first, reverse};
    return shape;
}

// Writes StepBank to a temporary folder, opens it through the context's own bank manager and puts
// a lane with one step below the root. A test can then set a step's UUID and see it bound to a
// real multisample.
class StepBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        root.AddChild(&lane);
        ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    }
    // The root refers to a lane that is a member of this fixture. It has to let go of it before
    // the members are destroyed, since the lane is declared last and so goes first.
    void TearDown() override { root.DetachChildren(0, root.GetNumChildren(), false); }

    ZR3Step& Step() { return *lane.GetZR3Step(0); }
    Poco::UUID MultiSampleUuid(int index) { return bank->GetMultiSample(index)->GetUuid(); }
    // Use count of one fixed start cache block of a sample, looked up with the same arguments on
    // each call. In StartDataFollowTheStartOffset it reads 1 after a preparation, both at the
    // default start offset and at 8.
    int32_t BlockUses(int sample)
    {
        return bank->GetSample(sample)->GetDataSource()->FindStartCacheBlock(0, false)->GetUseCount();
    }

    // The declaration order matters. Members are destroyed in reverse, so the folder outlives the
    // context whose manager opened the bank from it, and the context outlives the root and the
    // lane.
    TestBanks::TempFolder folder;
    EngineContext context{16};
    SampleBankManager& manager = *context.GetSampleBankManager();
    TestBanks::BankShape shape = StepBank();
    SampleBankBase* bank = nullptr;
    StepRoot root{&context};
    ZR3Lane lane{"ZR3 Lane", 0, false};
};

// Walks one step through three bindings: a forward sample with start offsets, a reverse sample,
// and an id that matches nothing. Each binding must replace what the previous one derived.
TEST_F(StepBinding, AStepBindsItsMultisampleAndItsDerivedState)
{
    Step().GetMultiSample().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    ASSERT_EQ(Step().GetResolvedMultiSample(), bank->GetMultiSample(0));
    EXPECT_TRUE(Step().IsSampleAvailable());
    // The valid start offsets depend on the bound multisample, so the descriptor is asked after
    // the binding.
    EXPECT_TRUE(Step().GetStartOffsetDescriptor().IsValidValue(IntValue(8)));
    EXPECT_TRUE(Step().GetStartOffset().IsEnabled());
    EXPECT_FALSE(Step().GetChannelSelect().IsEnabled()) << "a mono sample";
    EXPECT_FALSE(Step().HasReverseSample());

    Step().GetMultiSample().SetValue(UuidValue(MultiSampleUuid(1)), kChangeModeDirect);
    EXPECT_TRUE(Step().HasReverseSample());
    EXPECT_FALSE(Step().GetStartOffset().IsEnabled());

    // The same bank but index 9, where the bank has only multisamples 0 and 1. The step must drop
    // "Backwards" and its reverse flag instead of keeping the last binding that worked.
    ObjectId missing(MultiSampleUuid(0));
    missing.SetIndex(9);
    Step().GetMultiSample().SetValue(UuidValue(missing.ToUuid()), kChangeModeDirect);
    EXPECT_EQ(Step().GetResolvedMultiSample(), nullptr);
    EXPECT_FALSE(Step().HasReverseSample());
}

TEST_F(StepBinding, StartDataFollowTheStartOffset)
{
    Step().GetMultiSample().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    // Binding alone holds no start data; the use is taken by PrepareStartData.
    ASSERT_EQ(BlockUses(0), 0);
    Step().PrepareStartData();
    EXPECT_EQ(Step().GetStartDataPreparations(), 1);
    EXPECT_EQ(BlockUses(0), 1);
    EXPECT_TRUE(Step().NeedsStartData());
    // A new offset gives back what was held for the old one first.
    Step().GetStartOffset().SetValue(IntValue(8), kChangeModeDirect);
    EXPECT_EQ(BlockUses(0), 0);
    // The count belongs to the current binding, so it falls from 1 back to 0 and the step has to
    // be prepared again.
    EXPECT_EQ(Step().GetStartDataPreparations(), 0);
    EXPECT_EQ(Step().GetResolvedMultiSample(), bank->GetMultiSample(0)) << "bound again after the change";
    Step().PrepareStartData();
    EXPECT_EQ(BlockUses(0), 1);
    // The step gives back what it holds when it goes.
    lane.GetSteps().DeleteChildObjects(0, 1, kChangeModeDirect);
    EXPECT_EQ(BlockUses(0), 0);
}

// A stored form built field by field, every field other than its default, the first step
// naming a multisample of the bank whose start offsets it uses: reading gives the steps
// those values (the trim in tenths of a decibel, the start offset from its stored code: 2
// is the loop-only offset, 8), and every field is carried.
TEST_F(StepBinding, ALaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    // This local type hides the fixture's Step() function for the rest of the test, so the steps
    // are reached through lane.GetZR3Step.
    struct Step
    {
        int multiSample;
        TavuProtocolMessage::SampleReference::ChannelSelect channel;
        int32_t storedStartOffset, startOffset;
        bool reverse;
        int32_t octave, transpose, tune;
        float trimDecibels;
        int32_t trim, probability;
        TavuProtocolMessage::FixedPitchSelect fixedPitch;
    };
    // The trim of the second row leaves the tenths rule: -1000 dB reads as -850, not as -10000.
    // The first row keeps to it, with -6.5 dB read as -65.
    const Step steps[] = {
        {0, TavuProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT, 2, 8, false, -1, 7, -33, -6.5f, -65, 40,
         TavuProtocolMessage::FIXED_PITCH_ON_PLUS_PITCH_LANE},
        {1, TavuProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT, 0, 0, true, 2, -12, 99, -1000.0f, -850, 0,
         TavuProtocolMessage::FIXED_PITCH_OFF},
    };
    TavuProtocolMessage::ZR3Lane built;
    built.mutable_use_pitch_lane_for_sample_select()->set_value(true);
    for (const Step& c : steps) {
        TavuProtocolMessage::ZR3Step& step = *built.add_steps();
        char uuid[16];
        // Sixteen raw bytes with no terminator, which may include zeros, so the length is passed
        // along with the pointer.
        MultiSampleUuid(c.multiSample).copyTo(uuid);
        step.mutable_multisample()->set_uuid(uuid, sizeof uuid);
        step.mutable_multisample()->set_channel_select(c.channel);
        step.mutable_start_offset()->set_value(c.storedStartOffset);
        step.mutable_reverse()->set_value(c.reverse);
        step.mutable_octave()->set_value(c.octave);
        step.mutable_transpose_semitones()->set_value(c.transpose);
        step.mutable_tune_cents()->set_value(float(c.tune));
        step.mutable_trim_db()->set_value(c.trimDecibels);
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
        step.set_fixed_pitch_select(c.fixedPitch);
    }
    lane.ReadFromMessage(built);
    EXPECT_EQ(lane.GetUsePitchLaneForSampleSelect().GetStoredValue(), 1);
    // Reading replaces the steps that are there: the one made in SetUp is gone, which leaves 2 and
    // not 3.
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Step& c = steps[i];
        ZR3Step& step = *lane.GetZR3Step(i);
        EXPECT_EQ(step.GetMultiSample().GetStoredValue(), MultiSampleUuid(c.multiSample));
        EXPECT_EQ(step.GetResolvedMultiSample(), bank->GetMultiSample(c.multiSample));
        EXPECT_EQ(step.GetChannelSelect().GetStoredValue(), int32_t(c.channel));
        EXPECT_EQ(step.GetStartOffset().GetStoredValue(), c.startOffset);
        EXPECT_EQ(step.GetReverse().GetStoredValue(), c.reverse ? 1 : 0);
        EXPECT_EQ(step.GetOctave().GetStoredValue(), c.octave);
        EXPECT_EQ(step.GetTranspose().GetStoredValue(), c.transpose);
        EXPECT_EQ(step.GetTune().GetStoredValue(), c.tune);
        EXPECT_EQ(step.GetTrim().GetStoredValue(), c.trim);
        EXPECT_EQ(step.GetProbability().GetStoredValue(), c.probability);
        EXPECT_EQ(step.GetFixedPitch().GetStoredValue(), int32_t(c.fixedPitch));
    }
    TavuProtocolMessage::ZR3Lane written;
    lane.WriteToMessage(written);
    // The checks above compare the fields one at a time; this one holds the written message
    // against the whole of the built one.
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
}

TEST_F(StepBinding, AStoredStepBindsOnRead)
{
    // This step stands outside the lane and the root. Storing it needs its UUID value alone, so
    // the binding checked below has to come from the read. Written twice, it also shows two steps
    // sharing one multisample.
    ZR3Step written("0");
    written.GetMultiSample().SetValue(UuidValue(MultiSampleUuid(1)), kChangeModeDirect);
    TavuProtocolMessage::ZR3Lane message;
    written.WriteToMessage(*message.add_steps());
    written.WriteToMessage(*message.add_steps());
    lane.ReadFromMessage(message);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lane.GetZR3Step(i)->GetResolvedMultiSample(), bank->GetMultiSample(1)) << i;
        EXPECT_TRUE(lane.GetZR3Step(i)->HasReverseSample()) << i;
    }
}

} // namespace
} // namespace ZR3LaneTests
} // namespace Corvane
