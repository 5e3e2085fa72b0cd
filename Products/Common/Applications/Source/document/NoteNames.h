#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common
{
// MIDI notes 0..127 as names with sharps; middle C (60) is "C4".
juce::String NoteNumberToText(int noteNumber);

// A note name (sharps with "#", flats with "b") or, when allowed, a plain number;
// -1 when the text is neither.
int ParseNoteName(const juce::String& text, bool allowPlainNumbers);

int NoteTextToNumber(const juce::String& text);
} // namespace Corvane::Common
