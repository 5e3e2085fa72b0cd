#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Corvane::Common
{
// A small numeric field: typed into on a single click, stepped with the arrow keys and
// dragged with the mouse. Every change is an undo transaction "Change " + its name.
// Its owner links getTextValue() to the document.
class ValueEditComponent : public juce::Label, public juce::KeyListener
{
public:
    ValueEditComponent(const juce::String& name, juce::UndoManager* undoManager);
    ~ValueEditComponent() override;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;

    using juce::Label::keyPressed;
    bool keyPressed(const juce::KeyPress&, juce::Component* originatingComponent) override;

    // The current value as an integer, read from the shown value.
    int GetIntValue() const;

    juce::UndoManager* undoManager;
    std::function<juce::String(int)> valueToText;
    std::function<int(const juce::String&)> textToValue;
    std::function<int(int)> constrain;
    int minimum = 0;
    int maximum = 100;
    int step = 1;
    int bigStep = 10;
    int dragStartValue = 0;
    int maxTextLength = 0;
    juce::String allowedCharacters { "-.0123456789" };

protected:
    void editorShown(juce::TextEditor*) override;
    void editorAboutToBeHidden(juce::TextEditor*) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;
    void valueChanged(juce::Value&) override;

private:
    void BeginTransaction();
    juce::String ValueText(int value) const;
    int ReadText(const juce::String& text) const;
    int Clamp(int value) const;
    // Turns the editor text into a value through the converters and commits it.
    void CommitConverted(juce::TextEditor&);
};
} // namespace Corvane::Common
