/*
 * Reads a file through one owned descriptor, whose position in the kernel Seek, Tell and the reads
 * share. Open records the size once, and Close resets both descriptor and size. ReadAll and
 * ReadWithProgress go through Read, which repeats short system reads until the count is met.
 */
#include "BinaryFileRead.h"

#include <algorithm>

#include "OpenFile.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane
{
namespace
{
std::atomic<BinaryFileRead::ErrorHandler*> g_errorHandler{nullptr};

int WhenceOf(int origin)
{
    return origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
}
} // namespace

BinaryFileRead::~BinaryFileRead()
{
    Close();
}

void BinaryFileRead::SetErrorHandler(ErrorHandler* handler)
{
    g_errorHandler.store(handler);
}

bool BinaryFileRead::Open(const std::string& path)
{
    Close();
    for (;;)
    {
        const int descriptor = OpenFileForRead(path);
        if (descriptor >= 0)
        {
            // A folder opens too, and some file systems then report a size of 2^63 - 1,
            // which ReadAll would try to allocate.
            struct stat status;
            if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode))
            {
                ::close(descriptor);
                return false;
            }
            // The first seek yields the size, the second puts the position back at 0 for reading;
            // a pipe can't seek and is refused here.
            const off_t size = ::lseek(descriptor, 0, SEEK_END);
            if (size < 0 || ::lseek(descriptor, 0, SEEK_SET) != 0)
            {
                ::close(descriptor);
                return false;
            }
            m_descriptor = descriptor;
            m_size = size;
            return true;
        }
        // Only a failed open asks the handler; the refusals above return at once. The loop goes on
        // for as long as it answers true.
        ErrorHandler* handler = g_errorHandler.load();
        if (!handler || !handler->ShouldRetry(*this, path))
            return false;
    }
}

void BinaryFileRead::Close()
{
    if (m_descriptor != -1)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_size = 0;
}

bool BinaryFileRead::Seek(int64_t offset, int origin)
{
    return m_descriptor != -1 && ::lseek(m_descriptor, static_cast<off_t>(offset), WhenceOf(origin)) >= 0;
}

int64_t BinaryFileRead::Tell() const
{
    return m_descriptor == -1 ? -1 : ::lseek(m_descriptor, 0, SEEK_CUR);
}

bool BinaryFileRead::Read(void* buffer, size_t count)
{
    if (m_descriptor == -1)
        return false;
    auto* target = static_cast<char*>(buffer);
    while (count > 0)
    {
        const ssize_t got = ::read(m_descriptor, target, count);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file fails as an error does; bytes already read stay in the buffer and the
        // position stays advanced.
        if (got <= 0)
            return false;
        target += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool BinaryFileRead::ReadWithProgress(void* buffer, size_t count, const std::function<void(size_t)>& progress,
                                      const std::atomic<bool>* cancel)
{
    auto* target = static_cast<char*>(buffer);
    while (count > 0)
    {
        // For 20000 bytes the chunks are 8192, 8192 and 3616; a cancel seen before the second
        // reports 11808, so the sums still reach 20000.
        if (cancel != nullptr && cancel->load())
        {
            if (progress)
                progress(count);
            return false;
        }
        const size_t chunk = std::min(count, kProgressChunk);
        if (!Read(target, chunk))
            return false;
        if (progress)
            progress(chunk);
        target += chunk;
        count -= chunk;
    }
    return true;
}

bool BinaryFileRead::ReadAll(std::string& bytes)
{
    if (!Seek(0, 0))
        return false;
    // Uses the size taken at open: a file that has shrunk since fails the read, and bytes added
    // since are left out.
    bytes.assign(static_cast<size_t>(m_size), '\0');
    return Read(bytes.data(), bytes.size());
}
} // namespace Corvane
