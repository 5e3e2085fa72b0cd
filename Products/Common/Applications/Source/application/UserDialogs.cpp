/*
 * Shows messages, questions and file choosers through JUCE. Messages return at once, except the
 * text report, which like the questions and choosers runs a modal loop until the user answers.
 * Boxes opened by ShowMessageBox are listed in shownBoxes, so that CloseMessageBoxes can find them
 * later by their text. The choosers correct their starting point to an existing folder and then
 * share RunChooser.
 */
#include "UserDialogs.h"

#include "FileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace Corvane::Common
{
namespace
{
// The system's own chooser where it has one; else the library's dialog, made to take typing.
juce::Array<juce::File> RunChooser(const juce::String& title, const juce::File& start, const juce::String& patterns,
                                   int flags)
{
    using Browser = juce::FileBrowserComponent;
    if (!juce::FileChooser::isPlatformDialogAvailable())
        return FileDialog::Run(title, start, patterns, flags);
    juce::FileChooser chooser(title, start, patterns, true);
    bool chosen = false;
    // The order of the tests decides when several flags are set: saving comes first, then folders,
    // then several files. Open mode with canSelectFiles and canSelectMultipleItems, for example,
    // falls through to the third branch.
    if ((flags & Browser::saveMode) != 0)
        chosen = chooser.browseForFileToSave((flags & Browser::warnAboutOverwriting) != 0);
    else if ((flags & Browser::canSelectDirectories) != 0)
        chosen = chooser.browseForDirectory();
    else if ((flags & Browser::canSelectMultipleItems) != 0)
        chosen = chooser.browseForMultipleFilesToOpen();
    else
        chosen = chooser.browseForFileToOpen();
    // Cancel gives an empty array, whose getFirst is an empty file; that is what the single-file
    // methods return then.
    return chosen ? chooser.getResults() : juce::Array<juce::File>();
}

juce::MessageBoxIconType IconType(UserDialogs::Icon icon)
{
    // Without a default case, the compiler can point out an icon added later but not handled here.
    switch (icon)
    {
        case UserDialogs::Icon::info:
            return juce::MessageBoxIconType::InfoIcon;
        case UserDialogs::Icon::question:
            return juce::MessageBoxIconType::QuestionIcon;
        case UserDialogs::Icon::warning:
            break;
    }
    return juce::MessageBoxIconType::WarningIcon;
}
} // namespace

// Remembers which text belongs to which open box. The entries do not own the windows.
struct UserDialogs::ShownBoxes
{
    struct Box
    {
        juce::String title, message;
        // Turns null when the box deletes itself, which marks the entry as finished.
        juce::Component::SafePointer<juce::Component> window;
    };
    std::vector<Box> boxes;
};

UserDialogs::UserDialogs() : shownBoxes(std::make_unique<ShownBoxes>())
{
}

// Defined below ShownBoxes, because deleting it needs the complete type.
UserDialogs::~UserDialogs() = default;

void UserDialogs::ShowMessageBox(Icon icon, const juce::String& title, const juce::String& message,
                                 const juce::String& buttonText)
{
    // The callback that does nothing keeps the box asynchronous.
    juce::AlertWindow::showMessageBoxAsync(IconType(icon), title, message, buttonText, nullptr,
                                           juce::ModalCallbackFunction::create([](int) {}));
    // Shown at once, as the newest modal window; it deletes itself once closed.
    auto& boxes = shownBoxes->boxes;
    // Entries of closed boxes are dropped on each new message, so the list does not grow with
    // every box ever shown.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.window == nullptr; }),
                boxes.end());
    // If the look-and-feel uses native alerts, there is no JUCE window to find, and the newest
    // modal component may be something else. The cast and the title check keep such a component
    // out of the list.
    auto* window = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
    if (window != nullptr && window->getName() == title)
        boxes.push_back({ title, message, window });
}

// The title must match exactly, the message only at its start: "Connection" closes "Connection
// lost" but not "No connection". This allows for messages whose endings vary. Entries stay in the
// list until the next ShowMessageBox clears them.
void UserDialogs::CloseMessageBoxes(const juce::String& title, const juce::String& messageStart)
{
    for (const auto& box : shownBoxes->boxes)
        if (box.window != nullptr && box.title == title && box.message.startsWith(messageStart))
            box.window->exitModalState(0);
}

bool UserDialogs::AskTwoButtons(Icon icon, const juce::String& title, const juce::String& message,
                                const juce::String& firstButton, const juce::String& secondButton)
{
    // With no callback given, the call blocks until the box is closed; true means the first
    // button.
    return juce::AlertWindow::showOkCancelBox(IconType(icon), title, message, firstButton, secondButton, nullptr,
                                              nullptr);
}

// Builds the window without showing it, and the caller owns it. An empty list gives a single "OK"
// button; two texts give two buttons, the third text being left empty.
std::unique_ptr<juce::AlertWindow> CreateMessageBoxWindow(UserDialogs::Icon icon, const juce::String& title,
                                                          const juce::String& message,
                                                          const juce::StringArray& buttonTexts)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto text = [&buttonTexts](int i) { return i < buttonTexts.size() ? buttonTexts[i] : juce::String(); };
    return std::unique_ptr<juce::AlertWindow>(
        lookAndFeel.createAlertWindow(title, message, text(0).isEmpty() ? juce::String("OK") : text(0), text(1),
                                      text(2), IconType(icon), juce::jmax(1, buttonTexts.size()), nullptr));
}

