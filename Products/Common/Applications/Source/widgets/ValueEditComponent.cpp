#include "ValueEditComponent.h"

namespace Corvane::Common
{
namespace
{
// Pixels of drag that sweep the whole range.
constexpr double kDragRangePixels = 250.0;
const juce::Colour kFieldBackground { 0xff1c1c1c };
const juce::Colour kFieldText { 0xffb3b3b3 };
const juce::Colour kFieldOutline { 0xff888888 };
} // namespace

ValueEditComponent::ValueEditComponent(const juce::String& name, juce::UndoManager* undoManagerToUse)
    : juce::Label(name, {}), undoManager(undoManagerToUse)
{
    setEditable(true, false, false);
}

ValueEditComponent::~ValueEditComponent()
{
    if (auto* editor = getCurrentTextEditor())
        editor->removeKeyListener(this);
}

void ValueEditComponent::BeginTransaction()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Change " + getName());
}

int ValueEditComponent::GetIntValue() const
{
    const auto value = const_cast<ValueEditComponent*>(this)->getTextValue().getValue();
    return value.isString() ? value.toString().getIntValue() : (int) value;
}

juce::String ValueEditComponent::ValueText(int value) const
{
    return valueToText ? valueToText(value) : juce::String(value);
}

int ValueEditComponent::ReadText(const juce::String& text) const
{
    return textToValue ? textToValue(text) : text.getIntValue();
}

int ValueEditComponent::Clamp(int value) const
{
    if (constrain)
        return constrain(value);
    return value < minimum ? minimum : juce::jmin(maximum, value);
}

void ValueEditComponent::paint(juce::Graphics& g)
{
    g.fillAll(kFieldBackground);
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    if (getCurrentTextEditor() == nullptr)
    {
        const auto text = valueToText ? valueToText(GetIntValue()) : getTextValue().toString();
        g.setColour(kFieldText.withMultipliedAlpha(alpha));
        g.setFont(getFont());
        g.drawFittedText(text, 4, 2, juce::jmax(getWidth() - 8, 0), juce::jmax(getHeight() - 4, 0),
                         juce::Justification::centredLeft, 1, 0.0f);
    }
    g.setColour(kFieldOutline.withMultipliedAlpha(alpha));
    g.drawRect(getLocalBounds(), 1);
}

void ValueEditComponent::valueChanged(juce::Value& value)
{
    // While typing, a stepped value must not close the editor; the label catches up when
    // the edit is committed.
    if (getCurrentTextEditor() == nullptr)
        juce::Label::valueChanged(value);
    repaint();
}

void ValueEditComponent::editorShown(juce::TextEditor* editor)
{
    BeginTransaction();
    juce::Label::editorShown(editor);
    if (getCurrentTextEditor() != editor || editor == nullptr)
        return;
    editor->setText(valueToText ? valueToText(GetIntValue()) : getTextValue().toString(), false);
    editor->setInputRestrictions(maxTextLength, allowedCharacters);
    editor->selectAll();
    editor->addKeyListener(this);
}

void ValueEditComponent::editorAboutToBeHidden(juce::TextEditor* editor)
{
    editor->removeKeyListener(this);
    juce::Label::editorAboutToBeHidden(editor);
}

void ValueEditComponent::CommitConverted(juce::TextEditor& editor)
{
    int value = ReadText(editor.getText());
    if (value == -1)
    {
        // Unreadable: the old value stays.
        editor.setText(getTextValue().toString(), false);
    }
    else
    {
        if (constrain)
            value = constrain(value);
        editor.setText(juce::String(value), false);
    }
    juce::Label::textEditorReturnKeyPressed(editor);
}

void ValueEditComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (!textToValue && !constrain)
        juce::Label::textEditorReturnKeyPressed(editor);
    else
        CommitConverted(editor);
}

void ValueEditComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    // Committing the raw text here would store a note name or a decimal text in an
    // integer property and bypass the neighbour constraint, so focus loss converts and
    // constrains like Return does.
    if (!textToValue && !constrain)
        juce::Label::textEditorFocusLost(editor);
    else if (getCurrentTextEditor() == &editor)
        CommitConverted(editor);
}

bool ValueEditComponent::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    const bool up = key.isKeyCode(juce::KeyPress::upKey);
    if (!up && !key.isKeyCode(juce::KeyPress::downKey))
        return false;
    auto* editor = getCurrentTextEditor();
    if (editor == nullptr)
        return false;

    const int current = ReadText(editor->getText());
    const int delta = key.getModifiers().isShiftDown() ? bigStep : step;
    const int clamped = Clamp(up ? current + delta : current - delta);
    if (clamped != current)
    {
        editor->setText(ValueText(clamped), false);
        getTextValue() = clamped;
    }
    return true;
}

void ValueEditComponent::mouseDown(const juce::MouseEvent& event)
{
    if (isEnabled())
    {
        BeginTransaction();
        dragStartValue = GetIntValue();
    }
    juce::Label::mouseDown(event);
}

void ValueEditComponent::mouseDrag(const juce::MouseEvent& event)
{
    juce::Label::mouseDrag(event);
    if (!isEnabled() || getCurrentTextEditor() != nullptr)
        return;
    const int dx = event.getDistanceFromDragStartX();
    const int dy = event.getDistanceFromDragStartY();
    // Right and up increase the value.
    const int value = (int) ((double) (maximum - minimum) * ((double) (dx - dy) / kDragRangePixels) + dragStartValue);
    getTextValue() = Clamp(value);
}
} // namespace Corvane::Common
