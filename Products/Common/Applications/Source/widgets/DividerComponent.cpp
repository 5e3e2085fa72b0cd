/*
 * Fills a strip with one of two colours, chosen by the enabled state; without a colour of its own
 * it takes both from the look-and-feel.
 */
#include "DividerComponent.h"

#include "CommonLookAndFeel.h"

namespace Corvane::Common
{
DividerComponent::DividerComponent(std::optional<juce::Colour> colour)
{
    if (!colour)
        return;
    setColour(CommonLookAndFeel::dividerColourId, *colour);
    setColour(CommonLookAndFeel::disabledDividerColourId, colour->darker(0.4f));
    // darker() keeps the alpha, so a solid colour covers the strip in both states and JUCE can
    // skip painting what lies behind it.
    if (colour->getAlpha() == 0xff)
        setOpaque(true);
}

void DividerComponent::paint(juce::Graphics& g)
{
    g.fillAll(
        findColour(isEnabled() ? CommonLookAndFeel::dividerColourId : CommonLookAndFeel::disabledDividerColourId));
}

void DividerComponent::enablementChanged()
{
    repaint();
}
} // namespace Corvane::Common
