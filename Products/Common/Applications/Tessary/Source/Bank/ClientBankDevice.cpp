#include "ClientBankDevice.h"

#include "CommonProductClient.h"

#include "ApplicationContext.h"
#include "Client.h"
#include "RemoteContentInstaller.h"
#include "Value.h"

#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "rpcz/rpc.h"

#include <Poco/Path.h>

namespace Corvane::Common
{
namespace
{
using TavuProtocolMessage::ContentInstallationService_Stub;
using TavuProtocolMessage::FileSystemService_Stub;

constexpr int kUserStorageDevice = 0;
// The result kept for a request that the rpc layer turned down, which has no result code.
constexpr int kRpcErrorResult = -1;

// Per thread: the overview asks the instrument on the message thread while a send asks on
// its own, and neither may take the other's reason.
thread_local BankDevice::Failure lastFailure;

// Instrument paths are written with "/" whatever the host's own separator.
std::string DevicePathText(const juce::String& path)
{
    return Poco::Path(path.toStdString(), Poco::Path::PATH_UNIX).toString(Poco::Path::PATH_UNIX);
}

// One request through the connection's stub; none when it is answered RESULT_OK.
template <typename Stub, typename Request, typename Response>
std::optional<BankDevice::Failure> Ask(Client& client, std::unique_ptr<Stub> Client::Stubs::*member,
                                       void (Stub::*method)(const Request&, Response*, int32_t), const Request& request,
                                       Response& response, int32_t deadlineMs)
{
    // The stubs of a closed connection would only wait out the deadline.
    if (!client.IsOpen())
        return BankDevice::Failure{BankDevice::Failure::kUnanswered, 0};
    // Held for the call: a new connection never frees a stub in use.
    const Client::StubsPointer stubs = client.GetStubs();
    Stub* const stub = ((*stubs).*member).get();
    if (stub == nullptr)
        return BankDevice::Failure{BankDevice::Failure::kUnanswered, 0};
    try
    {
        (stub->*method)(request, &response, deadlineMs);
    }
    catch (const rpcz::rpc_error& error)
    {
        if (error.get_status() == rpcz::status::DEADLINE_EXCEEDED)
            return BankDevice::Failure{BankDevice::Failure::kUnanswered, 0};
        return BankDevice::Failure{BankDevice::Failure::kRefused, kRpcErrorResult};
    }
    catch (const std::exception&)
    {
        return BankDevice::Failure{BankDevice::Failure::kRefused, kRpcErrorResult};
    }
    if (response.result() != TavuProtocolMessage::RESULT_OK)
        return BankDevice::Failure{BankDevice::Failure::kRefused, static_cast<int>(response.result())};
    return std::nullopt;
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
    return lastFailure;
}

bool ClientBankDevice::Succeeded(const std::optional<Failure>& failure)
{
    // Also after a success: a later failure that no answer explains must not take an
    // earlier one's reason.
    lastFailure = failure.value_or(Failure{});
    return !failure;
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
    TavuProtocolMessage::UninstallFeatureRequest request;
    request.set_feature_uuid(bankId);
    TavuProtocolMessage::UninstallFeatureResponse response;
    return Succeeded(Ask(client, &Client::Stubs::contentInstallation,
                         &ContentInstallationService_Stub::UninstallFeature, request, response,
                         client.GetShortDeadlineMs()));
}

bool ClientBankDevice::InstallUserBank(const std::string& bankId)
{
    TavuProtocolMessage::InstallFeatureRequest request;
    request.set_feature_uuid(bankId);
    TavuProtocolMessage::InstallFeatureResponse response;
    return Succeeded(Ask(client, &Client::Stubs::contentInstallation, &ContentInstallationService_Stub::InstallFeature,
                         request, response, RemoteContentInstaller::kInstallDeadlineMs));
}

juce::String ClientBankDevice::GetRootPath()
{
    TavuProtocolMessage::GetRootPathRequest request;
    TavuProtocolMessage::GetRootPathResponse response;
    if (!Succeeded(Ask(client, &Client::Stubs::fileSystem, &FileSystemService_Stub::GetRootPath, request, response,
                       client.GetShortDeadlineMs())))
        return {};
    try
    {
        // In the form the file system's own root path takes.
        const Poco::Path root(response.root_path(), Poco::Path::PATH_UNIX);
        return juce::String::fromUTF8(root.toString(Poco::Path::PATH_UNIX).c_str());
    }
    catch (const std::exception&)
    {
        return {};
    }
}

bool ClientBankDevice::WriteFile(const juce::String& path, uint64_t offset, std::string& chunk)
{
    TavuProtocolMessage::WriteFileRequest request;
    request.set_file_path(DevicePathText(path));
    request.set_file_offset_bytes(offset);
    // The chunk's storage goes out as the request's buffer and comes back to the caller.
    request.mutable_buffer()->swap(chunk);
    TavuProtocolMessage::WriteFileResponse response;
    const bool written = Succeeded(Ask(client, &Client::Stubs::fileSystem, &FileSystemService_Stub::WriteFile, request,
                                       response, client.GetLongDeadlineMs()));
    request.mutable_buffer()->swap(chunk);
    return written;
}

bool ClientBankDevice::GetFileSize(const juce::String& path, uint64_t& bytes)
{
    TavuProtocolMessage::GetFileSizeRequest request;
    request.set_file_path(DevicePathText(path));
    TavuProtocolMessage::GetFileSizeResponse response;
    if (!Succeeded(Ask(client, &Client::Stubs::fileSystem, &FileSystemService_Stub::GetFileSize, request, response,
                       client.GetShortDeadlineMs())))
        return false;
    bytes = response.used_bytes();
    return true;
}

bool ClientBankDevice::GetAvailableUserStorageSpace(uint64_t& bytes)
{
    TavuProtocolMessage::GetAvailableUserStorageSpaceRequest request;
    request.set_device_index(kUserStorageDevice);
    TavuProtocolMessage::GetAvailableUserStorageSpaceResponse response;
    if (!Succeeded(Ask(client, &Client::Stubs::fileSystem, &FileSystemService_Stub::GetAvailableUserStorageSpace,
                       request, response, client.GetShortDeadlineMs())))
        return false;
    bytes = response.available_space_bytes();
    return true;
}

bool ClientBankDevice::GetFolderSize(const juce::String& folder, bool recurse, uint64_t& bytes)
{
    TavuProtocolMessage::GetFolderSizeRequest request;
    request.set_folder_path(DevicePathText(folder));
    request.set_recurse(recurse);
    TavuProtocolMessage::GetFolderSizeResponse response;
    if (!Succeeded(Ask(client, &Client::Stubs::fileSystem, &FileSystemService_Stub::GetFolderSize, request, response,
                       client.GetShortDeadlineMs())))
        return false;
    bytes = response.used_bytes();
    return true;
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
