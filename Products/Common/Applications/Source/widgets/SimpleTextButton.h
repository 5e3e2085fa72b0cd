#pragma once

#include "CommonLookAndFeel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace Corvane::Common
{
// A flat text button that carries its own colours and text justification.
class SimpleTextButton : public juce::TextButton
{
public:
    SimpleTextButton(const juce::String& name, juce::Colour buttonColour, juce::Colour buttonOnColour,
                     juce::Colour textColour, juce::Justification justification);
    ~SimpleTextButton() override;

    SimpleButtonLookAndFeel& GetLookAndFeel() { return *lookAndFeel; }

private:
    std::unique_ptr<SimpleButtonLookAndFeel> lookAndFeel;
};

// A simple text button whose clicks are undo transactions "Change " + its name.
class UndoableTextButton : public SimpleTextButton
{
public:
    using SimpleTextButton::SimpleTextButton;

    void mouseDown(const juce::MouseEvent&) override;

    juce::UndoManager* undoManager = nullptr;
};
} // namespace Corvane::Common
