#include "BankSender.h"

#include "BankCompiler.h"
#include "BankDevice.h"
#include "BinaryFileRead.h"

#include "API/Message/QueryResult.pb.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace Corvane::Common
{
namespace
{
constexpr uint64_t kProgressStepDivisor = 20;
constexpr int kRetryPauseMs = 20;

juce::String SendErrorText(const juce::File& file)
{
    return "Error sending bank file:\n'" + file.getFullPathName() + "'";
}

// What the instrument's result code says, in the words of an alert.
juce::String DescribeResult(int result)
{
    switch (result)
    {
        case TavuProtocolMessage::RESULT_NO_OBJECT:
            return "not found";
        case TavuProtocolMessage::RESULT_NOT_IMPLEMENTED:
            return "not supported";
        case TavuProtocolMessage::RESULT_FILE_IO_ERROR:
            return "file error";
        case TavuProtocolMessage::RESULT_FILE_VERSION_ERROR:
            return "file of another version";
        case TavuProtocolMessage::RESULT_FILE_CONTENT_ERROR:
            return "damaged file";
        case TavuProtocolMessage::RESULT_MEMORY_ERROR:
            return "out of memory";
        case TavuProtocolMessage::RESULT_WRONG_PARAMETER:
            return "wrong request";
        default:
            return "failure";
    }
}
} // namespace

BankSender::BankSender(TransferJob& jobToReport, BankDevice& deviceToUse) : job(jobToReport), device(deviceToUse)
{
}

template <typename Request>
bool BankSender::RideOut(Request request)
{
    const double startedMs = juce::Time::getMillisecondCounterHiRes();
    while (!request())
    {
        // A refusal is the instrument's answer, and a lost connection has nobody to answer.
        if (device.GetLastFailure().kind != BankDevice::Failure::kUnanswered || !device.IsConnected()
            || juce::Time::getMillisecondCounterHiRes() - startedMs >= kRideOutMs)
            return false;
        // An unanswered request has waited out its deadline; this only keeps a device that
        // fails at once from a busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
    return true;
}

bool BankSender::RemoveUserBank()
{
    // Removing twice is harmless: an absent bank counts as removed.
    return RideOut([this] { return device.RemoveUserBank(MakeUserBankId().ToBytes()); });
}

void BankSender::RemoveUserBankIfConnected()
{
    if (device.IsConnected())
        RemoveUserBank();
}

void BankSender::AlertWithCause(const juce::String& title, const juce::String& text)
{
    const juce::String cause = DescribeFailure();
    job.Alert(title, cause.isEmpty() ? text : text + "\n" + cause);
}

juce::String BankSender::DescribeFailure()
{
    const BankDevice::Failure failure = device.GetLastFailure();
    if (failure.kind == BankDevice::Failure::kUnanswered)
        return "The instrument stopped answering.";
    if (!device.IsConnected())
        return "The instrument is not connected.";
    if (failure.kind != BankDevice::Failure::kRefused)
        return {};
    uint64_t available = 0;
    // The instrument says only that it could not write; its free storage says why.
    if (failure.result == TavuProtocolMessage::RESULT_FILE_IO_ERROR
        && RideOut([&] { return device.GetAvailableUserStorageSpace(available); }) && available < kFullStorageBytes)
        return "The instrument's disk is full.";
    return "The instrument answered: " + DescribeResult(failure.result) + ".";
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
        if (!RemoveUserBank())
        {
            AlertWithCause(kSendErrorTitle, "Error removing current user bank");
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
    juce::String root;
    if (device.IsConnected())
        RideOut([&] { return (root = device.GetRootPath()).isNotEmpty(); });
    const juce::String folder = MakeDeviceBankPath(root);
    if (folder.isEmpty())
    {
        AlertWithCause(kSendErrorTitle, "Error retrieving bank path");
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
            AlertWithCause(kSendErrorTitle, SendErrorText(file.path));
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
    AlertWithCause("Install Error", "Error installing current user bank");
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
        const juce::String path = folder + "/" + file.path.getFileName();
        if (!device.IsConnected() || !RideOut([&] { return device.GetFileSize(path, remoteSize); }))
        {
            AlertWithCause(kSendErrorTitle, SendErrorText(file.path));
            return false;
        }
        const uint64_t localSize = GetLocalFileSize(file.path);
        if (remoteSize != localSize)
        {
            job.Alert(kSendErrorTitle, SendErrorText(file.path) + "\nThe instrument holds "
                                           + juce::String((juce::int64) remoteSize) + " bytes of it where "
                                           + juce::String((juce::int64) localSize) + " were sent.");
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
