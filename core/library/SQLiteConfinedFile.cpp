#include "SQLiteConfinedFile.h"

#include "ConfinedFiles.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Corvane {

namespace {

constexpr const char* kLayerName = "corvane-confined";
constexpr const char* kHeldFolderPrefix = "/proc/self/fd/";
// Room for the file of a layer registered over the machine's after this one (a test's
// faults); a larger one cannot open here.
constexpr int kFileRoom = 1024;

// The layer that files are opened through: the current default, which is never this one.
sqlite3_vfs* Below()
{
    return sqlite3_vfs_find(nullptr);
}

int OpenFile(sqlite3_vfs* self, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* below = Below();
    if (below->szOsFile > self->szOsFile)
        return SQLITE_CANTOPEN;
    return below->xOpen(below, name, file, flags, outFlags);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    if (std::strncmp(name, kHeldFolderPrefix, std::strlen(kHeldFolderPrefix)) != 0)
        return Below()->xFullPathname(Below(), name, size, out);
    // Kept as it is: resolved, it would be the folder's path by name again.
    const size_t length = std::strlen(name);
    if (length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

sqlite3_vfs MakeLayer()
{
    sqlite3_vfs* machine = sqlite3_vfs_find("unix");
    if (machine == nullptr)
        throw std::runtime_error("SQLite has no unix file layer");
    // The entries not set here take no file and use no state of the layer.
    sqlite3_vfs layer = *machine;
    layer.szOsFile = machine->szOsFile + kFileRoom;
    layer.pNext = nullptr;
    layer.zName = kLayerName;
    layer.pAppData = nullptr;
    layer.xOpen = &OpenFile;
    layer.xDelete = [](sqlite3_vfs*, const char* name, int syncFolder) {
        return Below()->xDelete(Below(), name, syncFolder);
    };
    layer.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* result) {
        return Below()->xAccess(Below(), name, flags, result);
    };
    layer.xFullPathname = &FullPathname;
    return layer;
}

void RegisterLayer()
{
    static sqlite3_vfs layer = MakeLayer();
    static const int registered = sqlite3_vfs_register(&layer, 0);
    if (registered != SQLITE_OK)
        throw std::runtime_error("Cannot register SQLite's confined file layer");
}

std::string UriEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '.' || c == '-' || c == '_') {
            escaped += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            escaped += hex;
        }
    }
    return escaped;
}

} // namespace

bool SQLiteConfinedFile::Open(const std::string& path)
{
    if (!OpenConfinedParent(path, false, folder, name, true))
        return false;
    RegisterLayer();
    uri = "file:" + UriEscaped(DescriptorPath(folder.Get()) + "/" + name) + "?vfs=" + kLayerName;
    return true;
}

} // namespace Corvane
