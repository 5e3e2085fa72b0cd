/*
 * Writes a file through one owned descriptor: Open replaces it, Seek moves its position in the
 * kernel, and Write continues from there until all bytes are taken.
 */
#include "BinaryFileWrite.h"

#include "OpenFile.h"

#include <cerrno>
#include <unistd.h>

namespace Corvane
{
BinaryFileWrite::~BinaryFileWrite()
{
    Close();
}

bool BinaryFileWrite::Open(const std::string& path, bool truncate)
{
    Close();
    m_descriptor = OpenFileForWrite(path, truncate);
    return m_descriptor != -1;
}

void BinaryFileWrite::Close()
{
    if (m_descriptor != -1)
        ::close(m_descriptor);
    // Cleared so that a later Close, such as the destructor's, can't close a number the system has
    // since given to another file.
    m_descriptor = -1;
}

bool BinaryFileWrite::Seek(int64_t offset, int origin)
{
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return m_descriptor != -1 && ::lseek(m_descriptor, static_cast<off_t>(offset), whence) >= 0;
}

int64_t BinaryFileWrite::Tell() const
{
    return m_descriptor == -1 ? -1 : ::lseek(m_descriptor, 0, SEEK_CUR);
}

bool BinaryFileWrite::Write(const void* bytes, size_t count)
{
    if (m_descriptor == -1)
        return false;
    auto* source = static_cast<const char*>(bytes);
    while (count > 0)
    {
        const ssize_t written = ::write(m_descriptor, source, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // The system may take fewer bytes than asked, so the loop goes on with the rest.
        source += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}
} // namespace Corvane
