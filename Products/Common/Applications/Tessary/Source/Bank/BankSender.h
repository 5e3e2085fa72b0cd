#pragma once

#include "TransferJob.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane
{
class BinaryFileRead;
}

namespace Corvane::Common
{
class BankDevice;

// Sends a compiled bank to the instrument in place of its user bank: removes the user
// bank, writes every file in chunks into the user-bank folder, checks that each arrived
// whole, and installs the bank. A removal that the instrument refuses ends the send with
// its bank as it was; every failure or cancellation after the removal leaves the
// instrument without a user bank, never with a partial one. An alert says, on the line
// after its text, why the send failed where the answers tell.
class BankSender
{
public:
    static constexpr const char* kSendErrorTitle = "Send Error";
    static constexpr size_t kChunkBytes = 131072;
    static constexpr int kPauseAfterRemovalMs = 250;
    static constexpr int kPauseAfterInstallMs = 500;
    // A short request that goes unanswered is sent again for as long as the connection
    // stands, where one try on the short deadline would lose the send (and leave the
    // instrument without a bank) to a stall shorter than the silence after which the client
    // gives the connection up (about 3 s). This bounds the tries for an instrument that
    // keeps its connection but never answers. Only requests that may go twice are tried
    // again; the writes and the installation wait out their long deadlines once.
    static constexpr int kRideOutMs = 10000;
    // An instrument that could not write, with less storage free than this, is full.
    static constexpr uint64_t kFullStorageBytes = 1048576;

    BankSender(TransferJob& job, BankDevice& device);

    // The files in list order (precache, PCM, metadata); false after the alert that says
    // why, or without one when cancelled.
    bool SendBank(const std::vector<TransferFile>& files);
    // Writes the stream's next size bytes at offsets 0, 131072, ... of the device file;
    // true also when the cancel request ended it early.
    bool SendFileToDevice(BinaryFileRead& stream, uint64_t size, const juce::String& devicePath);
    // The send asked the instrument to remove its user bank before sending: a send that
    // then fails leaves it without one.
    bool HasRemovedUserBank() const { return removedUserBank; }

private:
    bool VerifySentFiles(const std::vector<TransferFile>& files, const juce::String& folder);
    bool RemoveUserBank();
    void RemoveUserBankIfConnected();
    // Runs the request again while it went unanswered and the connection stands.
    template <typename Request>
    bool RideOut(Request request);
    // The alert's text as it has always read, and on the next line why the last request
    // failed when that is known.
    void AlertWithCause(const juce::String& title, const juce::String& text);
    juce::String DescribeFailure();

    TransferJob& job;
    BankDevice& device;
    bool removedUserBank = false;
};
} // namespace Corvane::Common
