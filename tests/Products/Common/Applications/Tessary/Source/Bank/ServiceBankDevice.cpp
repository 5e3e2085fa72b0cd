/*
 * Carries out each device operation as one blocking request through a generated stub; the three
 * stubs share one channel to the endpoint. A method builds its request in a lambda and hands it to
 * Request, which turns an exception into false and clears connected. An answer whose result is not
 * RESULT_OK leaves connected set. Beside the requests the class keeps what tests inspect or steer:
 * attempted writes, attempted removals and the memory-protect switch. The mutex guards the write
 * list and the callback, while the flags and the counter are atomic.
 */
#include "ServiceBankDevice.h"

#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "rpcz/application.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

namespace BankTest
{
using namespace TavuProtocolMessage;

// The stubs are given the raw pointer from channel.get(), so channel must stay declared before
// them: members are built in declaration order and destroyed in reverse, which keeps the channel
// alive as long as its stubs.
ServiceBankDevice::ServiceBankDevice(rpcz::application& application, const std::string& endpoint)
    : channel(application.create_rpc_channel(endpoint)), files(std::make_unique<FileSystemService_Stub>(channel.get())),
      product(std::make_unique<CommonProduct::ProductService_Stub>(channel.get())),
      installer(std::make_unique<ContentInstallationService_Stub>(channel.get()))
{
}

// Defaulted here because the header only forward-declares the channel and stub types, and
// unique_ptr needs them complete to delete them.
ServiceBankDevice::~ServiceBankDevice() = default;

// connected is not consulted first, so a request made after Disconnect is still sent, and a
// success does not set it again; only Reconnect does.
template <typename Call>
bool ServiceBankDevice::Request(Call call)
{
    try
    {
        return call();
    }
    catch (const std::exception&)
    {
        connected = false;
        return false;
    }
}

void ServiceBankDevice::ShowPopupMessage(const juce::String& text, int timeMs)
{
    Request([&] {
        CommonProduct::ShowPopupMessageRequest request;
        request.set_text(text.toStdString());
        request.set_time_ms(timeMs);
        CommonProduct::ShowPopupMessageResponse response;
        // The response is not examined, so a popup that fails shows up only as connected turning
        // false.
        product->ShowPopupMessage(request, &response, kShortDeadlineMs);
        return true;
    });
}

void ServiceBankDevice::PreventActivity(bool prevent, bool stealVoices)
{
    Request([&] {
        CommonProduct::PreventActivityRequest request;
        request.set_prevent(prevent);
        request.set_also_steal_voices(stealVoices);
        CommonProduct::PreventActivityResponse response;
        product->PreventActivity(request, &response, kShortDeadlineMs);
        return true;
    });
}

bool ServiceBankDevice::RemoveUserBank(const std::string& bankId)
{
    // Counted before the request goes out, so refused and failed removals count too.
    ++removals;
    return Request([&] {
        UninstallFeatureRequest request;
        request.set_feature_uuid(bankId);
        UninstallFeatureResponse response;
        installer->UninstallFeature(request, &response, kShortDeadlineMs);
        return response.result() == RESULT_OK;
    });
}

bool ServiceBankDevice::InstallUserBank(const std::string& bankId)
{
    return Request([&] {
        InstallFeatureRequest request;
        request.set_feature_uuid(bankId);
        InstallFeatureResponse response;
        // Installing gets a deadline of 3600000 ms, one hour, where a removal gets one second.
        installer->InstallFeature(request, &response, kInstallDeadlineMs);
        return response.result() == RESULT_OK;
    });
}

juce::String ServiceBankDevice::GetRootPath()
{
    // Stays empty when the request throws or the result is not OK, so an empty string is the
    // caller's only sign of failure.
    std::string root;
    Request([&] {
        GetRootPathResponse response;
        files->GetRootPath(GetRootPathRequest(), &response, kShortDeadlineMs);
        if (response.result() == RESULT_OK)
            root = response.root_path();
        return true;
    });
    return juce::String::fromUTF8(root.c_str());
}

bool ServiceBankDevice::WriteFile(const juce::String& path, uint64_t offset, std::string& chunk)
{
    const Write write{path.toStdString(), offset, chunk.size()};
    // The hook runs before the mutex is taken, so it may call GetWrites without deadlocking; the
    // list it sees does not yet hold this write.
    if (beforeWrite)
        beforeWrite(write);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Recorded before sending, so the list holds attempts, including those that fail. The lock
        // ends before the request, which can block for up to four seconds.
        writes.push_back(write);
    }
    return Request([&] {
        WriteFileRequest request;
        request.set_file_path(write.path);
        request.set_file_offset_bytes(offset);
        request.set_buffer(chunk);
        WriteFileResponse response;
        files->WriteFile(request, &response, kLongDeadlineMs);
        return response.result() == RESULT_OK;
    });
}

