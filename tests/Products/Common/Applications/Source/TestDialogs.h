/*
 * Stands in for the user in tests. TestDialogs notes what the program wanted to show in public
 * lists and replies at once from queues that the test fills beforehand; an empty queue acts like a
 * cancelled dialog. TestContext installs such an object in an application context and keeps a
 * plain pointer to it, through which the test fills the queues and reads the lists.
 */
#pragma once

#include "ApplicationContext.h"
#include "UserDialogs.h"

#include <deque>

// The test form of the dialogs: records what is shown and answers from scripts.
class TestDialogs : public Corvane::Common::UserDialogs
{
public:
    struct Shown
    {
        juce::String title;
        juce::String message;
        // A warning taken down by CloseMessageBoxes.
        bool closed = false;
    };

    struct MessageBox
    {
        Icon icon;
        juce::String title;
        juce::String message;
        juce::String button;
        // Taken down by CloseMessageBoxes.
        bool closed = false;
    };

    void ShowMessageBox(Icon icon, const juce::String& title, const juce::String& message,
                        const juce::String& buttonText) override
    {
        // The closed member is left out of the braces and so starts as false.
        messages.push_back({icon, title, message, buttonText});
    }

    void CloseMessageBoxes(const juce::String& title, const juce::String& messageStart) override
    {
        // Matching entries are marked and stay in the list, so a test can still count them and
        // read their text after they were taken down.
        for (auto& box : messages)
            if (box.title == title && box.message.startsWith(messageStart))
                box.closed = true;
        for (auto& warning : warnings)
            if (warning.title == title && warning.message.startsWith(messageStart))
                warning.closed = true;
    }

    bool AskTwoButtons(Icon icon, const juce::String& title, const juce::String& message, const juce::String& first,
                       const juce::String& second) override
    {
        // The button texts share one field, so "Yes" and "No" are kept as "Yes|No". The call then
        // goes on to AskOkCancel, which means that one such question also appears in questions and
        // uses up one entry of answers.
        twoButtonQuestions.push_back({icon, title, message, first + "|" + second});
        return AskOkCancel(title, message);
    }

    void ShowWarning(const juce::String& title, const juce::String& message) override
    {
        warnings.push_back({title, message});
    }

    // Answers from the same script: a non-zero answer is OK; none left is Cancel.
    bool AskOkCancel(const juce::String& title, const juce::String& message) override
    {
        questions.push_back({title, message});
        // Emptied so that buttons from an earlier AskQuestion are not taken for those of this
        // question.
        lastButtons.clear();
        if (answers.empty())
            return false;
        const int answer = answers.front();
        answers.pop_front();
        return answer != 0;
    }

    int AskQuestion(const juce::String& title, const juce::String& message, const std::vector<Button>& buttons) override
    {
        questions.push_back({title, message});
        lastButtons = buttons;
        if (answers.empty())
            return 0; // as if Escape was pressed
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    juce::File ChooseFolder(const juce::String& title, const juce::File&, const juce::String&) override
    {
        choosers.push_back({title, {}});
        return Next(folders);
    }

    juce::File ChooseFileToOpen(const juce::String& title, const juce::File&, const juce::String&) override
    {
        choosers.push_back({title, {}});
        return Next(files);
    }

    juce::Array<juce::File> ChooseFilesToOpen(const juce::String& title, const juce::File&,
                                              const juce::String&) override
    {
        choosers.push_back({title, {}});
        return fileLists.empty() ? juce::Array<juce::File>() : fileLists.front();
    }

    juce::File ChooseFileToSave(const juce::String& title, const juce::File& proposed, const juce::String&) override
    {
        // The message field of a chooser entry holds the proposed path here; the choosers for
        // opening leave it empty.
        choosers.push_back({title, proposed.getFullPathName()});
        return Next(saveFiles);
    }

    std::vector<MessageBox> messages;
    std::vector<MessageBox> twoButtonQuestions;
    std::vector<Shown> warnings;
    std::vector<Shown> questions;
    std::vector<Shown> choosers;
    std::vector<Button> lastButtons;
    // One queue serves AskOkCancel, AskTwoButtons and AskQuestion, so the answers must be queued
    // in the order in which the program will ask.
    std::deque<int> answers;
    std::deque<juce::File> folders;
    std::deque<juce::File> files;
    std::deque<juce::Array<juce::File>> fileLists;
    std::deque<juce::File> saveFiles;

private:
    // Takes the front entry out of the queue. With nothing queued it returns a default File, which
    // has an empty path, as a cancelled chooser would.
    static juce::File Next(std::deque<juce::File>& queue)
    {
        if (queue.empty())
            return {};
        // Copied before pop_front, which destroys the element that front() refers to.
        juce::File f = queue.front();
        queue.pop_front();
        return f;
    }
};

// A context whose settings live in the test's own folder and whose dialogs are scripted.
class TestContext : public Corvane::Common::ApplicationContext
{
public:
    explicit TestContext(const juce::File& folder)
    {
        auto options = MakeSettingsOptions();
        options.folderName = folder.getChildFile("settings").getFullPathName();
        SetSettingsOptions(options);
        auto owned = std::make_unique<TestDialogs>();
        // The pointer is taken before the move, since owned is null afterwards.
        dialogs = owned.get();
        SetDialogs(std::move(owned));
    }

    // Does not own the dialogs: they were handed to SetDialogs, so they must not be deleted
    // through this pointer.
    TestDialogs* dialogs;
};
