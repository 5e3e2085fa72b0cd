#pragma once

#include <string>

namespace Corvane
{
// Open a file named by a UTF-8 path; each returns the descriptor, or -1 on failure.
// On POSIX the UTF-8 path goes to open(2) unchanged (beneath the file system's root for a path
// below it, see ConfinedFiles.h); files are opened in binary mode and
// never exclusively, so several openers can share one file.
// Only a regular file opens for reading, at once: a pipe, a device or a folder in its place
// fails (EINVAL) instead of holding the reader until a writer comes or feeding it for ever.
int OpenFileForRead(const std::string& path);
int OpenFileForWrite(const std::string& path, bool truncate);
int OpenFileWithFlags(const std::string& path, int flags);
int OpenFileWithFlagsAndPermission(const std::string& path, int flags, int permission);
} // namespace Corvane
