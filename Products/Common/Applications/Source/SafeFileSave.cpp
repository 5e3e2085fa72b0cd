/*
 * Writes the bytes under a temporary name, flushes them and only then renames that file over the
 * target. Until the rename a reader finds the old content, afterwards the new. Any failure up to
 * that point removes the temporary file and returns false.
 */
#include "SafeFileSave.h"

#include "OpenFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Corvane::Common
{
namespace
{
bool WriteAll(int fd, const char* data, size_t size)
{
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as failure, which rules out an endless
    // loop.
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void SyncFolder(const juce::File& folder)
{
    // Makes the rename itself durable; a folder that cannot be synced does not undo the save.
    const int fd = OpenFileWithFlags(folder.getFullPathName().toStdString(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool SaveFileSafely(const juce::File& target, const std::string& bytes)
{
    const juce::File folder = target.getParentDirectory();
    if (target.isDirectory() || !folder.createDirectory())
        return false;

    juce::File temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile("." + target.getFileName() + "." + juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) + ".tmp");
        // O_EXCL refuses a name already in use, and only that error leads to another random name.
        fd = OpenFileWithFlagsAndPermission(temporary.getFullPathName().toStdString(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // The call stands before "&& ok" so that flushing and closing still happen after a failed
    // write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (!ok)
    {
        temporary.deleteFile();
        return false;
    }
    SyncFolder(folder);
    return true;
}
} // namespace Corvane::Common
