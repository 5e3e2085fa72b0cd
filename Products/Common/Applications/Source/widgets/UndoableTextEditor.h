#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// A free-text field (names, authors, notes) whose every edit is one undo transaction
// "Change " + the field's name. Its owner links getTextValue() to the document.
class UndoableTextEditor : public juce::Label
{
public:
    // The characters a field accepts (a multi-line field also takes the line feed).
    static const juce::String& AllowedCharacters();

    UndoableTextEditor(const juce::String& name, juce::UndoManager* undoManager, int maxTextLength, bool multiLine);

    juce::UndoManager* undoManager;
    int maxTextLength;
    bool multiLine;

protected:
    juce::TextEditor* createEditorComponent() override;
    void editorShown(juce::TextEditor*) override;
};
} // namespace Corvane::Common
