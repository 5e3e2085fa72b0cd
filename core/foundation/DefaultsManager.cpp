/*
 * Keeps the raw bytes of defaults files in a map by type name and moves them between disk, map and
 * objects. Scanning, installing and writing end in LoadDefaultsFile, which fills the map;
 * recalling copies the bytes out and parses them afterwards. The mutex is not recursive and covers
 * single map accesses, so the methods call one another and do their file work without holding it.
 */
#include "DefaultsManager.h"

#include "BinaryFileRead.h"
#include "BinaryFileWrite.h"
#include "ConfinedFiles.h"
#include "FileSystem.h"
#include "Object.h"
#include "ObjectFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <exception>
#include <sys/stat.h>

namespace Corvane
{
namespace
{
DefaultsManager* g_instance = nullptr;
// While the constructor runs, a nested GetInstance returns null instead of creating a second
// manager.
bool g_creating = false;

// Through the file helpers, which open what lies below the root beneath it.
bool CopyFile(const std::string& source, const std::string& target)
{
    BinaryFileRead in;
    std::string bytes;
    // The whole source is in memory before the target is touched, so an unreadable source leaves
    // the target as it was.
    if (!in.Open(source) || !in.ReadAll(bytes))
        return false;
    return ReplaceFileContent(target, [&](const std::string& temporary) {
        BinaryFileWrite out;
        return out.Open(temporary, true) && out.Write(bytes.data(), bytes.size());
    });
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    // Device and inode identify a file whatever path or link leads to it. The result is also false
    // when either cannot be looked up, such as a target not installed yet.
    return StatConfined(a, first) && StatConfined(b, second) && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}
} // namespace

DefaultsManager* DefaultsManager::GetInstance()
{
    if (!g_instance && !g_creating)
    {
        g_creating = true;
        g_instance = new DefaultsManager();
        g_creating = false;
    }
    return g_instance;
}

DefaultsManager::~DefaultsManager()
{
    // Destroying a manager that was made directly leaves the shared pointer alone.
    if (g_instance == this)
        g_instance = nullptr;
}

bool DefaultsManager::ScanDefaultsFolders()
{
    FileSystem* files = FileSystem::GetInstance();
    // Both results are stored before they are combined, so a failure in the user folder does not
    // keep the factory folder from being scanned.
    const bool user = ScanFolder(files->GetDefaultsFolder(FileSystem::kUserDefaults).toString());
    const bool factory = ScanFolder(files->GetDefaultsFolder(FileSystem::kFactoryDefaults).toString());
    return user && factory;
}

bool DefaultsManager::ScanFolder(const std::string& folder)
{
    // Listed beneath the root, as its files are opened: nothing is read through a link out.
    std::vector<ConfinedEntry> entries;
    if (!ListConfined(folder, entries))
        return false;
    for (const ConfinedEntry& entry : entries)
    {
        if (entry.isFolder)
        {
            // A subfolder that cannot be listed ends the scan, but what was loaded before it stays
            // in the map.
            if (!ScanFolder(entry.path))
                return false;
            continue;
        }
        const std::string typeName = TypeNameFromFileName(entry.name);
        // The first file loaded for a type wins. One that fails to load is passed over, and a
        // later file of that type can still fill the entry.
        if (entry.isFile && !typeName.empty() && !HasDefaults(typeName))
            LoadDefaultsFile(typeName, entry.path);
    }
    return true;
}

bool DefaultsManager::LoadDefaultsFile(const std::string& typeName, const std::string& path)
{
    std::string bytes;
    try
    {
        BinaryFileRead file;
        if (!file.Open(path) || !file.ReadAll(bytes))
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Locked after the reading, so slow file access does not hold up other threads. A failed read
    // has returned by now and keeps the type's former bytes.
    std::lock_guard<std::mutex> lock(mutex);
    defaults[typeName] = std::move(bytes);
    return true;
}

bool DefaultsManager::InstallDefaultsFile(const std::string& path, bool intoUserFolder)
{
    return InstallDefaultsFile(path, Poco::Path(path).getFileName(), intoUserFolder);
}

bool DefaultsManager::InstallDefaultsFile(const std::string& path, const std::string& fileName, bool intoUserFolder)
{
    const std::string typeName = TypeNameFromFileName(fileName);
    if (typeName.empty())
        return false;
    const Poco::Path folder = FileSystem::GetInstance()->GetDefaultsFolder(
        intoUserFolder ? FileSystem::kUserDefaults : FileSystem::kFactoryDefaults);
    if (folder.toString().empty())
        throw Poco::FileNotFoundException("no defaults folder before the root is set", path);
    // Copying a file onto itself empties it.
    const std::string installed = Poco::Path(folder, fileName).toString();
    if (!IsSameFile(path, installed))
    {
        struct stat status;
        if (!StatConfined(path, status))
            throw Poco::FileNotFoundException("cannot read the defaults file", path);
        // Nothing that a defaults file could be loaded from.
        if (!S_ISREG(status.st_mode))
            return false;
        if (!CopyFile(path, installed))
            throw Poco::FileException("cannot copy the defaults file", path);
    }
    // Unlike a scan, this replaces an entry that the type already has.
    return LoadDefaultsFile(typeName, path);
}

std::string DefaultsManager::TypeNameFromFileName(const std::string& fileName)
{
    // The last dot counts, and so does case: "A.b.defaults" gives "A.b", but "Program.Defaults"
    // gives "". The name ".defaults" gives "" too, which the callers take as no defaults file.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.compare(dot + 1, std::string::npos, kExtension) != 0)
        return std::string();
    return fileName.substr(0, dot);
}

bool DefaultsManager::HasDefaults(const std::string& typeName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return defaults.count(typeName) != 0;
}

bool DefaultsManager::GetDefaults(const std::string& typeName, std::string& image) const
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = defaults.find(typeName);
    if (found == defaults.end())
        return false;
    image = found->second;
    return true;
}

bool DefaultsManager::HasDefaultSettings(const StorableObjectBase& object) const
{
    return HasDefaults(object.GetTypeName());
}

bool DefaultsManager::WriteAsDefaults(StorableObjectBase& object)
{
    if (!object.IsStorable())
        return false;
    const std::string typeName = object.GetTypeName();
    const std::string path =
        FileSystem::GetInstance()->GetDefaultsFilePath(FileSystem::kUserDefaults, typeName).toString();
    if (path.empty())
        return false;
    bool written = false;
    try
    {
        // Replaced whole: a failed write keeps the previous defaults file.
        if (!OpenConfinedFolder(Poco::Path(path).parent().toString(), true).IsOpen())
            return false;
        written = ReplaceFileContent(
            path, [&](const std::string& temporary) { return WriteObjectToFile(object, temporary, nullptr); });
    }
    catch (const std::exception&)
    {
        return false;
    }
    // Read back from the file, so the map holds the bytes as stored. The return value speaks of
    // the file alone.
    if (written)
        LoadDefaultsFile(typeName, path);
    return written;
}

bool DefaultsManager::RecallDefaultSettings(StorableObjectBase& object) const
{
    if (!object.IsStorable())
        return false;
    // Read from a copy, so the object reads itself without holding the map.
    std::string image;
    // A type without an entry ends here, before the object is changed.
    if (!GetDefaults(object.GetTypeName(), image))
        return false;
    return ReadObjectFromFileImage(object, image, nullptr);
}
} // namespace Corvane
