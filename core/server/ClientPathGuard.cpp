#include "ClientPathGuard.h"

#include "FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Corvane {

namespace {

// The longest path the system's calls take (PATH_MAX counts the closing NUL) and the
// longest name in it: a longer request could never name a file, and refusing it at once
// keeps its cost small.
constexpr size_t kMaxPathBytes = PATH_MAX - 1;
constexpr size_t kMaxNameBytes = NAME_MAX;
// Links followed in one resolution before it counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

// Splits an absolute path into its segments with "." and ".." applied as text ("/.." is
// "/"). False for a relative path, for one holding a NUL, which the system calls would
// cut short, and for one longer than the system takes.
bool SplitAbsolute(const std::string& text, std::vector<std::string>& segments)
{
    if (text.empty() || text.size() > kMaxPathBytes || text.find('\0') != std::string::npos)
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
        if (end - start > kMaxNameBytes)
            return false;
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

bool RealPath(const std::string& path, std::string& real)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    real = resolved;
    std::free(resolved);
    return true;
}

// The folder a resolution stands in, held open so that each step looks up one name.
class Folder
{
public:
    Folder() : descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { Close(); }

    bool IsOpen() const { return descriptor >= 0; }
    int Get() const { return descriptor; }
    // Moves into the folder of that name here, never through a link; ".." moves up.
    bool Enter(const char* name)
    {
        const int next = ::openat(descriptor, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        Close();
        descriptor = next;
        return IsOpen();
    }
    bool EnterRoot()
    {
        Close();
        descriptor = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        return IsOpen();
    }

private:
    void Close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

    int descriptor;
};

// A name still to be looked up, and whether a link's target supplied it.
struct Step
{
    std::string name;
    bool fromLink;
};

// The real path of the longest existing prefix followed by the segments that do not
// exist yet (a write makes them). Anything else that stops the resolution refuses: a
// dangling link could be made to lead anywhere, and a loop or a missing permission
// leaves the real place unknown. The walk looks up each name once in the folder it
// stands in, as the kernel does, so its cost grows with the path's length alone;
// asking the system for every prefix in turn grew with its square.
bool ResolveExisting(const std::vector<std::string>& segments, std::string& real)
{
    std::vector<Step> steps;  // the next one last
    steps.reserve(segments.size());
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        steps.push_back({*it, false});
    std::vector<std::string> reached;  // the real path walked so far, without links
    Folder folder;
    if (!folder.IsOpen())
        return false;
    int links = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.back());
        steps.pop_back();
        // Only a link's target holds these: the request's own were applied as text.
        if (step.name == "..") {
            if (!reached.empty()) {
                reached.pop_back();
                if (!folder.Enter(".."))
                    return false;
            }
            continue;
        }
        struct stat status;
        if (::fstatat(folder.Get(), step.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // A link's target that does not exist leaves the link dangling. Once a name of
            // the request is missing, so is all that follows, and no link is left to follow.
            if (errno != ENOENT || step.fromLink)
                return false;
            reached.push_back(step.name);
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                reached.push_back(std::move(it->name));
            break;
        }
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(folder.Get(), step.name.c_str(), target, sizeof target);
            if (++links > kMaxLinks || length <= 0 || static_cast<size_t>(length) >= sizeof target)
                return false;
            if (target[0] == '/') {
                reached.clear();
                if (!folder.EnterRoot())
                    return false;
            }
            std::vector<Step> inTarget;
            for (size_t start = 0; start < static_cast<size_t>(length);) {
                const char* end = static_cast<const char*>(std::memchr(target + start, '/', length - start));
                const size_t stop = end ? static_cast<size_t>(end - target) : static_cast<size_t>(length);
                if (stop > start && !(stop - start == 1 && target[start] == '.'))
                    inTarget.push_back({std::string(target + start, stop - start), true});
                start = stop + 1;
            }
            steps.insert(steps.end(), std::make_move_iterator(inTarget.rbegin()),
                         std::make_move_iterator(inTarget.rend()));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!folder.Enter(step.name.c_str()))
                return false;
            reached.push_back(step.name);
            continue;
        }
        // Nothing lies below a file.
        if (!steps.empty())
            return false;
        reached.push_back(step.name);
    }
    real.clear();
    for (const std::string& name : reached)
        real += "/" + name;
    if (real.empty())
        real = "/";
    return real.size() <= kMaxPathBytes;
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
    const std::string answer = spelledRoot == "/" && !below.empty() ? below : spelledRoot + below;
    if (answer.size() > kMaxPathBytes)
        return false;
    resolved = Poco::Path(answer, Poco::Path::PATH_UNIX);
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