void UserDialogs::ShowWarningThen(const juce::String& title, const juce::String& message,
                                  std::function<void()> onClosed)
{
    // A form that does not wait for the user counts the box as closed at once.
    ShowWarning(title, message);
    if (onClosed)
        onClosed();
}

void UserDialogs::ShowInfo(const juce::String& title, const juce::String& message)
{
    // The fallbacks form a chain: a text report goes to ShowInfo, and ShowInfo to ShowWarning.
    ShowWarning(title, message);
}

void UserDialogs::ShowTextReport(const juce::String& title, const juce::String& text)
{
    ShowInfo(title, text);
}

void JuceUserDialogs::ShowInfo(const juce::String& title, const juce::String& message)
{
    // Not entered in the list of shown boxes, so CloseMessageBoxes does not reach it.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message);
}

void JuceUserDialogs::ShowTextReport(const juce::String& title, const juce::String& text)
{
    constexpr int kWindowWidth = 750;
    constexpr int kWindowHeight = 350;
    constexpr int kTextWidth = 650;
    constexpr int kTextHeight = 220;
    // Window and editor live on the stack, and the window does not own the editor. Both last long
    // enough only because the modal loop below does not return before the box is closed.
    juce::AlertWindow window(title, {}, juce::MessageBoxIconType::InfoIcon);
    juce::TextEditor report;
    report.setMultiLine(true, true);
    report.setReadOnly(true);
    report.setScrollbarsShown(true);
    report.setText(text, false);
    report.setSize(kTextWidth, kTextHeight);
    window.addCustomComponent(&report);
    window.addButton("OK", 1, juce::KeyPress(juce::KeyPress::escapeKey));
    // Adding a component or button lays the window out again and changes its size, so the fixed
    // size is set last.
    window.setSize(kWindowWidth, kWindowHeight);
    window.runModalLoop();
}

void JuceUserDialogs::ShowWarning(const juce::String& title, const juce::String& message)
{
    // Kept with the message boxes, so that one which becomes stale can be taken down.
    ShowMessageBox(Icon::warning, title, message);
}

void JuceUserDialogs::ShowWarningThen(const juce::String& title, const juce::String& message,
                                      std::function<void()> onClosed)
{
    // Calls onClosed when the user closes the box, not at once. The function is copied into the
    // callback, since this method has returned by then.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, {}, nullptr,
                                           juce::ModalCallbackFunction::create([onClosed](int) {
                                               if (onClosed)
                                                   onClosed();
                                           }));
}

bool JuceUserDialogs::AskOkCancel(const juce::String& title, const juce::String& message)
{
    return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon, title, message, {}, {}, nullptr,
                                              nullptr);
}

int JuceUserDialogs::AskQuestion(const juce::String& title, const juce::String& message,
                                 const std::vector<Button>& buttons)
{
    juce::AlertWindow window(title, message, juce::MessageBoxIconType::QuestionIcon);
    // A default KeyPress matches no key, so a button without escapeKey gets no shortcut. The loop
    // returns the result value of the button pressed.
    for (const Button& button : buttons)
        window.addButton(button.text, button.result,
                         button.escapeKey ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
    return window.runModalLoop();
}

// Climbs to the nearest folder that exists: if only /home/a is there, /home/a/x/y becomes /home/a.
// A start that exists, file or folder, comes back unchanged. The climb also ends where a folder is
// its own parent, which would otherwise loop forever.
juce::File ExistingDialogStart(const juce::File& start)
{
    juce::File folder = start;
    // The root always exists; an empty file is left for the dialog's own default.
    while (folder != juce::File() && !folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

// Keeps the proposed name and corrects only the folder: with /home/a/new missing,
// /home/a/new/song.txt becomes /home/a/song.txt. ExistingDialogStart alone would lose the name,
// because a file about to be saved usually does not exist yet.
juce::File ExistingSaveProposal(const juce::File& proposed)
{
    if (proposed == juce::File() || proposed.getParentDirectory().isDirectory())
        return proposed;
    return ExistingDialogStart(proposed.getParentDirectory()).getChildFile(proposed.getFileName());
}

juce::File JuceUserDialogs::ChooseFolder(const juce::String& title, const juce::File& start,
                                         const juce::String& patterns)
{
    return RunChooser(title, ExistingDialogStart(start), patterns.isEmpty() ? juce::String("*") : patterns,
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories)
        .getFirst();
}

juce::File JuceUserDialogs::ChooseFileToOpen(const juce::String& title, const juce::File& start,
                                             const juce::String& patterns)
{
    return RunChooser(title, ExistingDialogStart(start), patterns,
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles)
        .getFirst();
}

juce::Array<juce::File> JuceUserDialogs::ChooseFilesToOpen(const juce::String& title, const juce::File& start,
                                                           const juce::String& patterns)
{
    // The whole array is passed on, and it is empty after Cancel.
    return RunChooser(title, ExistingDialogStart(start), patterns,
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::canSelectMultipleItems);
}

juce::File JuceUserDialogs::ChooseFileToSave(const juce::String& title, const juce::File& proposed,
                                             const juce::String& patterns)
{
    // The overwrite flag makes the chooser itself ask before an existing file is accepted.
    return RunChooser(title, ExistingSaveProposal(proposed), patterns,
                      juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting)
        .getFirst();
}
} // namespace Corvane::Common
