#pragma once

#include "ObjectId.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane
{
class CodedStreamOutput;

// Writes one monolithic PCM file of a compiled bank: an object container whose data block
// length stands at offset 60 and whose data begin at offset 64, so that an instrument can
// read sample frames by offset. The file is named by the UUID text of its bank id.
//
// Complete file: construct, WriteHeader(true), AppendData any number of times,
// WriteObjectInfo, then Finish() (or destruction, which cannot report a failure).
class MonolithicPcmFile
{
public:
    static constexpr int32_t kDataLengthOffset = 60;
    static constexpr int32_t kDataOffset = 64;
    static constexpr uint32_t kMaxDataLength = 0x7FFFFFFF;

    // index -2 is the bank's precache file, 0, 1, ... its PCM files. dataLength is what
    // WriteHeader records before any AppendData.
    MonolithicPcmFile(const std::string& folderPath, const std::string& name, uint8_t vendorKind, uint16_t bankNumber,
                      int32_t index, int32_t dataLength);
    virtual ~MonolithicPcmFile();

    MonolithicPcmFile(const MonolithicPcmFile&) = delete;
    MonolithicPcmFile& operator=(const MonolithicPcmFile&) = delete;

    bool WriteHeader(bool truncate);
    // Continues a file whose header was written earlier, at a byte offset of the file.
    bool ReopenAtOffset(int64_t offset);
    // An append that would take the data past kMaxDataLength is refused and makes
    // Finish() fail; callers start a new file before that.
    void AppendData(const void* bytes, size_t count);
    void WriteObjectInfo();
    // A write already failed (the file cannot be finished): writers need not go on.
    bool HadError() const;

    // Flushes and closes the file, then writes the data length at its offset when data
    // were appended. True only when the file was opened and every write succeeded.
    bool Finish();

    const std::string& GetPath() const { return m_path; }
    const ObjectId& GetBankId() const { return m_bankId; }
    int32_t GetIndex() const { return m_index; }
    uint32_t GetDataLength() const { return m_dataLength; }

private:
    int32_t m_index;
    std::string m_name;
    ObjectId m_bankId;
    std::string m_path;
    std::unique_ptr<CodedStreamOutput> m_output;
    // The data length always stands here, also for a writer that only reopened the file.
    int32_t m_dataLengthOffset = kDataLengthOffset;
    uint32_t m_dataLength;
    bool m_dataLengthChanged = false;

    bool m_opened = false;
    bool m_failed = false;
    bool m_finished = false;
    bool m_finishResult = false;
};
} // namespace Corvane
