#pragma once

#include <Poco/Path.h>

#include <string>

namespace Corvane {

// What a client path is used for. The root folder itself may be listed and measured,
// never written or deleted.
enum class ClientPathAccess
{
    Read,   // reads, listings, sizes: the root itself or anything below it
    Write,  // writes, deletes: strictly below the root
};

// Confines a path that a client sent to the file system's root: '\' is read as '/' (a
// client on Windows renders folders that way), "." and ".." are applied, and symbolic
// links of the existing part are followed. The answer names the same entry below the
// root's own spelling. False, and resolved untouched, for a relative path, a path that
// ends up outside the root, a dangling link, or while the file system has no root.
bool ResolveClientPath(const std::string& requested, ClientPathAccess access, Poco::Path& resolved);

// The same inside the given root folder, which must exist.
bool ResolvePathInside(const std::string& root, const std::string& requested, ClientPathAccess access,
                       Poco::Path& resolved);

} // namespace Corvane
