#pragma once

#include <Poco/Path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{
// One entry of a folder listing.
struct FileListNode
{
    std::string path; // the full path of the entry
    bool isFolder = false;
    uint64_t sizeBytes = 0;
    std::vector<FileListNode> children; // filled by recursive listings only
};

// The framework's file system: implemented by the instrument's local folders and, on the
// client, by requests to the instrument.
class FileSystemBase
{
public:
    virtual ~FileSystemBase() = default;

    virtual Poco::Path GetRootPath() const = 0;
    virtual bool GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse) = 0;
    virtual bool Synchronize() = 0;
    virtual bool WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes) = 0;
    virtual bool ReadFile(const Poco::Path& path, uint64_t offset, uint64_t count, std::string& bytes) = 0;
    virtual bool DeleteFile(const Poco::Path& path, bool recursive) = 0;
    virtual bool GetAvailableUserStorageSpace(uint64_t& bytes, int deviceIndex) = 0;
    virtual bool GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes) = 0;
    virtual bool GetFileSize(const Poco::Path& path, uint64_t& bytes) = 0;
};
} // namespace Corvane
