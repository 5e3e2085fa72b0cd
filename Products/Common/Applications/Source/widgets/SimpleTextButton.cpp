#include "SimpleTextButton.h"

namespace Corvane::Common
{
SimpleTextButton::SimpleTextButton(const juce::String& name, juce::Colour buttonColour, juce::Colour buttonOnColour,
                                   juce::Colour textColour, juce::Justification justification)
    : juce::TextButton(name), lookAndFeel(std::make_unique<SimpleButtonLookAndFeel>())
{
    lookAndFeel->justification = justification;
    lookAndFeel->fontHeightRatio = 0.6f;
    lookAndFeel->setColour(juce::TextButton::buttonColourId, buttonColour);
    lookAndFeel->setColour(juce::TextButton::buttonOnColourId, buttonOnColour);
    lookAndFeel->setColour(juce::TextButton::textColourOffId, textColour);
    lookAndFeel->setColour(juce::TextButton::textColourOnId, textColour);
    lookAndFeel->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setLookAndFeel(lookAndFeel.get());
}

SimpleTextButton::~SimpleTextButton()
{
    setLookAndFeel(nullptr);
}

void UndoableTextButton::mouseDown(const juce::MouseEvent& event)
{
    if (isEnabled() && undoManager != nullptr)
        undoManager->beginNewTransaction("Change " + getName());
    SimpleTextButton::mouseDown(event);
}
} // namespace Corvane::Common
