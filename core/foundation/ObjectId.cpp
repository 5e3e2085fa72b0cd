#include "ObjectId.h"

#include <Poco/Path.h>

#include <cstdio>

namespace Corvane
{
namespace
{
constexpr std::uint8_t kMakerWord[4] = {'T', 'a', 'v', 'u'};

bool HasMakerForm(const std::uint8_t* bytes)
{
    return bytes[0] == kMakerWord[0] && bytes[1] == kMakerWord[1] && bytes[2] == kMakerWord[2]
           && bytes[3] == kMakerWord[3] && bytes[6] == 0 && bytes[7] == 0;
}

// Strict: every character must be a hexadecimal digit, so a folder such as "+1-0000" or
// " 1-0000" is not taken for a bank folder.
bool ParseHexDigits(const std::string& text, unsigned& value)
{
    if (text.empty())
        return false;
    unsigned result = 0;
    for (char c : text)
    {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        result = result * 16 + digit;
    }
    value = result;
    return true;
}

std::string LastPathComponent(const std::string& path)
{
    Poco::Path parsed(path);
    if (!parsed.getFileName().empty())
        return parsed.getFileName();
    return parsed.depth() > 0 ? parsed[parsed.depth() - 1] : std::string();
}
} // namespace

ObjectId::ObjectId() : m_bytes{}
{
    for (int i = 0; i < 4; ++i)
        m_bytes[i] = kMakerWord[i];
}

ObjectId::ObjectId(std::uint8_t vendorKind, std::uint8_t dataType, std::uint16_t bankNumber, std::int32_t index)
    : ObjectId()
{
    SetVendorKind(vendorKind);
    SetDataType(dataType);
    SetBankNumber(bankNumber);
    SetIndex(index);
}

ObjectId::ObjectId(const Poco::UUID& uuid) : m_bytes{}
{
    uuid.copyTo(reinterpret_cast<char*>(m_bytes.data()));
}

std::uint16_t ObjectId::GetBankNumber() const
{
    return static_cast<std::uint16_t>(m_bytes[10] | (m_bytes[11] << 8));
}

std::int32_t ObjectId::GetIndex() const
{
    const std::uint32_t raw = static_cast<std::uint32_t>(m_bytes[12]) | (static_cast<std::uint32_t>(m_bytes[13]) << 8)
                              | (static_cast<std::uint32_t>(m_bytes[14]) << 16)
                              | (static_cast<std::uint32_t>(m_bytes[15]) << 24);
    return static_cast<std::int32_t>(raw);
}

void ObjectId::SetBankNumber(std::uint16_t bankNumber)
{
    m_bytes[10] = static_cast<std::uint8_t>(bankNumber & 0xFF);
    m_bytes[11] = static_cast<std::uint8_t>(bankNumber >> 8);
}

void ObjectId::SetIndex(std::int32_t index)
{
    const auto raw = static_cast<std::uint32_t>(index);
    for (int i = 0; i < 4; ++i)
        m_bytes[12 + i] = static_cast<std::uint8_t>((raw >> (8 * i)) & 0xFF);
}

Poco::UUID ObjectId::ToUuid() const
{
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(m_bytes.data()));
    return uuid;
}

