#include "CodedStreamInput.h"

#include "OpenFile.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Corvane
{
namespace
{
// Fits the level-2 cache, so the copy out of the buffer costs little beside the read.
constexpr int kFileBlockSize = 64 * 1024;
// Raw blocks from this size on (PCM data) are read from the file straight into the
// caller's string; the copy through the stream's buffer would halve the read rate.
constexpr int kDirectReadBytes = 256 * 1024;
} // namespace

CodedStreamInput::CodedStreamInput() = default;

CodedStreamInput::~CodedStreamInput()
{
    m_coded.reset();
    m_stream.reset();
    if (m_ownsDescriptor && m_descriptor != -1)
        ::close(m_descriptor);
}

bool CodedStreamInput::OpenFile(const std::string& path, int64_t offset)
{
    if (m_coded || offset < 0)
        return false;
    const int descriptor = OpenFileForRead(path);
    if (descriptor < 0)
        return false;

    const off_t size = ::lseek(descriptor, 0, SEEK_END);
    if (size < 0 || ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
    {
        ::close(descriptor);
        return false;
    }

    m_descriptor = descriptor;
    m_ownsDescriptor = true;
    m_fileSize = size;
    m_startOffset = offset;
    m_stream = std::make_unique<google::protobuf::io::FileInputStream>(descriptor, kFileBlockSize);
    m_coded = std::make_unique<google::protobuf::io::CodedInputStream>(m_stream.get());

    // An offset past the end leaves the full limit; the first read then meets the end.
    const uint64_t remaining = static_cast<uint64_t>(size - offset);
    const int limit = static_cast<int>(
        remaining > static_cast<uint64_t>(kMaxFileBytes) ? kMaxFileBytes : static_cast<int64_t>(remaining));
    m_coded->SetTotalBytesLimit(limit);
    m_coded->PushLimit(limit);
    return true;
}

bool CodedStreamInput::OpenBuffer(const void* data, int length)
{
    if (m_coded || length < 0)
        return false;
    m_ownsDescriptor = false;
    m_coded = std::make_unique<google::protobuf::io::CodedInputStream>(static_cast<const uint8_t*>(data), length);
    m_coded->SetTotalBytesLimit(length);
    m_coded->PushLimit(length);
    return true;
}

void CodedStreamInput::OpenDescriptor(int descriptor, bool owns)
{
    if (m_coded)
        return;
    m_descriptor = descriptor;
    m_ownsDescriptor = owns;
    m_startOffset = descriptor < 0 ? -1 : ::lseek(descriptor, 0, SEEK_CUR); // -1 for a pipe
    m_stream = std::make_unique<google::protobuf::io::FileInputStream>(descriptor, kFileBlockSize);
    m_coded = std::make_unique<google::protobuf::io::CodedInputStream>(m_stream.get());
}

bool CodedStreamInput::ReadBlockLength(int* size, int& length)
{
    uint32_t n = 0;
    if (!m_coded || !m_coded->ReadLittleEndian32(&n))
        return false;
    length = static_cast<int>(n);
    if (size)
        *size = length;
    return length >= 0;
}

bool CodedStreamInput::ParseLimited(int size, google::protobuf::MessageLite& message)
{
    const int64_t end = static_cast<int64_t>(m_coded->CurrentPosition()) + size;
    const auto limit = m_coded->PushLimit(size);
    // A parse also ends without error at a zero tag or where the input runs out; only a
    // parse of the whole block leaves the stream at the next one.
    const bool ok = message.ParseFromCodedStream(m_coded.get()) && m_coded->CurrentPosition() == end;
    m_coded->PopLimit(limit);
    return ok;
}

bool CodedStreamInput::ReadMessage(google::protobuf::MessageLite& message, int* size)
{
    int length = 0;
    return ReadBlockLength(size, length) && ParseLimited(length, message);
}

bool CodedStreamInput::ReadMessageOfSize(int size, google::protobuf::MessageLite& message)
{
    return m_coded && size >= 0 && ParseLimited(size, message);
}

bool CodedStreamInput::ReadBytes(std::string& bytes, int* size)
{
    int length = 0;
    if (!ReadBlockLength(size, length))
        return false;
    if (length >= kDirectReadBytes && m_startOffset >= 0)
        return ReadDirect(bytes, length);
    return m_coded->ReadString(&bytes, length);
}

bool CodedStreamInput::ReadDirect(std::string& bytes, int length)
{
    // Bytes past a limit are not to be read, whatever the file holds.
    for (const int untilLimit : {m_coded->BytesUntilLimit(), m_coded->BytesUntilTotalBytesLimit()})
        if (untilLimit >= 0 && length > untilLimit) // -1: no such limit
            return false;

    bytes.resize(static_cast<size_t>(length));
    const void* buffered = nullptr;
    int available = 0;
    if (!m_coded->GetDirectBufferPointer(&buffered, &available))
        return false;
    const int copied = std::min(available, length);
    std::memcpy(bytes.data(), buffered, static_cast<size_t>(copied));
    m_coded->Skip(copied);

    // The stream's buffer is used up, so its position maps to the file one to one; the
    // descriptor's own position stays with the stream, which skips past what was read.
    const int rest = length - copied;
    off_t at = static_cast<off_t>(m_startOffset + m_coded->CurrentPosition());
    char* target = bytes.data() + copied;
    for (int left = rest; left > 0;)
    {
        const ssize_t got = ::pread(m_descriptor, target, static_cast<size_t>(left), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        target += got;
        at += got;
        left -= static_cast<int>(got);
    }
    return m_coded->Skip(rest);
}

bool CodedStreamInput::SkipBlock(int* size)
{
    int length = 0;
    return ReadBlockLength(size, length) && m_coded->Skip(length);
}

int CodedStreamInput::GetPosition() const
{
    return m_coded ? m_coded->CurrentPosition() : 0;
}
} // namespace Corvane
