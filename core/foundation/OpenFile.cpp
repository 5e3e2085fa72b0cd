#include "OpenFile.h"

#include "ConfinedFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane
{
namespace
{
int OpenRetryingOnSignal(const std::string& path, int flags, int permission)
{
    // Below the file system's root, never through a link that leads out of it.
    return OpenConfined(path, flags, mode_t(permission));
}
} // namespace

int OpenFileForRead(const std::string& path)
{
    // Without waiting: a pipe in a file's place would hold the open until a writer came.
    const int fd = OpenRetryingOnSignal(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct stat status;
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
    // Reads of a file never wait either way; the flag goes so that the descriptor is as the
    // callers know it.
    if (!regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        const int error = regular ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int OpenFileForWrite(const std::string& path, bool truncate)
{
    return OpenRetryingOnSignal(path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0), 0666);
}

int OpenFileWithFlags(const std::string& path, int flags)
{
    return OpenRetryingOnSignal(path, flags, 0);
}

int OpenFileWithFlagsAndPermission(const std::string& path, int flags, int permission)
{
    return OpenRetryingOnSignal(path, flags, permission);
}
} // namespace Corvane
