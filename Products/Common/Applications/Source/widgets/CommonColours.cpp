#include "CommonColours.h"

namespace Corvane::Common
{
// Definition order matters: highlightBright is derived from highlight at start-up.
const juce::Colour CommonColours::highlight { 0xff0060d4 };
const juce::Colour CommonColours::outline { 0xff888888 };
const juce::Colour CommonColours::lightText { 0xffd9d9d9 };
const juce::Colour CommonColours::darkBackground { 0xff1c1c1c };
const juce::Colour CommonColours::text { 0xffb3b3b3 };
const juce::Colour CommonColours::white { 0xffffffff };
const juce::Colour CommonColours::transparent {};
const juce::Colour CommonColours::black { 0xff000000 };
const juce::Colour CommonColours::highlightBright { CommonColours::highlight.brighter(0.2f) };
const juce::Colour CommonColours::green { 0xff3c9a54 };
const juce::Colour CommonColours::markerColours[3] { juce::Colour(0xff3c9a54), juce::Colour(0xffd48600),
                                                     juce::Colour(0xff8f1300) };
} // namespace Corvane::Common
