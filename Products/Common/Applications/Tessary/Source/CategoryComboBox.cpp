/*
 * Fills a drop-down with the multisample categories and keeps it in step with a juce::Value. A
 * change of the value reaches the box through valueChanged, and a pick in the box goes back
 * through comboBoxChanged, which opens a new undo transaction before it writes. Typed keys build
 * up a prefix that selects the first matching item, so they end in the same undoable write as a
 * pick from the list; a timer clears the prefix after a pause.
 */
#include "CategoryComboBox.h"

#include "CategoryNameTable.h"

#include <algorithm>

namespace Corvane::Common
{
namespace
{
constexpr int kNoneId = 1;
constexpr int kFirstCategoryId = 2;

juce::StringArray SortedCategories()
{
    const CommonProduct::CategoryNameTable table;
    juce::StringArray names;
    // Without an entry for this kind the list stays empty and the box offers just None.
    if (const auto* categories = table.Find(CommonProduct::kMultiSampleKind))
        for (const auto& name : categories->mainCategories)
            if (name != "User")
                names.add(juce::String::fromUTF8(name.c_str()));
    std::stable_sort(names.begin(), names.end(),
                     [](const juce::String& a, const juce::String& b) { return a.compareNatural(b, false) < 0; });
    return names;
}
} // namespace

MultiSampleEditorComponent::CategoryComboBox::ValueConverter::ValueConverter(juce::ComboBox& boxToServe,
                                                                             juce::UndoManager* undoManagerToUse)
    : box(boxToServe), undoManager(undoManagerToUse)
{
    value.addListener(this);
    box.addListener(this);
}

MultiSampleEditorComponent::CategoryComboBox::ValueConverter::~ValueConverter()
{
    box.removeListener(this);
    value.removeListener(this);
}

void MultiSampleEditorComponent::CategoryComboBox::ValueConverter::valueChanged(juce::Value&)
{
    const auto text = value.toString();
    // An empty value selects None silently; a notification would make comboBoxChanged write the
    // text "None" into the value.
    if (text.isNotEmpty())
        box.setText(text, juce::sendNotificationAsync);
    else
        box.setSelectedId(kNoneId, juce::dontSendNotification);
}

void MultiSampleEditorComponent::CategoryComboBox::ValueConverter::comboBoxChanged(juce::ComboBox* changed)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Change " + changed->getName());
    value = changed->getText();
}

MultiSampleEditorComponent::CategoryComboBox::CategoryComboBox(juce::UndoManager* undoManager)
    : juce::ComboBox("Category"), valueConverter(*this, undoManager)
{
    addItem("None", kNoneId);
    int id = kFirstCategoryId;
    for (const auto& name : SortedCategories())
        addItem(name, id++);
    setSelectedId(kNoneId, juce::dontSendNotification);
}

MultiSampleEditorComponent::CategoryComboBox::~CategoryComboBox()
{
    stopTimer();
}

bool MultiSampleEditorComponent::CategoryComboBox::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;
    const int code = key.getKeyCode();
    // Other codes, such as the arrow keys, go back to the caller unhandled.
    if (code < 32 || code > 96)
        return false;

    juce::String wanted;
    {
        const juce::ScopedLock lock(prefixLock);
        // Each key restarts the 750 ms countdown: D then R within it searches for "DR", a later R
        // for "R" alone.
        startTimer(kTypeAheadPauseMs);
        prefix << (code == juce::KeyPress::spaceKey
                       ? juce::String(" ")
                       : juce::String::charToString((juce::juce_wchar) code).toUpperCase());
        wanted = prefix;
    }
    // The lock is released by now because the selection runs the box's listeners before it
    // returns.
    for (int i = 0; i < getNumItems(); ++i)
        if (getItemText(i).toUpperCase().startsWith(wanted))
        {
            setSelectedItemIndex(i, juce::sendNotificationSync);
            break;
        }
    return true;
}

void MultiSampleEditorComponent::CategoryComboBox::timerCallback()
{
    stopTimer();
    const juce::ScopedLock lock(prefixLock);
    prefix.clear();
}
} // namespace Corvane::Common
