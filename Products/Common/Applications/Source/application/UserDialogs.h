#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace juce
{
class AlertWindow;
}

namespace Corvane::Common
{
// Every alert, question and file chooser of the document code goes through here, so that
// the code runs without a display; the editors install the on-screen form.
class UserDialogs
{
public:
    struct Button
    {
        juce::String text;
        int result;
        bool escapeKey = false;
    };

    enum class Icon
    {
        info,
        warning,
        question
    };

    UserDialogs();
    virtual ~UserDialogs();

    // An asynchronous message box with one button; an empty button text gives the
    // library's own.
    virtual void ShowMessageBox(Icon icon, const juce::String& title, const juce::String& message,
                                const juce::String& buttonText = {});
    // Takes down, as if the user had closed them, the boxes of ShowMessageBox (and of the
    // on-screen ShowWarning) still shown with this title whose message begins with
    // messageStart: boxes that what they report has made stale.
    virtual void CloseMessageBoxes(const juce::String& title, const juce::String& messageStart);
    // A modal box with two buttons; true for the first. Empty texts give "OK" and "Cancel".
    virtual bool AskTwoButtons(Icon icon, const juce::String& title, const juce::String& message,
                               const juce::String& firstButton = {}, const juce::String& secondButton = {});

    // An asynchronous message box with the warning icon and an OK button.
    virtual void ShowWarning(const juce::String& title, const juce::String& message) = 0;
    // The same box; onClosed runs once the user has closed it.
    virtual void ShowWarningThen(const juce::String& title, const juce::String& message,
                                 std::function<void()> onClosed);
    // An asynchronous message box with the information icon; by default the warning box.
    virtual void ShowInfo(const juce::String& title, const juce::String& message);
    // A modal window with the information icon that shows a long text in a scrolling,
    // read-only box and one OK button (also Escape); by default the information box.
    virtual void ShowTextReport(const juce::String& title, const juce::String& text);
    // A modal OK/Cancel box with the warning icon; true for OK.
    virtual bool AskOkCancel(const juce::String& title, const juce::String& message) = 0;
    // A modal box with the question icon; gives the result of the chosen button.
    virtual int AskQuestion(const juce::String& title, const juce::String& message,
                            const std::vector<Button>& buttons) = 0;
    // Choosers give the empty file (or no files) when nothing was chosen.
    virtual juce::File ChooseFolder(const juce::String& title, const juce::File& start,
                                    const juce::String& patterns) = 0;
    virtual juce::File ChooseFileToOpen(const juce::String& title, const juce::File& start,
                                        const juce::String& patterns) = 0;
    virtual juce::Array<juce::File> ChooseFilesToOpen(const juce::String& title, const juce::File& start,
                                                      const juce::String& patterns) = 0;
    // Proposes a file to save as; the user is warned before an existing file is replaced.
    virtual juce::File ChooseFileToSave(const juce::String& title, const juce::File& proposed,
                                        const juce::String& patterns) = 0;

private:
    struct ShownBoxes;
    std::unique_ptr<ShownBoxes> shownBoxes;
};

// The on-screen form: JUCE alert windows and native file choosers.
class JuceUserDialogs : public UserDialogs
{
public:
    void ShowWarning(const juce::String& title, const juce::String& message) override;
    void ShowWarningThen(const juce::String& title, const juce::String& message,
                         std::function<void()> onClosed) override;
    void ShowInfo(const juce::String& title, const juce::String& message) override;
    void ShowTextReport(const juce::String& title, const juce::String& text) override;
    bool AskOkCancel(const juce::String& title, const juce::String& message) override;
    int AskQuestion(const juce::String& title, const juce::String& message,
                    const std::vector<Button>& buttons) override;
    juce::File ChooseFolder(const juce::String& title, const juce::File& start, const juce::String& patterns) override;
    juce::File ChooseFileToOpen(const juce::String& title, const juce::File& start,
                                const juce::String& patterns) override;
    juce::Array<juce::File> ChooseFilesToOpen(const juce::String& title, const juce::File& start,
                                              const juce::String& patterns) override;
    juce::File ChooseFileToSave(const juce::String& title, const juce::File& proposed,
                                const juce::String& patterns) override;
};

// Where a file dialog opens for a start that may not exist (a default folder the system
// never made, a folder removed since it was last used): the start itself when it exists,
// else its nearest parent folder that does. A save dialog keeps its proposed name, in the
// nearest existing folder of the proposed one.
juce::File ExistingDialogStart(const juce::File& start);
juce::File ExistingSaveProposal(const juce::File& proposed);

// The alert window that a message box with these texts shows, not yet on the screen.
std::unique_ptr<juce::AlertWindow> CreateMessageBoxWindow(UserDialogs::Icon icon, const juce::String& title,
                                                          const juce::String& message,
                                                          const juce::StringArray& buttonTexts);
} // namespace Corvane::Common
