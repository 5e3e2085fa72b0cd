#include "OpenFile.h"

#include <cerrno>
#include <fcntl.h>

namespace Corvane
{
namespace
{
int OpenRetryingOnSignal(const std::string& path, int flags, int permission)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, permission);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

int OpenFileForRead(const std::string& path)
{
    return OpenRetryingOnSignal(path, O_RDONLY, 0);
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
