#pragma once

#include "ClientPath.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace Corvane {

// What the framework opens by a path below the file system's root is opened beneath the
// root's folder, held open from the moment the root is chosen, never by the path's text:
// one openat2 from the held root with every link refused, and where a link lies on the
// way, a walk that follows it only while it stays inside the root (ClientPath). A link that
// leads out of the root or nowhere is refused with a line on the standard error that names
// the path, and so is a folder of the way swapped for such a link after a check. Links that
// stay inside the root are followed, as the file-system service follows them. Paths that do
// not lie below the root (as it is spelled or as its real path) open as the system opens
// them.

// Holds root, an existing folder, as the folder that paths below it are opened beneath; an
// empty root lets the held one go. False, and none held, when root does not open as a folder.
bool HoldConfiningRoot(const std::string& root);

// open(2) with O_CLOEXEC, tried again after a signal. -1 and errno on failure (EACCES for a
// path refused for its links).
int OpenConfined(const std::string& path, int flags, mode_t mode = 0);
// The folder at path (O_PATH), made with its missing folders when make is set, each from the
// one before it. Not open on failure.
OwnedDescriptor OpenConfinedFolder(const std::string& path, bool make = false);
// The folder that path's entry lies in (O_PATH), made when make is set, and the entry's name
// there. The entry itself is not followed (renames and removals work on it) unless
// followLink is set: a link there then leads to the folder and name of its target.
bool OpenConfinedParent(const std::string& path, bool make, OwnedDescriptor& folder, std::string& name,
                        bool followLink = false);
// Removes the file at path, as unlink(2) does, and with recursive a folder with everything
// below it too; never through a link there (a link goes itself). False when nothing was
// there or something stayed.
bool RemoveConfined(const std::string& path, bool recursive = false);
// stat(2) of where the path leads; false, without a message, where it would be refused.
bool StatConfined(const std::string& path, struct stat& status);

// One entry of a folder listed by ListConfined. A link is described as where it leads; one
// that leads outside the root or nowhere is neither folder nor file.
struct ConfinedEntry
{
    std::string name;
    // The folder's path as given, then the name.
    std::string path;
    bool isLink = false;
    bool isFolder = false;
    bool isFile = false;
    uint64_t size = 0;
};
// The entries of the folder at path, opened as OpenConfinedFolder opens it, in the order the
// system lists them; a link below the root that is refused is named as OpenConfined names it.
// False, and none, when it does not open as a folder.
bool ListConfined(const std::string& path, std::vector<ConfinedEntry>& entries);

// For tests: called with the path where a check of it has passed and the open follows, so
// that a test can swap a link there. An empty hook removes it.
void SetPathCheckedHook(std::function<void(const std::string& path)> hook);
void PathChecked(const std::string& path);

} // namespace Corvane
