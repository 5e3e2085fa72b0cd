#pragma once

#include "TessaryAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{
// The audition output level: two thin bars (left above, right below) over a dB scale,
// polled from the processor's published peaks.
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
    std::shared_ptr<TessaryAudioProcessor::VolumeData> volumeData;
};
} // namespace Corvane::Common
