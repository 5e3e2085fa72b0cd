#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Corvane::Common
{
// A plain filled strip between areas of the main component.
class DividerComponent : public juce::Component
{
public:
    explicit DividerComponent(std::optional<juce::Colour> colour = std::nullopt);

    void paint(juce::Graphics&) override;
    void enablementChanged() override;
};
} // namespace Corvane::Common