bool ServiceBankDevice::GetFileSize(const juce::String& path, uint64_t& bytes)
{
    return Request([&] {
        GetFileSizeRequest request;
        request.set_file_path(path.toStdString());
        GetFileSizeResponse response;
        files->GetFileSize(request, &response, kShortDeadlineMs);
        // A result other than OK sets bytes to 0, but an exception skips this line and leaves the
        // caller's old value, so bytes counts only when true is returned.
        bytes = response.result() == RESULT_OK ? response.used_bytes() : 0;
        return response.result() == RESULT_OK;
    });
}

bool ServiceBankDevice::GetAvailableUserStorageSpace(uint64_t& bytes)
{
    return Request([&] {
        GetAvailableUserStorageSpaceRequest request;
        request.set_device_index(0);
        GetAvailableUserStorageSpaceResponse response;
        files->GetAvailableUserStorageSpace(request, &response, kShortDeadlineMs);
        bytes = response.result() == RESULT_OK ? response.available_space_bytes() : 0;
        return response.result() == RESULT_OK;
    });
}

bool ServiceBankDevice::GetFolderSize(const juce::String& folder, bool recurse, uint64_t& bytes)
{
    return Request([&] {
        GetFolderSizeRequest request;
        request.set_folder_path(folder.toStdString());
        request.set_recurse(recurse);
        GetFolderSizeResponse response;
        files->GetFolderSize(request, &response, kShortDeadlineMs);
        bytes = response.result() == RESULT_OK ? response.used_bytes() : 0;
        return response.result() == RESULT_OK;
    });
}

int32_t ServiceBankDevice::GetUserSampleBankMemory()
{
    // Zero is returned for a failure as well as for a reported size of zero.
    int32_t memory = 0;
    Request([&] {
        CommonProduct::GetUserSampleBankMemoryResponse response;
        product->GetUserSampleBankMemory(CommonProduct::GetUserSampleBankMemoryRequest(), &response, kShortDeadlineMs);
        memory = response.result() == RESULT_OK ? response.memory_bytes() : 0;
        return true;
    });
    return memory;
}

void ServiceBankDevice::WatchMemoryProtect(std::function<void()> onChange)
{
    const std::lock_guard<std::mutex> lock(mutex);
    memoryProtectChanged = std::move(onChange);
}

void ServiceBankDevice::StopWatchingMemoryProtect()
{
    const std::lock_guard<std::mutex> lock(mutex);
    memoryProtectChanged = nullptr;
}

void ServiceBankDevice::SetMemoryProtected(bool on)
{
    // Stored before the callback runs, so a callback that asks IsMemoryProtected gets the new
    // value. The callback also runs when the value did not change.
    memoryProtected = on;
    std::function<void()> changed;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Copied under the lock and called outside it, so the callback may itself call
        // WatchMemoryProtect or StopWatchingMemoryProtect, which take the same non-recursive
        // mutex.
        changed = memoryProtectChanged;
    }
    if (changed)
        changed();
}

std::vector<ServiceBankDevice::Write> ServiceBankDevice::GetWrites() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return writes;
}
} // namespace BankTest
