#pragma once

#include "TessaryAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Corvane::Common
{
// The audition output level: two thin bars (left above, right below) over a dB scale,
// polled from the processor's published peaks. A poll repaints only when a bar would be
// drawn another length, so a silent meter costs no drawing.
class TessaryVuMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr int kPollIntervalMs = 33;

    explicit TessaryVuMeter(const TessaryAudioProcessor& processor);
    ~TessaryVuMeter() override;

    void paint(juce::Graphics&) override;
    void timerCallback() override;

    // The bar length of a linear peak level on a meter with bars of the given length.
    static float BarLength(float level, int barLength);

private:
    // The left and right bars' lengths in whole pixels for the levels now.
    std::array<int, 2> BarPixels() const;

    std::shared_ptr<TessaryAudioProcessor::VolumeData> volumeData;
    std::array<int, 2> drawnPixels { -1, -1 };
};
} // namespace Corvane::Common
