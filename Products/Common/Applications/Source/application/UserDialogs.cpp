#include "UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
namespace
{
juce::MessageBoxIconType IconType(UserDialogs::Icon icon)
{
    switch (icon)
    {
        case UserDialogs::Icon::info: return juce::MessageBoxIconType::InfoIcon;
        case UserDialogs::Icon::question: return juce::MessageBoxIconType::QuestionIcon;
        case UserDialogs::Icon::warning: break;
    }
    return juce::MessageBoxIconType::WarningIcon;
}
} // namespace

void UserDialogs::ShowMessageBox(Icon icon, const juce::String& title, const juce::String& message,
                                 const juce::String& buttonText)
{
    // The callback that does nothing keeps the box asynchronous.
    juce::AlertWindow::showMessageBoxAsync(IconType(icon), title, message, buttonText, nullptr,
                                           juce::ModalCallbackFunction::create([](int) {}));
}

bool UserDialogs::AskTwoButtons(Icon icon, const juce::String& title, const juce::String& message,
                                const juce::String& firstButton, const juce::String& secondButton)
{
    return juce::AlertWindow::showOkCancelBox(IconType(icon), title, message, firstButton, secondButton, nullptr,
                                              nullptr);
}

std::unique_ptr<juce::AlertWindow> CreateMessageBoxWindow(UserDialogs::Icon icon, const juce::String& title,
                                                          const juce::String& message,
                                                          const juce::StringArray& buttonTexts)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto text = [&buttonTexts](int i) { return i < buttonTexts.size() ? buttonTexts[i] : juce::String(); };
    return std::unique_ptr<juce::AlertWindow>(lookAndFeel.createAlertWindow(
        title, message, text(0).isEmpty() ? juce::String("OK") : text(0), text(1), text(2), IconType(icon),
        juce::jmax(1, buttonTexts.size()), nullptr));
}

void UserDialogs::ShowWarningThen(const juce::String& title, const juce::String& message,
                                  std::function<void()> onClosed)
{
    // A form that does not wait for the user counts the box as closed at once.
    ShowWarning(title, message);
    if (onClosed)
        onClosed();
}

void JuceUserDialogs::ShowWarning(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}

void JuceUserDialogs::ShowWarningThen(const juce::String& title, const juce::String& message,
                                      std::function<void()> onClosed)
{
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
    for (const Button& button : buttons)
        window.addButton(button.text, button.result,
                         button.escapeKey ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
    return window.runModalLoop();
}

juce::File JuceUserDialogs::ChooseFolder(const juce::String& title, const juce::File& start,
                                         const juce::String& patterns)
{
    juce::FileChooser chooser(title, start, patterns.isEmpty() ? juce::String("*") : patterns, true);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File JuceUserDialogs::ChooseFileToOpen(const juce::String& title, const juce::File& start,
                                             const juce::String& patterns)
{
    juce::FileChooser chooser(title, start, patterns, true);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::Array<juce::File> JuceUserDialogs::ChooseFilesToOpen(const juce::String& title, const juce::File& start,
                                                           const juce::String& patterns)
{
    juce::FileChooser chooser(title, start, patterns, true);
    return chooser.browseForMultipleFilesToOpen() ? chooser.getResults() : juce::Array<juce::File>();
}

juce::File JuceUserDialogs::ChooseFileToSave(const juce::String& title, const juce::File& proposed,
                                             const juce::String& patterns)
{
    juce::FileChooser chooser(title, proposed, patterns, true);
    return chooser.browseForFileToSave(true) ? chooser.getResult() : juce::File();
}
} // namespace Corvane::Common
