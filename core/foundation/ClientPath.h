#pragma once

#include <Poco/Path.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileSystemBase.h"

namespace Corvane {

// What a client path is used for. The root folder itself may be listed and measured,
// never written or deleted.
enum class ClientPathAccess
{
    Read,   // reads, listings, sizes: the root itself or anything below it
    Write,  // writes: strictly below the root
    Delete, // deletes: as writes, and the entry is the link itself, not where it leads
};

// A descriptor of the process's own, closed when it goes.
class OwnedDescriptor
{
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd(fd) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd(other.Release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor();

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    int Release();
    // Closes now; false when the system reports an error (a write that did not land).
    bool Close();

private:
    int fd = -1;
};

// The names of a folder's entries, "." and ".." left out, in the order the system lists
// them; false when the folder cannot be listed.
bool ReadFolderNames(int folder, std::vector<std::string>& names);

// The names of an absolute path, either slash separating them, with "." and ".." applied as
// text ("/.." is "/"). False for a relative path, for one holding a NUL, which the system
// calls would cut short, and for one longer than the system takes.
bool SplitAbsolutePath(const std::string& path, std::vector<std::string>& names);

// Removes the named entry of the folder and, for a folder, everything below it; never
// through a link.
bool RemoveTreeAt(int folder, const std::string& name);

// The name by which a path-taking call opens what the descriptor holds (/proc/self/fd/N):
// that very file or folder, whatever its own path leads to by now.
std::string DescriptorPath(int descriptor);

// A path that a client sent, resolved once and held open below the file system's root.
//
// The resolution reads '\' as '/' (a client on Windows renders folders that way), applies
// "." and "..", and follows the symbolic links of the existing part one name at a time
// from an open folder, never through a link by the system's own resolution. A path below
// the root that names no link takes one call instead: the kernel resolves it beneath the
// root's folder with every link refused, and reaches the same place. It refuses
// a relative path, a path that ends up outside the root, a dangling link, a path or a
// name longer than the system takes (PATH_MAX, NAME_MAX), and any path while the file
// system has no root.
//
// What it keeps is the folder the entry lies in (or the deepest folder of the way that
// exists), open, and the names below it. Every operation works from that descriptor
// with O_NOFOLLOW at each name and never goes by the path's text again: a folder of the
// way that someone swaps for a link once it was checked leads nowhere.
class ClientPath
{
public:
    // The same inside the given root folder, which must exist.
    bool Open(const std::string& root, const std::string& requested, ClientPathAccess access);
    // Inside the file system's root.
    bool Open(const std::string& requested, ClientPathAccess access);

    // The entry in the root's spelling, which clients build on.
    const Poco::Path& GetPath() const { return path; }
    // An existing folder (never true for a delete, whose entry is named, not entered).
    bool IsFolder() const { return IsOpen() && names.empty(); }

    // The file at offset (created with its missing folders; a write at offset 0 replaces
    // it). A write access only.
    bool Write(uint64_t offset, const std::string& bytes) const;
    // The same for a writer that takes a path: it is handed the file's DescriptorPath, and
    // a file it made and could not write goes again. A write access only.
    bool WriteWith(const std::function<bool(const std::string& path)>& write) const;
    // For a writer that places the file itself (a file beside it renamed over it): it is
    // handed the file's name below the DescriptorPath of its folder, made with the
    // missing ones. A write access only.
    bool WriteInFolder(const std::function<bool(const std::string& path)>& write) const;
    // count bytes at offset of an existing file; false when the file holds fewer.
    bool Read(uint64_t offset, uint64_t count, std::string& bytes) const;
    bool GetFileSize(uint64_t& bytes) const;
    // The entry as a folder, made with the missing folders of its way, each from the one
    // before it with O_NOFOLLOW, never by the path's text; true when it is a folder then.
    // created, when given, tells whether the entry itself was made here. A write access only.
    bool MakeFolder(bool* created = nullptr) const;
    // A delete access only; a write-protected entry stays.
    bool Delete(bool recursive) const;
    // A folder's entries with their full paths in the root's spelling; links are
    // followed where they stay inside the root, the others are left out; a link back to
    // a folder that the walk is inside is listed but not walked again.
    bool List(bool recurse, std::vector<FileListNode>& list) const;
    // The bytes of the files in a folder (and below), as List sees them.
    bool GetFolderSize(bool recurse, uint64_t& bytes) const;

    // The file for reading, or the folder for listing (O_RDONLY); not open on failure.
    OwnedDescriptor OpenFile() const;
    OwnedDescriptor OpenFolder() const;
    // A name of the folder, opened for walking it as List does: through a link only
    // where it stays inside the root. Not open for anything but a folder.
    OwnedDescriptor OpenChildFolder(int folder, const std::string& childPath, const std::string& name) const;
    const std::string& GetRoot() const { return root; }
    // The folder the entry lies in (O_PATH), and the entry's name there; the folder itself
    // for a folder, with no name.
    int GetFolderDescriptor() const { return folder.Get(); }
    std::string GetEntryName() const { return names.size() == 1 ? names.front() : std::string(); }

private:
    bool IsOpen() const { return folder.IsOpen(); }
    // The first count names made as folders below the held one (the last of them held in
    // made, which created tells was new), and -1 on failure; the held folder itself for none.
    int MakeFolders(size_t count, OwnedDescriptor& made, bool& created) const;
    // The entry's folder, with the missing ones made (held in made), and -1 on failure; the
    // file there for writing (made when missing, which made tells), not open on failure.
    int FolderForWriting(OwnedDescriptor& made) const;
    OwnedDescriptor OpenFileForWriting(int parent, int flags, bool& made) const;
    // The entry's own descriptor for reading (O_RDONLY) with the given extra flags.
    OwnedDescriptor OpenEntry(int flags) const;

    std::string root;
    Poco::Path path;
    // The entry's folder, or the deepest existing folder of the way (O_PATH).
    OwnedDescriptor folder;
    // Below the folder: nothing for the folder itself, the name of an existing entry, or
    // the names still to be made.
    std::vector<std::string> names;
    bool lastExists = false;
};

} // namespace Corvane
