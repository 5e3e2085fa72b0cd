/*
 * Each function resolves through a local ClientPath and hands back only the path's text; the
 * folder descriptor held open closes on return.
 */
#include "ClientPathGuard.h"

namespace Corvane {

bool ResolvePathInside(const std::string& root, const std::string& requested, ClientPathAccess access,
                       Poco::Path& resolved)
{
    ClientPath path;
    if (!path.Open(root, requested, access))
        return false;
    resolved = path.GetPath();
    return true;
}

bool ResolveClientPath(const std::string& requested, ClientPathAccess access, Poco::Path& resolved)
{
    ClientPath path;
    if (!path.Open(requested, access))
        return false;
    // Must be a copy, since GetPath returns a reference into the local object.
    resolved = path.GetPath();
    return true;
}

} // namespace Corvane
