#include "ClientPath.h"

#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace Corvane {

namespace {

// The longest path the system's calls take (PATH_MAX counts the closing NUL) and the
// longest name in it: a longer request could never name a file, and refusing it at once
// keeps its cost small.
constexpr size_t kMaxPathBytes = PATH_MAX - 1;
constexpr size_t kMaxNameBytes = NAME_MAX;
// Links followed in one resolution before it counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Clients may separate names with either slash.
std::string WithForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

bool SplitAbsolutePath(const std::string& text, std::vector<std::string>& segments)
{
    if (text.empty() || text.size() > kMaxPathBytes || text.find('\0') != std::string::npos)
        return false;
    const std::string path = WithForwardSlashes(text);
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

namespace {

OwnedDescriptor OpenSystemRoot()
{
    return OwnedDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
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

// A name still to be looked up, and whether a link's target supplied it.
struct Step
{
    std::string name;
    bool fromLink;
};

// Where a walk ended: the deepest folder it entered, held open, the real path's names
// (those of the folder first, then the ones below it), and whether the one name below
// the folder is an existing entry (a file) rather than the first of the missing ones.
struct Walk
{
    OwnedDescriptor folder;
    std::vector<std::string> reached;
    size_t entered = 0;
    bool lastExists = false;

    std::string RealText() const
    {
        std::string real;
        for (const std::string& name : reached)
            real += "/" + name;
        return real.empty() ? "/" : real;
    }
    bool Enter(const char* name)
    {
        folder = OwnedDescriptor(::openat(folder.Get(), name, kFolderFlags));
        return folder.IsOpen();
    }
};

// The longest existing prefix, with its folders entered, followed by the names that do
// not exist yet (a write makes them). Anything else that stops the walk refuses: a
// dangling link could be made to lead anywhere, and a loop or a missing permission
// leaves the real place unknown. The walk looks up each name once in the folder it
// stands in, as the kernel does, so its cost grows with the path's length alone.
bool WalkExisting(const std::vector<std::string>& segments, Walk& walk)
{
    std::vector<Step> steps; // the next one last
    steps.reserve(segments.size());
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        steps.push_back({*it, false});
    walk.folder = OpenSystemRoot();
    if (!walk.folder.IsOpen())
        return false;
    std::vector<std::string>& reached = walk.reached;
    int links = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.back());
        steps.pop_back();
        // Only a link's target holds these: the request's own were applied as text.
        if (step.name == "..") {
            if (!reached.empty()) {
                reached.pop_back();
                if (!walk.Enter(".."))
                    return false;
            }
            continue;
        }
        struct stat status;
        if (::fstatat(walk.folder.Get(), step.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // A link's target that does not exist leaves the link dangling. Once a name of
            // the request is missing, so is all that follows, and no link is left to follow.
            if (errno != ENOENT || step.fromLink)
                return false;
            walk.entered = reached.size();
            reached.push_back(step.name);
            for (auto it = steps.rbegin(); it != steps.rend(); ++it)
                reached.push_back(std::move(it->name));
            return walk.RealText().size() <= kMaxPathBytes;
        }
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(walk.folder.Get(), step.name.c_str(), target, sizeof target);
            if (++links > kMaxLinks || length <= 0 || static_cast<size_t>(length) >= sizeof target)
                return false;
            if (target[0] == '/') {
                reached.clear();
                walk.folder = OpenSystemRoot();
                if (!walk.folder.IsOpen())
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
            if (!walk.Enter(step.name.c_str()))
                return false;
            reached.push_back(step.name);
            continue;
        }
        // Nothing lies below a file.
        if (!steps.empty())
            return false;
        walk.entered = reached.size();
        reached.push_back(step.name);
        walk.lastExists = true;
        return walk.RealText().size() <= kMaxPathBytes;
    }
    walk.entered = reached.size();
    return walk.RealText().size() <= kMaxPathBytes;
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

std::string ChildText(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

// What a resolution leaves: the entry's folder, held open, the names below it (see
// ClientPath), and the entry's place below the real root.
struct Resolution
{
    OwnedDescriptor folder;
    std::vector<std::string> names;
    bool lastExists = false;
    std::string below;
};

// The segments of a root whose text names its folder as the system resolves it: no ".."
// in it, which the segments would apply as text.
bool PlainRootSegments(const std::string& root, std::vector<std::string>& segments)
{
    const std::string wrapped = "/" + WithForwardSlashes(root) + "/";
    return wrapped.find("/../") == std::string::npos && SplitAbsolutePath(root, segments);
}

bool StartsWith(const std::vector<std::string>& segments, const std::vector<std::string>& prefix)
{
    return segments.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), segments.begin());
}

// The common case in a few calls: a path below the root, spelled as the root is or as its
// real path is, that names no link on its way. The kernel resolves its folder beneath the
// root's with every link refused (openat2, RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS), which
// holds however the entries change meanwhile. False for anything else (a link, a missing
// folder, the root itself, a kernel without openat2): the walk then decides, as it would
// have here, since without a link on the way both reach the same folder.
bool ResolveBeneath(const std::string& rootFolder, const std::string& realRoot,
                    const std::vector<std::string>& segments, ClientPathAccess access, Resolution& resolution)
{
    std::vector<std::string> rootSegments;
    std::vector<std::string> spelledSegments;
    size_t first = 0;
    if (SplitAbsolutePath(realRoot, rootSegments) && StartsWith(segments, rootSegments))
        first = rootSegments.size();
    else if (PlainRootSegments(rootFolder, spelledSegments) && StartsWith(segments, spelledSegments))
        first = spelledSegments.size();
    else
        return false;
    if (first == segments.size())
        return false;

    std::string below;
    std::string parentText;
    for (size_t i = first; i < segments.size(); ++i) {
        below += "/" + segments[i];
        if (i + 1 < segments.size())
            parentText += (i > first ? "/" : "") + segments[i];
    }
    if ((realRoot == "/" ? 0 : realRoot.size()) + below.size() > kMaxPathBytes)
        return false;
    const OwnedDescriptor root(::open(realRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen())
        return false;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    OwnedDescriptor parent(static_cast<int>(
        ::syscall(SYS_openat2, root.Get(), parentText.empty() ? "." : parentText.c_str(), &how, sizeof how)));
    if (!parent.IsOpen())
        return false;

    const std::string& name = segments.back();
    struct stat status;
    const bool exists = ::fstatat(parent.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if ((!exists && errno != ENOENT) || (exists && S_ISLNK(status.st_mode)))
        return false;
    // A folder is entered, as the walk enters it; a delete names it instead.
    if (exists && S_ISDIR(status.st_mode) && access != ClientPathAccess::Delete) {
        resolution.folder = OwnedDescriptor(::openat(parent.Get(), name.c_str(), kFolderFlags));
        if (!resolution.folder.IsOpen())
            return false;
        resolution.names.clear();
        resolution.lastExists = false;
    } else {
        resolution.folder = std::move(parent);
        resolution.names = {name};
        resolution.lastExists = exists;
    }
    resolution.below = std::move(below);
    return true;
}

// Every other path: the walk from the system's root, one name at a time, links followed
// by hand and their place checked against the real root.
bool ResolveByWalk(const std::string& realRoot, std::vector<std::string> segments, ClientPathAccess access,
                   Resolution& resolution)
{
    std::string below;
    Walk walk;
    if (!WalkExisting(segments, walk) || !BelowRoot(realRoot, walk.RealText(), below)
        || (below.empty() && access != ClientPathAccess::Read))
        return false;

    std::vector<std::string> entryNames(walk.reached.begin() + std::ptrdiff_t(walk.entered), walk.reached.end());
    bool entryExists = walk.lastExists;
    // A delete removes the entry it names: a link goes, what it leads to stays. Its
    // folder must lie inside as well as its target.
    if (access == ClientPathAccess::Delete) {
        const std::string name = segments.back();
        segments.pop_back();
        Walk parent;
        if (!WalkExisting(segments, parent) || parent.entered != parent.reached.size()
            || !BelowRoot(realRoot, ChildText(parent.RealText(), name), below) || below.empty())
            return false;
        walk.folder = std::move(parent.folder);
        entryNames = {name};
        struct stat status;
        entryExists = ::fstatat(walk.folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    }
    resolution.folder = std::move(walk.folder);
    resolution.names = std::move(entryNames);
    resolution.lastExists = entryExists;
    resolution.below = std::move(below);
    return true;
}

} // namespace

bool ReadFolderNames(int folder, std::vector<std::string>& names)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    DIR* directory = ::fdopendir(listed);
    if (directory == nullptr) {
        ::close(listed);
        return false;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(directory);
    return true;
}

bool RemoveTreeAt(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0;
    const OwnedDescriptor inside(::openat(folder, name.c_str(), kFolderFlags));
    std::vector<std::string> children;
    if (!inside.IsOpen() || !ReadFolderNames(inside.Get(), children))
        return false;
    for (const std::string& child : children)
        if (!RemoveTreeAt(inside.Get(), child))
            return false;
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

namespace {

bool WriteAll(int fd, const char* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
        offset += uint64_t(written);
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size, uint64_t offset)
{
    while (size > 0) {
        const ssize_t read = ::pread(fd, data, size, off_t(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        data += read;
        size -= size_t(read);
        offset += uint64_t(read);
    }
    return true;
}

bool EnterTrail(int folder, FolderTrail& trail)
{
    struct stat status;
    return ::fstat(folder, &status) == 0 && EnterFolderTrail(status, trail);
}

// One entry of a folder as a listing shows it; false for what a listing leaves out.
bool DescribeEntry(const ClientPath& listed, int folder, const std::string& childPath, const std::string& name,
                   FileListNode& node)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(status.st_mode)) {
        ClientPath target;
        if (!target.Open(listed.GetRoot(), childPath, ClientPathAccess::Read))
            return false;
        const OwnedDescriptor entry = target.IsFolder() ? target.OpenFolder() : target.OpenFile();
        if (!entry.IsOpen() || ::fstat(entry.Get(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
        return false;
    node.path = childPath;
    node.isFolder = S_ISDIR(status.st_mode);
    node.sizeBytes = uint64_t(status.st_size);
    return true;
}

bool WalkFolder(const ClientPath& listed, int folder, const std::string& text, bool recurse, FolderTrail& trail,
                std::vector<FileListNode>& list)
{
    std::vector<std::string> names;
    if (!ReadFolderNames(folder, names))
        return false;
    for (const std::string& name : names) {
        FileListNode node;
        const std::string childPath = ChildText(text, name);
        if (!DescribeEntry(listed, folder, childPath, name, node))
            continue;
        list.push_back(std::move(node));
        FileListNode& kept = list.back();
        if (!kept.isFolder || !recurse)
            continue;
        const OwnedDescriptor child = listed.OpenChildFolder(folder, childPath, name);
        if (!child.IsOpen() || !EnterTrail(child.Get(), trail))
            continue;
        const bool walked = WalkFolder(listed, child.Get(), childPath, true, trail, kept.children);
        trail.pop_back();
        if (!walked)
            return false;
    }
    return true;
}

uint64_t SumFileSizes(const std::vector<FileListNode>& list)
{
    uint64_t total = 0;
    for (const FileListNode& node : list)
        total += node.isFolder ? SumFileSizes(node.children) : node.sizeBytes;
    return total;
}

} // namespace

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = other.Release();
    }
    return *this;
}

OwnedDescriptor::~OwnedDescriptor()
{
    if (fd >= 0)
        ::close(fd);
}

int OwnedDescriptor::Release()
{
    const int released = fd;
    fd = -1;
    return released;
}

bool OwnedDescriptor::Close()
{
    const int closing = Release();
    return closing < 0 || ::close(closing) == 0;
}

std::string DescriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

bool ClientPath::Open(const std::string& rootFolder, const std::string& requested, ClientPathAccess access)
{
    std::vector<std::string> segments;
    std::string realRoot;
    Resolution resolution;
    if (rootFolder.empty() || !SplitAbsolutePath(requested, segments) || !RealPath(rootFolder, realRoot)
        || !(ResolveBeneath(rootFolder, realRoot, segments, access, resolution)
             || ResolveByWalk(realRoot, std::move(segments), access, resolution)))
        return false;

    // Listings answer paths: keep them in the root's spelling, which clients build on.
    const std::string& below = resolution.below;
    const std::string spelledRoot = WithoutTrailingSeparator(rootFolder);
    const std::string answer = spelledRoot == "/" && !below.empty() ? below : spelledRoot + below;
    if (answer.size() > kMaxPathBytes)
        return false;
    root = rootFolder;
    path = Poco::Path(answer, Poco::Path::PATH_UNIX);
    folder = std::move(resolution.folder);
    names = std::move(resolution.names);
    lastExists = resolution.lastExists;
    return true;
}

bool ClientPath::Open(const std::string& requested, ClientPathAccess access)
{
    return Open(FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX), requested, access);
}

int ClientPath::MakeFolders(size_t count, OwnedDescriptor& made, bool& created) const
{
    created = false;
    if (!IsOpen() || count > names.size())
        return -1;
    if (count == 0)
        return folder.Get();
    made = OwnedDescriptor(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; made.IsOpen() && i < count; ++i) {
        created = ::mkdirat(made.Get(), names[i].c_str(), 0777) == 0;
        if (!created && errno != EEXIST)
            return -1;
        made = OwnedDescriptor(::openat(made.Get(), names[i].c_str(), kFolderFlags));
    }
    return made.Get();
}

int ClientPath::FolderForWriting(OwnedDescriptor& made) const
{
    // The entry's own folder exists when it is the only name: it is the one held.
    bool created = false;
    return names.empty() ? -1 : MakeFolders(names.size() - 1, made, created);
}

bool ClientPath::MakeFolder(bool* created) const
{
    OwnedDescriptor made;
    bool madeHere = false;
    const bool folderThere = MakeFolders(names.size(), made, madeHere) >= 0;
    if (created != nullptr)
        *created = folderThere && madeHere;
    return folderThere;
}

OwnedDescriptor ClientPath::OpenFileForWriting(int parent, int flags, bool& made) const
{
    // Without waiting: an entry swapped for a pipe would otherwise hold the open until a
    // reader came; the check that follows refuses it.
    const int common = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags;
    const char* name = names.back().c_str();
    // A file that was there is opened first: every chunk after a file's first finds it.
    OwnedDescriptor file;
    made = false;
    if (lastExists)
        file = OwnedDescriptor(::openat(parent, name, common));
    if (!file.IsOpen() && (!lastExists || errno == ENOENT)) {
        file = OwnedDescriptor(::openat(parent, name, common | O_CREAT | O_EXCL, 0666));
        made = file.IsOpen();
        if (!made && errno == EEXIST)
            file = OwnedDescriptor(::openat(parent, name, common));
    }
    struct stat status;
    if (file.IsOpen() && (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)))
        return OwnedDescriptor();
    return file;
}

bool ClientPath::Write(uint64_t offset, const std::string& bytes) const
{
    // Positions are 64-bit signed: refuse what would wrap to a negative one.
    if (offset > uint64_t(std::numeric_limits<int64_t>::max())
        || bytes.size() > uint64_t(std::numeric_limits<int64_t>::max()) - offset)
        return false;
    OwnedDescriptor madeFolder;
    const int parent = FolderForWriting(madeFolder);
    bool made = false;
    // Files go in ascending chunks: the first one replaces the file, so a shorter file
    // sent again leaves no tail of the old one behind.
    const OwnedDescriptor file =
        parent >= 0 ? OpenFileForWriting(parent, offset == 0 ? O_TRUNC : 0, made) : OwnedDescriptor();
    return file.IsOpen() && WriteAll(file.Get(), bytes.data(), bytes.size(), offset);
}

bool ClientPath::WriteWith(const std::function<bool(const std::string& path)>& write) const
{
    OwnedDescriptor madeFolder;
    const int parent = FolderForWriting(madeFolder);
    bool made = false;
    OwnedDescriptor file = parent >= 0 ? OpenFileForWriting(parent, 0, made) : OwnedDescriptor();
    if (!file.IsOpen())
        return false;
    if (write(DescriptorPath(file.Get())))
        return true;
    if (made)
        ::unlinkat(parent, names.back().c_str(), 0);
    return false;
}

bool ClientPath::WriteInFolder(const std::function<bool(const std::string& path)>& write) const
{
    OwnedDescriptor madeFolder;
    const int parent = FolderForWriting(madeFolder);
    return parent >= 0 && write(DescriptorPath(parent) + "/" + names.back());
}

OwnedDescriptor ClientPath::OpenEntry(int flags) const
{
    if (!IsOpen())
        return OwnedDescriptor();
    if (names.empty())
        return OwnedDescriptor(::openat(folder.Get(), ".", O_RDONLY | O_CLOEXEC | flags));
    if (names.size() != 1 || !lastExists)
        return OwnedDescriptor();
    // Without waiting: an entry swapped for a pipe would otherwise hold the open until a
    // writer came; the check that follows refuses it.
    return OwnedDescriptor(
        ::openat(folder.Get(), names.front().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags));
}

OwnedDescriptor ClientPath::OpenFile() const
{
    OwnedDescriptor file = OpenEntry(0);
    struct stat status;
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return OwnedDescriptor();
    return file;
}

OwnedDescriptor ClientPath::OpenFolder() const
{
    return names.empty() ? OpenEntry(O_DIRECTORY) : OwnedDescriptor();
}

OwnedDescriptor ClientPath::OpenChildFolder(int parent, const std::string& childPath, const std::string& name) const
{
    struct stat status;
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return OwnedDescriptor();
    if (S_ISDIR(status.st_mode))
        return OwnedDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ClientPath target;
    if (!S_ISLNK(status.st_mode) || !target.Open(root, childPath, ClientPathAccess::Read) || !target.IsFolder())
        return OwnedDescriptor();
    return target.OpenFolder();
}

bool ClientPath::Read(uint64_t offset, uint64_t count, std::string& bytes) const
{
    const OwnedDescriptor file = OpenFile();
    struct stat status;
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0)
        return false;
    // The count comes from a peer: a file too short for it fails before anything of that
    // size is allocated.
    const uint64_t size = uint64_t(status.st_size);
    if (offset > size || count > size - offset)
        return false;
    bytes.assign(count, '\0');
    return ReadAll(file.Get(), bytes.data(), count, offset);
}

bool ClientPath::GetFileSize(uint64_t& bytes) const
{
    struct stat status;
    if (!IsOpen() || names.size() != 1 || !lastExists
        || ::fstatat(folder.Get(), names.front().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(status.st_mode))
        return false;
    bytes = uint64_t(status.st_size);
    return true;
}

bool ClientPath::Delete(bool recursive) const
{
    if (!IsOpen() || names.size() != 1 || !lastExists)
        return false;
    const char* name = names.front().c_str();
    // The read-only attribute, of where a link leads: no one may write the entry.
    struct stat status;
    if (::fstatat(folder.Get(), name, &status, 0) != 0 || (status.st_mode & 0222) == 0
        || ::fstatat(folder.Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(status.st_mode))
        return ::unlinkat(folder.Get(), name, 0) == 0;
    return recursive ? RemoveTreeAt(folder.Get(), names.front()) : ::unlinkat(folder.Get(), name, AT_REMOVEDIR) == 0;
}

bool ClientPath::List(bool recurse, std::vector<FileListNode>& list) const
{
    const OwnedDescriptor listed = OpenFolder();
    FolderTrail trail;
    if (!listed.IsOpen() || !EnterTrail(listed.Get(), trail))
        return false;
    const std::string text = WithoutTrailingSeparator(path.toString(Poco::Path::PATH_UNIX));
    return WalkFolder(*this, listed.Get(), text, recurse, trail, list);
}

bool ClientPath::GetFolderSize(bool recurse, uint64_t& bytes) const
{
    std::vector<FileListNode> list;
    if (!List(recurse, list))
        return false;
    bytes = SumFileSizes(list);
    return true;
}

} // namespace Corvane
