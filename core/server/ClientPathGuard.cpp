#include "ClientPathGuard.h"

#include "FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace Corvane {

namespace {

// Splits an absolute path into its segments with "." and ".." applied as text ("/.." is
// "/"). False for a relative path and for one holding a NUL, which the system calls
// would cut short.
bool SplitAbsolute(const std::string& text, std::vector<std::string>& segments)
{
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    std::string path = text;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path[0] != '/')
        return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".")
            segments.push_back(segment);
        start = end + 1;
    }
    return true;
}

std::string JoinFirst(const std::vector<std::string>& segments, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; ++i)
        path += "/" + segments[i];
    return path.empty() ? std::string("/") : path;
}

bool RealPath(const std::string& path, std::string& real)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    real = resolved;
    std::free(resolved);
    return true;
}

// The real path of the longest existing prefix followed by the segments that do not
// exist yet (a write makes them). Anything else that stops the resolution refuses: a
// dangling link could be made to lead anywhere, and a loop or a missing permission
// leaves the real place unknown.
bool ResolveExisting(const std::vector<std::string>& segments, std::string& real)
{
    size_t existing = segments.size();
    for (;;) {
        const std::string prefix = JoinFirst(segments, existing);
        if (RealPath(prefix, real))
            break;
        struct stat status;
        if (errno != ENOENT || existing == 0 || ::lstat(prefix.c_str(), &status) == 0)
            return false;
        --existing;
    }
    for (size_t i = existing; i < segments.size(); ++i)
        real += (real.back() == '/' ? "" : "/") + segments[i];
    return true;
}

std::string WithoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What follows the real root in the real path, starting with '/', and empty for the root
// itself. False when the path lies outside the root.
bool BelowRoot(const std::string& realRoot, const std::string& real, std::string& below)
{
    below.clear();
    if (real == realRoot)
        return true;
    const std::string prefix = realRoot == "/" ? realRoot : realRoot + "/";
    if (real.compare(0, prefix.size(), prefix) != 0)
        return false;
    below = real.substr(prefix.size() - 1);
    return true;
}

} // namespace

bool ResolvePathInside(const std::string& root, const std::string& requested, ClientPathAccess access,
                       Poco::Path& resolved)
{
    std::vector<std::string> segments;
    std::string realRoot;
    std::string real;
    std::string below;
    if (root.empty() || !SplitAbsolute(requested, segments) || !RealPath(root, realRoot) ||
        !ResolveExisting(segments, real) || !BelowRoot(realRoot, real, below) ||
        (below.empty() && access != ClientPathAccess::Read))
        return false;

    // A delete removes the entry it names: a link goes, what it leads to stays. Its
    // folder must lie inside as well as its target.
    if (access == ClientPathAccess::Delete) {
        const std::string name = segments.back();
        segments.pop_back();
        std::string folder;
        if (!ResolveExisting(segments, folder) ||
            !BelowRoot(realRoot, folder + (folder.back() == '/' ? "" : "/") + name, below) || below.empty())
            return false;
    }

    // Listings answer paths: keep them in the root's spelling, which clients build on.
    const std::string spelledRoot = WithoutTrailingSeparator(root);
    resolved = Poco::Path(spelledRoot == "/" && !below.empty() ? below : spelledRoot + below, Poco::Path::PATH_UNIX);
    return true;
}

bool EntryStaysInside(const std::string& root, const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    Poco::Path ignored;
    return !S_ISLNK(status.st_mode) || ResolvePathInside(root, path, ClientPathAccess::Read, ignored);
}

bool ResolveClientPath(const std::string& requested, ClientPathAccess access, Poco::Path& resolved)
{
    return ResolvePathInside(FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX), requested,
                             access, resolved);
}

} // namespace Corvane
