#include "ObjectFileHeader.h"

#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"

#include <google/protobuf/io/coded_stream.h>

#include <cstring>
#include <exception>

namespace Corvane
{
ObjectFileHeader::ObjectFileHeader()
{
    m_info.set_tavu_file_version(TavuProtocolMessage::FileInfo::TAVU_FILE_FORMAT_CURRENT_VERSION);
}

void ObjectFileHeader::AddPayload(const std::string& type, int version, int numItems)
{
    auto* entry = m_info.add_payload_info();
    entry->set_type(type);
    entry->set_version(version);
    entry->set_num_items(numItems);
}

void ObjectFileHeader::Write(CodedStreamOutput& output) const
{
    if (auto* coded = output.GetCodedStream())
        coded->WriteRaw(kMagic, sizeof(kMagic));
    output.WriteMessage(m_info);
}

int ObjectFileHeader::GetWrittenSize() const
{
    return static_cast<int>(m_info.ByteSizeLong()) + 8;
}

bool ObjectFileHeader::Read(CodedStreamInput& input)
{
    try
    {
        auto* coded = input.GetCodedStream();
        char magic[sizeof(kMagic)];
        if (!coded || !coded->ReadRaw(magic, sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0)
            return false;
        if (!input.ReadMessage(m_info))
            return false;
        return m_info.tavu_file_version() == TavuProtocolMessage::FileInfo::TAVU_FILE_FORMAT_CURRENT_VERSION;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ObjectFileHeader::CheckPayload(int index, const std::string& type, int minVersion, int maxVersion, int minItems,
                                    int maxItems) const
{
    if (index < 0 || index >= m_info.payload_info_size())
        return false;
    const auto& entry = m_info.payload_info(index);
    return entry.type() == type && entry.version() >= minVersion && entry.version() <= maxVersion
           && entry.num_items() >= minItems && entry.num_items() <= maxItems;
}
} // namespace Corvane
