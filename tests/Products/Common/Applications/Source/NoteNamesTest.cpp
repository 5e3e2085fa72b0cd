/*
 * Tests the conversion between note names and MIDI note numbers in both directions, and ends by
 * sending the 128 notes through both.
 */
#include "NoteNames.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
TEST(NoteNames, ParsesNamesWithSharpsFlatsAndOctaves)
{
    struct Case
    {
        const char* text;
        int withoutNumbers;
        int withNumbers;
    };
    // A note is (octave + 1) * 12 plus its step, so C4 is 60. A missing octave counts as 0, which
    // makes C 12. Named notes out of range are clamped (A9 would be 129 and gives 127), but plain
    // numbers out of range are refused with -1. Blank text is 0 where numbers are allowed.
    const Case cases[] = {
        { "C4", 60, 60 },          { "d#3", 51, 51 },
        { "Db3", 49, 49 },         { "EB4", 63, 63 },
        { "B3", 59, 59 },          { "BB3", 58, 58 },
        { "C-1", 0, 0 },           { "G9", 127, 127 },
        { "A9", 127, 127 },        { "C-2", 0, 0 },
        { "C", 12, 12 },           { "D#", 15, 15 },
        { "C-", 12, 12 },          { "  c4  ", 60, 60 },
        { "E#4", -1, -1 },         { "CB4", -1, -1 },
        { "H3", -1, -1 },          { "C4X", -1, -1 },
        { "60", -1, 60 },          { "128", -1, -1 },
        { "007", -1, 7 },          { "", -1, 0 },
        { "   ", -1, 0 },          { "C99999999999", 127, 127 },
        { "C-99999999999", 0, 0 }, { "99999999999", -1, -1 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseNoteName(c.text, false), c.withoutNumbers) << c.text;
        EXPECT_EQ(NoteTextToNumber(c.text), c.withNumbers) << c.text;
    }
}

TEST(NoteNames, FormatsNotesWithSharpsAndMiddleCInOctaveFour)
{
    EXPECT_EQ(NoteNumberToText(60), "C4");
    EXPECT_EQ(NoteNumberToText(0), "C-1");
    EXPECT_EQ(NoteNumberToText(46), "A#2");
    EXPECT_EQ(NoteNumberToText(127), "G9");
    // Numbers outside 0 to 127 give empty text instead of being clamped.
    EXPECT_EQ(NoteNumberToText(128), "");
    EXPECT_EQ(NoteNumberToText(-1), "");
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ(NoteTextToNumber(NoteNumberToText(note)), note);
}
} // namespace Corvane::Common
