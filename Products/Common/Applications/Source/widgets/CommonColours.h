#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Corvane::Common
{
// The colours every widget of the application layer shares.
struct CommonColours
{
    static const juce::Colour highlight;
    static const juce::Colour outline;
    static const juce::Colour lightText;
    static const juce::Colour darkBackground;
    static const juce::Colour text;
    static const juce::Colour white;
    static const juce::Colour transparent;
    static const juce::Colour black;
    static const juce::Colour highlightBright;
    static const juce::Colour green;
    // Start, loop start and end markers of the waveform.
    static const juce::Colour markerColours[3];
};
} // namespace Corvane::Common
