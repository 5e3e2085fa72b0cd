#include "BankSender.h"

#include "BankCompiler.h"
#include "BankDevice.h"
#include "BinaryFileRead.h"

#include <algorithm>
#include <string>

namespace Corvane::Common
{
namespace
{
constexpr uint64_t kProgressStepDivisor = 20;

juce::String SendErrorText(const juce::File& file)
{
    return "Error sending bank file:\n'" + file.getFullPathName() + "'";
}
} // namespace

BankSender::BankSender(TransferJob& jobToReport, BankDevice& deviceToUse) : job(jobToReport), device(deviceToUse)
{
}

void BankSender::RemoveUserBankIfConnected()
{
    if (device.IsConnected())
        device.RemoveUserBank(MakeUserBankId().ToBytes());
}

bool BankSender::SendBank(const std::vector<TransferFile>& files)
{
    const DevicePopupScope popup(device, "Transferring data");
    uint64_t sum = 0;
    for (const TransferFile& file : files)
        sum += GetLocalFileSize(file.path);
    const uint64_t step = sum / kProgressStepDivisor;
    job.StartPhase(sum + 3 * step);

    job.SetProgressMessage("Removing current user bank if present");
    job.AddProgress(step);
    // An absent bank counts as removed. One that the instrument could not remove is still
    // installed, with its files, which the send must not write over.
    if (device.IsConnected())
    {
        if (!device.RemoveUserBank(MakeUserBankId().ToBytes()))
        {
            job.Alert(kSendErrorTitle, "Error removing current user bank");
            return false;
        }
        removedUserBank = true;
    }
    job.Pause(kPauseAfterRemovalMs);
    job.AddProgress(step);
    job.Pause(kPauseAfterRemovalMs);
    if (job.IsCancelRequested())
    {
        RemoveUserBankIfConnected();
        return false;
    }

    job.SetProgressMessage("Sending bank to synth");
    const juce::String folder = device.IsConnected() ? MakeDeviceBankPath(device.GetRootPath()) : juce::String();
    if (folder.isEmpty())
    {
        job.Alert(kSendErrorTitle, "Error retrieving bank path");
        return false;
    }

    int sent = 0;
    for (const TransferFile& file : files)
    {
        BinaryFileRead stream;
        const bool ok =
            stream.Open(file.path.getFullPathName().toStdString())
            && SendFileToDevice(stream, GetLocalFileSize(file.path), folder + "/" + file.path.getFileName());
        if (!ok)
        {
            job.Alert(kSendErrorTitle, SendErrorText(file.path));
            if (sent > 0)
                RemoveUserBankIfConnected();
            return false;
        }
        if (job.IsCancelRequested())
        {
            RemoveUserBankIfConnected();
            return false;
        }
        ++sent;
    }

    if (!VerifySentFiles(files, folder))
    {
        RemoveUserBankIfConnected();
        return false;
    }

    job.SetProgressMessage("Installing bank");
    if (device.IsConnected() && device.InstallUserBank(MakeUserBankId().ToBytes()))
    {
        job.Pause(kPauseAfterInstallMs);
        job.AddProgress(step);
        return true;
    }
    job.Alert("Install Error", "Error installing current user bank");
    RemoveUserBankIfConnected();
    return false;
}

bool BankSender::VerifySentFiles(const std::vector<TransferFile>& files, const juce::String& folder)
{
    // Every chunk was acknowledged, but only the sizes on the instrument prove that
    // nothing was lost or left over from an earlier bank.
    for (const TransferFile& file : files)
    {
        uint64_t remoteSize = 0;
        if (!device.IsConnected() || !device.GetFileSize(folder + "/" + file.path.getFileName(), remoteSize)
            || remoteSize != GetLocalFileSize(file.path))
        {
            job.Alert(kSendErrorTitle, SendErrorText(file.path));
            return false;
        }
    }
    return true;
}

bool BankSender::SendFileToDevice(BinaryFileRead& stream, uint64_t size, const juce::String& devicePath)
{
    // Each chunk is read straight into the storage that the device sends.
    std::string chunk;
    chunk.reserve(kChunkBytes);
    uint64_t offset = 0;
    while (size > 0 && !job.IsCancelRequested())
    {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(size, kChunkBytes));
        chunk.resize(count);
        if (!stream.Read(chunk.data(), count) || !device.IsConnected() || !device.WriteFile(devicePath, offset, chunk))
            return false;
        size -= count;
        offset += count;
        job.AddProgress(count);
    }
    return true;
}
} // namespace Corvane::Common
