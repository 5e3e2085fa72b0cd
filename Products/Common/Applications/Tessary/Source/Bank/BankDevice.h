#pragma once

#include <juce_core/juce_core.h>

#include "CallOutcome.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Corvane::Common
{
// The connected instrument as the bank editor uses it: its popup and activity switches,
// its file system, the installation of the user bank and the figures of the overview.
// Every call is synchronous; the transfer makes them from its own thread, the overview
// from the message thread, never both at once.
class BankDevice
{
public:
    virtual ~BankDevice() = default;

    // How a request failed: refused by the instrument with a result code of its own, or left
    // without an answer within its deadline; as the client's calls keep it.
    using Failure = ClientCalls::CallOutcome;

    // A live connection to an instrument; every other call is made only while this holds.
    virtual bool IsConnected() = 0;
    // How the calling thread's last request failed; kOk after a success, and from a device
    // that does not tell.
    virtual Failure GetLastFailure() { return {}; }

    // timeMs -1 keeps the popup until another replaces it; empty text clears it.
    virtual void ShowPopupMessage(const juce::String& text, int timeMs) = 0;
    virtual void PreventActivity(bool prevent, bool stealVoices) = 0;

    // The 16 bytes of the bank's id; true only when the instrument answers success.
    virtual bool RemoveUserBank(const std::string& bankId) = 0;
    virtual bool InstallUserBank(const std::string& bankId) = 0;

    // The instrument's file-system root with "/" separators; empty when it is not known.
    virtual juce::String GetRootPath() = 0;
    // The chunk is lent: its storage may go out as the request's own and comes back holding
    // the same bytes, so that the caller's next read fills it again without a copy between.
    virtual bool WriteFile(const juce::String& path, uint64_t offset, std::string& chunk) = 0;
    virtual bool GetFileSize(const juce::String& path, uint64_t& bytes) = 0;
    virtual bool GetAvailableUserStorageSpace(uint64_t& bytes) = 0;
    virtual bool GetFolderSize(const juce::String& folder, bool recurse, uint64_t& bytes) = 0;
    // Bytes; 0 when the request fails.
    virtual int32_t GetUserSampleBankMemory() = 0;

    // Follows the instrument's "Memory Protect" value; onChange runs on the client's own
    // thread whenever it changes. Watching sends no notification of its own.
    virtual void WatchMemoryProtect(std::function<void()> onChange) = 0;
    virtual void StopWatchingMemoryProtect() = 0;
    // True while nothing is watched, else whether the value is a non-zero integer.
    virtual bool IsMemoryProtected() = 0;
};

// No instrument: never connected.
class NoBankDevice : public BankDevice
{
public:
    bool IsConnected() override { return false; }
    void ShowPopupMessage(const juce::String&, int) override {}
    void PreventActivity(bool, bool) override {}
    bool RemoveUserBank(const std::string&) override { return false; }
    bool InstallUserBank(const std::string&) override { return false; }
    juce::String GetRootPath() override { return {}; }
    bool WriteFile(const juce::String&, uint64_t, std::string&) override { return false; }
    bool GetFileSize(const juce::String&, uint64_t&) override { return false; }
    bool GetAvailableUserStorageSpace(uint64_t&) override { return false; }
    bool GetFolderSize(const juce::String&, bool, uint64_t&) override { return false; }
    int32_t GetUserSampleBankMemory() override { return 0; }
    void WatchMemoryProtect(std::function<void()>) override {}
    void StopWatchingMemoryProtect() override {}
    bool IsMemoryProtected() override { return true; }
};

// Shows a popup on the instrument and keeps it from playing for the length of a device
// operation; whatever way the operation ends, the popup goes and activity is allowed
// again while the instrument is still connected.
class DevicePopupScope
{
public:
    DevicePopupScope(BankDevice& device, const juce::String& text);
    ~DevicePopupScope();

    DevicePopupScope(const DevicePopupScope&) = delete;
    DevicePopupScope& operator=(const DevicePopupScope&) = delete;

private:
    BankDevice& device;
    bool shown = false;
};

// The folder of the instrument that holds the user bank's files: the root, then
// Internal/Collections/Sample/02-0000, joined with "/". Empty without a root.
juce::String MakeDeviceBankPath(const juce::String& rootPath);
} // namespace Corvane::Common
