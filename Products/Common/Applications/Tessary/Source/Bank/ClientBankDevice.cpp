#include "ClientBankDevice.h"

#include "CommonProductClient.h"

#include "ApplicationContext.h"
#include "Client.h"
#include "ClientCalls.h"
#include "FileSystemBase.h"
#include "RemoteContentInstaller.h"
#include "RemoteFileSystem.h"
#include "Value.h"

namespace Corvane::Common
{
namespace
{
constexpr int kUserStorageDevice = 0;

// Instrument paths are written with "/" whatever the host's own separator.
Poco::Path ToDevicePath(const juce::String& path)
{
    return Poco::Path(path.toStdString(), Poco::Path::PATH_UNIX);
}

// The proxy to ask through, none when the connection is closed (its stubs would only wait
// out the deadline) or has none: such a request counts as unanswered.
template <typename Proxy>
Proxy* Ready(Client& client, Proxy* proxy)
{
    if (client.IsOpen() && proxy != nullptr)
        return proxy;
    ClientCalls::LastCallOutcome() = {ClientCalls::CallOutcome::kUnanswered, 0};
    return nullptr;
}
} // namespace

void ClientBankDevice::MemoryProtectWatch::ObjectValueChanged(Object*, int)
{
    // Called under the lock, so that clearing the callback waits for a call under way and
    // its owner may go afterwards; the callback only posts an update.
    const std::lock_guard<std::mutex> lock(mutex);
    if (changed)
        changed();
}

void ClientBankDevice::MemoryProtectWatch::SetOnChange(std::function<void()> onChange)
{
    const std::lock_guard<std::mutex> lock(mutex);
    changed = std::move(onChange);
}

ClientBankDevice::ClientBankDevice(Client& clientToUse, ApplicationContext& contextToUse)
    : client(clientToUse), context(contextToUse)
{
}

ClientBankDevice::~ClientBankDevice()
{
    StopWatchingMemoryProtect();
}

std::string ClientBankDevice::MakeMemoryProtectPath(const std::string& productName)
{
    return productName + "|Memory Protect";
}

bool ClientBankDevice::IsConnected()
{
    return client.IsOpen();
}

BankDevice::Failure ClientBankDevice::GetLastFailure()
{
    // Per thread: the overview asks the instrument on the message thread while a send asks
    // on its own, and neither may take the other's reason.
    return ClientCalls::LastCallOutcome();
}

void ClientBankDevice::ShowPopupMessage(const juce::String& text, int timeMs)
{
    context.ShowDevicePopup(text, timeMs);
}

void ClientBankDevice::PreventActivity(bool prevent, bool stealVoices)
{
    context.PreventDeviceActivity(prevent, stealVoices);
}

bool ClientBankDevice::RemoveUserBank(const std::string& bankId)
{
    const auto installer = client.GetContentInstaller();
    return Ready(client, installer.get()) != nullptr && installer->UninstallFeature(bankId);
}

bool ClientBankDevice::InstallUserBank(const std::string& bankId)
{
    const auto installer = client.GetContentInstaller();
    return Ready(client, installer.get()) != nullptr && installer->InstallFeature(bankId);
}

juce::String ClientBankDevice::GetRootPath()
{
    FileSystemBase* files = Ready(client, client.GetFileSystem());
    return files != nullptr ? juce::String::fromUTF8(files->GetRootPath().toString(Poco::Path::PATH_UNIX).c_str())
                            : juce::String();
}

bool ClientBankDevice::WriteFile(const juce::String& path, uint64_t offset, std::string& chunk)
{
    RemoteFileSystem* files = Ready(client, client.GetRemoteFileSystem());
    return files != nullptr && files->WriteChunk(ToDevicePath(path), offset, chunk);
}

bool ClientBankDevice::GetFileSize(const juce::String& path, uint64_t& bytes)
{
    FileSystemBase* files = Ready(client, client.GetFileSystem());
    return files != nullptr && files->GetFileSize(ToDevicePath(path), bytes);
}

bool ClientBankDevice::GetAvailableUserStorageSpace(uint64_t& bytes)
{
    FileSystemBase* files = Ready(client, client.GetFileSystem());
    return files != nullptr && files->GetAvailableUserStorageSpace(bytes, kUserStorageDevice);
}

bool ClientBankDevice::GetFolderSize(const juce::String& folder, bool recurse, uint64_t& bytes)
{
    FileSystemBase* files = Ready(client, client.GetFileSystem());
    return files != nullptr && files->GetFolderSize(ToDevicePath(folder), recurse, bytes);
}

int32_t ClientBankDevice::GetUserSampleBankMemory()
{
    // A product's request: a plain connection has none.
    auto* product = dynamic_cast<CommonProduct::CommonProductClient*>(&client);
    return product != nullptr && client.IsOpen() ? product->GetUserSampleBankMemory() : 0;
}

void ClientBankDevice::WatchMemoryProtect(std::function<void()> onChange)
{
    watch.SetOnChange(std::move(onChange));
    watch.Watch(client.GetObjectByPath(MakeMemoryProtectPath(client.GetProductName())));
}

void ClientBankDevice::StopWatchingMemoryProtect()
{
    watch.SetOnChange(nullptr);
    watch.Watch(nullptr);
}

bool ClientBankDevice::IsMemoryProtected()
{
    const ObjectReference object = watch.GetWatchedObject();
    if (object == nullptr)
        return true;
    const Value value = object->GetValue();
    return value.GetTag() == Value::kInt && value.ToInt() != 0;
}
} // namespace Corvane::Common
