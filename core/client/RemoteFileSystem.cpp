#include "RemoteFileSystem.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include "BinaryFileRead.h"
#include "Client.h"
#include "ClientCalls.h"
#include "MD5.h"
#include "OpenFile.h"

#include "API/Message/FileSystemMessages.rpcz.h"

namespace Corvane {

namespace Msg = TavuProtocolMessage;
using ClientCalls::Call;
using ClientCalls::AnsweredOk;
using ClientCalls::CallOk;
using Stub = TavuProtocolMessage::FileSystemService_Stub;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

namespace {

std::string UnixText(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_UNIX);
}

bool CancelRequested(const FileTransferProgress* progress)
{
    return progress != nullptr && progress->cancelRequested.load();
}

void Advance(FileTransferProgress* progress, uint64_t bytes)
{
    if (progress != nullptr)
        progress->Advance(bytes);
}

// Sizes and offsets of the copies are 32-bit signed counts: a larger file is refused
// rather than cut short.
bool FitsTransfer(uint64_t size)
{
    return size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

void FillNodes(const google::protobuf::RepeatedPtrField<Msg::GetFileListResponse::FileNode>& nodes,
               std::vector<FileListNode>& list)
{
    for (const auto& node : nodes) {
        FileListNode entry;
        entry.path = node.name();
        entry.isFolder = node.is_folder();
        entry.sizeBytes = static_cast<uint64_t>(node.size_bytes());
        FillNodes(node.child_node(), entry.children);
        list.push_back(std::move(entry));
    }
}

std::string Trimmed(const std::string& text)
{
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

// The leading decimal integer of a text, 0 when there is none.
int32_t LeadingInteger(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(
        std::clamp<long long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string DigestText(const unsigned char digest[kMD5DigestSize])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < kMD5DigestSize; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// The parsed install.info: version, time estimate and the digest of every listed file.
struct InstallList
{
    std::string version;
    std::string timeText;
    int32_t timeEstimate = 0;
    std::map<std::string, std::string> digests;

    bool IsValid() const { return !version.empty() && !timeText.empty() && timeEstimate != 0 && !digests.empty(); }
};

constexpr size_t kDigestTextLength = 32;
const std::string kVersionKey = "VERSION";
const std::string kTimeKey = "TIME_EST";

// False for any line that is not a key line or a file entry.
bool ReadInstallList(std::istream& input, InstallList& list)
{
    std::string line;
    while (std::getline(input, line)) {
        if (line.find(kVersionKey) != std::string::npos) {
            // The keyword and one separator, whatever they are, come first.
            if (line.size() < kVersionKey.size() + 1)
                return false;
            list.version = line.substr(kVersionKey.size() + 1);
        } else if (line.find(kTimeKey) != std::string::npos) {
            if (line.size() < kTimeKey.size() + 1)
                return false;
            list.timeText = line.substr(kTimeKey.size() + 1);
            list.timeEstimate = LeadingInteger(list.timeText);
        } else {
            std::vector<std::string> pieces;
            std::istringstream words(line);
            std::string piece;
            while (std::getline(words, piece, ' ')) {
                piece = Trimmed(piece);
                if (!piece.empty())
                    pieces.push_back(piece);
            }
            if (pieces.size() != 2 || pieces[1].size() != kDigestTextLength)
                return false;
            list.digests[pieces[0]] = pieces[1];
        }
    }
    return true;
}

} // namespace

void FileTransferProgress::Advance(uint64_t bytes)
{
    doneBytes += bytes;
    ProgressChanged(totalBytes == 0 ? 0.0f : static_cast<float>(doneBytes) / static_cast<float>(totalBytes));
}

// ---- Requests

Poco::Path RemoteFileSystem::GetRootPath() const
{
    Msg::GetRootPathRequest request;
    Msg::GetRootPathResponse response;
    if (!CallOk(client->GetStubs()->fileSystem.get(), &Stub::GetRootPath, request, response,
                client->GetShortDeadlineMs()))
        return Poco::Path();
    try {
        return Poco::Path(response.root_path(), Poco::Path::PATH_UNIX);
    } catch (const std::exception&) {
        return Poco::Path();
    }
}

bool RemoteFileSystem::GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse)
{
    Msg::GetFileListRequest request;
    request.set_folder_path(UnixText(folder));
    request.set_recurse_directories(recurse);
    Msg::GetFileListResponse response;
    if (!CallOk(client->GetStubs()->fileSystem.get(), &Stub::GetFileList, request, response,
                client->GetShortDeadlineMs()))
        return false;
    FillNodes(response.file_node(), list);
    return true;
}

bool RemoteFileSystem::Synchronize()
{
    Msg::SynchronizeRequest request;
    Msg::SynchronizeResponse response;
    return CallOk(client->GetStubs()->fileSystem.get(), &Stub::Synchronize, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteFileSystem::WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes)
{
    return WriteFile(path, offset, bytes, false);
}

bool RemoteFileSystem::WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes,
                                 bool overrideSafetyChecks)
{
    Msg::WriteFileRequest request;
    request.set_file_path(UnixText(path));
    request.set_file_offset_bytes(offset);
    request.set_buffer(bytes);
    if (overrideSafetyChecks && !pathCheckOverride.empty())
        request.set_override_path_safety_checks(pathCheckOverride);
    return SendWrite(request);
}

bool RemoteFileSystem::WriteChunk(const Poco::Path& path, uint64_t offset, std::string& chunk)
{
    Msg::WriteFileRequest request;
    request.set_file_path(UnixText(path));
    request.set_file_offset_bytes(offset);
    request.mutable_buffer()->swap(chunk);
    const bool written = SendWrite(request);
    request.mutable_buffer()->swap(chunk);
    return written;
}

bool RemoteFileSystem::SendWrite(const Msg::WriteFileRequest& request)
{
    Msg::WriteFileResponse response;
    return CallOk(client->GetStubs()->fileSystem.get(), &Stub::WriteFile, request, response,
                  client->GetLongDeadlineMs());
}

bool RemoteFileSystem::ReadFile(const Poco::Path& path, uint64_t offset, uint64_t count, std::string& bytes)
{
    Msg::ReadFileRequest request;
    request.set_file_path(UnixText(path));
    request.set_file_offset_bytes(offset);
    request.set_read_bytes(count);
    Msg::ReadFileResponse response;
    if (!CallOk(client->GetStubs()->fileSystem.get(), &Stub::ReadFile, request, response, client->GetLongDeadlineMs()))
        return false;
    bytes.swap(*response.mutable_buffer());
    return true;
}

bool RemoteFileSystem::DeleteFile(const Poco::Path& path, bool recursive)
{
    return DeleteFile(path, recursive, false);
}

bool RemoteFileSystem::DeleteFile(const Poco::Path& path, bool recursive, bool overrideSafetyChecks)
{
    Msg::DeleteFileRequest request;
    request.set_file_path(UnixText(path));
    request.set_recursive(recursive);
    if (overrideSafetyChecks && !pathCheckOverride.empty())
        request.set_override_path_safety_checks(pathCheckOverride);
    Msg::DeleteFileResponse response;
    return CallOk(client->GetStubs()->fileSystem.get(), &Stub::DeleteFile, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteFileSystem::GetAvailableUserStorageSpace(uint64_t& bytes, int deviceIndex)
{
    Msg::GetAvailableUserStorageSpaceRequest request;
    request.set_device_index(deviceIndex);
    Msg::GetAvailableUserStorageSpaceResponse response;
    if (!Call(client->GetStubs()->fileSystem.get(), &Stub::GetAvailableUserStorageSpace, request, response,
              client->GetShortDeadlineMs()))
        return false;
    const bool ok = AnsweredOk(response);
    bytes = ok ? response.available_space_bytes() : 0;
    return ok;
}

bool RemoteFileSystem::GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes)
{
    Msg::GetFolderSizeRequest request;
    request.set_folder_path(UnixText(folder));
    request.set_recurse(recurse);
    Msg::GetFolderSizeResponse response;
    if (!Call(client->GetStubs()->fileSystem.get(), &Stub::GetFolderSize, request, response,
              client->GetShortDeadlineMs()))
        return false;
    const bool ok = AnsweredOk(response);
    bytes = ok ? response.used_bytes() : 0;
    return ok;
}

bool RemoteFileSystem::GetFileSize(const Poco::Path& path, uint64_t& bytes)
{
    Msg::GetFileSizeRequest request;
    request.set_file_path(UnixText(path));
    Msg::GetFileSizeResponse response;
    if (!Call(client->GetStubs()->fileSystem.get(), &Stub::GetFileSize, request, response,
              client->GetShortDeadlineMs()))
        return false;
    const bool ok = AnsweredOk(response);
    bytes = ok ? response.used_bytes() : 0;
    return ok;
}

bool RemoteFileSystem::WriteGlobalSettings()
{
    Msg::WriteGlobalSettingsRequest request;
    Msg::WriteGlobalSettingsResponse response;
    return CallOk(client->GetStubs()->fileSystem.get(), &Stub::WriteGlobalSettings, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteFileSystem::GetCalibrationData(std::string& data)
{
    Msg::GetCalibrationDataRequest request;
    Msg::GetCalibrationDataResponse response;
    if (!Call(client->GetStubs()->fileSystem.get(), &Stub::GetCalibrationData, request, response,
              client->GetShortDeadlineMs()))
        return false;
    data.swap(*response.mutable_calibration_data());
    return response.result() == Msg::RESULT_OK;
}

bool RemoteFileSystem::SetCalibrationData(const std::string& data)
{
    Msg::SetCalibrationDataRequest request;
    request.set_calibration_data(data);
    Msg::SetCalibrationDataResponse response;
    return CallOk(client->GetStubs()->fileSystem.get(), &Stub::SetCalibrationData, request, response,
                  client->GetShortDeadlineMs());
}

bool RemoteFileSystem::StartSystemUpdate(std::string& resultText)
{
    Msg::StartSystemUpdateRequest request;
    request.set_updater_path(kUpdaterFolder);
    Msg::StartSystemUpdateResponse response;
    if (!Call(client->GetStubs()->fileSystem.get(), &Stub::StartSystemUpdate, request, response,
              kSystemUpdateDeadlineMs))
        return false;
    resultText = response.result_string();
    return response.result() == Msg::RESULT_OK;
}

// ---- Chunked copies

TransferResult RemoteFileSystem::WriteStreamToDevice(CodedInputStream& input, const Poco::Path& devicePath,
                                                     int32_t size, FileTransferProgress* progress)
{
    return SendChunks(devicePath, size, progress,
                      [&input](std::string& chunk, int32_t count) { return input.ReadString(&chunk, count); });
}

TransferResult RemoteFileSystem::CopyFileToDevice(const std::string& localPath, const Poco::Path& devicePath,
                                                  FileTransferProgress* progress)
{
    BinaryFileRead file;
    if (!file.Open(localPath) || !FitsTransfer(static_cast<uint64_t>(file.GetSize())))
        return TransferResult::kFailed;
    // Each chunk is read from the file straight into the request.
    const auto read = [&file](std::string& chunk, int32_t count) {
        chunk.resize(static_cast<size_t>(count));
        return file.Read(chunk.data(), chunk.size());
    };
    return SendChunks(devicePath, static_cast<int32_t>(file.GetSize()), progress, read);
}

TransferResult RemoteFileSystem::SendChunks(const Poco::Path& devicePath, int32_t size, FileTransferProgress* progress,
                                            const std::function<bool(std::string& chunk, int32_t count)>& read)
{
    // One request for the whole file: every chunk is read into its buffer, and from there
    // serialised into the frame that goes.
    Msg::WriteFileRequest request;
    request.set_file_path(UnixText(devicePath));
    std::string& chunk = *request.mutable_buffer();
    chunk.reserve(static_cast<size_t>(std::min(size, kChunkSize)));
    int64_t offset = 0;
    int32_t remaining = size;
    while (remaining > 0) {
        if (CancelRequested(progress))
            return TransferResult::kCancelled;
        const int32_t count = std::min(remaining, kChunkSize);
        if (!read(chunk, count))
            return TransferResult::kFailed;
        request.set_file_offset_bytes(static_cast<uint64_t>(offset));
        if (!SendWrite(request))
            return TransferResult::kFailed;
        offset += count;
        remaining -= count;
        Advance(progress, static_cast<uint64_t>(count));
    }
    return TransferResult::kCompleted;
}

TransferResult RemoteFileSystem::CopyFileFromDevice(const std::string& localPath, const Poco::Path& devicePath,
                                                    FileTransferProgress* progress)
{
    // Replaced, so that no tail of an older, longer file stays behind.
    const int descriptor = OpenFileForWrite(localPath, true);
    if (descriptor < 0)
        return TransferResult::kFailed;
    TransferResult result;
    bool written = true;
    {
        google::protobuf::io::FileOutputStream file(descriptor, kChunkSize);
        {
            CodedOutputStream output(&file);
            result = ReadDeviceFileToStream(output, devicePath, progress);
        }
        written = file.Flush();
    }
    if (::close(descriptor) != 0)
        written = false;
    if (!written && result == TransferResult::kCompleted)
        result = TransferResult::kFailed;
    return result;
}

TransferResult RemoteFileSystem::ReadDeviceFileToStream(CodedOutputStream& output, const Poco::Path& devicePath,
                                                        FileTransferProgress* progress)
{
    uint64_t size = 0;
    if (!GetFileSize(devicePath, size) || !FitsTransfer(size))
        return TransferResult::kFailed;
    std::string chunk;
    int64_t offset = 0;
    int32_t remaining = static_cast<int32_t>(size);
    while (remaining > 0) {
        output.Trim();
        if (output.HadError())
            return TransferResult::kFailed;
        if (CancelRequested(progress))
            return TransferResult::kCancelled;
        const int32_t count = std::min(remaining, kChunkSize);
        // A shorter answer would leave a hole in the copy.
        if (!ReadFile(devicePath, static_cast<uint64_t>(offset), static_cast<uint64_t>(count), chunk)
            || chunk.size() != static_cast<size_t>(count))
            return TransferResult::kFailed;
        output.WriteRaw(chunk.data(), count);
        offset += count;
        remaining -= count;
        Advance(progress, static_cast<uint64_t>(count));
    }
    output.Trim();
    return output.HadError() ? TransferResult::kFailed : TransferResult::kCompleted;
}

TransferResult RemoteFileSystem::SendUpdaterFolder(const std::string& localFolder, FileTransferProgress& progress)
{
    DeleteFile(Poco::Path(kUpdaterFolder, Poco::Path::PATH_UNIX), true, false);
    TransferResult result = TransferResult::kCompleted;
    try {
        for (Poco::DirectoryIterator entry(localFolder), end; entry != end; ++entry) {
            if (result != TransferResult::kCompleted)
                break;
            if (progress.cancelRequested.load())
                return TransferResult::kCancelled;
            if (entry->isDirectory())
                continue;
            Poco::Path target(kUpdaterFolder, Poco::Path::PATH_UNIX);
            target.makeDirectory();
            target.setFileName(entry.name());
            result = CopyFileToDevice(entry->path(), target, &progress);
        }
    } catch (const std::exception&) {
        return TransferResult::kFailed;
    }
    return result;
}

TransferResult RemoteFileSystem::ComputeFileMD5(const std::string& localPath, unsigned char digest[16],
                                                FileTransferProgress* progress, uint32_t pauseMs)
{
    MD5Context context;
    MD5Init(&context);
    BinaryFileRead file;
    if (!file.Open(localPath) || !FitsTransfer(static_cast<uint64_t>(file.GetSize())))
        return TransferResult::kFailed;
    std::vector<unsigned char> chunk(kChunkSize);
    int32_t remaining = static_cast<int32_t>(file.GetSize());
    TransferResult result = TransferResult::kCompleted;
    while (remaining > 0) {
        if (CancelRequested(progress)) {
            result = TransferResult::kCancelled;
            break;
        }
        const int32_t count = std::min(remaining, kChunkSize);
        if (!file.Read(chunk.data(), static_cast<size_t>(count)))
            return TransferResult::kFailed;
        MD5Update(&context, chunk.data(), static_cast<uint32_t>(count));
        remaining -= count;
        Advance(progress, static_cast<uint64_t>(count));
        if (pauseMs != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    MD5Final(digest, &context);
    return result;
}

uint32_t RemoteFileSystem::DigestPauseMs(uint64_t totalBytes)
{
    // A small update is checked over about two seconds; a large one at full speed. An
    // update of less than one chunk counts as one.
    const uint64_t chunks = std::max<uint64_t>(1, totalBytes / kChunkSize);
    const auto pauseMs = static_cast<uint32_t>(kDigestPauseBudgetMs / chunks);
    return pauseMs < kMinDigestPauseMs ? 0 : pauseMs;
}

uint64_t RemoteFileSystem::ReadInstallInfo(const std::string& localFolder, std::string& version, int32_t& timeEstimate,
                                           FileTransferProgress& progress)
{
    Poco::Path folder(localFolder);
    folder.makeDirectory();
    std::ifstream listFile(Poco::Path(folder, kInstallInfoFileName).toString(), std::ios::binary);
    if (!listFile)
        return 0;
    InstallList list;
    if (!ReadInstallList(listFile, list) || !list.IsValid())
        return 0;

    uint64_t total = 0;
    try {
        for (const auto& entry : list.digests) {
            // An unfinished check vouches for nothing.
            if (progress.cancelRequested.load())
                return 0;
            Poco::File file(Poco::Path(folder, entry.first));
            if (!file.exists() || !file.isFile())
                return 0;
            total += file.getSize();
        }
    } catch (const std::exception&) {
        return 0;
    }
    if (total == 0)
        return 0;

    version = list.version;
    timeEstimate = list.timeEstimate;
    progress.cancelRequested = false;
    progress.totalBytes = total;
    progress.doneBytes = 0;

    const uint32_t pauseMs = DigestPauseMs(total);
    for (const auto& entry : list.digests) {
        unsigned char digest[kMD5DigestSize];
        if (ComputeFileMD5(Poco::Path(folder, entry.first).toString(), digest, &progress, pauseMs)
            != TransferResult::kCompleted)
            return 0;
        if (DigestText(digest) != entry.second)
            return 0;
    }
    return total;
}

} // namespace Corvane
