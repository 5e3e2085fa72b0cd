#pragma once

#include "MultiSampleEditorComponent.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Corvane::Common
{
// The drop-down that sets the multisample's category, with type-ahead selection; every
// pick is an undo step "Change Category".
class MultiSampleEditorComponent::CategoryComboBox : public juce::ComboBox, public juce::Timer
{
public:
    // Joins the box and the document's category property.
    class ValueConverter : public juce::Value::Listener, public juce::ComboBox::Listener
    {
    public:
        ValueConverter(juce::ComboBox& box, juce::UndoManager* undoManager);
        ~ValueConverter() override;

        void valueChanged(juce::Value&) override;
        void comboBoxChanged(juce::ComboBox*) override;

        // The editor makes it refer to the document's category through its undo manager.
        juce::Value value;

    private:
        juce::ComboBox& box;
        juce::UndoManager* undoManager;
    };

    static constexpr int kTypeAheadPauseMs = 750;

    explicit CategoryComboBox(juce::UndoManager* undoManager);
    ~CategoryComboBox() override;

    bool keyPressed(const juce::KeyPress&) override;
    void timerCallback() override;

    ValueConverter& GetValueConverter() { return valueConverter; }

private:
    juce::CriticalSection prefixLock;
    juce::String prefix;
    ValueConverter valueConverter;
};
} // namespace Corvane::Common
