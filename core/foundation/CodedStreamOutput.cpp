#include "CodedStreamOutput.h"

#include "OpenFile.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <unistd.h>

namespace Corvane
{
namespace coded_stream_output
{
namespace
{
// Big enough that a large raw block costs few system calls, small enough to stay below
// the allocator's mmap threshold for the many small object files.
constexpr int kFileBlockSize = 64 * 1024;

bool PrepareParentFolder(const std::string& path, bool createFolders)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // the current folder
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);

    std::error_code error;
    if (createFolders)
        std::filesystem::create_directories(parent, error);
    if (error)
        return false;
    return std::filesystem::is_directory(parent, error);
}

void CloseDescriptor(int descriptor, bool& ok)
{
    // A failed close can be the first report of a lost write (network file systems);
    // it is not retried after EINTR, which on Linux has already released the descriptor.
    if (::close(descriptor) != 0)
        ok = false;
}
} // namespace
} // namespace coded_stream_output

CodedStreamOutput::CodedStreamOutput() = default;

CodedStreamOutput::~CodedStreamOutput()
{
    Finish();
}

bool CodedStreamOutput::OpenFile(const std::string& path, int64_t offset, bool truncate, bool createFolders)
{
    if (m_opened || offset < 0)
        return false;
    if (!coded_stream_output::PrepareParentFolder(path, createFolders))
        return false;

    const int descriptor = OpenFileForWrite(path, offset == 0 && truncate);
    if (descriptor < 0)
        return false;
    if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
    {
        ::close(descriptor);
        return false;
    }

    StartFileStreams(descriptor, true);
    return true;
}

void CodedStreamOutput::OpenDescriptor(int descriptor, bool owns)
{
    if (m_opened)
    {
        m_failed = true;
        return;
    }
    StartFileStreams(descriptor, owns);
}

void CodedStreamOutput::OpenStdStream(std::ostream& stream)
{
    if (m_opened)
    {
        m_failed = true;
        return;
    }
    m_stdStream = &stream;
    StartStreams(std::make_unique<google::protobuf::io::OstreamOutputStream>(&stream), false);
}

void CodedStreamOutput::StartFileStreams(int descriptor, bool owns)
{
    m_descriptor = descriptor;
    m_ownsDescriptor = owns;
    auto stream =
        std::make_unique<google::protobuf::io::FileOutputStream>(descriptor, coded_stream_output::kFileBlockSize);
    m_fileStream = stream.get();
    StartStreams(std::move(stream), true);
}

void CodedStreamOutput::StartStreams(std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream,
                                     bool allowAliasing)
{
    m_stream = std::move(stream);
    m_coded = std::make_unique<google::protobuf::io::CodedOutputStream>(m_stream.get(), true);
    // The file streams write an aliased piece at once, so large raw blocks skip the copy
    // into the buffer and go straight to the descriptor.
    m_coded->EnableAliasing(allowAliasing);
    m_opened = true;
}

void CodedStreamOutput::WriteBlockLength(size_t size)
{
    m_coded->WriteLittleEndian32(static_cast<uint32_t>(size));
}

void CodedStreamOutput::WriteMessage(const google::protobuf::MessageLite& message)
{
    if (!m_coded)
    {
        m_failed = true;
        return;
    }
    const size_t size = message.ByteSizeLong();
    if (size > static_cast<size_t>(INT_MAX))
    {
        // Its length would not fit a block; writing it would corrupt the stored form.
        m_failed = true;
        return;
    }
    WriteBlockLength(size);
    message.SerializeWithCachedSizes(m_coded.get());
}

void CodedStreamOutput::WriteBytes(const std::string& bytes)
{
    if (!m_coded || bytes.size() > static_cast<size_t>(INT_MAX))
    {
        m_failed = true;
        return;
    }
    WriteBlockLength(bytes.size());
    m_coded->WriteRawMaybeAliased(bytes.data(), static_cast<int>(bytes.size()));
}

void CodedStreamOutput::WriteMessageBody(const google::protobuf::MessageLite& message)
{
    if (!m_coded)
    {
        m_failed = true;
        return;
    }
    message.SerializeWithCachedSizes(m_coded.get());
}

bool CodedStreamOutput::Truncate(int64_t size)
{
    if (m_descriptor < 0 || m_finished || size < 0)
        return false;
    int result;
    do
        result = ::ftruncate(m_descriptor, static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CodedStreamOutput::HadError()
{
    if (m_coded && m_coded->HadError())
        m_failed = true;
    return m_failed;
}

bool CodedStreamOutput::Finish()
{
    if (m_finished)
        return m_opened && !m_failed;
    m_finished = true;
    bool ok = m_opened && !m_failed;

    // Coded stream first (its bytes go to the zero-copy stream), then the zero-copy stream
    // (its bytes go to the descriptor or standard stream), then the descriptor.
    if (m_coded)
    {
        m_coded->Trim();
        if (m_coded->HadError())
            ok = false;
        m_coded.reset();
    }
    if (m_stream)
    {
        if (m_fileStream && !m_fileStream->Flush())
            ok = false;
        m_fileStream = nullptr;
        m_stream.reset();
    }
    if (m_stdStream)
    {
        m_stdStream->flush();
        if (m_stdStream->fail())
            ok = false;
        m_stdStream = nullptr;
    }
    if (m_ownsDescriptor && m_descriptor != -1)
        coded_stream_output::CloseDescriptor(m_descriptor, ok);
    m_descriptor = -1;

    m_failed = !ok;
    return ok;
}
} // namespace Corvane
