/*
 * Opens, lists, stats and removes files beneath one held root folder. A call takes a snapshot of
 * the root and tests whether the path lies below it; a path outside goes to the system unchanged.
 * OpenConfined tries a single openat2 first and falls back to a ClientPath walk, while the folder,
 * parent, stat and list functions start with the walk and build on one another. The root and the
 * test hook are process-wide, each behind its own mutex.
 */
#include "ConfinedFiles.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Corvane {

namespace confined_files {
namespace {

// Filled once by HoldConfiningRoot and const afterwards. A call keeps its own shared_ptr, so the
// descriptor stays valid for it even when another thread changes the root meanwhile.
struct HeldRoot
{
    std::string spelled;
    // The root's names as spelled (none when the spelling holds "..") and as its real path.
    std::vector<std::string> spelledNames;
    std::vector<std::string> realNames;
    OwnedDescriptor folder;
};

std::mutex g_rootMutex;
std::shared_ptr<const HeldRoot> g_root;

std::mutex g_hookMutex;
std::atomic<bool> g_hookSet{false};
std::function<void(const std::string&)> g_hook;

std::shared_ptr<const HeldRoot> CurrentRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

std::string Absolute(const std::string& path)
{
    // An empty path stays empty instead of turning into the working directory.
    if (path.empty() || path[0] == '/')
        return path;
    return Poco::Path(path).absolute().toString(Poco::Path::PATH_UNIX);
}

bool StartsWith(const std::vector<std::string>& names, const std::vector<std::string>& prefix)
{
    // Whole names are compared, so {srv, apple} does not start with {srv, app}. An empty prefix
    // matches nothing; otherwise a root without spelledNames would claim every path.
    return !prefix.empty() && names.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

// The path below the held root ("." for the root itself); false for a path outside it.
bool BelowHeldRoot(const HeldRoot& root, const std::string& absolute, std::string& below)
{
    // A path that names no file (a NUL in it, too long) is below the root, where ClientPath
    // refuses it: cut short by the system's calls, it might name a file there.
    std::vector<std::string> names;
    // Left empty beside a true result, this marks a path to refuse. The root itself gives ".", so
    // the two can be told apart.
    below.clear();
    if (!SplitAbsolutePath(absolute, names))
        return true;
    size_t first = 0;
    // With a root spelled /srv/app whose real path is /mnt/app, /srv/app/a/b and /mnt/app/a/b both
    // give first = 2 and below = "a/b".
    if (StartsWith(names, root.realNames))
        first = root.realNames.size();
    else if (StartsWith(names, root.spelledNames))
        first = root.spelledNames.size();
    else
        return false;
    for (size_t i = first; i < names.size(); ++i)
        below += (i > first ? "/" : "") + names[i];
    if (below.empty())
        below = ".";
    return true;
}

void ReportRefused(const std::string& path, const std::string& root)
{
    std::cerr << "Refusing " << path << ": a link on its way leads outside " << root << " or nowhere" << std::endl;
}

// The held root when the path lies below it.
std::shared_ptr<const HeldRoot> RootAbove(const std::string& path)
{
    std::shared_ptr<const HeldRoot> root = CurrentRoot();
    std::string below;
    return root && BelowHeldRoot(*root, Absolute(path), below) ? root : nullptr;
}

// The path resolved inside the root; a refused one is named on the standard error unless quiet.
bool Resolve(const HeldRoot& root, const std::string& path, ClientPathAccess access, bool quiet, ClientPath& resolved)
{
    if (resolved.Open(root.spelled, Absolute(path), access))
        return true;
    if (!quiet)
        ReportRefused(path, root.spelled);
    // Set after the report, since writing to the stream may change errno.
    errno = EACCES;
    return false;
}

// Why a resolved entry is no folder.
int NotAFolderError(const ClientPath& resolved)
{
    struct stat status;
    const std::string name = resolved.GetEntryName();
    // A link counts as something that lies there, since it is not followed: ENOTDIR.
    return !name.empty() && ::fstatat(resolved.GetFolderDescriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
               ? ENOTDIR
               : ENOENT;
}

int OpenRetrying(int folder, const char* name, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// One call where no link lies on the way; -1 with ELOOP (or ENOSYS) where the walk decides.
int OpenBeneath(const HeldRoot& root, const std::string& below, int flags, mode_t mode)
{
    open_how how{};
    how.flags = uint64_t(flags | O_CLOEXEC);
    // Unlike open, openat2 fails with EINVAL for a nonzero mode when nothing is created, so 0600
    // given with plain O_RDONLY becomes 0.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // RESOLVE_BENEATH refuses a step out of the root's folder. RESOLVE_NO_SYMLINKS also refuses
    // links that stay inside, which leaves them to the walk.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do
        fd = int(::syscall(SYS_openat2, root.folder.Get(), below.c_str(), &how, sizeof how));
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool LinkOnTheWay(int error)
{
    // ELOOP is a refused link and EXDEV a step out of the folder; ENOSYS and E2BIG come from a
    // kernel without openat2 or with a smaller open_how. Errors such as ENOENT are final and start
    // no walk.
    return error == ELOOP || error == EXDEV || error == ENOSYS || error == E2BIG;
}

OwnedDescriptor Duplicate(int descriptor)
{
    // The copy outlives the ClientPath it was taken from and, unlike one made by dup, is closed on
    // exec.
    return OwnedDescriptor(descriptor >= 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1);
}

} // namespace
} // namespace confined_files

using namespace confined_files;

bool HoldConfiningRoot(const std::string& root)
{
    // Built before the lock is taken, so other threads see either the former root or the finished
    // new one. A failed call drops the former root too.
    std::shared_ptr<HeldRoot> held;
    if (!root.empty()) {
        held = std::make_shared<HeldRoot>();
        held->spelled = Absolute(root);
        // O_PATH needs no read permission on the folder, and the descriptor keeps naming this
        // folder if it is renamed or another takes its path.
        held->folder = OwnedDescriptor(::open(held->spelled.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        char* real = ::realpath(held->spelled.c_str(), nullptr);
        const bool realSplit = real != nullptr && SplitAbsolutePath(real, held->realNames);
        std::free(real);
        // A spelling with ".." names its folder only as the system resolves it.
        if ((held->spelled + "/").find("/../") == std::string::npos)
            SplitAbsolutePath(held->spelled, held->spelledNames);
        // Without the real names, a path given by the root's real path would pass as lying
        // outside.
        if (!held->folder.IsOpen() || !realSplit)
            held.reset();
    }
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = std::move(held);
    return root.empty() || g_root != nullptr;
}

int OpenConfined(const std::string& path, int flags, mode_t mode)
{
    const std::shared_ptr<const HeldRoot> root = CurrentRoot();
    const std::string absolute = Absolute(path);
    std::string below;
    if (!root || !BelowHeldRoot(*root, absolute, below)) {
        PathChecked(path);
        return OpenRetrying(AT_FDCWD, path.c_str(), flags, mode);
    }
    if (below.empty()) {
        ReportRefused(path, root->spelled);
        errno = EACCES;
        return -1;
    }
    PathChecked(path);
    const int fd = OpenBeneath(*root, below, flags, mode);
    if (fd >= 0 || !LinkOnTheWay(errno))
        return fd;

    // A link on the way: the walk follows it while it stays inside, and the open that
    // follows from the folder it reached refuses a link put there meanwhile.
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    // O_NOFOLLOW decides before the writing flags do. Otherwise O_WRONLY, O_CREAT and even
    // O_RDONLY with O_TRUNC count as Write, and plain O_RDONLY as Read.
    const ClientPathAccess access = (flags & O_NOFOLLOW) != 0 ? ClientPathAccess::Delete
                                    : writes                  ? ClientPathAccess::Write
                                                              : ClientPathAccess::Read;
    ClientPath resolved;
    if (!Resolve(*root, path, access, false, resolved))
        return -1;
    // For a folder the walk's descriptor is the folder itself, so "." opens it again with the
    // caller's flags.
    const std::string name = resolved.IsFolder() ? std::string(".") : resolved.GetEntryName();
    if (name.empty()) {
        errno = ENOENT;
        return -1;
    }
    PathChecked(path);
    const int opened = OpenRetrying(resolved.GetFolderDescriptor(), name.c_str(), flags | O_NOFOLLOW, mode);
    // A caller that passed O_NOFOLLOW itself gets the plain ELOOP for a link, as from open; for
    // others it means that a link appeared after the walk.
    if (opened < 0 && errno == ELOOP && (flags & O_NOFOLLOW) == 0) {
        ReportRefused(path, root->spelled);
        errno = EACCES;
    }
    return opened;
}

OwnedDescriptor OpenConfinedFolder(const std::string& path, bool make)
{
    const std::shared_ptr<const HeldRoot> root = RootAbove(path);
    if (!root) {
        if (make) {
            try {
                Poco::File(path).createDirectories();
            } catch (const Poco::Exception&) {
                return OwnedDescriptor();
            }
        }
        PathChecked(path);
        return OwnedDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    ClientPath resolved;
    if (!Resolve(*root, path, ClientPathAccess::Read, false, resolved))
        return OwnedDescriptor();
    PathChecked(path);
    if (!resolved.IsFolder() && make) {
        // Made one folder from the other, then looked up again: a folder swapped for a link
        // while they were made is refused here.
        ClientPath made;
        // The order counts: the Write resolution gives the place where the folder is made, and the
        // second Read resolution replaces the outdated one, so that IsFolder below sees the new
        // folder.
        if (!Resolve(*root, path, ClientPathAccess::Write, false, made) || !made.MakeFolder()
            || !Resolve(*root, path, ClientPathAccess::Read, false, resolved))
            return OwnedDescriptor();
    }
    if (!resolved.IsFolder()) {
        errno = NotAFolderError(resolved);
        return OwnedDescriptor();
    }
    return Duplicate(resolved.GetFolderDescriptor());
}

bool OpenConfinedParent(const std::string& path, bool make, OwnedDescriptor& folder, std::string& name, bool followLink)
{
    std::vector<std::string> names;
    // "/" has no entry name and fails like a path that cannot be split.
    if (!SplitAbsolutePath(Absolute(path), names) || names.empty()) {
        errno = EINVAL;
        return false;
    }
    // /srv/app/a/b gives the name "b" and the parent "/srv/app/a". For /x the parent comes out
    // empty, and "/" is opened.
    name = names.back();
    names.pop_back();
    std::string parent;
    for (const std::string& each : names)
        parent += "/" + each;
    folder = OpenConfinedFolder(parent.empty() ? "/" : parent, make);
    // Asked for the path, not its parent: when the path is the root itself, its parent lies
    // outside and opens as the system opens it, while the entry still counts as below.
    const std::shared_ptr<const HeldRoot> root = RootAbove(path);
    if (!followLink || !folder.IsOpen() || !root)
        return folder.IsOpen();
    ClientPath resolved;
    if (!Resolve(*root, path, ClientPathAccess::Write, false, resolved))
        return false;
    // A folder there is named in its parent, as without followLink.
    if (resolved.IsFolder())
        return true;
    if (resolved.GetEntryName().empty()) {
        errno = ENOENT;
        return false;
    }
    folder = Duplicate(resolved.GetFolderDescriptor());
    name = resolved.GetEntryName();
    return folder.IsOpen();
}

bool RemoveConfined(const std::string& path, bool recursive)
{
    OwnedDescriptor folder;
    std::string name;
    if (!OpenConfinedParent(path, false, folder, name))
        return false;
    // Both calls take the name within the open parent, so the path is not looked up again. With
    // flags 0 unlinkat fails on a folder.
    return recursive ? RemoveTreeAt(folder.Get(), name) : ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
}

bool StatConfined(const std::string& path, struct stat& status)
{
    const std::shared_ptr<const HeldRoot> root = RootAbove(path);
    if (!root)
        return ::stat(path.c_str(), &status) == 0;
    ClientPath resolved;
    if (!Resolve(*root, path, ClientPathAccess::Read, true, resolved))
        return false;
    if (resolved.IsFolder())
        return ::fstat(resolved.GetFolderDescriptor(), &status) == 0;
    const std::string name = resolved.GetEntryName();
    // Meant for the empty name, where no system call runs; a failing fstatat puts its own error in
    // its place.
    errno = ENOENT;
    return !name.empty() && ::fstatat(resolved.GetFolderDescriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ListConfined(const std::string& path, std::vector<ConfinedEntry>& entries)
{
    entries.clear();
    const OwnedDescriptor folder = OpenConfinedFolder(path);
    std::vector<std::string> names;
    if (!folder.IsOpen() || !ReadFolderNames(folder.Get(), names))
        return false;
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) {
        struct stat status;
        // An entry removed since the names were read is left out without failing the listing.
        if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ConfinedEntry entry;
        entry.name = name;
        entry.path = prefix + name;
        entry.isLink = S_ISLNK(status.st_mode);
        // For a link, StatConfined overwrites status with that of its target. If it fails, the
        // entry is still listed, with both flags false and size 0.
        if (!entry.isLink || StatConfined(entry.path, status)) {
            entry.isFolder = S_ISDIR(status.st_mode);
            entry.isFile = S_ISREG(status.st_mode);
            entry.size = entry.isFile ? uint64_t(status.st_size) : 0;
        } else if (const std::shared_ptr<const HeldRoot> root = RootAbove(entry.path)) {
            ReportRefused(entry.path, root->spelled);
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

void SetPathCheckedHook(std::function<void(const std::string& path)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hookSet = bool(g_hook);
}

void PathChecked(const std::string& path)
{
    if (!g_hookSet)
        return;
    // The hook runs from a copy after the lock is released, so it may call SetPathCheckedHook,
    // which takes the same mutex.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(path);
}

} // namespace Corvane
