/*
 * Pins the MIDI status constants to their byte values, then checks how a MidiMessage stores,
 * copies and transposes its bytes. Transposing relies on folding: a note moved out of 0 to 127
 * comes back by octaves, so the folding table is tested first and the transposing table reuses its
 * results. The tests share no state.
 */
#include "MidiMessage.h"
#include "MidiStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
Corvane::MidiMessage Message(const std::vector<uint8_t>& bytes)
{
    return Corvane::MidiMessage(bytes.data(), int32_t(bytes.size()));
}

// The tests build their messages from these names, so the bytes are pinned here, as the
// MIDI standard numbers them.
TEST(MidiStatus, NamesTheStatusBytesOfTheStandard)
{
    namespace S = Corvane::MidiStatus;
    const struct
    {
        const char* name;
        uint8_t status, byte;
    } cases[] = {{"note off", S::kNoteOff, 0x80},
                 {"note on", S::kNoteOn, 0x90},
                 {"poly pressure", S::kPolyPressure, 0xA0},
                 {"control change", S::kControlChange, 0xB0},
                 {"program change", S::kProgramChange, 0xC0},
                 {"channel pressure", S::kChannelPressure, 0xD0},
                 {"pitch bend", S::kPitchBend, 0xE0},
                 {"system exclusive", S::kSystemExclusive, 0xF0},
                 {"end of exclusive", S::kEndOfExclusive, 0xF7},
                 {"timing clock", S::kTimingClock, 0xF8},
                 {"start", S::kStart, 0xFA},
                 {"continue", S::kContinue, 0xFB},
                 {"stop", S::kStop, 0xFC},
                 {"active sensing", S::kActiveSensing, 0xFE}};
    // Compared as int, so that a failure prints plain numbers rather than characters.
    for (const auto& c : cases)
        EXPECT_EQ(int(c.status), int(c.byte)) << c.name;
    // KindOf drops the channel in the low four bits: 0x9C, a note-on with channel bits 0xC,
    // becomes 0x90.
    EXPECT_EQ(int(S::KindOf(0x9C)), 0x90);
    EXPECT_EQ(int(S::KindOf(0xEF)), 0xE0);
}

TEST(MidiMessage, CopiesExactlyItsBytesInlineOrInABlock)
{
    const std::vector<std::vector<uint8_t>> messages = {
        {}, {0xF8}, {0xB0, 64, 127}, {0x90, 60, 100, 0}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}};
    for (const std::vector<uint8_t>& bytes : messages)
    {
        SCOPED_TRACE(bytes.size());
        const Corvane::MidiMessage original = Message(bytes);
        Corvane::MidiMessage copy(original);
        // A longer message is overwritten, so none of its seven bytes or its length may remain.
        Corvane::MidiMessage assigned = Message({0xF0, 1, 2, 3, 4, 5, 0xF7});
        assigned = original;
        for (const Corvane::MidiMessage* message : {&original, static_cast<const Corvane::MidiMessage*>(&copy),
                                                    static_cast<const Corvane::MidiMessage*>(&assigned)})
        {
            ASSERT_EQ(message->GetLength(), int32_t(bytes.size()));
            EXPECT_EQ(std::vector<uint8_t>(message->GetData(), message->GetData() + message->GetLength()), bytes);
        }
        // Holds for the empty message too: a copy does not share its data pointer with the
        // original.
        EXPECT_NE(copy.GetData(), original.GetData());
        EXPECT_EQ(original.GetChannel(), bytes.empty() ? 0 : bytes[0] >= 0xF0 ? -1 : bytes[0] & 0x0F);
    }
}
TEST(MidiMessage, FoldingKeepsThePitchClassInsideTheKeyRange)
{
    // Notes below 0 land in the lowest octave and notes above 127 in the highest, 116 to 127. So
    // -25 rises by 36 to 11, while 140 falls by 24 to 116, and 300 falls by 180 to 120.
    const struct
    {
        int32_t note, folded;
    } cases[] = {{0, 0},     {127, 127}, {-1, 11},   {-7, 5},    {-12, 0},  {-25, 11},
                 {128, 116}, {132, 120}, {139, 127}, {140, 116}, {300, 120}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Corvane::FoldNoteIntoRange(c.note), c.folded) << c.note;
        // The remainder of a negative number is negative in C++, so 12 is added before the second
        // remainder: -7 gives -7, then 5.
        EXPECT_EQ(((c.folded % 12) + 12) % 12, ((c.note % 12) + 12) % 12) << c.note;
    }
}

TEST(MidiMessage, TransposingMovesNotesAndKeyPressureOnly)
{
    // The channel bits survive even where the kind changes: 0x95 with velocity 0 becomes 0x85, its
    // note moves from 60 to 63 and its velocity becomes 64. That change also happens with a
    // transposition of 0.
    const struct
    {
        std::vector<uint8_t> in;
        int32_t semitones;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0x93, 120, 100}, 12, {0x93, 120, 100}}, // 132 folds back to 120
        {{0x90, 5, 90}, -12, {0x90, 5, 90}},      // -7 folds to 5
        {{0x90, 60, 0}, 0, {0x80, 60, 64}},       // a note-on of velocity 0 ends the note
        {{0x95, 60, 0}, 3, {0x85, 63, 64}},
        {{0x8F, 64, 30}, -2, {0x8F, 62, 30}},   // a note-off keeps its own velocity
        {{0xA2, 127, 55}, 1, {0xA2, 116, 55}},  // key pressure keeps its value
        {{0xB0, 60, 100}, 12, {0xB0, 60, 100}}, // everything else is copied
        {{0xE1, 0, 64}, 5, {0xE1, 0, 64}},
        {{0xF8}, 7, {0xF8}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.in[0]));
        // Transposed returns a new message, so the moved bytes are compared in full, including
        // those that must not change.
        const Corvane::MidiMessage moved = Message(c.in).Transposed(c.semitones);
        ASSERT_EQ(moved.GetLength(), int32_t(c.out.size()));
        EXPECT_EQ(std::vector<uint8_t>(moved.GetData(), moved.GetData() + moved.GetLength()), c.out);
    }
}
} // namespace
