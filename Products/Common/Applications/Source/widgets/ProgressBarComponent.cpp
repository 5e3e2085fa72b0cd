#include "ProgressBarComponent.h"

namespace Corvane::Common
{
namespace
{
constexpr int kInset = 2;
// Half the width of the moving block.
constexpr int kHalfBlock = 18;
} // namespace

ProgressBarComponent::ProgressBarComponent(const juce::String& name) : juce::Component(name)
{
}

ProgressBarComponent::~ProgressBarComponent()
{
    stopTimer();
    cancelPendingUpdate();
}

void ProgressBarComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff111111));
    const int innerWidth = juce::jmax(getWidth() - 2 * kInset, 0);
    const int x = (int) (innerWidth * progress);
    int left = kInset, barWidth = 0;
    if (looping)
    {
        left = juce::jmax(x - kHalfBlock, kInset);
        const int right = juce::jmin(x + kHalfBlock, left + innerWidth);
        if (right < left)
            left = right;
        barWidth = right - left;
    }
    else
    {
        barWidth = juce::jmin(innerWidth, x);
    }
    g.setColour(juce::Colour(0xff3c9a54));
    g.fillRect(left, kInset, barWidth, juce::jmax(getHeight() - 2 * kInset, 0));
}

void ProgressBarComponent::timerCallback()
{
    progress += increment;
    if (looping && progress >= 1.0)
        progress = 0.0;
    repaint();
}

void ProgressBarComponent::handleAsyncUpdate()
{
    repaint();
}
} // namespace Corvane::Common
