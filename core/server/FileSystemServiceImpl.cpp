/*
 * Answers the clients' file requests, mostly in one pattern: a handler gives Answer a function
 * that fills the response and sets a result only on failure. Client paths go through a ClientPath,
 * which must be opened with the access the operation needs before it lists, reads, writes, deletes
 * or measures. Requests about the root, storage space and calibration go to the process-wide
 * FileSystem instead. Only WriteGlobalSettings takes the context lock and works through the
 * engine's call queue.
 */
#include "FileSystemServiceImpl.h"

#include "ClientPath.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "Server.h"
#include "ServiceAnswer.h"

#include <exception>

namespace Corvane {

namespace Msg = TavuProtocolMessage;

namespace {

// The instance is dereferenced unchecked, so it must exist before a handler runs.
FileSystem& Files()
{
    return *FileSystem::GetInstance();
}

// Copies the tree depth first: a folder with two files becomes one node with two child nodes. An
// entry without children ends the recursion.
void FillNodes(const std::vector<FileListNode>& entries,
               google::protobuf::RepeatedPtrField<Msg::GetFileListResponse::FileNode>& nodes)
{
    for (const FileListNode& entry : entries) {
        Msg::GetFileListResponse::FileNode* node = nodes.Add();
        node->set_name(entry.path);
        node->set_is_folder(entry.isFolder);
        node->set_size_bytes(static_cast<int64_t>(entry.sizeBytes));
        // The children are added to the node's own field, not to nodes, so the node pointer stays
        // valid throughout the recursion.
        FillNodes(entry.children, *node->mutable_child_node());
    }
}

} // namespace

void FileSystemServiceImpl::GetExternalRootPath(const Msg::GetRootPathRequest&,
                                                rpcz::reply_handle<Msg::GetRootPathResponse> response)
{
    Answer(response, [](Msg::GetRootPathResponse& answer) {
        Poco::Path root = Files().GetRootPath();
        // Without a root there is no external folder either: the path stays unset, and no failure
        // is reported.
        if (root.toString().empty())
            return;
        // Poco takes the last part of a path without a closing slash for a file name. For
        // /data/root, pushing a folder would then put it before root; made a directory first, the
        // path becomes /data/root/ followed by the external folder.
        root.makeDirectory();
        root.pushDirectory(FileSystem::kExternalFolder);
        answer.set_root_path(root.toString(Poco::Path::PATH_UNIX));
    });
}

void FileSystemServiceImpl::GetRootPath(const Msg::GetRootPathRequest&,
                                        rpcz::reply_handle<Msg::GetRootPathResponse> response)
{
    Answer(response, [](Msg::GetRootPathResponse& answer) {
        // The Unix style gives clients forward slashes whatever the platform's own separator is.
        answer.set_root_path(Files().GetRootPath().toString(Poco::Path::PATH_UNIX));
    });
}

void FileSystemServiceImpl::GetFileList(const Msg::GetFileListRequest& request,
                                        rpcz::reply_handle<Msg::GetFileListResponse> response)
{
    Answer(response, [&request](Msg::GetFileListResponse& answer) {
        ClientPath folder;
        std::vector<FileListNode> entries;
        // List needs the opened folder, so the order of the two calls matters. Either failure
        // gives the same result.
        if (!folder.Open(request.folder_path(), ClientPathAccess::Read)
            || !folder.List(request.recurse_directories(), entries)) {
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
            return;
        }
        // The response is filled only once the whole listing has succeeded, so a failed one
        // carries no partial tree.
        FillNodes(entries, *answer.mutable_file_node());
    });
}

void FileSystemServiceImpl::Synchronize(const Msg::SynchronizeRequest&,
                                        rpcz::reply_handle<Msg::SynchronizeResponse> response)
{
    Answer(response, [](Msg::SynchronizeResponse& answer) {
        if (!Files().Synchronize())
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
    });
}

void FileSystemServiceImpl::WriteGlobalSettings(const Msg::WriteGlobalSettingsRequest&,
                                                rpcz::reply_handle<Msg::WriteGlobalSettingsResponse> response)
{
    Answer(response, [this](Msg::WriteGlobalSettingsResponse& answer) {
        EngineContext* context = server->GetContext();
        // The lock is taken before the engine is fetched and held until the write is done, so the
        // pointer is obtained and used under the same lock.
        ContextReadLock lock(context);
        // Starts as true so that a context without an engine, which has no settings to write,
        // answers as a success.
        bool written = true;
        // The queued function sets the local variable by reference and the result is read right
        // after, so this depends on WaitUntilEmpty returning only once the function has run.
        if (Engine* engine = context->GetEngine())
            context->GetEngineCallQueue().WaitUntilEmpty(
                [engine, &written] { written = engine->WriteGlobalSettings(); });
        if (!written)
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
    });
}

void FileSystemServiceImpl::WriteFile(const Msg::WriteFileRequest& request,
                                      rpcz::reply_handle<Msg::WriteFileResponse> response)
{
    // override_path_safety_checks is read by nobody: no text lets a client past the guard.
    Answer(response, [&request](Msg::WriteFileResponse& answer) {
        ClientPath file;
        // Write is reached only with an open file, and the client gets the same result whichever
        // of the two fails.
        if (!file.Open(request.file_path(), ClientPathAccess::Write)
            || !file.Write(request.file_offset_bytes(), request.buffer()))
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
    });
}

void FileSystemServiceImpl::ReadFile(const Msg::ReadFileRequest& request,
                                     rpcz::reply_handle<Msg::ReadFileResponse> response)
{
    Answer(response, [&request](Msg::ReadFileResponse& answer) {
        ClientPath file;
        uint64_t size = 0;
        // The size is taken from the opened file, before the range check that depends on it.
        if (!file.Open(request.file_path(), ClientPathAccess::Read) || !file.GetFileSize(size)) {
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
            return;
        }
        // The count comes from the peer: nothing beyond the file or the cap is made room for.
        const uint64_t offset = request.file_offset_bytes();
        const uint64_t count = request.read_bytes();
        // The offset is compared first because size - offset is unsigned and would wrap for an
        // offset past the end. With 100 bytes, offset 90 and count 10 pass and count 11 is
        // refused; offset 100 with count 0 is still valid, offset 101 is not.
        if (count > kMaxReadBytes || offset > size || count > size - offset) {
            answer.set_result(Msg::RESULT_WRONG_PARAMETER);
            return;
        }
        if (!file.Read(offset, count, *answer.mutable_buffer())) {
            // Read writes straight into the response, so whatever a failed read left there is
            // removed before the answer goes out.
            answer.clear_buffer();
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
        }
    });
}

void FileSystemServiceImpl::DeleteFile(const Msg::DeleteFileRequest& request,
                                       rpcz::reply_handle<Msg::DeleteFileResponse> response)
{
    Answer(response, [&request](Msg::DeleteFileResponse& answer) {
        ClientPath entry;
        // Opening with Delete access comes first; the client's recursive flag only reaches the
        // entry once that has succeeded.
        if (!entry.Open(request.file_path(), ClientPathAccess::Delete) || !entry.Delete(request.recursive()))
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
    });
}

void FileSystemServiceImpl::StartSystemUpdate(const Msg::StartSystemUpdateRequest&,
                                              rpcz::reply_handle<Msg::StartSystemUpdateResponse> response)
{
    // This platform has no updater to start; the result text stays empty.
    Answer(response, [](Msg::StartSystemUpdateResponse& answer) { answer.set_result(Msg::RESULT_GENERIC_FAILURE); });
}

void FileSystemServiceImpl::GetCalibrationData(const Msg::GetCalibrationDataRequest&,
                                               rpcz::reply_handle<Msg::GetCalibrationDataResponse> response)
{
    Answer(response, [this](Msg::GetCalibrationDataResponse& answer) {
        // The FileSystem is shared by the process, so the context of this server is handed to it
        // with the call. The data is written directly into the response.
        if (!Files().GetCalibrationData(server->GetContext(), *answer.mutable_calibration_data()))
            answer.set_result(Msg::RESULT_GENERIC_FAILURE);
    });
}

void FileSystemServiceImpl::SetCalibrationData(const Msg::SetCalibrationDataRequest& request,
                                               rpcz::reply_handle<Msg::SetCalibrationDataResponse> response)
{
    Answer(response, [this, &request](Msg::SetCalibrationDataResponse& answer) {
        // The counterpart of GetCalibrationData: same context, same failure result.
        if (!Files().SetCalibrationData(server->GetContext(), request.calibration_data()))
            answer.set_result(Msg::RESULT_GENERIC_FAILURE);
    });
}

void FileSystemServiceImpl::GetAvailableUserStorageSpace(
    const Msg::GetAvailableUserStorageSpaceRequest& request,
    rpcz::reply_handle<Msg::GetAvailableUserStorageSpaceResponse> response)
{
    Answer(response, [&request](Msg::GetAvailableUserStorageSpaceResponse& answer) {
        uint64_t bytes = 0;
        // The device index goes on as the client sent it, and a false return is the one sign of
        // failure. The space is then left unset, so that it cannot be read as a full device.
        if (!Files().GetAvailableUserStorageSpace(bytes, request.device_index()))
            answer.set_result(Msg::RESULT_GENERIC_FAILURE);
        else
            answer.set_available_space_bytes(bytes);
    });
}

void FileSystemServiceImpl::GetFolderSize(const Msg::GetFolderSizeRequest& request,
                                          rpcz::reply_handle<Msg::GetFolderSizeResponse> response)
{
    Answer(response, [&request](Msg::GetFolderSizeResponse& answer) {
        ClientPath folder;
        uint64_t bytes = 0;
        // Two failures are told apart: a folder that cannot be opened is a file error, one that
        // opens but cannot be measured is a generic failure.
        if (!folder.Open(request.folder_path(), ClientPathAccess::Read))
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
        else if (!folder.GetFolderSize(request.recurse(), bytes))
            answer.set_result(Msg::RESULT_GENERIC_FAILURE);
        else
            answer.set_used_bytes(bytes);
    });
}

void FileSystemServiceImpl::GetFileSize(const Msg::GetFileSizeRequest& request,
                                        rpcz::reply_handle<Msg::GetFileSizeResponse> response)
{
    Answer(response, [&request](Msg::GetFileSizeResponse& answer) {
        ClientPath file;
        uint64_t bytes = 0;
        // The results are split as in GetFolderSize, whereas ReadFile reports a size it cannot get
        // as a file error.
        if (!file.Open(request.file_path(), ClientPathAccess::Read))
            answer.set_result(Msg::RESULT_FILE_IO_ERROR);
        else if (!file.GetFileSize(bytes))
            answer.set_result(Msg::RESULT_GENERIC_FAILURE);
        else
            answer.set_used_bytes(bytes);
    });
}

} // namespace Corvane
