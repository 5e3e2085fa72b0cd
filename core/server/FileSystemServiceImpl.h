#pragma once

#include <cstdint>

#include "API/Message/FileSystemMessages.rpcz.h"

namespace Corvane {

class Server;

// The instrument's file system for clients: every client path is confined to the
// process-wide FileSystem's root and held open there (ClientPath), and the file operations
// work from that descriptor, so that a folder swapped for a link meanwhile leads nowhere.
// Where the protocol takes any absolute path, a path outside the root (or through a link
// that leads out) answers RESULT_FILE_IO_ERROR, as a file that cannot be reached: no peer
// reads or writes the rest of the machine.
class FileSystemServiceImpl : public TavuProtocolMessage::FileSystemService
{
public:
    // The most one ReadFile answers: many of the 131072-byte chunks clients read, and
    // still a buffer that no peer can make the server allocate in excess.
    static constexpr uint64_t kMaxReadBytes = 8 * 1024 * 1024;

    explicit FileSystemServiceImpl(Server* server) : server(server) {}

    void GetExternalRootPath(const TavuProtocolMessage::GetRootPathRequest& request,
                             rpcz::reply_handle<TavuProtocolMessage::GetRootPathResponse> response) override;
    void GetRootPath(const TavuProtocolMessage::GetRootPathRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::GetRootPathResponse> response) override;
    void GetFileList(const TavuProtocolMessage::GetFileListRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::GetFileListResponse> response) override;
    void Synchronize(const TavuProtocolMessage::SynchronizeRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::SynchronizeResponse> response) override;
    void WriteGlobalSettings(const TavuProtocolMessage::WriteGlobalSettingsRequest& request,
                             rpcz::reply_handle<TavuProtocolMessage::WriteGlobalSettingsResponse> response) override;
    void WriteFile(const TavuProtocolMessage::WriteFileRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::WriteFileResponse> response) override;
    void ReadFile(const TavuProtocolMessage::ReadFileRequest& request,
                  rpcz::reply_handle<TavuProtocolMessage::ReadFileResponse> response) override;
    void DeleteFile(const TavuProtocolMessage::DeleteFileRequest& request,
                    rpcz::reply_handle<TavuProtocolMessage::DeleteFileResponse> response) override;
    void StartSystemUpdate(const TavuProtocolMessage::StartSystemUpdateRequest& request,
                           rpcz::reply_handle<TavuProtocolMessage::StartSystemUpdateResponse> response) override;
    void GetCalibrationData(const TavuProtocolMessage::GetCalibrationDataRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::GetCalibrationDataResponse> response) override;
    void SetCalibrationData(const TavuProtocolMessage::SetCalibrationDataRequest& request,
                            rpcz::reply_handle<TavuProtocolMessage::SetCalibrationDataResponse> response) override;
    void GetAvailableUserStorageSpace(
        const TavuProtocolMessage::GetAvailableUserStorageSpaceRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::GetAvailableUserStorageSpaceResponse> response) override;
    void GetFolderSize(const TavuProtocolMessage::GetFolderSizeRequest& request,
                       rpcz::reply_handle<TavuProtocolMessage::GetFolderSizeResponse> response) override;
    void GetFileSize(const TavuProtocolMessage::GetFileSizeRequest& request,
                     rpcz::reply_handle<TavuProtocolMessage::GetFileSizeResponse> response) override;

private:
    Server* server; // not owned
};

} // namespace Corvane
