#pragma once

#include "BankDevice.h"
#include "BankExporter.h"
#include "DividerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Corvane::Common
{
class ApplicationContext;
class MultiSample;

// The BANK tab: one bank of multisample documents with its name, author and notes, saved
// as a .tavubank document, compiled and sent to the connected instrument or exported as
// one compiled-bank file. Every edit of the bank is a step of the editor's own undo
// manager. Runs on the message thread; the transfer runs on a thread of its own and, for
// as long as it runs, nothing may change the bank's list.
class BankEditorComponent : public juce::Component,
                            public juce::ApplicationCommandTarget,
                            public juce::FileDragAndDropTarget,
                            public juce::TableHeaderComponent::Listener,
                            public juce::ChangeListener,
                            public juce::Timer
{
public:
    class MetaDataComponent;
    class OverviewComponent;
    class ProgressComponent;
    class TransferBankThread;
    class SearchableListBox;
    class MultiSampleListModel;

    // Ids in the application's single command space.
    enum CommandIds
    {
        kSaveBankForPluginCommand = 33,
        kNewBankCommand = 34,
        kOpenBankCommand = 35,
        kConsolidateBankCommand = 36,
        kSaveBankCommand = 37,
        kSaveBankAsCommand = 38,
        kAddMultiSamplesCommand = 39,
        kImportAudioFilesCommand = 41,
        kEditSelectedMultiSampleCommand = 42,
        kRemoveSelectedMultiSamplesCommand = 43,
        kSendBankCommand = 48,
        kRemoveBankOnDeviceCommand = 49
    };

    enum TransferMode
    {
        kSendMode = 0,
        kExportMode = 1
    };

    // Results of CheckDuplicateUuid.
    enum DuplicateUuidResult
    {
        kNoDuplicate = 0,
        kSkipDuplicate = 1,
        kRewriteFailed = 2,
        kRewritten = 3
    };

    // A bank counts as full from this many multisamples on.
    static constexpr int kMaxMultiSamples = 4000;
    static constexpr int kHeaderSaveDelayMs = 500;

    explicit BankEditorComponent(ApplicationContext& context);
    ~BankEditorComponent() override;

    // The bank document.
    void NewBank();
    bool ConfirmDiscardChanges();
    // An empty file asks with a file chooser.
    void OpenBank(const juce::File& file);
    void LoadBankFile(const juce::File& file);
    void SaveBank(bool chooseFile);
    // False (after the "File Error" alert) when the file could not be written; the bank
    // then stays modified.
    bool WriteBankFile(const juce::File& file);
    bool CheckBankName();

    // The bank's multisamples.
    void AddMultiSamples(const juce::StringArray& paths);
    void BrowseAndAddMultiSamples();
    void DoDeleteSelectedMultiSamples();
    int CheckDuplicateUuid(MultiSample& multiSample, const std::vector<MultiSample*>& others);
    void ImportAudioFilesAsMultiSamples();
    void ConsolidateBank();
    void EditSelectedMultiSample();
    void RevealSelectedMultiSample();
    // The entry of the multisample editor's document, if the bank holds its file, takes
    // the editor's current content.
    void UpdateMultiSampleFromEditor(const MultiSample& edited);
    void AddSavedMultiSample(const juce::File& path);

    // Compiling, sending and exporting.
    void ExportBank();
    void SendBank() { PrepareTransfer(kSendMode); }
    void PrepareTransfer(TransferMode mode);
    void DeleteBankOnDevice();
    void OnTransferFinished(bool result);
    // Any thread: hands the result to the message thread.
    void PostTransferFinished(bool result);
    // Any thread.
    void SetProgress(double fraction);
    void SetProgressMessage(const juce::String& text);
    // An instrument is ready again: what a failed send said about the one before is stale.
    void CloseStaleSendErrors();
    // The instrument's folder of the user bank; empty while no instrument is connected.
    juce::String GetDeviceBankPath();
    // From the start of a transfer until its result is back on the message thread.
    bool IsTransferRunning() const { return transferRunning; }
    // What the last transfer that ended answered.
    bool GetLastTransferResult() const { return lastTransferResult; }
    // The last send did not finish (it failed or was cancelled) after it had the
    // instrument remove its user bank; until the next send starts.
    bool DidLastSendRemoveTheUserBank() const { return lastSendRemovedUserBank; }

    // The bank differs from what its file holds, whatever changed it: an edit, an undo
    // past the save or a redo back to it. A compare, as for the multisample document, not a
    // flag that undo and redo leave alone.
    bool IsBankModified() const;
    int GetNumSelectedMultiSamples() const;
    // The document of the first selected row; empty without a selection.
    juce::File GetSelectedMultiSampleFile() const;
    BankTexts GetBankTexts() const;
    std::vector<MultiSample*> GetMultiSamples() const;

    juce::UndoManager& GetUndoManager() { return undoManager; }
    // The undo manager that the bank's multisamples are made with.
    juce::UndoManager& GetDocumentUndoManager() { return documentUndoManager; }
    ApplicationContext& GetContext() { return context; }
    BankDevice& GetDevice() { return *device; }
    void SetDevice(std::unique_ptr<BankDevice> newDevice);
    MultiSampleListModel& GetListModel() { return *listModel; }
    SearchableListBox& GetListBox() { return *listBox; }
    MetaDataComponent& GetMetaData() { return *metaData; }
    OverviewComponent& GetOverview() { return *overview; }
    ProgressComponent& GetProgressPane() { return *progress; }
    TransferBankThread& GetTransferThread() { return *transferThread; }

    // The application opens a multisample document in the MULTISAMPLE tab.
    std::function<void(const juce::File&)> onEditMultiSample;
    // The main window disables its tab buttons while a transfer runs.
    std::function<void(bool running)> onTransferRunningChanged;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    int GetNumDraggedFiles() const { return numDraggedFiles; }

    // juce::TableHeaderComponent::Listener
    void tableColumnsChanged(juce::TableHeaderComponent*) override;
    void tableColumnsResized(juce::TableHeaderComponent*) override;
    void tableSortOrderChanged(juce::TableHeaderComponent*) override;
    void tableColumnDraggingChanged(juce::TableHeaderComponent*, int) override {}

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    bool IsBusy() const;
    bool IsDeviceConnected();
    bool IsFull() const;
    void ShowTransferState(bool running);
    bool ConsolidateInto(const juce::File& chosenFolder);
    // The new, empty bank, without asking first.
    void ClearBank();

    // What a .tavubank file holds: the texts and which multisamples are listed. The list's
    // order follows its sort column, so it is none of the content.
    struct BankContent
    {
        juce::String name, author, notes;
        juce::StringArray paths;
        bool operator==(const BankContent& other) const;
    };
    BankContent GetContent() const;
    // Takes the bank now as what its file holds.
    void MarkBankSaved() { savedContent = GetContent(); }

    ApplicationContext& context;
    // The multisamples' own trees change while they are loaded or refreshed; those changes
    // are no steps of the bank's history, so they go to an undo manager of their own that
    // keeps nothing.
    juce::UndoManager documentUndoManager;
    juce::UndoManager undoManager;
    DividerComponent horizontalDivider;
    DividerComponent verticalDivider;
    std::unique_ptr<BankDevice> device;
    std::unique_ptr<MetaDataComponent> metaData;
    std::unique_ptr<OverviewComponent> overview;
    std::unique_ptr<ProgressComponent> progress;
    std::unique_ptr<TransferBankThread> transferThread;
    std::unique_ptr<SearchableListBox> listBox;
    std::unique_ptr<MultiSampleListModel> listModel;
    int numDraggedFiles = 0;
    // None after a load that dropped listed multisamples: the file lists more than the bank.
    std::optional<BankContent> savedContent;
    bool transferRunning = false;
    bool lastTransferResult = false;
    bool lastSendRemovedUserBank = false;

    JUCE_DECLARE_NON_COPYABLE(BankEditorComponent)
};
} // namespace Corvane::Common