std::string ObjectId::ToBytes() const
{
    return std::string(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
}

std::string ObjectId::ToText() const
{
    return ToUuid().toString();
}

std::string ObjectId::GetDisplayTypeName() const
{
    switch (GetDataType())
    {
    case kDataTypeSample:
        return HasMakerForm(m_bytes.data()) && GetIndex() == kBankIndex ? "Sample Library" : "Sample";
    case kDataTypeMultiSample:
        return "Multisample";
    case kDataTypeMultiSampleSet:
        return "Multisample Set";
    case kDataTypeMonolithicPcm:
        return "Monolithic PCM";
    case kDataTypePerformance:
        return "Performance";
    case kDataTypeProgram:
        return "Program";
    case kDataTypeVoiceModel:
        return "Synth Engine";
    case kDataTypeEffect:
        return "Effect";
    default:
        return "Unknown";
    }
}

bool ObjectId::IsVoiceModelIndex(std::int32_t index) const
{
    return GetDataType() == kDataTypeVoiceModel && GetBankNumber() == 0 && GetIndex() == index;
}

bool ObjectId::IsEffectIndex(std::int32_t index) const
{
    return GetDataType() == kDataTypeEffect && GetBankNumber() == 0 && GetIndex() == index;
}

std::string GetVendorName(std::uint8_t vendorKind)
{
    switch (vendorKind)
    {
    case kVendorTavu:
        return "Tavu";
    case kVendorZeq:
        return "Zeq";
    case kVendorUser:
        return "User";
    default:
        return "Unknown";
    }
}

std::uint8_t ParseVendorName(const std::string& name)
{
    for (std::uint8_t kind : {kVendorTavu, kVendorZeq, kVendorUser})
        if (name == GetVendorName(kind))
            return kind;
    return kVendorUnknown;
}

std::string GetDataTypeName(std::uint8_t dataType)
{
    switch (dataType)
    {
    case kDataTypeSample:
        return "Sample";
    case kDataTypeMultiSample:
        return "MultiSample";
    case kDataTypeMultiSampleSet:
        return "MultiSampleSet";
    case kDataTypeMonolithicPcm:
        return "Monolithic PCM";
    case kDataTypePerformance:
        return "Performance";
    case kDataTypeProgram:
        return "Program";
    case kDataTypeVoiceModel:
        return "VoiceModel";
    case kDataTypeEffect:
        return "Effect";
    default:
        return "Unknown";
    }
}

std::string GetDataTypeFolderName(std::uint8_t dataType)
{
    switch (dataType)
    {
    case kDataTypeSample:
    case kDataTypeMultiSample:
    case kDataTypeMultiSampleSet:
    case kDataTypeMonolithicPcm:
        return "Sample";
    case kDataTypePerformance:
    case kDataTypeProgram:
    case kDataTypeVoiceModel:
    case kDataTypeEffect:
        return GetDataTypeName(dataType);
    default:
        return "Unknown";
    }
}

ObjectId MakeVoiceModelId(std::int32_t index)
{
    return ObjectId(kVendorTavu, kDataTypeVoiceModel, 0, index);
}

ObjectId MakeEffectId(std::int32_t index)
{
    return ObjectId(kVendorTavu, kDataTypeEffect, 0, index);
}

bool IsTavuVendorUuid(const Poco::UUID& uuid)
{
    return HasMakerForm(ObjectId(uuid).GetBytes().data());
}

std::string MakeObjectIdFolder(const std::string& basePath, const ObjectId& id)
{
    char collection[8];
    std::snprintf(collection, sizeof collection, "%02X-%04X", static_cast<unsigned>(id.GetVendorKind()),
                  static_cast<unsigned>(id.GetBankNumber()));
    Poco::Path folder(basePath);
    folder.makeDirectory();
    folder.pushDirectory(GetDataTypeFolderName(id.GetDataType()));
    folder.setFileName(collection);
    return folder.toString();
}

std::string MakeObjectIdFilePath(const std::string& basePath, const ObjectId& id)
{
    Poco::Path file(MakeObjectIdFolder(basePath, id));
    file.makeDirectory();
    file.setFileName(id.ToText());
    return file.toString();
}

bool ParseObjectIdFromPath(const std::string& path, ObjectId& id)
{
    const std::string name = LastPathComponent(path);
    if (name.size() < 4)
        return false;
    unsigned vendorKind = 0;
    if (!ParseHexDigits(name.substr(0, 2), vendorKind))
        return false;
    id.SetVendorKind(static_cast<std::uint8_t>(vendorKind));
    unsigned bankNumber = 0;
    if (!ParseHexDigits(name.substr(3, 4), bankNumber))
        return false;
    id.SetBankNumber(static_cast<std::uint16_t>(bankNumber));
    id.SetDataType(kDataTypeSample);
    id.SetIndex(kBankIndex);
    return true;
}
} // namespace Corvane
