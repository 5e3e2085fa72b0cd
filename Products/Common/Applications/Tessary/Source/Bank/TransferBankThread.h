#pragma once

#include "BankEditorComponent.h"
#include "TransferJob.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane::Common
{
// The worker "TransferBank", owned by the bank editor and reused for every transfer: it
// compiles the bank into a temporary folder, then sends it to the instrument or packs it
// into the export file, removes the folder and hands the result to the message thread.
// The message thread sets everything the thread reads before it starts it, and afterwards
// only the cancel request.
class BankEditorComponent::TransferBankThread : public juce::Thread
{
public:
    static constexpr int kPauseBeforeSendMs = 500;
    static constexpr int kPauseAfterCleanUpMs = 800;

    explicit TransferBankThread(BankEditorComponent& editor);
    // Cancels a transfer that still runs and waits for it to end.
    ~TransferBankThread() override;

    // The message thread, before the start: what is transferred, where it is compiled and
    // the estimate of its bytes.
    void Prepare(TransferMode mode, const juce::File& temporaryFolder, uint64_t estimatedBytes);
    void SetExportFile(const juce::File& file) { exportFile = file; }
    const juce::File& GetExportFile() const { return exportFile; }

    void run() override;
    bool CompileBank();
    bool SendBankToDevice();
    bool ExportCompiledBank();
    void FinishTransfer(bool result);

    void AddProgress(uint64_t bytes) { job.AddProgress(bytes); }
    void RequestCancel() { job.RequestCancel(); }
    bool IsCancelRequested() const { return job.IsCancelRequested(); }
    TransferJob& GetJob() { return job; }
    TransferMode GetMode() const { return mode; }
    const juce::File& GetTemporaryFolder() const { return temporaryFolder; }
    const std::vector<TransferFile>& GetFiles() const { return files; }
    // The last send asked the instrument to remove its user bank; read once the thread ended.
    bool HasRemovedUserBank() const { return removedUserBank; }

private:
    BankEditorComponent& editor;
    TransferJob job;
    TransferMode mode = kSendMode;
    juce::File temporaryFolder;
    juce::File exportFile;
    std::vector<TransferFile> files;
    bool removedUserBank = false;
    // Taken from the editor when the transfer is prepared; the list does not change
    // while the transfer runs.
    std::vector<MultiSample*> multiSamples;
    BankTexts texts;
};
} // namespace Corvane::Common
