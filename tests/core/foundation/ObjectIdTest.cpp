/*
 * Checks that an object id, its UUID text and its folder and file names all describe the same four
 * values: vendor kind, data type, bank number and index. A table of worked ids drives the
 * conversions from those values, and back from a UUID or its text. Other tests turn a folder path
 * into a sample bank id and close the loop with a round trip. The rest cover vendor names, the
 * maker form that the display name depends on, and the index tests for built-in objects.
 */
#include "ObjectId.h"

#include <Poco/UUIDGenerator.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// One id with what each conversion must give for it. Byte 4 holds the vendor kind, bytes 5 to 8
// are zero, byte 9 is the data type, bytes 10 and 11 the bank number and 12 to 15 the index, the
// last two low byte first. Bank 0x00A3 thus reads a300 in the text, and index -2 reads feffffff.
struct IdCase
{
    std::uint8_t vendorKind;
    std::uint8_t dataType;
    std::uint16_t bankNumber;
    std::int32_t index;
    const char* text;
    // Vendor kind and bank number are upper-case hex here but lower-case in the id text. Data
    // types 1 to 4 share the Sample folder, so the folder alone does not tell them apart.
    const char* folder; // under the base "/base"
    const char* typeName;
    // Can depend on the index: type 1 shows as Sample Library for index -1 and as Sample for index
    // 0.
    const char* displayName;
};

// "54617675" is the maker word "Tavu" in hex.
const IdCase kIdCases[] = {
    {2, 1, 0, -1, "54617675-0200-0000-0001-0000ffffffff", "/base/Sample/02-0000", "Sample", "Sample Library"},
    {2, 1, 0, 0, "54617675-0200-0000-0001-000000000000", "/base/Sample/02-0000", "Sample", "Sample"},
    {2, 2, 0, 7, "54617675-0200-0000-0002-000007000000", "/base/Sample/02-0000", "MultiSample", "Multisample"},
    {2, 3, 0, 0, "54617675-0200-0000-0003-000000000000", "/base/Sample/02-0000", "MultiSampleSet", "Multisample Set"},
    {2, 4, 0, 1, "54617675-0200-0000-0004-000001000000", "/base/Sample/02-0000", "Monolithic PCM", "Monolithic PCM"},
    {0, 4, 3, -2, "54617675-0000-0000-0004-0300feffffff", "/base/Sample/00-0003", "Monolithic PCM", "Monolithic PCM"},
    {2, 5, 0, 0, "54617675-0200-0000-0005-000000000000", "/base/Performance/02-0000", "Performance", "Performance"},
    {1, 5, 0x00A3, 0, "54617675-0100-0000-0005-a30000000000", "/base/Performance/01-00A3", "Performance",
     "Performance"},
    {0, 6, 1, 0, "54617675-0000-0000-0006-010000000000", "/base/Program/00-0001", "Program", "Program"},
    {0, 7, 0, 12, "54617675-0000-0000-0007-00000c000000", "/base/VoiceModel/00-0000", "VoiceModel", "Synth Engine"},
    {0, 8, 0xFFFF, 0x12345678, "54617675-0000-0000-0008-ffff78563412", "/base/Effect/00-FFFF", "Effect", "Effect"},
    {0xAB, 9, 0, 0, "54617675-ab00-0000-0009-000000000000", "/base/Unknown/AB-0000", "Unknown", "Unknown"},
    {0, 0, 0, 0, "54617675-0000-0000-0000-000000000000", "/base/Unknown/00-0000", "Unknown", "Unknown"},
};
} // namespace

TEST(ObjectId, BytesTextAndFolders)
{
    for (const auto& c : kIdCases)
    {
        SCOPED_TRACE(c.text);
        const Corvane::ObjectId id(c.vendorKind, c.dataType, c.bankNumber, c.index);
        EXPECT_EQ(id.ToText(), c.text);
        EXPECT_EQ(id.GetVendorKind(), c.vendorKind);
        EXPECT_EQ(id.GetDataType(), c.dataType);
        EXPECT_EQ(id.GetBankNumber(), c.bankNumber);
        EXPECT_EQ(id.GetIndex(), c.index);
        EXPECT_EQ(Corvane::MakeObjectIdFolder("/base", id), c.folder);
        // A slash at the end of the base must not be doubled.
        EXPECT_EQ(Corvane::MakeObjectIdFilePath("/base/", id), std::string(c.folder) + "/" + c.text);
        EXPECT_EQ(Corvane::GetDataTypeName(c.dataType), c.typeName);
        EXPECT_EQ(id.GetDisplayTypeName(), c.displayName);
        EXPECT_TRUE(Corvane::IsTavuVendorUuid(id.ToUuid()));

        // The id survives every stored form: UUID, UUID text and raw bytes.
        EXPECT_EQ(Corvane::ObjectId(id.ToUuid()), id);
        EXPECT_EQ(Corvane::ObjectId(Poco::UUID(c.text)), id);
        const std::string bytes = id.ToBytes();
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ(bytes.substr(0, 4), "Tavu");
        EXPECT_EQ(bytes.substr(5, 4), std::string(4, '\0'));
    }
}

TEST(ObjectId, FolderOfARelativeBase)
{
    EXPECT_EQ(Corvane::MakeObjectIdFolder("", Corvane::ObjectId(2, 1, 0, -1)), "Sample/02-0000");
    EXPECT_EQ(Corvane::MakeObjectIdFolder("Collections", Corvane::ObjectId(2, 1, 0, -1)), "Collections/Sample/02-0000");
}

