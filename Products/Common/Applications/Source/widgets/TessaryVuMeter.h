#pragma once

#include "TessaryAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Corvane::Common
{
// The audition output level: two thin bars (left above, right below) over a dB scale,
// polled from the processor's published peaks. A poll repaints only when a bar would be
// drawn another length, and the poll runs only while a bar shows: a silent meter stops it,
// and the display's next refresh starts it again once a level rises. The window's peer
// wakes for every refresh anyway, so watching there costs no wake of its own.
class TessaryVuMeter : public juce::Component, public juce::Timer
{
public:
    static constexpr int kPollIntervalMs = 33;

    explicit TessaryVuMeter(const TessaryAudioProcessor& processor);
    ~TessaryVuMeter() override;

    void paint(juce::Graphics&) override;
    void timerCallback() override;
    // At each refresh of the display the meter is on, while the poll is stopped.
    void WatchForSound();

    // The bar length of a linear peak level on a meter with bars of the given length.
    static float BarLength(float level, int barLength);

private:
    // The left and right bars' lengths in whole pixels for the levels now.
    std::array<int, 2> BarPixels() const;

    std::shared_ptr<TessaryAudioProcessor::VolumeData> volumeData;
    std::array<int, 2> drawnPixels { -1, -1 };
    juce::VBlankAttachment displayRefresh { this, [this] { WatchForSound(); } };
};
} // namespace Corvane::Common
