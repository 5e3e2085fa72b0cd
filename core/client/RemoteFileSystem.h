#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <Poco/Path.h>

#include "FileSystemBase.h"

namespace google::protobuf::io {
class CodedInputStream;
class CodedOutputStream;
} // namespace google::protobuf::io

namespace TavuProtocolMessage {
class WriteFileRequest;
}

namespace Corvane {

class Client;

// How a copy or digest ended. A cancelled one is neither: what it wrote or read is
// incomplete, and a caller that shows results shows nothing for it.
enum class TransferResult
{
    kFailed,
    kCompleted,
    kCancelled,
};

// Follows a copy or digest chunk by chunk. The caller owns it and may ask to cancel from
// another thread; the request takes effect before the next chunk.
class FileTransferProgress
{
public:
    virtual ~FileTransferProgress() = default;

    // After every chunk: doneBytes / totalBytes, or 0 while totalBytes is 0.
    virtual void ProgressChanged(float /*fraction*/) {}

    // Adds one chunk and reports.
    void Advance(uint64_t bytes);

    std::atomic<bool> cancelRequested{false};
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
};

// The instrument's file system, one request per operation through the owning client. No
// operation throws: a failed request (rpc error, deadline, or a result other than
// RESULT_OK) is a false answer, an empty path or 0. Paths travel with "/" separators; the
// application forms them below the root that GetRootPath answers.
class RemoteFileSystem : public FileSystemBase
{
public:
    // Every copy and digest moves at most this much per request.
    static constexpr int32_t kChunkSize = 131072;
    static constexpr const char* kUpdaterFolder = "/Updater/CurrentUpdater";
    static constexpr int32_t kSystemUpdateDeadlineMs = 30000;
    static constexpr const char* kInstallInfoFileName = "install.info";
    // The digest check of a small update spreads this much pause over its chunks.
    static constexpr uint32_t kDigestPauseBudgetMs = 2000;
    // A shorter pause is not worth making.
    static constexpr uint32_t kMinDigestPauseMs = 10;

    explicit RemoteFileSystem(Client* client) : client(client) {}

    // ---- FileSystemBase

    // Empty when the request fails.
    Poco::Path GetRootPath() const override;
    // Appends one node per entry; the list is not emptied first.
    bool GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse) override;
    bool Synchronize() override;
    bool WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes) override;
    // bytes is replaced only on success.
    bool ReadFile(const Poco::Path& path, uint64_t offset, uint64_t count, std::string& bytes) override;
    bool DeleteFile(const Poco::Path& path, bool recursive) override;
    // The three size queries write 0 when the instrument answers a failure, and leave the
    // output alone when no answer comes.
    bool GetAvailableUserStorageSpace(uint64_t& bytes, int deviceIndex) override;
    bool GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes) override;
    bool GetFileSize(const Poco::Path& path, uint64_t& bytes) override;

    // ---- the proxy's own requests

    // With overrideSafetyChecks the configured override text goes along; there is none
    // unless SetPathCheckOverride gave one, and an empty text is never sent.
    bool WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes, bool overrideSafetyChecks);
    // WriteFile without a copy of the bytes: the chunk's storage is the request's buffer
    // while it goes, and comes back holding the same bytes, for the caller's next read.
    bool WriteChunk(const Poco::Path& path, uint64_t offset, std::string& chunk);
    bool DeleteFile(const Poco::Path& path, bool recursive, bool overrideSafetyChecks);
    void SetPathCheckOverride(const std::string& text) { pathCheckOverride = text; }

    bool WriteGlobalSettings();
    // data is replaced by whatever the answer carries, whatever its result.
    bool GetCalibrationData(std::string& data);
    bool SetCalibrationData(const std::string& data);
    // Starts the updater in kUpdaterFolder; resultText is replaced by the answer's text.
    bool StartSystemUpdate(std::string& resultText);

    // ---- chunked copies and the system update; progress may be null where not said

    // size bytes of the stream into the instrument file, in chunks at ascending offsets.
    TransferResult WriteStreamToDevice(google::protobuf::io::CodedInputStream& input, const Poco::Path& devicePath,
                                       int32_t size, FileTransferProgress* progress);
    TransferResult CopyFileToDevice(const std::string& localPath, const Poco::Path& devicePath,
                                    FileTransferProgress* progress);
    // The local file is replaced; what a failed or cancelled copy wrote stays.
    TransferResult CopyFileFromDevice(const std::string& localPath, const Poco::Path& devicePath,
                                      FileTransferProgress* progress);
    TransferResult ReadDeviceFileToStream(google::protobuf::io::CodedOutputStream& output, const Poco::Path& devicePath,
                                          FileTransferProgress* progress);
    // Replaces kUpdaterFolder with the files of the local folder (not its subfolders).
    TransferResult SendUpdaterFolder(const std::string& localFolder, FileTransferProgress& progress);
    // The MD5 of a local file, pausing pauseMs after each chunk.
    TransferResult ComputeFileMD5(const std::string& localPath, unsigned char digest[16],
                                  FileTransferProgress* progress, uint32_t pauseMs);
    // Checks the folder against its install.info list (a "VERSION" line, a "TIME_EST" line
    // and "name digest" lines) by the files' sizes and MD5 digests. The total size of the
    // listed files, or 0 when the list is invalid, a file is missing or differs, or the
    // check was cancelled.
    uint64_t ReadInstallInfo(const std::string& localFolder, std::string& version, int32_t& timeEstimate,
                             FileTransferProgress& progress);
    // The pause after each chunk of the digest check of an update of that many bytes.
    static uint32_t DigestPauseMs(uint64_t totalBytes);

private:
    bool SendWrite(const TavuProtocolMessage::WriteFileRequest& request);
    // size bytes in chunks at ascending offsets, each chunk read into the one request's
    // buffer by read (false: the read fell short).
    TransferResult SendChunks(const Poco::Path& devicePath, int32_t size, FileTransferProgress* progress,
                              const std::function<bool(std::string& chunk, int32_t count)>& read);

    Client* const client;
    std::string pathCheckOverride;
};

} // namespace Corvane
