#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane
{
// Shows one child laid out at its design size, drawn at the scale that fits this
// component's size.
class ScaledComponent : public juce::Component
{
public:
    ScaledComponent(juce::Component* child, bool ownsChild, float baseWidth, float baseHeight);
    ~ScaledComponent() override;

    void resized() override;

    juce::Component* GetChild() const { return child; }
    float GetScale() const;

private:
    juce::Component* child;
    bool ownsChild;
    float baseWidth;
    float baseHeight;
};
} // namespace Corvane
