#include "UndoableTextEditor.h"

namespace Corvane::Common
{
const juce::String& UndoableTextEditor::AllowedCharacters()
{
    static const juce::String characters(" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                         ":;\"!?,-.~/&'+<=>@#$%*()_[]|");
    return characters;
}

UndoableTextEditor::UndoableTextEditor(const juce::String& name, juce::UndoManager* undoManagerToUse,
                                       int maxTextLengthToUse, bool multiLineToUse)
    : juce::Label(name, name), undoManager(undoManagerToUse), maxTextLength(maxTextLengthToUse),
      multiLine(multiLineToUse)
{
    setEditable(true, false, false);
    setColour(juce::Label::backgroundColourId, juce::Colour(0xff1c1c1c));
    setColour(juce::Label::textColourId, juce::Colour(0xffb3b3b3));
    setColour(juce::Label::outlineColourId, juce::Colour(0xff888888));
    setJustificationType(juce::Justification::topLeft);
    setBorderSize({ 3, 5, 1, 5 });
}

juce::TextEditor* UndoableTextEditor::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    auto allowed = AllowedCharacters();
    if (multiLine)
    {
        allowed << "\n";
        editor->setMultiLine(true);
        editor->setReturnKeyStartsNewLine(true);
    }
    editor->setInputRestrictions(maxTextLength, allowed);
    editor->setJustification(juce::Justification::topLeft);
    return editor;
}

void UndoableTextEditor::editorShown(juce::TextEditor* editor)
{
    if (isEnabled() && undoManager != nullptr)
        undoManager->beginNewTransaction("Change " + getName());
    juce::Label::editorShown(editor);
}
} // namespace Corvane::Common
