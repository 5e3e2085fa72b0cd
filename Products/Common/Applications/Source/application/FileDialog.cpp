#include "FileDialog.h"

namespace Corvane::Common
{
namespace
{
// The browser's own text editor is its file-name box; the path box is a combo box.
juce::TextEditor& FindNameBox(juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
            return *editor;
    // The library always makes one.
    jassertfalse;
    static juce::TextEditor none;
    return none;
}

bool IsTypedCharacter(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return key.getTextCharacter() >= ' ' && !modifiers.isCommandDown() && !modifiers.isAltDown();
}
} // namespace

FileDialog::Browser::Browser(int flags, const juce::File& start, const juce::FileFilter* filter)
    : juce::FileBrowserComponent(flags, start, filter, nullptr), nameBox(FindNameBox(*this)),
      showsSelection((flags & canSelectMultipleItems) != 0 && (flags & filenameBoxIsReadOnly) == 0)
{
}

bool FileDialog::Browser::keyPressed(const juce::KeyPress& key)
{
    // The read-only box has turned the key down and passed it on to here.
    if (showsSelection && nameBox.isReadOnly() && nameBox.hasKeyboardFocus(false) && IsTypedCharacter(key))
    {
        // A selection left in the list would take the typed name's place when the box
        // loses the keyboard.
        deselectAllFiles();
        nameBox.setReadOnly(false);
        nameBox.setText({}, false);
        nameBox.insertTextAtCaret(juce::String::charToString(key.getTextCharacter()));
        return true;
    }
    return juce::FileBrowserComponent::keyPressed(key);
}

void FileDialog::Browser::selectionChanged()
{
    if (showsSelection && getDisplayComponent()->getNumSelectedFiles() > 0)
        nameBox.setReadOnly(true);
    juce::FileBrowserComponent::selectionChanged();
}

juce::Array<juce::File> FileDialog::Browser::GetChosenFiles() const
{
    juce::Array<juce::File> files;
    if (IsTyping())
    {
        if (nameBox.getText().isNotEmpty())
            files.add(getSelectedFile(0));
        return files;
    }
    for (int i = 0; i < getNumSelectedFiles(); ++i)
        files.add(getSelectedFile(i));
    return files;
}

FileDialog::Window::Window(const juce::String& title, Browser& browserToUse, bool warnAboutOverwriting)
    : juce::FileChooserDialogBox(title, {}, browserToUse, warnAboutOverwriting,
                                 browserToUse.findColour(juce::AlertWindow::backgroundColourId)),
      browser(browserToUse)
{
    // The dialog's own button is the one named after what it does ("Open", "Save").
    juce::Component* content = getContentComponent();
    for (auto* child : content->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            if (button->getButtonText() == browser.getActionVerb())
                confirmButton = button;
    browser.GetNameBox().addKeyListener(this);
}

FileDialog::Window::~Window()
{
    browser.GetNameBox().removeKeyListener(this);
}

void FileDialog::Window::focusGained(FocusChangeType cause)
{
    juce::FileChooserDialogBox::focusGained(cause);
    if (browser.GetNameBox().isShowing())
        browser.GetNameBox().grabKeyboardFocus();
}

bool FileDialog::Window::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::escapeKey)
    {
        exitModalState(0);
        return true;
    }
    // A name box that takes typing confirms a Return itself, once it has gone to a typed
    // path's folder.
    if (key == juce::KeyPress::returnKey && browser.GetNameBox().isReadOnly() && confirmButton != nullptr)
    {
        confirmButton->triggerClick();
        return true;
    }
    return false;
}

juce::Array<juce::File> FileDialog::Run(const juce::String& title, const juce::File& start,
                                        const juce::String& patterns, int flags)
{
    const bool selectsFiles = (flags & juce::FileBrowserComponent::canSelectFiles) != 0;
    const bool selectsFolders = (flags & juce::FileBrowserComponent::canSelectDirectories) != 0;
    const juce::WildcardFileFilter filter(selectsFiles ? (patterns.containsNonWhitespaceChars() ? patterns : "*")
                                                       : juce::String(),
                                          selectsFolders ? "*" : juce::String(), {});
    Browser browser(flags, start, &filter);
    Window window(title, browser, (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0);

    // The keyboard goes back where it was, as after the library's own chooser.
    const juce::WeakReference<juce::Component> focused(juce::Component::getCurrentlyFocusedComponent());
    const bool confirmed = window.show();
    if (focused != nullptr && focused->isShowing() && !focused->isCurrentlyBlockedByAnotherModalComponent())
        focused->grabKeyboardFocus();
    return confirmed ? browser.GetChosenFiles() : juce::Array<juce::File>();
}
} // namespace Corvane::Common
