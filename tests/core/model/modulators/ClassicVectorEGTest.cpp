/*
 * Checks the classic vector envelope first by itself, then ticked over four voice blocks, and last
 * inside a voice modulator slot. The first group changes parameters and reads the result from the
 * sequence controls of the lanes or from the stored message. The timing tests start and tick the
 * blocks by hand and compare the playing point with a small model of the loop; the glide test does
 * the same for the four outputs. The slot tests let the slot own the blocks. Checks that need the
 * vector lane are skipped if its class can't be created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "ChannelValues.h"
#include "ClassicVectorEG.h"
#include "MidiMessage.h"
#include "ModulatorKinds.h"
#include "RhythmicStepGeneratorLaneList.h"
#include "RhythmicStepGeneratorSubRateParams.h"
#include "TestEngine.h"
#include "Voice.h"
#include "VoiceKindSlotFixture.h"
#include "SequencerDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

// Two envelopes count as equal when these bytes match, which covers whatever WriteToMessage stores
// without naming single fields.
std::string WrittenVectorEG(const ClassicVectorEG& envelope)
{
    TavuProtocolMessage::ClassicVectorEG message;
    envelope.WriteToMessage(message);
    return message.SerializeAsString();
}

// The vector EG lane's class may be missing from a build; its lane is then refused.
bool HasVectorLaneClass()
{
    // Asks a lane container without a parent for the object; a null result means the class is
    // absent. The unique_ptr deletes the object again, so probing leaves nothing behind.
    DynamicRhythmicStepGeneratorLane probe(nullptr, "0", 0, false);
    std::unique_ptr<RhythmicStepGeneratorLaneBase> lane(probe.CreateObjectOfType(kLaneTypeVectorEG));
    return lane != nullptr;
}

// The loop settings of one sequence control. The order of the fields matters, because expected
// values are written as plain brace lists: {1, 1, 3, 4, 0} is direction 1, loop from 1 to 3, end
// at 4, repeat count 0.
struct VectorLoopSettings
{
    int32_t loopType;
    int32_t loopStart;
    int32_t loopEnd;
    int32_t end;
    int32_t repeat;
};

VectorLoopSettings VectorLoopSettingsOf(SequenceControl& control)
{
    return {control.GetLoopType().GetStoredValue(), control.GetLoopStartStepIndex().GetStoredValue(),
            control.GetLoopEndStepIndex().GetStoredValue(), control.GetEndStepIndex()->GetStoredValue(),
            control.GetLoopRepeatCount().GetStoredValue()};
}

// The timing lane and the vector lane each have their own sequence control, and both must hold the
// same settings, or the points would part from the timing.
void ExpectVectorLoopSettings(ClassicVectorEG& envelope, const VectorLoopSettings& expected, const std::string& label)
{
    std::vector<SequenceControl*> controls = {&envelope.GetTimingLane().GetSequenceControl()};
    // Without a vector lane only the timing lane is checked, so the helper also works in builds
    // that lack the class.
    if (RhythmicStepGeneratorLaneBase* lane = envelope.FindLaneByType(kLaneTypeVectorEG))
        controls.push_back(&lane->GetSequenceControl());
    for (SequenceControl* control : controls) {
        const VectorLoopSettings got = VectorLoopSettingsOf(*control);
        EXPECT_EQ(got.loopType, expected.loopType) << label;
        EXPECT_EQ(got.loopStart, expected.loopStart) << label;
        EXPECT_EQ(got.loopEnd, expected.loopEnd) << label;
        EXPECT_EQ(got.end, expected.end) << label;
        EXPECT_EQ(got.repeat, expected.repeat) << label;
    }
}

class ClassicVectorEGTest : public ::testing::Test
{
protected:
    // Declared before the envelope, so the engine is up before the envelope is built and goes away
    // after it.
    Testing::TestEngine engine;
    ClassicVectorEG envelope{nullptr, 1, true};
};

TEST_F(ClassicVectorEGTest, ANewEnvelopeHasFivePointsThatLoopOverZeroToThree)
{
    EXPECT_EQ(envelope.GetTimingLane().GetSteps().GetNumChildren(), 5);
    EXPECT_EQ(envelope.GetTimingLane().GetMode().GetStoredValue(), 0) << "\"Time\"";
    // The loop ends at point 3 and the sequence at 4, so a held note doesn't reach the fifth
    // point; it is kept for the release.
    ExpectVectorLoopSettings(envelope, {0, 0, 3, 4, 0}, "new");

    const RhythmicStepGeneratorLaneList& lanes = envelope.GetLaneList();
    for (int32_t type = 0; type < kNumLaneTypes; ++type) {
        // Three lane types are admitted, one lane of each; the others have a limit of 0.
        const bool admitted = type == kLaneTypeVectorEG || type == kLaneTypeGate || type == kLaneTypeShape;
        EXPECT_EQ(lanes.GetTypeLimit(type), admitted ? 1 : 0) << "type " << type;
    }
    ASSERT_EQ(lanes.GetNumLanes(), 1);
    if (!HasVectorLaneClass())
        GTEST_SKIP() << "the vector EG lane's class is not part of this build";
    EXPECT_EQ(lanes.GetLane(0)->GetLaneType(), kLaneTypeVectorEG);
    EXPECT_EQ(lanes.GetLane(0)->GetTypedObject()->GetStepCount(), 5);
    // A second vector lane, or a type the limits leave out, is refused.
    for (int32_t type : {kLaneTypeVectorEG, kLaneTypeSample, kLaneTypePitch, kLaneTypeStepSequencer, kLaneTypeVolume,
                         kLaneTypeFixedModPitch, kLaneTypeFixedModStepSequencer}) {
        // A new envelope for each type, so a refusal can't be the result of a lane added in an
        // earlier round.
        ClassicVectorEG fresh(nullptr, 1, true);
        fresh.AddValueLane(type);
        // The vector type stays at 1 because the envelope already starts with one such lane, which
        // uses up its limit.
        EXPECT_EQ(fresh.GetLaneList().GetTypeCount(type), type == kLaneTypeVectorEG ? 1 : 0) << "type " << type;
    }
}

TEST_F(ClassicVectorEGTest, IdentifiesItselfAsTheVectorEGKind)
{
    EXPECT_STREQ(envelope.GetName(), "Vector EG");
    EXPECT_STREQ(envelope.GetModulatorTypeName(), "Classic Vector EG");
    EXPECT_STREQ(envelope.GetShortTypeName(), "Classic Vector EG");
    EXPECT_EQ(envelope.GetTypeName(), "ClassicVectorEG");
    EXPECT_EQ(envelope.GetSourceCategory(), ModulationSource::kCategoryEG);
    EXPECT_EQ(envelope.GetGeneratorDataType(), 11);
    EXPECT_EQ(envelope.GetGeneratorKind(), 1);
    EXPECT_EQ(envelope.GetFixedCost(), 1000);
    // Compares addresses: the envelope must hand out this very descriptor, not one with equal
    // contents.
    EXPECT_EQ(&envelope.GetStepDurationDescriptor(), &LongStepTimeDescriptor) << "steps of up to 60 s";
    EXPECT_EQ(envelope.GetDatabaseDataType()[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_CLASSIC_VECTOR_EG);
    // The fifth entry belongs to output 4, which doesn't exist and must give an empty name rather
    // than read past the end.
    const char* const names[] = {" X+", " X-", " Y+", " Y-", ""};
    for (int output = 0; output < 5; ++output) {
        EXPECT_EQ(envelope.HasOutput(output), output < 4) << output;
        EXPECT_EQ(envelope.GetOutputName(output), names[output]) << output;
    }
    EXPECT_FALSE(envelope.HasOutput(-1));
}

TEST_F(ClassicVectorEGTest, LoopTypeRepeatCountAndModeReachTheSequenceControls)
{
    struct Case
    {
        int32_t loopType;
        int32_t direction;
        int32_t start;
    };
    // Types 0 to 2 give direction 0 and start at the type's own number; 3 and 4 give direction 1
    // and start at 0 and 1. Type 0 stands last so that the checks after this loop begin from the
    // default settings.
    const Case cases[] = {{4, 1, 1}, {1, 0, 1}, {2, 0, 2}, {3, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        envelope.GetLoopTypeParameter().SetValue(IntValue(c.loopType), kChangeModeDirect);
        ExpectVectorLoopSettings(envelope, {c.direction, c.start, 3, 4, 0}, "loop type " + std::to_string(c.loopType));
    }
    // Every count goes to the controls as it is; above 100 they loop without end.
    for (int32_t count : {5, 100, 101, 127, 0}) {
        // The list ends with 0, which puts the count back for the volume check at the end.
        envelope.GetLoopRepeatCount().SetValue(IntValue(count), kChangeModeDirect);
        ExpectVectorLoopSettings(envelope, {0, 0, 3, 4, count}, "repeat " + std::to_string(count));
    }
    envelope.GetTimeTempoMode().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(envelope.GetTimingLane().GetMode().GetStoredValue(), 1);
    envelope.GetTimeTempoMode().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(envelope.GetTimingLane().GetMode().GetStoredValue(), 0);
    // Volume settings leave the lanes alone.
    envelope.GetVolumeControl().SetValue(IntValue(1), kChangeModeDirect);
    envelope.GetVolumeMode().SetValue(IntValue(1), kChangeModeDirect);
    ExpectVectorLoopSettings(envelope, {0, 0, 3, 4, 0}, "volume");
}

TEST_F(ClassicVectorEGTest, RoundTripsThroughItsMessageAndItsLibraryFile)
{
    // Runs once with defaults and once with changed values; defaults alone would also pass if a
    // field were lost on the way.
    for (bool filled : {false, true}) {
        ClassicVectorEG written(nullptr, 1, true);
        if (filled) {
            written.GetNameParameter().SetValue(TextValue("Orbit"), kChangeModeDirect);
            written.GetLoopTypeParameter().SetValue(IntValue(3), kChangeModeDirect);
            written.GetLoopRepeatCount().SetValue(IntValue(12), kChangeModeDirect);
            written.GetTimeTempoMode().SetValue(IntValue(1), kChangeModeDirect);
            written.GetVolumeControl().SetValue(IntValue(1), kChangeModeDirect);
            written.GetVolumeMode().SetValue(IntValue(1), kChangeModeDirect);
            // A value deep in the timing lane's steps shows that the children are stored too, not
            // only the envelope's own parameters.
            written.GetTimingLane().GetSteps().GetTimingStep(2)->GetDurationTimeParameter().SetValue(IntValue(300),
                                                                                                     kChangeModeDirect);
        }
        TavuProtocolMessage::ClassicVectorEG message;
        written.WriteToMessage(message);
        // These fields exist in the message, but this envelope must not write them.
        EXPECT_FALSE(message.has_trigger_at_note_on());
        EXPECT_FALSE(message.has_threshold_signed_percent());
        ClassicVectorEG read(nullptr, 1, true);
        read.ReadFromMessage(message);
        // Writing the envelope that was read must give the same bytes, so nothing is lost, added
        // or changed by reading.
        EXPECT_EQ(WrittenVectorEG(read), message.SerializeAsString()) << (filled ? "filled" : "default");
        EXPECT_EQ(read.GetTimingLane().GetSteps().GetNumChildren(), 5);

        // Each round has its own file name, so the second can't pass by reading the first one's
        // file.
        const std::string path = (engine.GetRoot() / (filled ? "filled.classicveg" : "default.classicveg")).string();
        TavuProtocolMessage::ObjectInfo info;
        info.set_name("Orbit");
        ASSERT_TRUE(written.WriteObjectToFile(path, &info));
        ClassicVectorEG fromFile(nullptr, 1, true);
        TavuProtocolMessage::ObjectInfo readInfo;
        // Read into another new envelope, so the result comes from the file alone and not from the
        // message read above.
        ASSERT_TRUE(fromFile.ReadObjectFromFile(path, &readInfo));
        EXPECT_EQ(readInfo.name(), "Orbit");
        EXPECT_EQ(WrittenVectorEG(fromFile), message.SerializeAsString()) << "from its file";
    }
}

TEST_F(ClassicVectorEGTest, ALoopTypeReadOverADifferentOneWinsOverTheStoredGenerator)
{
    TavuProtocolMessage::ClassicVectorEG message;
    envelope.WriteToMessage(message);
    // The generator holds the settings of loop type 0; the message asks for 4.
    message.mutable_loop_type()->set_value(4);
    // A field that the envelope leaves out when it writes; reading a message that has it must
    // still give the right loop.
    message.mutable_trigger_at_note_on()->set_value(true);
    ClassicVectorEG read(nullptr, 1, true);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetLoopTypeParameter().GetStoredValue(), 4);
    ExpectVectorLoopSettings(read, {1, 1, 3, 4, 0}, "read");
    EXPECT_EQ(read.GetNameParameter().GetStoredValue(), "");
}

// The timing of one voice per block over the four lanes of a vector: in Time mode each of
// the five points lasts its own ticks; the points loop from the loop start to 3 while the
// note is held, and a release goes to point 4 at once.
class VectorEGTimingTest : public ::testing::Test
{
protected:
    // Uneven lengths make a slip of one tick show up as a wrong point. Points 0 to 3 add up to 26
    // ticks, one round of the full loop.
    static constexpr std::array<int32_t, 5> kTicks = {6, 9, 4, 7, 5};

    void SetUp() override
    {
        TimingLane& timing = envelope.GetTimingLane();
        // Crossfade type 0 is part of the set-up on which the plain tick counts of these tests
        // rest.
        timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        for (int32_t i = 0; i < 5; ++i)
            timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(kTicks[size_t(i)]),
                                                                                    kChangeModeDirect);
        // Counts above 100 loop without end, so long runs don't leave the loop by themselves.
        envelope.GetLoopRepeatCount().SetValue(IntValue(127), kChangeModeDirect);
    }
    void Start()
    {
        for (int32_t voice = 0; voice < 4; ++voice) {
            // Each voice has a block of its own. It is initialised and given its owner before
            // RestartLane puts it at the start, so calling Start again begins a new run.
            blocks[size_t(voice)].Init(nullptr);
            blocks[size_t(voice)].owningGenerator = &envelope;
            envelope.RestartLane(vector, blocks[size_t(voice)], voice);
        }
    }
    void Tick()
    {
        for (int32_t voice = 0; voice < 4; ++voice)
            envelope.ForEachEnabledLane(&vector, voice, blocks[size_t(voice)]);
    }
    // The point a held note plays after the given ticks.
    static int32_t HeldPoint(int32_t ticks, int32_t loopStart)
    {
        // Takes whole points off the tick count until the rest fits into one. For 30 ticks and
        // loop start 1: 30 - 6 - 9 - 4 - 7 leaves 4 and jumps back to point 1, where 4 is less
        // than 9, so the answer is 1.
        int32_t point = 0;
        int32_t left = ticks;
        // Equality moves on: a point of 6 ticks covers counts 0 to 5, and count 6 is already the
        // next point.
        while (left >= kTicks[size_t(point)]) {
            left -= kTicks[size_t(point)];
            point = point == 3 ? loopStart : point + 1;
        }
        return point;
    }

    // The blocks keep a pointer to the envelope, so they are declared after it and destroyed
    // before it.
    Testing::TestEngine engine;
    Testing::TestVoiceVector vector;
    ClassicVectorEG envelope{nullptr, 1, false};
    std::array<RhythmicStepGeneratorSubRateParams, 4> blocks;
};

TEST_F(VectorEGTimingTest, HeldNotesLoopFromTheLoopStartToPointThree)
{
    // For these three types the loop start equals the type number, so the type can be passed
    // straight to HeldPoint. Types 3 and 4 use the other direction, which HeldPoint doesn't model.
    for (int32_t loopType : {0, 1, 2}) {
        envelope.GetLoopTypeParameter().SetValue(IntValue(loopType), kChangeModeDirect);
        Start();
        // 80 ticks are just over three rounds of the longest loop (26 ticks) and more of the
        // shorter ones, so the jump back is tested several times.
        for (int32_t tick = 1; tick <= 80; ++tick) {
            Tick();
            const int32_t expected = HeldPoint(tick, loopType);
            for (int32_t voice = 0; voice < 4; ++voice)
                ASSERT_EQ(blocks[size_t(voice)].playingTimingStep, expected)
                    << "loop type " << loopType << ", tick " << tick << ", voice " << voice;
        }
    }
}

TEST_F(VectorEGTimingTest, ReleaseGoesToPointFourAtOnceAndStaysThere)
{
    Start();
    for (int32_t tick = 0; tick < 11; ++tick)
        Tick();
    // 11 ticks are the 6 of point 0 and 5 of the 9 of point 1, so the release comes in the middle
    // of a point.
    ASSERT_EQ(blocks[0].playingTimingStep, 1);
    envelope.Release(vector, blocks[0], 0);
    // Checked before another tick: the release moves the step itself and doesn't wait for the
    // current point to end.
    EXPECT_EQ(blocks[0].timingLaneState.step, 4);
    const int32_t vectorLane = envelope.IndexOfLaneType(kLaneTypeVectorEG);
    // The index is negative when the envelope has no vector lane; the timing lane has been checked
    // by then.
    if (vectorLane >= 0) {
        EXPECT_EQ(blocks[0].GetLaneState(vectorLane).step, 4);
    }
    // 40 ticks are far more than the 5 that point 4 lasts, so this shows that the step neither
    // wraps nor goes back into the loop.
    for (int32_t tick = 0; tick < 40; ++tick) {
        Tick();
        ASSERT_EQ(blocks[0].timingLaneState.step, 4) << "tick " << tick;
    }
    // The other voices kept looping.
    EXPECT_EQ(blocks[1].playingTimingStep, HeldPoint(51, 0));
}

TEST_F(VectorEGTimingTest, ReleasingAVoiceReleasesItsBlockLikeTheSlotDoes)
{
    Start();
    for (int32_t tick = 0; tick < 7; ++tick)
        Tick();
    Voice& voice = vector.StartLane(2, 64, 100);
    // Here only the voice is passed, not a lane number. The voice sits in lane 2, so it is paired
    // with that lane's block.
    envelope.ReleaseVoice(voice, blocks[2]);
    EXPECT_EQ(blocks[2].timingLaneState.step, ClassicVectorEG::kReleasePoint);
    EXPECT_NE(blocks[1].timingLaneState.step, ClassicVectorEG::kReleasePoint) << "only the voice's block";
}

// The vector lane's point for each voice: it glides from the position the voice entered
// its step with to the next step's position across the step's gate, as X / 127 and
// Y / 127 on the four outputs (X-, Y- negated), the channel's controllers 16 and 17 at
// their centre.
TEST_F(VectorEGTimingTest, TheVectorLaneGlidesToTheNextPointAcrossEachGate)
{
    if (!HasVectorLaneClass())
        GTEST_SKIP() << "the vector EG lane's class is not part of this build";
    const int32_t laneIndex = envelope.IndexOfLaneType(kLaneTypeVectorEG);
    ASSERT_GE(laneIndex, 0);
    ServerObject* steps = envelope.FindLaneByType(kLaneTypeVectorEG)->GetStepGroup();
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->GetNumChildren(), 5);
    // The values include both ends of the range, zero and changes of sign, and X and Y differ at
    // every point, so swapped axes or a wrong sign would be noticed.
    const std::array<int32_t, 5> xs = {-127, 100, 0, 64, 127};
    const std::array<int32_t, 5> ys = {0, -50, 127, -127, 30};
    for (int32_t i = 0; i < 5; ++i) {
        Object* step = steps->GetChild(i);
        // The positions are looked up by name, and the check stops the test before a missing one
        // is used.
        ASSERT_NE(step->FindChildByName("X Position"), nullptr);
        step->FindChildByName("X Position")->SetValue(IntValue(xs[size_t(i)]), kChangeModeDirect);
        step->FindChildByName("Y Position")->SetValue(IntValue(ys[size_t(i)]), kChangeModeDirect);
    }
    ChannelValues channel(&engine.GetContext(), 0);
    for (uint8_t controller : {uint8_t(16), uint8_t(17)}) {
        // 0xB0 is a control change on the first MIDI channel, and 64 is the centre of the 0 to 127
        // range. Off centre, the controllers could shift the point away from the plain glide.
        const std::array<uint8_t, 3> bytes = {0xB0, controller, 64};
        channel.ProcessMidiMessage(MidiMessage(bytes.data(), 3));
    }
    // The voices get their channel before Start, so the controller values are in place from the
    // first tick.
    vector.SetChannel(&channel);
    Start();
    for (int32_t tick = 1; tick <= 60; ++tick) {
        Tick();
        for (int32_t voice = 0; voice < 4; ++voice) {
            const RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            const int32_t next = block.GetLaneState(laneIndex).nextStep;
            // The index is checked before it is used to read the position arrays.
            ASSERT_GE(next, 0);
            ASSERT_LT(next, 5);
            const float g = block.timing.gatePhase;
            const auto glide = [&](int32_t to, int32_t from) {
                // The factor at the end is 1/127. Going from -127 to 100 with a quarter of the
                // gate gone gives 227 x 0.25 - 127 = -70.25, so the output is about -0.553.
                const float v = float(to - from) * g + float(from);
                return std::min(127.0f, std::max(-127.0f, v)) * 0.007874016f;
            };
            // The start position is read from the block and not from the previous point's table
            // entry, because a voice may enter a step from anywhere, as the release below shows.
            const float x = glide(xs[size_t(next)], block.vectorX);
            const float y = glide(ys[size_t(next)], block.vectorY);
            ASSERT_NEAR(block.outputs[0].values[0], x, 1e-5f) << "tick " << tick << ", voice " << voice;
            ASSERT_NEAR(block.outputs[1].values[0], -x, 1e-5f) << "tick " << tick;
            ASSERT_NEAR(block.outputs[2].values[0], y, 1e-5f) << "tick " << tick;
            ASSERT_NEAR(block.outputs[3].values[0], -y, 1e-5f) << "tick " << tick;
        }
    }
    // Released, the point glides from where it was towards point 4 across point 4's gate.
    envelope.Release(vector, blocks[0], 0);
    const RhythmicStepGeneratorSubRateParams& released = blocks[0];
    // A copy taken right after the release, while the block itself goes on changing. If the start
    // of the glide moved during the ticks, X would no longer match.
    const float startX = float(released.vectorX);
    for (int32_t tick = 0; tick < 200; ++tick) {
        Tick();
        // Point 4 stays the target for the whole run, so the outputs head for 127/127 = 1 in X and
        // 30/127, about 0.236, in Y.
        ASSERT_EQ(released.GetLaneState(laneIndex).nextStep, 4);
        const float g = released.timing.gatePhase;
        const float x = (float(xs[4]) - startX) * g + startX;
        const float y = (float(ys[4]) - float(released.vectorY)) * g + float(released.vectorY);
        ASSERT_NEAR(released.outputs[0].values[0], std::min(127.0f, std::max(-127.0f, x)) * 0.007874016f, 1e-5f)
            << "tick " << tick;
        ASSERT_NEAR(released.outputs[2].values[0], std::min(127.0f, std::max(-127.0f, y)) * 0.007874016f, 1e-5f)
            << "tick " << tick;
    }
    // With the phase stuck at 0 the loop above would pass without any glide, so this makes sure
    // that more than half of it was covered.
    EXPECT_GT(released.timing.gatePhase, 0.5f) << "point 4's gate ran";
}

// The kind in a voice modulator slot.
class VectorEGSlotTest : public Testing::VoiceKindSlotFixture
{
};

TEST_F(VectorEGSlotTest, TheSlotBuildsTheEnvelopeAndStoresIt)
{
    ASSERT_TRUE(ModulatorKinds::IsBuilt(ClassicVectorEG::kKind));
    // The reference belongs to what the slot now holds, so changing it below changes what the slot
    // stores.
    ClassicVectorEG& envelope = SetKind<ClassicVectorEG>(ClassicVectorEG::kKind);
    EXPECT_EQ(Slot().GetCategory(), ModulationSource::kCategoryEG);
    const std::string name = Slot().GetNameParameter().GetStoredValue();
    // The slot offers one source for each output, numbered on from kSlotSource, and joins its own
    // name with the output's suffix.
    EXPECT_EQ(Slot().GetName(kSlotSource), name + " X+");
    EXPECT_EQ(Slot().GetName(kSlotSource + 3), name + " Y-");
    // A value other than the default, so the message shows that the envelope's own data went
    // through the slot.
    envelope.GetLoopTypeParameter().SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::Modulator message;
    Slot().WriteToMessage(message);
    ASSERT_EQ(message.modulator_type_case(), TavuProtocolMessage::Modulator::kClassicVectorEg);
    EXPECT_EQ(message.classic_vector_eg().loop_type().value(), 2);
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicVoiceModulator& other = *list.GetTypedSlot(1);
    // The second slot isn't told its kind; it has to take that from the message before it can read
    // the envelope's data.
    other.ReadFromMessage(message);
    ASSERT_EQ(other.GetKind(), ClassicVectorEG::kKind);
    TavuProtocolMessage::Modulator again;
    other.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

// Four held voices of one vector in the slot, started at their own ticks: each lane's
// block plays the point that the voice alone would play, and releasing one voice sends
// only that voice's block to the release point.
TEST_F(VectorEGSlotTest, EachVoiceOfTheVectorRunsItsOwnPointsAndReleasesAlone)
{
    ClassicVectorEG& envelope = SetKind<ClassicVectorEG>(ClassicVectorEG::kKind);
    constexpr std::array<int32_t, 5> kTicks = {6, 9, 4, 7, 5};
    TimingLane& timing = envelope.GetTimingLane();
    timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
    for (int32_t i = 0; i < 5; ++i)
        timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(kTicks[size_t(i)]),
                                                                                kChangeModeDirect);
    // With an endless loop and the default loop type, the voices stay in points 0 to 3 for the
    // whole run.
    envelope.GetLoopRepeatCount().SetValue(IntValue(127), kChangeModeDirect);
    // Held, the points loop from 0 to 3.
    const auto held = [&](int32_t ticksRun) {
        int32_t point = 0;
        // The body takes off the length of the current point before the loop header moves on.
        // After 26 ticks the rest is 0 and the point is back at 0.
        for (int32_t left = ticksRun; left >= kTicks[size_t(point)]; point = point == 3 ? 0 : point + 1)
            left -= kTicks[size_t(point)];
        return point;
    };
    const auto blockOf = [&](int32_t lane) {
        // The cast is valid only while the slot holds this kind. The block may be missing, which
        // is why the caller checks for null first.
        return static_cast<const RhythmicStepGeneratorSubRateParams*>(Slot().GetSubRateParams(&vector, lane));
    };
    // The gaps differ, so the lanes are mostly at different places in the loop; a state shared
    // between them would soon give a wrong point.
    constexpr std::array<int32_t, 4> kStartTicks = {0, 2, 5, 11};
    constexpr int32_t kLastTick = 70;
    for (int32_t tick = 0; tick < kLastTick; ++tick) {
        // Voices are started before the tick runs, so the starting tick counts as their first.
        // After the pass with tick 20, lane 3 has run 20 + 1 - 11 = 10 ticks and plays point 1.
        for (int32_t lane = 0; lane < 4; ++lane)
            if (kStartTicks[size_t(lane)] == tick)
                StartLane(lane, 60 + lane);
        RunTicks(1);
        for (int32_t lane = 0; lane < 4; ++lane) {
            // A lane that hasn't started yet has no expected point.
            if (tick < kStartTicks[size_t(lane)])
                continue;
            ASSERT_NE(blockOf(lane), nullptr);
            ASSERT_EQ(blockOf(lane)->playingTimingStep, held(tick + 1 - kStartTicks[size_t(lane)]))
                << "tick " << tick << ", lane " << lane;
        }
    }
    Slot().ReleaseVoice(*vector.GetVoice(2));
    // Tests both directions at once: lane 2 must be at the release point and the others must not
    // be, before any further tick.
    for (int32_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(blockOf(lane)->timingLaneState.step == ClassicVectorEG::kReleasePoint, lane == 2) << "lane " << lane;
    // One more tick shows that the release didn't disturb the others' timing. Lane 0 has then run
    // 71 ticks: two rounds of 26 and 19 more, which is the start of point 3.
    RunTicks(1);
    for (int32_t lane : {0, 1, 3})
        EXPECT_EQ(blockOf(lane)->playingTimingStep, held(kLastTick + 1 - kStartTicks[size_t(lane)])) << "lane " << lane;
}

} // namespace
} // namespace Corvane
