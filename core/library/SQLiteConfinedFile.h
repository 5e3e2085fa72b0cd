#pragma once

#include "ClientPath.h"

#include <string>

namespace Corvane {

// A database file as SQLite is to open it. SQLite opens files by name and resolves every
// link of the name itself, so a check of the path before it opens could be undone by a
// folder swapped for a link in between. It is handed instead the folder the file lies in,
// opened beneath the file system's root and held here, as /proc/self/fd/N, and a file
// layer that keeps that name as it is: the kernel then goes straight to the held folder,
// and the database and its journals lie there whatever the path's folders lead to by now.
struct SQLiteConfinedFile
{
    // Where the path leads: a link on the way or at the file itself is followed only while
    // it stays inside the root. False (errno set) when it leads out or nowhere, or its
    // folder is missing.
    bool Open(const std::string& path);

    // The file's name in its held folder.
    std::string name;
    OwnedDescriptor folder;
    // What SQLite opens (with SQLITE_OPEN_URI).
    std::string uri;
};

} // namespace Corvane
