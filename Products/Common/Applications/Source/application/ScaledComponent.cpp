#include "ScaledComponent.h"

namespace Corvane
{
ScaledComponent::ScaledComponent(juce::Component* childToShow, bool ownsChildToShow, float width, float height)
    : child(childToShow), ownsChild(ownsChildToShow), baseWidth(width), baseHeight(height)
{
    child->setVisible(true);
    addAndMakeVisible(child);
    setSize((int) baseWidth, (int) baseHeight);
}

ScaledComponent::~ScaledComponent()
{
    if (ownsChild)
        delete child;
}

float ScaledComponent::GetScale() const
{
    return juce::jmin((float) getHeight() / baseHeight, (float) getWidth() / baseWidth);
}

void ScaledComponent::resized()
{
    // The child keeps its own size and is drawn scaled from the top-left corner.
    child->setTransform(juce::AffineTransform::scale(GetScale()));
}
} // namespace Corvane
