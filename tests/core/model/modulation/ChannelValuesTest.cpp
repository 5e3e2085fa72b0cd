/*
 * Feeds raw three-byte MIDI messages into a channel state object and checks what it then reports:
 * controller values, smoothed wheel, joystick, pressure and bend, gates, triggers and held notes.
 * Messages change targets at once, while the smoothed current values and the delayed gates move on
 * only when a smoothing period is run. The block counter is the second clock: it lives in the
 * shared context and decides whether a note falls in the same block as an earlier gate change. Two
 * tests stand apart from the fixture, one for the controller default table and one for the 14-bit
 * byte encoding.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "descriptors/ControlChangeDescriptorTable.h"

namespace Corvane {
namespace {

// Builds a three-byte message for each kind of status. Channel pressure carries its value in the
// first data byte, so those callers pass 0 as the second.
MidiMessage Message(uint8_t status, uint8_t first, uint8_t second)
{
    const uint8_t bytes[] = {status, first, second};
    return MidiMessage(bytes, 3);
}

TEST(ControlChangeDescriptorTableTest, VolumePanExpressionAndTheJoystickRestAwayFromZero)
{
    struct Case
    {
        // Wider than a MIDI data byte so that ids past 127 can be asked for: 128 and 200 must
        // yield an all-zero entry rather than a read beyond the table.
        uint32_t controller;
        uint8_t value;
        float unipolar;
        float bipolar;
    };
    // The float defaults are not always derived from the byte. Controller 10 at 64 gives exactly
    // 0.5 unipolar and 0 bipolar, but 16 and 17, also at 64, give 0 in both forms.
    const Case cases[] = {{7, 127, 1.0f, 1.0f}, {10, 64, 0.5f, 0.0f}, {11, 127, 1.0f, 1.0f}, {16, 64, 0.0f, 0.0f},
                          {17, 64, 0.0f, 0.0f}, {1, 0, 0.0f, 0.0f},   {64, 0, 0.0f, 0.0f},   {127, 0, 0.0f, 0.0f},
                          {200, 0, 0.0f, 0.0f}, {128, 0, 0.0f, 0.0f}};
    const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
    for (const Case& c : cases) {
        const ControlChangeDescriptorTable::Entry& entry = table.GetEntry(c.controller);
        EXPECT_EQ(entry.defaultValue, c.value) << c.controller;
        EXPECT_FLOAT_EQ(entry.defaultUnipolarValue, c.unipolar) << c.controller;
        EXPECT_FLOAT_EQ(entry.defaultBipolarValue, c.bipolar) << c.controller;
    }
}

class ChannelValuesTest : public ::testing::Test
{
protected:
    ChannelValuesTest() : values(&context, 7) {}

    // Goes through the same entry point for every kind of message, so the receive flags set on the
    // object apply to whatever a test sends.
    void Send(uint8_t status, uint8_t first, uint8_t second)
    {
        values.ProcessMidiMessage(Message(status, first, second));
    }
    // Moves the block counter only. No smoothing runs here, so gates waiting for a period do not
    // advance.
    void NextBlock() { context.AdvanceBlockCounter(); }
    // One period moves every smoothed value one step towards its target and also counts down a
    // pending regate and the note-on trigger.
    void Periods(int count)
    {
        for (int i = 0; i < count; ++i)
            values.UpdateSmoothing();
    }

    // Must stay declared before the channel values: members are constructed in declaration order
    // and destroyed in reverse, and the values are built with a pointer to this context.
    EngineContext context;
    ChannelValues values;
};

TEST_F(ChannelValuesTest, AFreshChannelHoldsTheControllerDefaults)
{
    for (int n = 0; n < 128; ++n) {
        const uint8_t expected = n == 7 || n == 11 ? 127 : (n == 10 || n == 16 || n == 17 ? 64 : 0);
        EXPECT_EQ(values.GetController(n).value, expected) << n;
        // A controller that merely holds its default is told apart from one that was sent the same
        // value.
        EXPECT_FALSE(values.GetController(n).received) << n;
    }
    EXPECT_EQ(values.GetLastNote(), 60);
    EXPECT_EQ(values.GetLastVelocity(), 100);
    EXPECT_EQ(values.GetLastReleaseVelocity(), 0);
    // Lane 1 belongs to controller 16 and starts at its default of 64, so a fresh channel has no
    // glide up from 0.
    EXPECT_DOUBLE_EQ(values.GetSmoothedLane(1).current, 64.0);
    EXPECT_FALSE(values.GetGate());
    EXPECT_EQ(values.GetTagValue(), 7);
}

TEST_F(ChannelValuesTest, PitchBendCoversMinusOneToOne)
{
    struct Case
    {
        uint8_t low;
        uint8_t high;
        float bend;
    };
    // The low seven bits come first: 0x00, 0x40 is 0x40 * 128 = 8192, the centre, and 0x7F, 0x7F
    // is 16383. The two halves differ in length, 8192 steps below the centre and 8191 above, yet
    // both ends must land exactly on -1 and 1.
    for (const Case& c : {Case{0x00, 0x00, -1.0f}, Case{0x00, 0x40, 0.0f}, Case{0x7F, 0x7F, 1.0f}}) {
        Send(MidiStatus::kPitchBend, c.low, c.high);
        EXPECT_FLOAT_EQ(values.GetPitchBend().target, c.bend);
    }
}

TEST_F(ChannelValuesTest, BigJumpsAreSmoothedFasterThanSmallOnes)
{
    // A jump from 0 to 127 selects the fast coefficient, so one period gives 0 + 0.75 * 127 =
    // 95.25.
    Send(MidiStatus::kControlChange, 1, 127);
    EXPECT_FLOAT_EQ(values.GetSmoothedLane(0).coefficient, 0.75f);
    Periods(1);
    EXPECT_DOUBLE_EQ(values.GetSmoothedLane(0).current, 95.25);
    EXPECT_FLOAT_EQ(values.GetSmoothedLaneValue(0), 95.25f);
    // The jump is measured from the previous target, not from the current value: 127 to 125 is 2
    // and therefore slow, although the lane itself still stands at 95.25.
    Send(MidiStatus::kControlChange, 1, 125);
    EXPECT_FLOAT_EQ(values.GetSmoothedLane(0).coefficient, 0.031744f);
    // From 125 to 122 is a jump of 3, just past the slow bound.
    Send(MidiStatus::kControlChange, 1, 122);
    EXPECT_FLOAT_EQ(values.GetSmoothedLane(0).coefficient, 0.1719f);
    // Pressure has a wider medium range than the wheel: 0 to 10 is fast, but the next jump of 4 is
    // medium, where the wheel would already be fast.
    Send(MidiStatus::kChannelPressure, 10, 0);
    EXPECT_FLOAT_EQ(values.GetChannelPressure().coefficient, 0.75f);
    Send(MidiStatus::kChannelPressure, 14, 0);
    EXPECT_FLOAT_EQ(values.GetChannelPressure().coefficient, 0.1719f);
    Send(MidiStatus::kPitchBend, 0x00, 0x40);
    Send(MidiStatus::kPitchBend, 0x00, 0x44); // 0.0625 up
    EXPECT_FLOAT_EQ(values.GetPitchBend().coefficient, 0.031744f);
}

// The coefficient follows the jump from the previous target: up to the first bound the slow
// one, up to the second the medium one, above it the fast one; each bound on both sides.
TEST_F(ChannelValuesTest, EachSmoothedQuantityChangesItsCoefficientExactlyAtItsBounds)
{
    enum class Quantity
    {
        Wheel,
        Joystick,
        ChannelPressure,
        PolyPressure,
        PitchBend
    };
    struct Case
    {
        Quantity quantity;
        // An int because one field serves both 7-bit values and 14-bit bends; the send lambda
        // narrows or splits it.
        int from; // controller or pressure value; for pitch bend the 14-bit value
        int to;
        float coefficient;
    };
    constexpr float kSlow = 0.031744f;
    constexpr float kMedium = 0.1719f;
    constexpr float kFast = 0.75f;
    // Pitch bend above the centre moves by 1/8191 per step: 819 steps stay within 0.1,
    // 820 pass it; 1638 stay within 0.2, 1639 pass it.
    const Case cases[] = {
        {Quantity::Wheel, 60, 62, kSlow},
        {Quantity::Wheel, 60, 63, kMedium},
        {Quantity::Wheel, 60, 64, kFast},
        {Quantity::Wheel, 60, 65, kFast},
        {Quantity::Wheel, 64, 60, kFast},
        {Quantity::Joystick, 64, 61, kMedium},
        {Quantity::Joystick, 64, 68, kFast},
        {Quantity::ChannelPressure, 60, 62, kSlow},
        {Quantity::ChannelPressure, 60, 63, kMedium},
        {Quantity::ChannelPressure, 60, 66, kMedium},
        {Quantity::ChannelPressure, 60, 67, kFast},
        {Quantity::ChannelPressure, 67, 60, kFast},
        {Quantity::PolyPressure, 60, 66, kMedium},
        {Quantity::PolyPressure, 60, 67, kFast},
        {Quantity::PitchBend, 8192, 8192 + 819, kSlow},
        {Quantity::PitchBend, 8192, 8192 + 820, kMedium},
        {Quantity::PitchBend, 8192, 8192 + 1638, kMedium},
        {Quantity::PitchBend, 8192, 8192 + 1639, kFast},
    };
    constexpr uint8_t kPressureKey = 60;
    // Poly pressure is reported for the last held key, so the key has to be down before the
    // pressure cases can show anything.
    Send(MidiStatus::kNoteOn, kPressureKey, 100);
    for (const Case& c : cases) {
        const auto send = [&](int value) {
            switch (c.quantity) {
            case Quantity::Wheel:
                Send(MidiStatus::kControlChange, 1, uint8_t(value));
                break;
            case Quantity::Joystick:
                Send(MidiStatus::kControlChange, 16, uint8_t(value));
                break;
            case Quantity::ChannelPressure:
                Send(MidiStatus::kChannelPressure, uint8_t(value), 0);
                break;
            case Quantity::PolyPressure:
                Send(MidiStatus::kPolyPressure, kPressureKey, uint8_t(value));
                break;
            case Quantity::PitchBend:
                // Splits the 14-bit value, low part first: 8192 + 819 = 9011 becomes 51 and 70, as
                // 70 * 128 + 51 = 9011.
                Send(MidiStatus::kPitchBend, uint8_t(value & 0x7F), uint8_t(value >> 7));
                break;
            }
        };
        const auto coefficient = [&] {
            switch (c.quantity) {
            case Quantity::Wheel:
                return values.GetSmoothedLane(0).coefficient;
            case Quantity::Joystick:
                return values.GetSmoothedLane(1).coefficient;
            case Quantity::ChannelPressure:
                return values.GetChannelPressure().coefficient;
            case Quantity::PolyPressure:
                return values.GetPolyPressure().coefficient;
            case Quantity::PitchBend:
                return values.GetPitchBend().coefficient;
            }
            // Needed for a path that leaves the switch. The return type is deduced, so it has to
            // be a float like the coefficients.
            return 0.0f;
        };
        // Sets the starting target, whatever the case before left behind. Only the second send
        // creates the jump under test.
        send(c.from);
        send(c.to);
        EXPECT_FLOAT_EQ(coefficient(), c.coefficient)
            << "quantity " << int(c.quantity) << " from " << c.from << " to " << c.to;
    }
}

TEST_F(ChannelValuesTest, ANoteAfterTheGateFellInTheSameBlockRegatesTwoPeriodsLater)
{
    NextBlock();
    Send(MidiStatus::kNoteOn, 60, 100);
    EXPECT_TRUE(values.GetGate());
    Send(MidiStatus::kNoteOff, 60, 30);
    EXPECT_FALSE(values.GetGate());
    EXPECT_EQ(values.GetLastReleaseVelocity(), 30);
    // The gate was high and fell within this block, so raising it at once would hide the gap. The
    // note is taken over immediately, but the gate stays low until two periods have run.
    Send(MidiStatus::kNoteOn, 62, 90);
    EXPECT_FALSE(values.GetGate());
    EXPECT_EQ(values.GetLastNote(), 62);
    Periods(1);
    EXPECT_FALSE(values.GetGate());
    Periods(1);
    EXPECT_TRUE(values.GetGate());
    // Two periods are already done. These 14 bring the count since the second note-on to 16, and
    // the trigger must stay low before each of them.
    for (int period = 2; period < 16; ++period) {
        EXPECT_FALSE(values.GetNoteOnTrigger()) << period;
        Periods(1);
    }
    EXPECT_TRUE(values.GetNoteOnTrigger());
    EXPECT_TRUE(values.GetNoteOnTriggerPlusDamper());
}

TEST_F(ChannelValuesTest, TheDamperHoldsTheDamperGatesUntilItIsReleased)
{
    NextBlock();
    Send(MidiStatus::kControlChange, 64, 100);
    Send(MidiStatus::kNoteOn, 60, 100);
    // Sixteen periods are enough for the note-on trigger to rise, so that the damper has something
    // to hold when the key goes up.
    Periods(16);
    Send(MidiStatus::kNoteOff, 60, 0);
    EXPECT_FALSE(values.GetGate());
    EXPECT_TRUE(values.GetGatePlusDamper());
    EXPECT_TRUE(values.GetNoteOnTriggerPlusDamper());
    // 79 already counts as released although it lies above the middle of the 0 to 127 range, while
    // 100 holds.
    Send(MidiStatus::kControlChange, 64, 79);
    EXPECT_FALSE(values.GetGatePlusDamper());
    EXPECT_FALSE(values.GetNoteOnTriggerPlusDamper());
}

TEST_F(ChannelValuesTest, WithoutControllersOnlyNotesAndTheDamperArrive)
{
    ChannelValuesBase::ReceiveFlags flags;
    flags.controllers = false;
    values.SetReceiveFlags(flags, ChannelValuesPrototype::GetInstance());
    Send(MidiStatus::kControlChange, 7, 3);
    EXPECT_EQ(values.GetController(7).value, 127);
    // Bytes 0, 0 would bend to -1 if they were let through, so a target of 0 shows the message was
    // dropped.
    Send(MidiStatus::kPitchBend, 0, 0);
    EXPECT_FLOAT_EQ(values.GetPitchBend().target, 0.0f);
    Send(MidiStatus::kControlChange, 64, 90);
    EXPECT_EQ(values.GetController(64).value, 90);
    Send(MidiStatus::kNoteOn, 64, 1);
    EXPECT_EQ(values.GetLastNote(), 64);
    EXPECT_TRUE(ChannelValuesBase::IsMessageReceived(flags, Message(MidiStatus::kNoteOn, 1, 1)));
    EXPECT_FALSE(ChannelValuesBase::IsMessageReceived(flags, Message(MidiStatus::kPolyPressure, 1, 1)));
}

TEST_F(ChannelValuesTest, ResetAllControllersRestoresTheDefaultsAndReleasesTheDamper)
{
    NextBlock();
    Send(MidiStatus::kControlChange, 7, 3);
    Send(MidiStatus::kControlChange, 64, 127);
    Send(MidiStatus::kNoteOn, 60, 100);
    Send(MidiStatus::kNoteOff, 60, 0);
    // Guards the last check: without a gate held by the damper, finding it low after the reset
    // would prove nothing.
    ASSERT_TRUE(values.GetGatePlusDamper());
    Send(MidiStatus::kControlChange, 121, 0);
    EXPECT_EQ(values.GetController(7).value, 127);
    EXPECT_FALSE(values.GetController(7).received);
    EXPECT_EQ(values.GetController(64).value, 0);
    EXPECT_FALSE(values.GetGatePlusDamper());
}

TEST_F(ChannelValuesTest, PolyPressureFollowsTheLastHeldKey)
{
    // Sent before any key is down. The pressure is remembered per key and shows up once key 62 is
    // played.
    Send(MidiStatus::kPolyPressure, 62, 50);
    Send(MidiStatus::kNoteOn, 60, 100);
    Send(MidiStatus::kPolyPressure, 60, 20);
    EXPECT_FLOAT_EQ(values.GetPolyPressure().target, 20.0f);
    Send(MidiStatus::kNoteOn, 62, 100);
    EXPECT_EQ(values.GetLastPressureKey(), 62);
    EXPECT_FLOAT_EQ(values.GetPolyPressure().target, 50.0f);
    // Changing to another key takes over its pressure without a glide: current equals target at 50
    // with no period run.
    EXPECT_DOUBLE_EQ(values.GetPolyPressure().current, 50.0);
    Send(MidiStatus::kNoteOff, 62, 0);
    EXPECT_EQ(values.GetLastPressureKey(), 60) << "back to the key still held";
    // Data bytes above 127 never reach past the tables.
    Send(MidiStatus::kNoteOn, 0xFF, 100);
    EXPECT_EQ(values.GetLastNote(), 127);
}

// The held notes live on the audio thread: more note-ons than keys (repeated keys whose
// note-offs never came) must neither move the list nor lose the newest notes.
TEST_F(ChannelValuesTest, HeldNotesNeverGrowPastTheirCapacityAndKeepTheNewest)
{
    // Taken before the first note, so the comparison below also catches an allocation made by the
    // very first press.
    const uint8_t* storage = values.GetHeldNotes().data();
    constexpr int kPresses = 300;
    for (int i = 0; i < kPresses; ++i)
        Send(MidiStatus::kNoteOn, uint8_t(i % 128), 100);
    const std::vector<uint8_t>& held = values.GetHeldNotes();
    // Stops the test on a mismatch, since the expected contents below are computed from this size.
    ASSERT_EQ(held.size(), ChannelValuesBase::kHeldNoteCapacity);
    EXPECT_EQ(held.data(), storage) << "the list was reallocated";
    for (size_t n = 0; n < held.size(); ++n)
        EXPECT_EQ(held[n], uint8_t((kPresses - int(held.size()) + int(n)) % 128)) << n;
    // Press 299 is the last one, and 299 % 128 = 43.
    EXPECT_EQ(values.GetLastNote(), uint8_t((kPresses - 1) % 128));
    for (int key = 0; key < 128; ++key)
        Send(MidiStatus::kNoteOff, uint8_t(key), 0);
    EXPECT_TRUE(values.GetHeldNotes().empty());
}

TEST_F(ChannelValuesTest, FlagsChangedLaterTakeTheirSourceAndKeepTheNotes)
{
    // A second channel state that receives its own messages; the tested object never sees
    // controller 7 or 64 directly.
    ChannelValues source(&context, 0);
    source.ProcessMidiMessage(Message(MidiStatus::kControlChange, 7, 33));
    source.ProcessMidiMessage(Message(MidiStatus::kControlChange, 64, 100));
    Send(MidiStatus::kNoteOn, 60, 100);
    ChannelValuesBase::ReceiveFlags none{false, false};
    values.UpdateReceiveFlags(none, source);
    // With controllers off the values come from the prototype, so the 33 held by the source must
    // not appear.
    EXPECT_EQ(values.GetController(7).value, 127) << "controllers off: the prototype's";
    EXPECT_EQ(values.GetHeldNotes().size(), 1u);
    ChannelValuesBase::ReceiveFlags all{true, true};
    // Turning the flags back on copies the controllers the source holds by now, here 33 and 100.
    values.UpdateReceiveFlags(all, source);
    EXPECT_EQ(values.GetController(7).value, 33);
    EXPECT_EQ(values.GetController(64).value, 100);
    // Unlike a change of flags, a full copy of the state replaces the held notes as well.
    values.CopyStateFrom(ChannelValuesPrototype::GetInstance());
    EXPECT_TRUE(values.GetHeldNotes().empty());
    EXPECT_EQ(values.GetController(7).value, 127);
}

TEST(MidiByteEncodingTest, UnitValuesTakeFourteenBitsAndThePhysicsResetSitsAtTheCentre)
{
    for (const double x : {-1.0, 0.0, 0.1, 0.25, 0.5, 0.5001, 0.75, 0.9, 1.0, 2.0}) {
        const double clamped = x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x;
        // Two slopes that meet at the centre: 0.5 * 16384 = 8192, and (0.5 - 1) * 16382 + 16383 =
        // 8192 too. Above it, 0.75 gives 12287.5, which rounds to 12288. Inputs outside 0 to 1 are
        // clamped first.
        const double scaled = clamped <= 0.5 ? clamped * 16384.0 : (clamped - 1.0) * 16382.0 + 16383.0;
        EXPECT_EQ(EncodeUnitTo14Bit(x), uint16_t(std::round(scaled))) << x;
    }
    EXPECT_EQ(EncodeUnitTo14Bit(0.0), 0);
    EXPECT_EQ(EncodeUnitTo14Bit(0.5), 8192);
    EXPECT_EQ(EncodeUnitTo14Bit(1.0), 16383);

    // Filled with a marker so that unwritten bytes show. Nine bytes are written, and the tenth
    // must keep 0xEE.
    std::vector<uint8_t> state(10, 0xEE);
    EncodeMidiControlValues(state.data());
    // The two 0x00, 0x40 pairs are the centre value 8192 with the low seven bits first.
    EXPECT_EQ(state, (std::vector<uint8_t>{0, 0x00, 0x40, 0x00, 0x40, 0, 0, 0, 0, 0xEE}));
}

} // namespace
} // namespace Corvane
