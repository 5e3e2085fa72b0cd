/*
 * Converts between MIDI note numbers and names, with octave numbers placed so that C-1 is note 0
 * and C4 is note 60.
 */
#include "NoteNames.h"

namespace Corvane::Common
{
namespace
{
const char* const kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Spelled in capitals because the parser uppercases its input before comparing.
const char* const kFlatNames[12] = {"C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B"};

bool IsAllDigits(const juce::String& text)
{
    return text.containsOnly("0123456789");
}
} // namespace

juce::String NoteNumberToText(int noteNumber)
{
    if (noteNumber < 0 || noteNumber > 127)
        return {};
    // 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, hence "C#4".
    return juce::String(kSharpNames[noteNumber % 12]) + juce::String(noteNumber / 12 - 1);
}

int ParseNoteName(const juce::String& text, bool allowPlainNumbers)
{
    const juce::String t = text.trim().toUpperCase();
    const juce::juce_wchar second = t.length() > 1 ? t[1] : 0;
    // A B in second place marks a flat, so "Bb3" becomes "BB" with octave 3: 10 + 36 + 12 = 58. In
    // "b3" the second character is a digit and B stays the note.
    const bool twoCharacterName = second == '#' || second == 'B';
    const juce::String namePart = t.substring(0, twoCharacterName ? 2 : 1);

    const char* const* names = second == 'B' ? kFlatNames : kSharpNames;
    int pitchClass = -1;
    for (int i = 0; i < 12 && namePart.isNotEmpty(); ++i)
        if (namePart == names[i])
            pitchClass = i;

    if (pitchClass >= 0)
    {
        const juce::String rest = t.substring(namePart.length());
        const bool negative = rest.startsWithChar('-');
        const juce::String digits = negative ? rest.substring(1) : rest;
        if (!IsAllDigits(digits))
            return -1;
        // Long digit runs would overflow; any octave past 10 clamps to 127 anyway.
        const int octave = digits.length() > 4 ? 9999 : digits.getIntValue();
        const int note = pitchClass + 12 * (negative ? -octave : octave) + 12;
        return juce::jlimit(0, 127, note);
    }

    if (allowPlainNumbers && IsAllDigits(t))
    {
        // Leading zeros go first, so "0060" passes the length test as 60, and the test keeps
        // getIntValue from overflowing.
        const juce::String digits = t.trimCharactersAtStart("0");
        if (digits.length() > 3)
            return -1;
        const int value = digits.getIntValue();
        return value <= 127 ? value : -1;
    }
    return -1;
}

int NoteTextToNumber(const juce::String& text)
{
    return ParseNoteName(text, true);
}
} // namespace Corvane::Common
