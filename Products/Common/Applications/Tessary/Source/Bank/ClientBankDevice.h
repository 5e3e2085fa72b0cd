#pragma once

#include "BankDevice.h"
#include "Object.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace Corvane
{
class Client;
}

namespace Corvane::Common
{
class ApplicationContext;

// The bank editor's instrument through the application's connection to it: the user bank
// through the content installation service and files through the file system service,
// each request telling a refusal from a missing answer; the "Memory Protect" setting as a
// followed remote object; and the popup and activity switches through the application
// context, which hands them to the product client.
class ClientBankDevice : public BankDevice
{
public:
    ClientBankDevice(Client& client, ApplicationContext& context);
    ~ClientBankDevice() override;

    bool IsConnected() override;
    Failure GetLastFailure() override;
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
    void WatchMemoryProtect(std::function<void()> onChange) override;
    void StopWatchingMemoryProtect() override;
    bool IsMemoryProtected() override;

    // The object path of the setting: the product's name as its server reported it.
    static std::string MakeMemoryProtectPath(const std::string& productName);

private:
    // Tells of value changes of the watched object; runs on the client's own thread.
    class MemoryProtectWatch : public ClientObjectListener
    {
    public:
        void ObjectValueChanged(Object*, int) override;
        void SetOnChange(std::function<void()> onChange);

    private:
        std::mutex mutex;
        std::function<void()> changed;
    };

    Client& client;
    ApplicationContext& context;
    MemoryProtectWatch watch;
};
} // namespace Corvane::Common
