#pragma once

#include <Poco/UUID.h>

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{
// Vendor kinds of byte 4 of a bank id.
enum VendorKind : std::uint8_t
{
    kVendorTavu = 0,
    kVendorZeq = 1,
    kVendorUser = 2,
    kVendorUnknown = 255 // what ParseVendorName gives for a name it does not know
};

// Data types of byte 9 of a bank id.
enum DataType : std::uint8_t
{
    kDataTypeSample = 1,
    kDataTypeMultiSample = 2,
    kDataTypeMultiSampleSet = 3,
    kDataTypeMonolithicPcm = 4,
    kDataTypePerformance = 5,
    kDataTypeProgram = 6,
    kDataTypeVoiceModel = 7,
    kDataTypeEffect = 8
};

// Index of the bank itself (its metadata file) and of its precache file.
constexpr std::int32_t kBankIndex = -1;
constexpr std::int32_t kPrecacheIndex = -2;

// The 16-byte id of a sample bank, of its files and of the built-in engine objects. Its bytes
// are the bytes of a UUID in the order of the UUID text, so it is stored like any object UUID:
//   0-3 "Tavu", 4 vendor kind, 5-8 zero, 9 data type, 10-11 bank number (LE), 12-15 index (LE).
class ObjectId
{
public:
    static constexpr std::size_t kSize = 16;

    // The maker word with every other byte zero: the starting point of a parsed id.
    ObjectId();
    ObjectId(std::uint8_t vendorKind, std::uint8_t dataType, std::uint16_t bankNumber, std::int32_t index);
    // Takes the UUID's 16 bytes as they are, whatever they hold.
    explicit ObjectId(const Poco::UUID& uuid);

    std::uint8_t GetVendorKind() const { return m_bytes[4]; }
    std::uint8_t GetDataType() const { return m_bytes[9]; }
    std::uint16_t GetBankNumber() const;
    std::int32_t GetIndex() const;

    void SetVendorKind(std::uint8_t vendorKind) { m_bytes[4] = vendorKind; }
    void SetDataType(std::uint8_t dataType) { m_bytes[9] = dataType; }
    void SetBankNumber(std::uint16_t bankNumber);
    void SetIndex(std::int32_t index);

    const std::array<std::uint8_t, kSize>& GetBytes() const { return m_bytes; }
    Poco::UUID ToUuid() const;
    // The 16 raw bytes, as stored in protocol messages.
    std::string ToBytes() const;
    // The UUID text (lower case, 8-4-4-4-12), which is also the name of the id's file.
    std::string ToText() const;

    std::string GetDisplayTypeName() const;
    // Only the data type, bank number and index are compared; maker word and vendor are not.
    bool IsVoiceModelIndex(std::int32_t index) const;
    bool IsEffectIndex(std::int32_t index) const;

    bool operator==(const ObjectId& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const ObjectId& other) const { return m_bytes != other.m_bytes; }

private:
    std::array<std::uint8_t, kSize> m_bytes;
};

std::string GetVendorName(std::uint8_t vendorKind);
// Exact, case-sensitive match of "Tavu", "Zeq" or "User"; kVendorUnknown otherwise.
std::uint8_t ParseVendorName(const std::string& name);
std::string GetDataTypeName(std::uint8_t dataType);
std::string GetDataTypeFolderName(std::uint8_t dataType);

ObjectId MakeVoiceModelId(std::int32_t index);
ObjectId MakeEffectId(std::int32_t index);

// True when bytes 0-3 hold the maker word and bytes 6 and 7 are zero, which no generated
// UUID has (its version digit is never 0).
bool IsTavuVendorUuid(const Poco::UUID& uuid);

// base / data-type folder / "VV-BBBB" (vendor kind and bank number, upper-case hex).
std::string MakeObjectIdFolder(const std::string& basePath, const ObjectId& id);
// The collection folder / the id's UUID text.
std::string MakeObjectIdFilePath(const std::string& basePath, const ObjectId& id);
// Reads vendor kind and bank number from a collection folder's name ("02-0000") into an id that
// already holds the maker word and zeros, and makes it a sample bank id (type 1, index -1).
// False when the name is shorter than four characters or a number does not parse; the id may
// then be partly filled.
bool ParseObjectIdFromPath(const std::string& path, ObjectId& id);
} // namespace Corvane
