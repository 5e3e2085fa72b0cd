#pragma once

#include "ValueEditComponent.h"

namespace Corvane::Common
{
// A horizontal slider without text box whose every gesture is an undo transaction
// "Change " + its name.
class ValueSliderComponent : public juce::Slider
{
public:
    ValueSliderComponent(const juce::String& name, juce::UndoManager* undoManager);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    juce::UndoManager* undoManager;
};

// A caption and a value field side by side.
class ValueEditWithLabelComponent : public juce::Component
{
public:
    ValueEditWithLabelComponent(const juce::String& name, juce::UndoManager* undoManager, int labelWidth);

    void resized() override;

    juce::Label caption;
    ValueEditComponent edit;
    int labelWidth;
};

// A caption and a slider.
class ValueSliderWithLabelComponent : public juce::Component
{
public:
    ValueSliderWithLabelComponent(const juce::String& name, juce::UndoManager* undoManager, int labelWidth);

    void resized() override;

    juce::Label caption;
    ValueSliderComponent slider;
    int labelWidth;
};

// A caption, a slider and a value field; the owner links slider and field.
class ValueSliderWithLabelAndEditComponent : public ValueSliderWithLabelComponent
{
public:
    ValueSliderWithLabelAndEditComponent(const juce::String& name, juce::UndoManager* undoManager, int labelWidth,
                                         int editWidth);

    void resized() override;

    ValueEditComponent edit;
    int editWidth;
};
} // namespace Corvane::Common
