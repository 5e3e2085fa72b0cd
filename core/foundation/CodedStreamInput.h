#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf
{
class MessageLite;
namespace io
{
class CodedInputStream;
class ZeroCopyInputStream;
} // namespace io
} // namespace google::protobuf

namespace Corvane
{
// Reads the blocks that CodedStreamOutput writes. Every read returns false on a short
// input, a length of 2^31 or more, or a message that does not parse; a failed read leaves
// the stream somewhere inside the block.
class CodedStreamInput
{
public:
    // One stream reads at most this many bytes of a file.
    static constexpr int64_t kMaxFileBytes = 0x7FFFFFFE;

    CodedStreamInput();
    virtual ~CodedStreamInput();

    CodedStreamInput(const CodedStreamInput&) = delete;
    CodedStreamInput& operator=(const CodedStreamInput&) = delete;

    bool OpenFile(const std::string& path, int64_t offset = 0);
    // The buffer must outlive the stream. False only for a negative length.
    bool OpenBuffer(const void* data, int length);
    void OpenDescriptor(int descriptor, bool owns);

    // size, when given, receives the block length as read (negative for 2^31 or more).
    bool ReadMessage(google::protobuf::MessageLite& message, int* size = nullptr);
    bool ReadMessageOfSize(int size, google::protobuf::MessageLite& message);
    bool ReadBytes(std::string& bytes, int* size = nullptr);
    bool SkipBlock(int* size = nullptr);

    // Bytes consumed since the open: for a file opened at offset 0, the offset of the next block.
    int GetPosition() const;
    // The file's size as measured by OpenFile; 0 for other sources.
    int64_t GetFileSize() const { return m_fileSize; }

    // For raw reads of the owner (a magic); null when nothing is open.
    google::protobuf::io::CodedInputStream* GetCodedStream() { return m_coded.get(); }

private:
    bool ReadBlockLength(int* size, int& length);
    bool ParseLimited(int size, google::protobuf::MessageLite& message);

    int m_descriptor = -1;
    bool m_ownsDescriptor = true;
    int64_t m_fileSize = 0;
    std::unique_ptr<google::protobuf::io::ZeroCopyInputStream> m_stream;
    std::unique_ptr<google::protobuf::io::CodedInputStream> m_coded;
};
} // namespace Corvane
