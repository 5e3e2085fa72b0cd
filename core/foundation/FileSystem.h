#pragma once

#include "DeletedAtShutdown.h"
#include "FileSystemBase.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct stat;

namespace Corvane
{
class EngineContext;
class StorableObjectBase;

// The instrument's own folders: everything the framework stores lives below one root.
//
//   root/External                  external storage (made on request)
//   root/Internal/Collections      sample and other collections (made by their users)
//   root/Internal/Defaults/Factory factory defaults files
//   root/Internal/Defaults/User    user defaults files
class FileSystem : public FileSystemBase, public DeletedAtShutdown
{
public:
    // Whether a listing or a size takes in the entry at this path (and, for a folder,
    // whatever lies below it). An empty filter takes in every entry.
    using EntryFilter = std::function<bool(const std::string& path)>;

    static constexpr const char* kExternalFolder = "External";
    static constexpr const char* kInternalFolder = "Internal";
    static constexpr const char* kCollectionsFolder = "Collections";
    static constexpr const char* kDefaultsFolder = "Defaults";
    static constexpr const char* kUserDefaults = "User";
    static constexpr const char* kFactoryDefaults = "Factory";
    static constexpr const char* kDefaultsExtension = "defaults";

    // The process-wide file system, created on first use with an empty root.
    static FileSystem* GetInstance();

    FileSystem() = default;
    ~FileSystem() override;

    Poco::Path GetRootPath() const override { return m_rootPath; }
    bool GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse) override;
    bool Synchronize() override { return true; }
    // A write at offset 0 replaces the file; offsets are 64-bit. An empty path is refused.
    bool WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes) override;
    bool ReadFile(const Poco::Path& path, uint64_t offset, uint64_t count, std::string& bytes) override;
    bool DeleteFile(const Poco::Path& path, bool recursive) override;
    bool GetAvailableUserStorageSpace(uint64_t& bytes, int deviceIndex) override;
    bool GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes) override;
    bool GetFileSize(const Poco::Path& path, uint64_t& bytes) override;

    // Chooses the root (the home folder when the given one cannot be written) and makes
    // the folder tree below it.
    bool CreateRootFolders(const std::string& root, bool makeSubFolders);

    // Empty until the root is set, and so is every path built on it.
    Poco::Path GetInternalPath() const;
    Poco::Path GetCollectionsPath() const;
    Poco::Path GetDefaultsFolder(const std::string& subFolder) const;
    Poco::Path GetDefaultsFilePath(const std::string& subFolder, const std::string& typeName) const;

    bool GetCalibrationData(EngineContext* context, std::string& bytes);
    bool SetCalibrationData(EngineContext* context, const std::string& bytes);

    // A link back to a folder the walk is inside is listed, but neither walked nor counted again.
    bool GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse, bool foldersOnly,
                     const EntryFilter& accept = EntryFilter());
    bool GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes, const EntryFilter& accept);

private:
    Poco::Path m_rootPath; // empty until CreateRootFolders
};

// Writes path so that, whatever happens to the process or the machine meanwhile, path
// afterwards holds either its old content or the new one in full:
//   write(path + ".tmp") fills the temporary file and answers whether it succeeded;
//   the temporary file is flushed to disk; the old file is kept as path + ".bak";
//   the temporary file is renamed over path and the folder flushed.
// True only when every step worked. Each failure prints one line to standard error.
bool SaveFileSafely(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write);

// Saves the object as an object file (without object information) the safe way.
bool SaveWithBackup(StorableObjectBase& object, const std::string& path);
// Reads the object from path, or else from its backup brought back over path.
bool RestoreFromBackup(StorableObjectBase& object, const std::string& path);

// The same without a backup and without messages: path is replaced in one step or kept.
bool ReplaceFileContent(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write);

// Brings back path + ".bak" over path when read cannot read path. True when read
// finally succeeded.
bool RestoreFileFromBackup(const std::string& path, const std::function<bool(const std::string& path)>& read);

// Removes the characters that no file name may hold (and spaces and tabs when asked),
// keeps at most 128 bytes without splitting a UTF-8 character, and drops trailing white space.
std::string MakeSafeFileName(const std::string& text, bool removeSpacesAndTabs);

// Files in the folder and below count 1 each; with countFolders, so does each folder
// directly inside it.
int CountFolderEntries(const Poco::Path& folder, bool countFolders);
// The blocks of blockSize bytes that the files in the folder and below take.
uint32_t CountFolderBlocks(const Poco::Path& folder, uint32_t blockSize);

// The folders a walk is inside, from the top one down, by device and inode: a link back to
// one of them would otherwise be walked again and again until the system gives up on the path.
using FolderTrail = std::vector<std::pair<uint64_t, uint64_t>>;
// Puts the folder of that status on the trail; false when it is on it already.
bool EnterFolderTrail(const struct stat& status, FolderTrail& trail);
// Launches program, sleeps delayMs, waits for it to end; its exit code or -1.
int RunProcess(const std::string& program, const std::vector<std::string>& arguments, int delayMs);
} // namespace Corvane
