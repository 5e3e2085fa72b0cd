#include "FileSystem.h"

#include "BinaryFileRead.h"
#include "BinaryFileWrite.h"
#include "ConfinedFiles.h"
#include "ObjectFile.h"
#include "OpenFile.h"
#include "ProductBase.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>
#include <Poco/TemporaryFile.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane
{
namespace file_system
{
namespace
{
FileSystem* g_instance = nullptr;
bool g_creating = false;

std::string ErrorText(int error)
{
    return std::strerror(error);
}

bool FlushToDisk(const std::string& path, int flags)
{
    const int descriptor = OpenFileWithFlags(path, flags);
    if (descriptor < 0)
        return false;
    int result;
    do
        result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return result == 0;
}

// Renames, links and removals go by the entry's folder, opened beneath the root: a folder
// of the way swapped for a link that leads out is refused, not followed. With keepFrom, to
// becomes a second name of from's file.
bool MoveEntry(const std::string& from, const std::string& to, bool keepFrom = false)
{
    OwnedDescriptor fromFolder;
    OwnedDescriptor toFolder;
    std::string fromName;
    std::string toName;
    if (!OpenConfinedParent(from, false, fromFolder, fromName) || !OpenConfinedParent(to, false, toFolder, toName))
        return false;
    return (keepFrom ? ::linkat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str(), 0)
                     : ::renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()))
           == 0;
}

// Keeps errno for the failure being reported.
void RemoveEntry(const std::string& path)
{
    const int error = errno;
    RemoveConfined(path);
    errno = error;
}

std::string ParentFolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Copies source to target through a temporary file, so that target is never half written.
bool CopyWhole(const std::string& source, const std::string& target)
{
    BinaryFileRead in;
    std::string bytes;
    if (!in.Open(source) || !in.ReadAll(bytes))
        return false;
    const std::string temporary = target + ".tmp";
    BinaryFileWrite out;
    if (!out.Open(temporary, true) || !out.Write(bytes.data(), bytes.size()))
    {
        out.Close();
        RemoveEntry(temporary);
        return false;
    }
    out.Close();
    if (!FlushToDisk(temporary, O_RDONLY) || !MoveEntry(temporary, target))
    {
        RemoveEntry(temporary);
        return false;
    }
    return true;
}

// Nothing at all at path, not even a dangling link.
bool IsMissing(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// Keeps the current content of path as path + ".bak" while path stays in place: a second
// name for the same file when the file system allows it, else a copy.
bool KeepBackup(const std::string& path, std::string& error)
{
    const std::string backup = path + ".bak";
    struct stat status;
    if (!StatConfined(path, status))
    {
        error = ErrorText(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        error = ErrorText(EISDIR);
        return false;
    }
    const std::string link = backup + ".new";
    RemoveEntry(link);
    if (MoveEntry(path, link, true))
    {
        if (MoveEntry(link, backup))
            return true;
        error = ErrorText(errno);
        RemoveEntry(link);
        return false;
    }
    try
    {
        if (CopyWhole(path, backup))
            return true;
        error = ErrorText(errno);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    return false;
}

// Puts the folder on the trail; false when it is on it already or has gone meanwhile.
bool EnterFolder(const std::string& path, FolderTrail& trail)
{
    struct stat status;
    return StatConfined(path, status) && S_ISDIR(status.st_mode) && EnterFolderTrail(status, trail);
}

// What lies below the root is listed beneath it (ListConfined): a link that leads out is
// neither folder nor file there, and a folder swapped for one lists nothing outside.
uint64_t SumFileSizes(const std::string& folder, bool recurse, const FileSystem::EntryFilter& accept,
                      FolderTrail& trail)
{
    uint64_t total = 0;
    std::vector<ConfinedEntry> entries;
    ListConfined(folder, entries);
    for (const ConfinedEntry& entry : entries)
    {
        if (accept && !accept(entry.path))
            continue;
        if (entry.isFolder)
        {
            if (recurse && EnterFolder(entry.path, trail))
            {
                total += SumFileSizes(entry.path, true, accept, trail);
                trail.pop_back();
            }
        }
        else if (entry.isFile)
            total += entry.size;
    }
    return total;
}

bool ListFolder(const std::string& folder, std::vector<FileListNode>& list, bool recurse, bool foldersOnly,
                const FileSystem::EntryFilter& accept, FolderTrail& trail)
{
    std::vector<ConfinedEntry> entries;
    if (!ListConfined(folder, entries))
        return false;
    for (const ConfinedEntry& entry : entries)
    {
        if ((!entry.isFolder && !entry.isFile) || (accept && !accept(entry.path)))
            continue;
        if (foldersOnly && !entry.isFolder)
            continue;
        FileListNode node;
        node.path = entry.path;
        node.isFolder = entry.isFolder;
        node.sizeBytes = entry.size;
        list.push_back(std::move(node));
        if (entry.isFolder && recurse && EnterFolder(entry.path, trail))
        {
            const bool listed = ListFolder(entry.path, list.back().children, true, false, accept, trail);
            trail.pop_back();
            if (!listed)
                return false;
        }
    }
    return true;
}

void CountEntriesBelow(const std::string& folder, bool countFolders, int& count)
{
    std::vector<ConfinedEntry> entries;
    ListConfined(folder, entries);
    for (const ConfinedEntry& entry : entries)
    {
        if (entry.isFolder)
        {
            if (countFolders)
                ++count;
            CountEntriesBelow(entry.path, false, count);
        }
        else
            ++count;
    }
}

void CountBlocksBelow(const std::string& folder, uint64_t blockSize, uint64_t& blocks)
{
    std::vector<ConfinedEntry> entries;
    ListConfined(folder, entries);
    for (const ConfinedEntry& entry : entries)
    {
        if (entry.isFolder)
            CountBlocksBelow(entry.path, blockSize, blocks);
        else if (entry.isFile)
            blocks += (entry.size + blockSize - 1) / blockSize;
    }
}

// The read-only attribute: no one may write the entry (access() would let root through).
bool IsWriteProtected(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0222) == 0;
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace
} // namespace file_system

FileSystem* FileSystem::GetInstance()
{
    if (!file_system::g_instance && !file_system::g_creating)
    {
        file_system::g_creating = true;
        file_system::g_instance = new FileSystem();
        file_system::g_creating = false;
    }
    return file_system::g_instance;
}

FileSystem::~FileSystem()
{
    if (file_system::g_instance == this)
        file_system::g_instance = nullptr;
}

bool FileSystem::CreateRootFolders(const std::string& root, bool makeSubFolders)
{
    try
    {
        bool usable = false;
        try
        {
            Poco::File folder(root);
            if (!folder.exists())
            {
                folder.createDirectories();
                usable = folder.exists();
            }
            else
                usable = folder.isDirectory();

            if (usable)
            {
                // Probe that files can be made here; a read-only medium falls back to home.
                Poco::File probe(Poco::TemporaryFile::tempName(root));
                usable = probe.createFile();
                if (usable)
                    probe.remove();
            }
        }
        catch (const Poco::Exception&)
        {
            usable = false;
        }

        Poco::Path chosen = usable ? Poco::Path(root) : Poco::Path(Poco::Path::home());
        chosen.makeDirectory();
        m_rootPath = chosen.absolute();
        // Held from here on: what lies below it is opened beneath this very folder.
        if (!HoldConfiningRoot(m_rootPath.toString(Poco::Path::PATH_UNIX)))
            return false;

        bool made = true;
        if (makeSubFolders)
            made = OpenConfinedFolder(Poco::Path(m_rootPath, kExternalFolder).toString(), true).IsOpen();
        made = OpenConfinedFolder(GetDefaultsFolder(kFactoryDefaults).toString(), true).IsOpen() && made;
        made = OpenConfinedFolder(GetDefaultsFolder(kUserDefaults).toString(), true).IsOpen() && made;
        return made;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

Poco::Path FileSystem::GetInternalPath() const
{
    if (m_rootPath.toString().empty())
        return Poco::Path();
    Poco::Path internal(m_rootPath);
    internal.pushDirectory(kInternalFolder);
    return internal;
}

Poco::Path FileSystem::GetCollectionsPath() const
{
    Poco::Path internal = GetInternalPath();
    if (internal.toString().empty())
        return Poco::Path();
    internal.pushDirectory(kCollectionsFolder);
    return internal;
}

Poco::Path FileSystem::GetDefaultsFolder(const std::string& subFolder) const
{
    Poco::Path folder = GetInternalPath();
    // Without a root the folder would be relative to wherever the process runs.
    if (folder.toString().empty())
        return Poco::Path();
    folder.pushDirectory(kDefaultsFolder);
    folder.pushDirectory(subFolder);
    return folder;
}

Poco::Path FileSystem::GetDefaultsFilePath(const std::string& subFolder, const std::string& typeName) const
{
    Poco::Path file = GetDefaultsFolder(subFolder);
    if (file.toString().empty())
        return Poco::Path();
    file.setFileName(typeName + "." + kDefaultsExtension);
    return file;
}

bool FileSystem::GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse)
{
    return GetFileList(folder, list, recurse, false);
}

bool FileSystem::GetFileList(const Poco::Path& folder, std::vector<FileListNode>& list, bool recurse, bool foldersOnly,
                             const EntryFilter& accept)
{
    try
    {
        const std::string directory = folder.toString();
        FolderTrail trail;
        if (!file_system::EnterFolder(directory, trail))
            return false;
        return file_system::ListFolder(directory, list, recurse, foldersOnly, accept, trail);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::WriteFile(const Poco::Path& path, uint64_t offset, const std::string& bytes)
{
    // Positions are 64-bit signed: refuse what would wrap to a negative one.
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
    if (path.toString().empty())
        return false;
    try
    {
        Poco::Path parent(path);
        parent.makeParent();
        // A bare file name lies in the working folder, which exists.
        if (!parent.toString().empty())
            Poco::File(parent).createDirectories();

        // Files go in ascending chunks: the first one replaces the file, so a shorter
        // file sent again leaves no tail of the old one behind.
        BinaryFileWrite file;
        if (!file.Open(path.toString(), offset == 0))
            return false;
        if (!file.Seek(static_cast<int64_t>(offset), 0))
            return false;
        return file.Write(bytes.data(), bytes.size());
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::ReadFile(const Poco::Path& path, uint64_t offset, uint64_t count, std::string& bytes)
{
    try
    {
        if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        BinaryFileRead file;
        if (!file.Open(path.toString()) || !file.Seek(static_cast<int64_t>(offset), 0))
            return false;
        // The count comes from a peer: a file too short for it fails before anything
        // of that size is allocated.
        const uint64_t size = static_cast<uint64_t>(file.GetSize());
        if (offset > size || count > size - offset)
            return false;
        bytes.assign(count, '\0');
        return file.Read(bytes.data(), count);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::DeleteFile(const Poco::Path& path, bool recursive)
{
    try
    {
        Poco::File entry(path);
        if (!entry.exists() || file_system::IsWriteProtected(path.toString()))
            return false;
        entry.remove(recursive);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::GetAvailableUserStorageSpace(uint64_t& bytes, int deviceIndex)
{
    ProductBase* product = ProductBase::GetProduct();
    bytes = product ? product->GetAvailableUserStorageSpace(deviceIndex) : 0;
    return true;
}

bool FileSystem::GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes)
{
    return GetFolderSize(folder, recurse, bytes, EntryFilter());
}

bool FileSystem::GetFolderSize(const Poco::Path& folder, bool recurse, uint64_t& bytes, const EntryFilter& accept)
{
    try
    {
        const std::string directory = folder.toString();
        FolderTrail trail;
        if (!file_system::EnterFolder(directory, trail))
            return false;
        bytes = file_system::SumFileSizes(directory, recurse, accept, trail);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::GetFileSize(const Poco::Path& path, uint64_t& bytes)
{
    try
    {
        Poco::File file(path);
        if (!file.exists() || !file.isFile())
            return false;
        bytes = file.getSize();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::GetCalibrationData(EngineContext* context, std::string& bytes)
{
    ProductBase* product = ProductBase::GetProduct();
    if (!product)
        return false;
    try
    {
        return product->GetCalibrationData(context, bytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool FileSystem::SetCalibrationData(EngineContext* context, const std::string& bytes)
{
    ProductBase* product = ProductBase::GetProduct();
    if (!product)
        return false;
    try
    {
        return product->SetCalibrationData(context, bytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

namespace file_system
{
namespace
{
// The steps of a safe save; report prints the one line of a failure, keepBackup keeps
// the old content as path + ".bak".
bool ReplaceFile(const std::string& path, const std::function<bool(const std::string&)>& write, bool keepBackup,
                 bool report)
{
    const std::string temporary = path + ".tmp";
    try
    {
        if (!write(temporary))
        {
            if (report)
                std::cerr << "Cannot save temporary file: " << path << std::endl;
            file_system::RemoveEntry(temporary);
            return false;
        }
    }
    catch (const std::exception& e)
    {
        if (report)
            std::cerr << "Cannot save temporary file (" << e.what() << "):" << path << std::endl;
        file_system::RemoveEntry(temporary);
        return false;
    }
    if (!FlushToDisk(temporary, O_RDONLY))
    {
        if (report)
            std::cerr << "Cannot save temporary file (" << ErrorText(errno) << "):" << path << std::endl;
        RemoveEntry(temporary);
        return false;
    }

    // The old content stays at path until the rename replaces it in one step. A first
    // save has nothing to keep: that is no failure to report.
    std::string error;
    if (keepBackup && !KeepBackup(path, error) && report && !IsMissing(path))
        std::cerr << "Cannot make backup (" << error << "): " << path << std::endl;

    if (!MoveEntry(temporary, path) || !FlushToDisk(ParentFolderOf(path), O_RDONLY | O_DIRECTORY))
    {
        if (report)
            std::cerr << "Cannot write back from temporary file (" << ErrorText(errno) << "): " << path << std::endl;
        else
            RemoveEntry(temporary);
        return false;
    }
    FileSystem::GetInstance()->Synchronize();
    return true;
}
} // namespace
} // namespace file_system

bool SaveFileSafely(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write)
{
    return file_system::ReplaceFile(path, write, true, true);
}

bool SaveWithBackup(StorableObjectBase& object, const std::string& path)
{
    return SaveFileSafely(path,
                          [&](const std::string& temporary) { return WriteObjectToFile(object, temporary, nullptr); });
}

bool RestoreFromBackup(StorableObjectBase& object, const std::string& path)
{
    return RestoreFileFromBackup(path,
                                 [&](const std::string& file) { return ReadObjectFromFile(object, file, nullptr); });
}

bool ReplaceFileContent(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write)
{
    return file_system::ReplaceFile(path, write, false, false);
}

bool RestoreFileFromBackup(const std::string& path, const std::function<bool(const std::string& path)>& read)
{
    if (read(path))
        return true;
    std::cerr << "Restoring from backup file: " << path << std::endl;
    const std::string backup = path + ".bak";
    if (!file_system::MoveEntry(backup, path))
    {
        std::cerr << "Cannot restore from backup file (" << file_system::ErrorText(errno) << ")" << std::endl;
        return false;
    }
    return read(path);
}

std::string MakeSafeFileName(const std::string& text, bool removeSpacesAndTabs)
{
    static const std::string kUnsafe = "\"#@,;:<>*^|?\\/.\r\n";
    std::string name;
    name.reserve(text.size());
    for (char c : text)
    {
        if (kUnsafe.find(c) != std::string::npos)
            continue;
        if (removeSpacesAndTabs && (c == ' ' || c == '\t'))
            continue;
        name += c;
    }
    constexpr size_t kMaxBytes = 128;
    if (name.size() > kMaxBytes)
    {
        size_t cut = kMaxBytes;
        while (cut > 0 && file_system::IsUtf8Continuation(name[cut]))
            --cut;
        name.resize(cut);
    }
    const auto last = name.find_last_not_of(" \t\n\v\f\r");
    name.resize(last == std::string::npos ? 0 : last + 1);
    return name;
}

int CountFolderEntries(const Poco::Path& folder, bool countFolders)
{
    int count = 0;
    try
    {
        file_system::CountEntriesBelow(folder.toString(), countFolders, count);
    }
    catch (const std::exception&)
    {
    }
    return count;
}

uint32_t CountFolderBlocks(const Poco::Path& folder, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;
    uint64_t blocks = 0;
    try
    {
        file_system::CountBlocksBelow(folder.toString(), blockSize, blocks);
    }
    catch (const std::exception&)
    {
    }
    return static_cast<uint32_t>(std::min<uint64_t>(blocks, std::numeric_limits<uint32_t>::max()));
}

bool EnterFolderTrail(const struct stat& status, FolderTrail& trail)
{
    const auto id = std::make_pair(uint64_t(status.st_dev), uint64_t(status.st_ino));
    if (std::find(trail.begin(), trail.end(), id) != trail.end())
        return false;
    trail.push_back(id);
    return true;
}

int RunProcess(const std::string& program, const std::vector<std::string>& arguments, int delayMs)
{
    try
    {
        Poco::ProcessHandle handle = Poco::Process::launch(program, arguments);
        if (delayMs > 0)
            Poco::Thread::sleep(delayMs);
        return handle.wait();
    }
    catch (const std::exception&)
    {
        return -1;
    }
}
} // namespace Corvane
