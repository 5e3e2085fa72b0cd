#pragma once

#include "ClientPath.h"

#include <Poco/Path.h>

#include <string>

namespace Corvane {

// Confines a path that a client sent to the file system's root as ClientPath resolves it
// and answers the entry's path below the root's own spelling. False, and resolved
// untouched, where ClientPath refuses. The text is for naming the entry; what works on
// the entry itself goes through a ClientPath, which a link put in place afterwards does
// not lead astray.
bool ResolveClientPath(const std::string& requested, ClientPathAccess access, Poco::Path& resolved);

// The same inside the given root folder, which must exist.
bool ResolvePathInside(const std::string& root, const std::string& requested, ClientPathAccess access,
                       Poco::Path& resolved);

} // namespace Corvane
