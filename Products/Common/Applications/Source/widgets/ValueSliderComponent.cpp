#include "ValueSliderComponent.h"

namespace Corvane::Common
{
namespace
{
constexpr int kCaptionGap = 5;
}

ValueSliderComponent::ValueSliderComponent(const juce::String& name, juce::UndoManager* undoManagerToUse)
    : juce::Slider(name), undoManager(undoManagerToUse)
{
    setSliderStyle(juce::Slider::LinearHorizontal);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

void ValueSliderComponent::mouseDown(const juce::MouseEvent& event)
{
    if (isEnabled() && undoManager != nullptr)
        undoManager->beginNewTransaction("Change " + getName());
    juce::Slider::mouseDown(event);
}

void ValueSliderComponent::mouseDoubleClick(const juce::MouseEvent&)
{
    if (isEnabled())
        setValue(0.0, juce::sendNotificationAsync);
}

ValueEditWithLabelComponent::ValueEditWithLabelComponent(const juce::String& name, juce::UndoManager* undoManager,
                                                         int labelWidthToUse)
    : juce::Component(name), caption(name, name), edit(name, undoManager), labelWidth(labelWidthToUse)
{
    caption.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(caption);
    addAndMakeVisible(edit);
}

void ValueEditWithLabelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int lw = juce::jmin(w, labelWidth);
    caption.setBounds(0, 0, lw, h);
    const int gap = juce::jmin(w - lw, kCaptionGap);
    edit.setBounds(lw + gap, 0, w - lw - gap, h);
}

ValueSliderWithLabelComponent::ValueSliderWithLabelComponent(const juce::String& name, juce::UndoManager* undoManager,
                                                             int labelWidthToUse)
    : juce::Component(name), caption(name, name), slider(name, undoManager), labelWidth(labelWidthToUse)
{
    caption.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(caption);
    addAndMakeVisible(slider);
}

void ValueSliderWithLabelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int lw = juce::jmin(w, labelWidth);
    caption.setBounds(0, 0, lw, h);
    slider.setBounds(lw, 0, w - lw, h);
}

ValueSliderWithLabelAndEditComponent::ValueSliderWithLabelAndEditComponent(const juce::String& name,
                                                                           juce::UndoManager* undoManager,
                                                                           int labelWidthToUse, int editWidthToUse)
    : ValueSliderWithLabelComponent(name, undoManager, labelWidthToUse), edit(name, undoManager),
      editWidth(editWidthToUse)
{
    addAndMakeVisible(edit);
}

void ValueSliderWithLabelAndEditComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int lw = juce::jmin(w, labelWidth);
    const int ew = juce::jmin(w - lw, editWidth);
    const int rest = w - lw - ew;
    caption.setBounds(0, 0, lw, h);
    edit.setBounds(lw + rest, 0, ew, h);
    slider.setBounds(lw, 0, rest - juce::jmin(rest, kCaptionGap), h);
}
} // namespace Corvane::Common
