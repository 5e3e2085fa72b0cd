#pragma once

// The bank editor's device over the instrument's own services, reached with their
// generated stubs: what the tests talk to a running loopback instrument through. Each
// call is one request with the application's deadlines; a failed request marks the
// device as no longer connected, as a dropped connection does.
#include "BankDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rpcz
{
class application;
class rpc_channel;
} // namespace rpcz

namespace TavuProtocolMessage
{
class ContentInstallationService_Stub;
class FileSystemService_Stub;
namespace CommonProduct
{
class ProductService_Stub;
}
} // namespace TavuProtocolMessage

namespace BankTest
{
class ServiceBankDevice : public Corvane::Common::BankDevice
{
public:
    // What the application sets for its requests.
    static constexpr int kShortDeadlineMs = 1000;
    static constexpr int kLongDeadlineMs = 4000;
    static constexpr int kInstallDeadlineMs = 3600000;

    struct Write
    {
        std::string path;
        uint64_t offset;
        size_t size;
    };

    ServiceBankDevice(rpcz::application& application, const std::string& endpoint);
    ~ServiceBankDevice() override;

    bool IsConnected() override { return connected.load(); }
    void ShowPopupMessage(const juce::String& text, int timeMs) override;
    void PreventActivity(bool prevent, bool stealVoices) override;
    bool RemoveUserBank(const std::string& bankId) override;
    bool InstallUserBank(const std::string& bankId) override;
    juce::String GetRootPath() override;
    bool WriteFile(const juce::String& path, uint64_t offset, std::string& chunk) override;
    bool GetFileSize(const juce::String& path, uint64_t& bytes) override;
    bool GetAvailableUserStorageSpace(uint64_t& bytes) override;
    bool GetFolderSize(const juce::String& folder, bool recurse, uint64_t& bytes) override;
    int32_t GetUserSampleBankMemory() override;
    // The loopback instrument has no memory-protect setting: a switch of the test's.
    void WatchMemoryProtect(std::function<void()> onChange) override;
    void StopWatchingMemoryProtect() override;
    bool IsMemoryProtected() override { return memoryProtected.load(); }
    void SetMemoryProtected(bool on);

    void Disconnect() { connected = false; }
    // The instrument is reached again, as after a reconnection.
    void Reconnect() { connected = true; }
    std::vector<Write> GetWrites() const;
    int GetNumRemovals() const { return removals.load(); }

    // Runs before each chunk is sent, on the sending thread; the chunk's write is given.
    std::function<void(const Write&)> beforeWrite;

private:
    template <typename Call>
    bool Request(Call call);

    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<TavuProtocolMessage::FileSystemService_Stub> files;
    std::unique_ptr<TavuProtocolMessage::CommonProduct::ProductService_Stub> product;
    std::unique_ptr<TavuProtocolMessage::ContentInstallationService_Stub> installer;
    std::atomic<bool> connected{true};
    std::atomic<bool> memoryProtected{false};
    std::atomic<int> removals{0};
    mutable std::mutex mutex;
    std::vector<Write> writes;
    std::function<void()> memoryProtectChanged;
};
} // namespace BankTest
