#pragma once

#include "XKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace WidgetTest
{
juce::FileBrowserComponent& DialogBrowser(juce::FileChooserDialogBox& box);
// The file-name box: the browser's one text editor of its own (the path box is a combo box).
juce::TextEditor* DialogNameBox(juce::FileChooserDialogBox& box);

// Plays a user at the file dialog that the code under test opens modally: started before
// the call that opens it, it works through its steps inside the dialog's modal loop, each
// step called again until it answers true. Keys go through the X server to the dialog's
// window (XKeyboard). A
// step not done within its bound is recorded and ends the dialog, and any question it
// asked, as Cancel does, so that a failing test never waits for a user.
class FileDialogScript : private juce::Timer
{
public:
    using Step = std::function<bool(juce::FileChooserDialogBox&)>;

    ~FileDialogScript() override;

    void Add(const juce::String& name, Step step);
    void Start();

    // Waits until the dialog is on the screen with the keyboard in one of its fields, as it
    // is for a user who sees it. Asks nothing of the X server: a request from here could
    // hold back the events that follow (see XKeyboard::Wake).
    void AddShown();
    void AddKeys(const juce::String& text);
    void AddKey(const char* keySymbolName);
    // Waits until the condition holds, waking the dialog's event reading meanwhile.
    void AddWait(const juce::String& name, std::function<bool(juce::FileChooserDialogBox&)> condition);
    // The last step: the dialog closes (the script ends with it).
    void AddClosed();
    // Types the text into the name box and presses Return: a path goes to its folder with
    // the file's name in the box, where Return again confirms it (a name alone confirms at
    // once). The named file is what the dialog then gives.
    void AddTypeAndConfirm(const juce::String& text, const juce::File& named);

    XKeyboard& Keyboard() { return keyboard; }
    juce::StringArray failures;

private:
    void timerCallback() override;
    void Wake(juce::FileChooserDialogBox& box);
    static unsigned long Window(juce::FileChooserDialogBox& box);

    XKeyboard keyboard;
    std::vector<std::pair<juce::String, Step>> steps;
    size_t next = 0;
    juce::uint32 stepStart = 0;
    bool abandoned = false;
};
} // namespace WidgetTest
