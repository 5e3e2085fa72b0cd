/*
 * Carries one bank transfer from compile to clean-up on a worker thread. Prepare fills in the
 * inputs before the thread starts; run then compiles, sends or exports the resulting files, and
 * hands the outcome to the editor. The steps share one job, which carries progress and messages
 * out and the cancel request in.
 */
#include "TransferBankThread.h"

#include "ApplicationContext.h"
#include "BankCompiler.h"
#include "BankSender.h"

namespace Corvane::Common
{
BankEditorComponent::TransferBankThread::TransferBankThread(BankEditorComponent& owner)
    : juce::Thread("TransferBank"), editor(owner)
{
    job.onProgress = [this](double fraction) { editor.SetProgress(fraction); };
    job.onMessage = [this](const juce::String& text) { editor.SetProgressMessage(text); };
    // Alerts go to the message thread, which shows them after the step that raised them.
    job.onAlert = [this](const juce::String& title, const juce::String& text) {
        juce::Component::SafePointer<BankEditorComponent> target(&editor);
        juce::MessageManager::callAsync([target, title, text] {
            // The editor may be deleted before this queued call runs; the safe pointer is null
            // then and the alert is dropped.
            if (target != nullptr)
                target->GetContext().GetDialogs().ShowWarning(title, text);
        });
    };
}

BankEditorComponent::TransferBankThread::~TransferBankThread()
{
    // run tests the job's cancel request, not the thread's exit flag, so the signal alone would
    // not keep it from going on to the send.
    job.RequestCancel();
    signalThreadShouldExit();
    // Each step ends at the cancel request within one chunk, one request's deadline, or the
    // tries of a request that rides out a stall of the instrument.
    waitForThreadToExit(-1);
}

void BankEditorComponent::TransferBankThread::Prepare(TransferMode transferMode, const juce::File& folder,
                                                      uint64_t estimatedBytes)
{
    jassert(!isThreadRunning());
    mode = transferMode;
    temporaryFolder = folder;
    multiSamples = editor.GetMultiSamples();
    texts = editor.GetBankTexts();
    // This already calls onProgress, so the editor's progress returns to 0 on the calling thread.
    job.StartPhase(estimatedBytes);
}

void BankEditorComponent::TransferBankThread::run()
{
    files.clear();
    // Only a send sets this again; without the reset, an export or a failed compile would keep an
    // earlier send's answer.
    removedUserBank = false;
    bool result = CompileBank();
    if (result && !job.IsCancelRequested())
    {
        job.Pause(kPauseBeforeSendMs);
        result = mode == kExportMode ? ExportCompiledBank() : SendBankToDevice();
    }
    else
    {
        // A compile that succeeded but was cancelled also ends as a failure.
        result = false;
    }
    FinishTransfer(result);
}

bool BankEditorComponent::TransferBankThread::CompileBank()
{
    BankCompiler compiler(job, temporaryFolder);
    const bool compiled = compiler.Compile(multiSamples, texts.name);
    files = compiler.GetFiles();
    return compiled;
}

bool BankEditorComponent::TransferBankThread::SendBankToDevice()
{
    BankSender sender(job, editor.GetDevice());
    const bool sent = sender.SendBank(files);
    // Read whatever the send returned, so a failed send still records a removal.
    removedUserBank = sender.HasRemovedUserBank();
    return sent;
}

bool BankEditorComponent::TransferBankThread::ExportCompiledBank()
{
    BankExporter exporter(job, files);
    return exporter.Export(exportFile, texts);
}

void BankEditorComponent::TransferBankThread::FinishTransfer(bool result)
{
    job.SetProgressMessage("Cleaning up");
    // Comes after the send or export, which read the compiled files, and also runs after a failure
    // or cancel.
    temporaryFolder.deleteRecursively();
    job.Pause(kPauseAfterCleanUpMs);
    editor.PostTransferFinished(result);
}
} // namespace Corvane::Common
