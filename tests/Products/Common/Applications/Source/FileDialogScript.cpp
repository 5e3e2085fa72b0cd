/*
 * Plays a queue of named steps from a timer against whichever file dialog is modal. The Add
 * functions fill the queue and Start begins the ticks; a tick tries the current step, moves on
 * when it answers true, and records a failure when its time is up. Keys reach the dialog through
 * its window, while conditions read its components directly.
 */
#include "FileDialogScript.h"

namespace WidgetTest
{
namespace
{
constexpr int kStepBoundMs = 5000;
constexpr int kTickMs = 20;

template <typename Type>
Type* FindChild(juce::Component& parent)
{
    // Depth first: a child's whole subtree is searched before the next sibling, so the first match
    // in that order wins.
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*>(child))
            return found;
        if (auto* found = FindChild<Type>(*child))
            return found;
    }
    return nullptr;
}
} // namespace

juce::FileBrowserComponent& DialogBrowser(juce::FileChooserDialogBox& box)
{
    auto* browser = FindChild<juce::FileBrowserComponent>(box);
    jassert(browser != nullptr);
    return *browser;
}

juce::TextEditor* DialogNameBox(juce::FileChooserDialogBox& box)
{
    // Looks at direct children alone, so a text editor nested inside another control of the
    // browser is not taken for the name box.
    for (auto* child : DialogBrowser(box).getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            return editor;
    return nullptr;
}

FileDialogScript::~FileDialogScript()
{
    // Stops the ticks while the steps and the keyboard still exist; the Timer base is destroyed
    // after them.
    stopTimer();
}

void FileDialogScript::Add(const juce::String& name, Step step)
{
    steps.emplace_back(name, std::move(step));
}

void FileDialogScript::Start()
{
    startTimer(kTickMs);
}

void FileDialogScript::AddShown()
{
    Add("shown with the keyboard in a field", [](juce::FileChooserDialogBox& box) {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return box.isShowing() && focused != nullptr && box.isParentOf(focused);
    });
}

void FileDialogScript::AddKeys(const juce::String& text)
{
    Add("typed " + text, [this, text](juce::FileChooserDialogBox& box) { return keyboard.Type(Window(box), text); });
}

void FileDialogScript::AddKey(const char* keySymbolName)
{
    // The step keeps the bare pointer, so the key name must outlive the script, as a string
    // literal does.
    Add(keySymbolName,
        [this, keySymbolName](juce::FileChooserDialogBox& box) { return keyboard.Press(Window(box), keySymbolName); });
}

void FileDialogScript::AddWait(const juce::String& name, std::function<bool(juce::FileChooserDialogBox&)> condition)
{
    Add(name, [this, condition](juce::FileChooserDialogBox& box) {
        if (condition(box))
            return true;
        Wake(box);
        return false;
    });
}

void FileDialogScript::AddClosed()
{
    // The condition never holds, so this step ends by the dialog going away; a dialog that stays
    // open runs into the time bound and is reported.
    AddWait("closed", [](juce::FileChooserDialogBox&) { return false; });
}

void FileDialogScript::AddTypeAndConfirm(const juce::String& text, const juce::File& named)
{
    AddShown();
    AddKeys(text);
    AddWait("the name box shows what was typed", [text](juce::FileChooserDialogBox& box) {
        auto* name = DialogNameBox(box);
        return name != nullptr && name->getText() == text;
    });
    AddKey("Return");
    // Return on "/a/b.wav" should leave root "/a" and the name "b.wav". If the first Return
    // already closes the dialog, nothing is modal and the remaining steps go unplayed without a
    // failure.
    AddWait("the file's folder shown", [named](juce::FileChooserDialogBox& box) {
        auto* name = DialogNameBox(box);
        return DialogBrowser(box).getRoot() == named.getParentDirectory() && name != nullptr
               && name->getText() == named.getFileName();
    });
    AddKey("Return");
    AddClosed();
}

void FileDialogScript::Wake(juce::FileChooserDialogBox& box)
{
    keyboard.Wake(Window(box));
}

unsigned long FileDialogScript::Window(juce::FileChooserDialogBox& box)
{
    return (unsigned long) (juce::pointer_sized_uint) box.getWindowHandle();
}

void FileDialogScript::timerCallback()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr)
        return;
    // After a failure every window left (a question the dialog asked, the dialog) goes.
    if (abandoned)
    {
        modal->exitModalState(0);
        return;
    }
    if (next >= steps.size())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    // Zero marks a step not tried yet, so its time starts at its first tick and not when it was
    // added.
    if (stepStart == 0)
        stepStart = now;
    auto* box = dynamic_cast<juce::FileChooserDialogBox*>(modal);
    if (box != nullptr && steps[next].second(*box))
    {
        ++next;
        stepStart = 0;
        return;
    }
    // Checked after the step was tried, so a late success still counts. A step first tried at 1000
    // may run until 6000; the unsigned difference stays right when the counter wraps.
    if (now - stepStart > (juce::uint32) kStepBoundMs)
    {
        failures.add(steps[next].first + ": not done within " + juce::String(kStepBoundMs) + " ms"
                     + (box == nullptr ? " (the window \"" + modal->getName() + "\" in the way)" : juce::String()));
        abandoned = true;
    }
}
} // namespace WidgetTest
