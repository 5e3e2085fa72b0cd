#pragma once

#include "Storage/FileInfo.pb.h"

#include <string>

namespace Corvane
{
class CodedStreamInput;
class CodedStreamOutput;

// The header of an object container: the magic "Tavu", then one FileInfo block that lists
// the payload kinds in file order, each followed by its num_items blocks.
//
// The generated message class cannot be derived from, so the header holds the FileInfo
// and passes on the parts of its interface that readers use.
class ObjectFileHeader
{
public:
    static constexpr char kMagic[4] = {'T', 'a', 'v', 'u'};

    ObjectFileHeader();

    void AddPayload(const std::string& type, int version, int numItems);

    void Write(CodedStreamOutput& output) const;
    // The offset at which the first payload block begins.
    int GetWrittenSize() const;

    // Checks the magic and the format version; on success the stream stands at the first
    // payload block.
    bool Read(CodedStreamInput& input);

    // All bounds inclusive; the type must match byte for byte.
    bool CheckPayload(int index, const std::string& type, int minVersion, int maxVersion, int minItems,
                      int maxItems) const;

    int tavu_file_version() const { return m_info.tavu_file_version(); }
    int payload_info_size() const { return m_info.payload_info_size(); }
    const TavuProtocolMessage::PayloadInfo& payload_info(int index) const { return m_info.payload_info(index); }

    const TavuProtocolMessage::FileInfo& GetFileInfo() const { return m_info; }
    TavuProtocolMessage::FileInfo& MutableFileInfo() { return m_info; }

private:
    TavuProtocolMessage::FileInfo m_info;
};
} // namespace Corvane
