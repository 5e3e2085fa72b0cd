#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// The library's own file dialog, for systems without a native one, made to take typing:
// it opens with the keyboard in its file-name box (the library gives it to the window,
// where keys reach nothing), and a dialog for several files takes a typed name or path
// there too (the library keeps that box read-only, as a display of the list's selection).
class FileDialog
{
public:
    // Runs the dialog modally with the file browser's flags (open or save mode, files or
    // folders, several items, overwrite warning); gives the chosen files, none on Cancel.
    static juce::Array<juce::File> Run(const juce::String& title, const juce::File& start, const juce::String& patterns,
                                       int flags);

    // The browser within: a printable key in a read-only name box starts a typed name
    // there, and a later choice in the list goes back to showing the list's selection.
    class Browser : public juce::FileBrowserComponent
    {
    public:
        Browser(int flags, const juce::File& start, const juce::FileFilter* filter);

        bool keyPressed(const juce::KeyPress& key) override;
        void selectionChanged() override;

        juce::TextEditor& GetNameBox() { return nameBox; }
        // A typed name, or else the files chosen in the list.
        juce::Array<juce::File> GetChosenFiles() const;

    private:
        bool IsTyping() const { return showsSelection && !nameBox.isReadOnly(); }

        juce::TextEditor& nameBox;
        // The library shows several chosen files in a read-only name box.
        const bool showsSelection;
    };

    // The window: whenever it takes the keyboard itself, the name box gets it. Return and
    // Escape there still confirm and cancel, as the buttons' keys do while the window
    // itself has the keyboard.
    class Window : public juce::FileChooserDialogBox, private juce::KeyListener
    {
    public:
        Window(const juce::String& title, Browser& browser, bool warnAboutOverwriting);
        ~Window() override;

        void focusGained(FocusChangeType cause) override;

    private:
        using juce::FileChooserDialogBox::keyPressed;
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

        Browser& browser;
        juce::Button* confirmButton = nullptr;
    };
};
} // namespace Corvane::Common
