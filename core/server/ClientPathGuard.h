#pragma once

#include <Poco/Path.h>

#include <string>

namespace Corvane {

// What a client path is used for. The root folder itself may be listed and measured,
// never written or deleted.
enum class ClientPathAccess
{
    Read,    // reads, listings, sizes: the root itself or anything below it
    Write,   // writes: strictly below the root
    Delete,  // deletes: as writes, and the answer names a link itself, not where it leads
};

// Confines a path that a client sent to the file system's root: '\' is read as '/' (a
// client on Windows renders folders that way), "." and ".." are applied, and symbolic
// links of the existing part are followed. The answer names the same entry below the
// root's own spelling. False, and resolved untouched, for a relative path, a path that
// ends up outside the root, a dangling link, a path or a name longer than the system
// takes (PATH_MAX, NAME_MAX), or while the file system has no root. The cost grows with
// the path's length, not with its square.
bool ResolveClientPath(const std::string& requested, ClientPathAccess access, Poco::Path& resolved);

// The same inside the given root folder, which must exist.
bool ResolvePathInside(const std::string& root, const std::string& requested, ClientPathAccess access,
                       Poco::Path& resolved);

// Whether a listing or a size below the root may take in the existing entry at path:
// anything but a link, and a link whose target lies inside the root (the root included).
bool EntryStaysInside(const std::string& root, const std::string& path);

} // namespace Corvane
