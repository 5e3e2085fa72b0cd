#pragma once

#include "BankEditorComponent.h"
#include "ProgressBarComponent.h"
#include "SimpleTextButton.h"
#include "UndoableTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>

namespace Corvane::Common
{
// The bank's name, author and notes, each an undoable text field bound to a property of
// the pane's "MultiSampleBank" tree.
class BankEditorComponent::MetaDataComponent : public juce::Component
{
public:
    static constexpr int kMaxNameLength = 24;
    static constexpr int kMaxAuthorLength = 24;
    static constexpr int kMaxNotesLength = 2048;

    MetaDataComponent(ApplicationContext& context, juce::UndoManager& undoManager);

    void ResetToDefaults(const juce::String& author);
    // Closes a field being edited so that its text reaches the tree.
    void CommitPendingEdits();
    void OpenNameEditor();
    void SetTexts(const BankTexts& texts);
    BankTexts GetTexts() const;

    juce::ValueTree& GetState() { return state; }
    UndoableTextEditor& GetNameEditor() { return nameEditor; }
    UndoableTextEditor& GetAuthorEditor() { return authorEditor; }
    UndoableTextEditor& GetNotesEditor() { return notesEditor; }

    void resized() override;

private:
    juce::Label title;
    juce::Label nameLabel;
    juce::Label authorLabel;
    juce::Label notesLabel;
    UndoableTextEditor nameEditor;
    UndoableTextEditor authorEditor;
    UndoableTextEditor notesEditor;
    juce::ValueTree state;
    juce::CachedValue<juce::String> name;
    juce::CachedValue<juce::String> author;
    juce::CachedValue<juce::String> notes;
    juce::UndoManager& undoManager;
};

// The connected instrument, the bank's RAM and storage sizes against its capacities, its
// memory-protect state and the SEND BANK button, which cancels a running send.
class BankEditorComponent::OverviewComponent : public juce::Component,
                                               public juce::Button::Listener,
                                               public juce::AsyncUpdater
{
public:
    // A used-of-capacity bar, green up to 60 %, yellow at 80 %, red at 100 %.
    class UsageBar : public juce::Component
    {
    public:
        UsageBar(const uint64_t& used, const uint64_t& capacity);
        void paint(juce::Graphics&) override;
        // The filled width for the bar's current size.
        int GetFilledWidth() const;

    private:
        const uint64_t& used;
        const uint64_t& capacity;
    };

    static constexpr uint64_t kMaxRamCapacity = 50000000;
    static constexpr uint64_t kMaxStorageCapacity = 4000000000ull;
    static constexpr const char* kNoUserBankText = "The last send did not finish; the instrument has no user bank";

    OverviewComponent(ApplicationContext& context, TransferBankThread& thread, BankEditorComponent& editor,
                      MultiSampleListModel& listModel);
    ~OverviewComponent() override;

    void UpdateSizes();
    void UpdateDeviceStatus();
    void UpdateStorageCapacity();
    void ShowNotConnected();
    // The user bank was removed: the instrument holds none until the folder is read again.
    void ForgetUserBank() { userBankPresent = false; }
    bool IsMemoryProtected();
    // While a send runs the button reads "CANCEL" and its toggle state is on.
    void SetCancelMode(bool on);

    // The size of the user-bank folder on the instrument when last measured.
    uint64_t GetBankFolderSize() const { return bankFolderSize; }
    // Whether that folder held a user bank then: its metadata, which a send writes last, so
    // that what a broken-off send left there counts as none.
    bool HasUserBank() const { return userBankPresent; }
    uint64_t GetRamCapacity() const { return ramCapacity; }
    uint64_t GetStorageCapacity() const { return storageCapacity; }
    uint64_t GetBankRamSize() const { return bankRamSize; }
    uint64_t GetBankStorageSize() const { return bankStorageSize; }
    SimpleTextButton& GetSendButton() { return sendButton; }
    juce::Label& GetConnectionLabel() { return connectionLabel; }
    juce::Label& GetMemoryProtectLabel() { return memoryProtectLabel; }
    juce::Label& GetRamLabel() { return ramLabel; }
    juce::Label& GetStorageLabel() { return storageLabel; }
    juce::Label& GetNoUserBankLabel() { return noUserBankLabel; }
    UsageBar& GetRamBar() { return ramBar; }
    UsageBar& GetStorageBar() { return storageBar; }

    void buttonClicked(juce::Button*) override;
    void handleAsyncUpdate() override;
    void resized() override;

private:
    bool IsConnected();

    SimpleTextButton sendButton;
    juce::Label connectionLabel;
    juce::Label memoryProtectLabel;
    juce::Label ramLabel;
    juce::Label storageLabel;
    // Shown from a send that failed after the removal until the next send, while the
    // instrument is not known to hold a user bank again.
    juce::Label noUserBankLabel;
    uint64_t bankRamSize = 0;
    uint64_t bankStorageSize = 0;
    uint64_t ramCapacity = 0;
    uint64_t storageCapacity = 0;
    uint64_t bankFolderSize = 0;
    bool userBankPresent = false;
    UsageBar ramBar;
    UsageBar storageBar;
    ApplicationContext& context;
    TransferBankThread& transferThread;
    BankEditorComponent& editor;
    MultiSampleListModel& listModel;
    bool watching = false;
};

// The progress bar, message and Cancel button of a running transfer; it covers the list.
class BankEditorComponent::ProgressComponent : public juce::Component,
                                               public juce::Button::Listener,
                                               public juce::AsyncUpdater
{
public:
    explicit ProgressComponent(TransferBankThread& thread);
    ~ProgressComponent() override;

    // Any thread: the bar shows the value at the next message-loop turn.
    void SetProgress(double fraction);
    // Any thread.
    void SetMessage(const juce::String& text);

    ProgressBarComponent& GetProgressBar() { return progressBar; }
    juce::Label& GetMessageLabel() { return message; }
    juce::TextButton& GetCancelButton() { return cancelButton; }

    void buttonClicked(juce::Button*) override;
    void handleAsyncUpdate() override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    ProgressBarComponent progressBar;
    juce::Label message;
    juce::TextButton cancelButton;
    TransferBankThread& transferThread;
    std::atomic<double> pendingProgress{0.0};
};
} // namespace Corvane::Common
