#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// A flat progress bar: determinate (progress fills the bar) or moving (a block sweeps
// left to right). The owner sets the members, triggers an update and runs the timer.
class ProgressBarComponent : public juce::Component, public juce::AsyncUpdater, public juce::Timer
{
public:
    explicit ProgressBarComponent(const juce::String& name);
    ~ProgressBarComponent() override;

    void paint(juce::Graphics&) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    double progress = 0.0;
    double increment = 0.0;
    bool looping = false;
};
} // namespace Corvane::Common