TEST(ObjectId, VendorNames)
{
    EXPECT_EQ(Corvane::GetVendorName(0), "Tavu");
    EXPECT_EQ(Corvane::GetVendorName(1), "Zeq");
    EXPECT_EQ(Corvane::GetVendorName(2), "User");
    EXPECT_EQ(Corvane::GetVendorName(3), "Unknown");
    EXPECT_EQ(Corvane::GetVendorName(255), "Unknown");

    // Matching is exact in case and length, and 255 stands for no match. "Unknown" gives 255 too,
    // though GetVendorName returns that word for kind 3.
    const std::pair<const char*, int> parses[] = {{"Tavu", 0},   {"Zeq", 1},       {"User", 2}, {"user", 255},
                                                  {"USER", 255}, {"Unknown", 255}, {"", 255},   {"User ", 255}};
    for (const auto& [name, kind] : parses)
        EXPECT_EQ(Corvane::ParseVendorName(name), kind) << name;
}

TEST(ObjectId, DisplayNameOfASampleBankNeedsTheMakerForm)
{
    Poco::UUID uuid(Corvane::ObjectId(2, 1, 0, -1).ToUuid());
    char bytes[16];
    uuid.copyTo(bytes);
    // Byte 6 lies in the run of zeros at bytes 5 to 8, so this ends the maker form while type 1
    // and index -1 stay. The display name then falls back from Sample Library to Sample.
    bytes[6] = 1;
    uuid.copyFrom(bytes);
    EXPECT_FALSE(Corvane::IsTavuVendorUuid(uuid));
    EXPECT_EQ(Corvane::ObjectId(uuid).GetDisplayTypeName(), "Sample");
}

TEST(ObjectId, GeneratedUuidsAreNeverMakerForm)
{
    auto& generator = Poco::UUIDGenerator::defaultGenerator();
    for (int i = 0; i < 16; ++i)
    {
        char bytes[16];
        generator.createOne().copyTo(bytes);
        // A generated UUID carries its nonzero version number in the high half of byte 6, where
        // the maker form needs zero. The first four bytes alone therefore cannot make a match.
        std::copy_n("Tavu", 4, bytes); // even with the maker word in front
        Poco::UUID uuid;
        uuid.copyFrom(bytes);
        EXPECT_FALSE(Corvane::IsTavuVendorUuid(uuid)) << uuid.toString();
    }
}

TEST(ObjectId, BuiltInIndexTestsIgnoreMakerAndVendor)
{
    const auto voice = Corvane::MakeVoiceModelId(5);
    EXPECT_EQ(voice, Corvane::ObjectId(0, 7, 0, 5));
    EXPECT_TRUE(voice.IsVoiceModelIndex(5));
    EXPECT_FALSE(voice.IsVoiceModelIndex(4));
    EXPECT_FALSE(voice.IsEffectIndex(5));

    const auto effect = Corvane::MakeEffectId(-3);
    EXPECT_EQ(effect, Corvane::ObjectId(0, 8, 0, -3));
    EXPECT_TRUE(effect.IsEffectIndex(-3));
    EXPECT_FALSE(effect.IsVoiceModelIndex(-3));

    // Vendor kind 2 passes as 0 does, but bank 1 fails even with the right type and index.
    EXPECT_TRUE(Corvane::ObjectId(2, 7, 0, 5).IsVoiceModelIndex(5));
    EXPECT_FALSE(Corvane::ObjectId(0, 7, 1, 5).IsVoiceModelIndex(5));
    EXPECT_FALSE(Corvane::ObjectId(0, 8, 1, 5).IsEffectIndex(5));
}

TEST(ObjectId, ParseFromCollectionFolder)
{
    struct ParseCase
    {
        const char* path;
        bool parses;
        std::uint8_t vendorKind;
        std::uint16_t bankNumber;
    };
    // Only the last path component counts, with or without a slash after it. Signs, spaces and 0x
    // are listed because the C number parsers would accept them.
    const ParseCase cases[] = {
        {"/data/Collections/Sample/02-0000", true, 2, 0},
        {"/data/Collections/Sample/01-00A3/", true, 1, 0xA3},
        {"ff-beef", true, 0xFF, 0xBEEF},
        {"00_0001", true, 0, 1},       // the separator is not looked at
        {"02-1", true, 2, 1},          // shortest name
        {"02-12345", true, 2, 0x1234}, // at most four digits of bank number
        {"02-", false, 0, 0},
        {"", false, 0, 0},
        {"zz-0000", false, 0, 0},
        {"+1-0000", false, 0, 0},
        {" 1-0000", false, 0, 0},
        {"02-00g0", false, 0, 0},
        {"02-0x12", false, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        Corvane::ObjectId id;
        // Starts with a wrong type, so the comparison below fails unless the parser itself sets
        // the type to sample.
        id.SetDataType(Corvane::kDataTypeEffect);
        ASSERT_EQ(Corvane::ParseObjectIdFromPath(c.path, id), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(id, Corvane::ObjectId(c.vendorKind, Corvane::kDataTypeSample, c.bankNumber, -1));
    }
}

TEST(ObjectId, ParsedFolderNamesTheSameFolder)
{
    const Corvane::ObjectId bank(1, Corvane::kDataTypeSample, 0x0BCD, Corvane::kBankIndex);
    Corvane::ObjectId parsed;
    ASSERT_TRUE(Corvane::ParseObjectIdFromPath(Corvane::MakeObjectIdFolder("/c", bank), parsed));
    EXPECT_EQ(parsed, bank);
}
