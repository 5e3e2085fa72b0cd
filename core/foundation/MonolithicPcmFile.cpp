/*
 * Writes a PCM container front to back through one coded stream, then corrects its length field.
 * WriteHeader records a provisional data length, AppendData keeps the running total in memory, and
 * Finish closes the stream before it opens the file again to overwrite the four length bytes.
 */
#include "MonolithicPcmFile.h"

#include "CodedStreamOutput.h"
#include "ObjectFileHeader.h"

#include "Storage/ObjectInfo.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>

namespace Corvane
{
namespace
{
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
} // namespace

// The path is built from m_bankId, which therefore has to stay declared before m_path. The name
// goes only into the object info.
MonolithicPcmFile::MonolithicPcmFile(const std::string& folderPath, const std::string& name, uint8_t vendorKind,
                                     uint16_t bankNumber, int32_t index, int32_t dataLength)
    : m_index(index), m_name(name), m_bankId(vendorKind, kDataTypeMonolithicPcm, bankNumber, index),
      m_path(JoinPath(folderPath, m_bankId.ToText())), m_output(std::make_unique<CodedStreamOutput>()),
      m_dataLength(static_cast<uint32_t>(dataLength))
{
}

MonolithicPcmFile::~MonolithicPcmFile()
{
    try
    {
        Finish();
    }
    catch (...)
    {
        // Nothing may leave a destructor; a caller that needs to know calls Finish().
    }
}

bool MonolithicPcmFile::WriteHeader(bool truncate)
{
    if (!m_output || !m_output->OpenFile(m_path, 0, truncate, true))
        return false;
    m_opened = true;

    ObjectFileHeader header;
    header.AddPayload("PCM", 0, 1);
    header.AddPayload("padding", 0, 1);
    header.AddPayload("ObjectInfo", 0, 1);
    header.Write(*m_output);

    // The padding block puts the data length at offset 60 whatever the header's size.
    auto* coded = m_output->GetCodedStream();
    const int writtenSize = header.GetWrittenSize();
    // With a 40-byte header the padding is 60 - 4 - 40 = 16: the size field ends at 44, the zeros
    // at 60, and the data start at 64 after the length.
    const int padding = kDataLengthOffset - 4 - writtenSize;
    coded->WriteLittleEndian32(static_cast<uint32_t>(padding));
    static const char zeros[256] = {};
    for (int left = padding; left > 0; left -= static_cast<int>(sizeof(zeros)))
        coded->WriteRaw(zeros, std::min(left, static_cast<int>(sizeof(zeros))));

    m_dataLengthOffset = writtenSize + 4 + padding;
    coded->WriteLittleEndian32(m_dataLength);
    m_dataLengthChanged = false;
    return true;
}

// AppendData adds to the constructor's dataLength: after 1000, appending 200 bytes makes Finish
// record 1200. A continuing writer must therefore pass the length already present.
bool MonolithicPcmFile::ReopenAtOffset(int64_t offset)
{
    if (!m_output || !m_output->OpenFile(m_path, offset, false, true))
        return false;
    m_opened = true;
    return true;
}

void MonolithicPcmFile::AppendData(const void* bytes, size_t count)
{
    auto* coded = m_output ? m_output->GetCodedStream() : nullptr;
    // Subtracting from the limit avoids an overflowing sum. At 0x7FFFFFF0 bytes, 15 more are
    // accepted and 16 refused.
    if (!coded || count > kMaxDataLength - m_dataLength)
    {
        // A length past the limit would not describe the data; the file is not usable.
        m_failed = true;
        return;
    }
    coded->WriteRawMaybeAliased(bytes, static_cast<int>(count));
    m_dataLength += static_cast<uint32_t>(count);
    m_dataLengthChanged = true;
}

bool MonolithicPcmFile::HadError() const
{
    return m_failed || !m_output || m_output->HadError();
}

void MonolithicPcmFile::WriteObjectInfo()
{
    if (!m_output || !m_output->GetCodedStream())
        return;
    TavuProtocolMessage::ObjectInfo info;
    info.set_uuid(m_bankId.ToBytes());
    info.set_author("Tavu");
    info.set_collection_name(m_name);
    m_output->WriteMessage(info);
}

bool MonolithicPcmFile::Finish()
{
    // Later calls, the destructor's included, repeat the first result without touching the file.
    if (m_finished)
        return m_finishResult;
    m_finished = true;

    bool ok = m_opened && !m_failed;
    if (m_output && !m_output->Finish())
        ok = false;
    // The first stream must be gone before the patch; from here on AppendData fails and HadError
    // is true.
    m_output.reset();

    // Only a file that was opened here has a length to correct.
    if (m_opened && m_dataLengthChanged)
    {
        CodedStreamOutput patch;
        if (patch.OpenFile(m_path, m_dataLengthOffset, false, true))
        {
            patch.GetCodedStream()->WriteLittleEndian32(m_dataLength);
            if (!patch.Finish())
                ok = false;
        }
        else
            ok = false;
    }
    m_finishResult = ok;
    return ok;
}
} // namespace Corvane
