#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace google::protobuf
{
class MessageLite;
namespace io
{
class CodedOutputStream;
class FileOutputStream;
class ZeroCopyOutputStream;
} // namespace io
} // namespace google::protobuf

namespace Corvane
{
// Writes the stored forms of the framework as blocks: a 4-byte little-endian length below
// 2^31, then that many bytes (one message's wire form or raw bytes).
//
// Write failures (a full disk, a closed pipe) are remembered, not thrown: HadError() tells
// whether any write so far failed, and Finish() flushes, closes and reports whether every
// byte reached the target. Owners whose caller must know that a file was written call
// Finish(); the destructor finishes silently otherwise.
class CodedStreamOutput
{
public:
    CodedStreamOutput();
    virtual ~CodedStreamOutput();

    CodedStreamOutput(const CodedStreamOutput&) = delete;
    CodedStreamOutput& operator=(const CodedStreamOutput&) = delete;

    // Opens path for writing at offset. The file is truncated only when offset is 0 and
    // truncate is true. With createFolders the missing parent folders are made, otherwise
    // the parent folder must exist.
    bool OpenFile(const std::string& path, int64_t offset, bool truncate, bool createFolders);
    // Writes from the descriptor's current position; owns says whether it is closed here.
    void OpenDescriptor(int descriptor, bool owns);
    // Writes into a standard stream (a string stream builds a stored form in memory).
    void OpenStdStream(std::ostream& stream);

    void WriteMessage(const google::protobuf::MessageLite& message);
    void WriteBytes(const std::string& bytes);
    // The wire form without a length, from sizes cached by an earlier ByteSizeLong().
    void WriteMessageBody(const google::protobuf::MessageLite& message);

    // Sets the file's length; bytes still buffered are written at the stream's position
    // later, when the stream is finished.
    bool Truncate(int64_t size);

    // For raw writes of the owner (a magic, a little-endian number, padding); null when the
    // stream is not open or already finished.
    google::protobuf::io::CodedOutputStream* GetCodedStream() { return m_coded.get(); }

    // True once any write failed, or a write was attempted with nothing open.
    bool HadError();
    // Flushes everything to the target and closes an owned descriptor. True only when
    // the stream was opened and every write, the flush and the close succeeded. The
    // stream accepts no writes afterwards (they set the error flag).
    bool Finish();

private:
    void StartFileStreams(int descriptor, bool owns);
    void StartStreams(std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream, bool allowAliasing);
    void WriteBlockLength(size_t size);

    int m_descriptor = -1;
    bool m_ownsDescriptor = true;
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> m_stream;
    std::unique_ptr<google::protobuf::io::CodedOutputStream> m_coded;

    // Views of m_stream by kind, to learn about failures at the flush.
    google::protobuf::io::FileOutputStream* m_fileStream = nullptr;
    std::ostream* m_stdStream = nullptr;
    bool m_opened = false;
    bool m_finished = false;
    bool m_failed = false;
};
} // namespace Corvane
