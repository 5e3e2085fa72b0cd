// The old bank's metadata import: file places and reference UUIDs, the name search, the
// remap table it writes and the files it refuses.

#include "CodedStreamInput.h"
#include "FileSystem.h"
#include "LegacyMetadataImport.h"
#include "LegacyTestSupport.h"
#include "SampleBankOstvari.h"

#include "Bank/PCM/MeridoxSupport/MeridoxMultiSampleRemapping.pb.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace Corvane
{
namespace legacy_metadata_import_test
{
namespace
{
using namespace LegacyTesting;
using Reference = TavuProtocolMessage::SampleReference;

// Legacy bank 3 of the old instrument.
constexpr int32_t kBankNumber = 32771;

// The old metadata file stores the low byte first, the reverse of the upload records built by the
// shared test support.
void PutLittle16(std::string& bytes, uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// Shifts by 0, 8, 16 and 24 bits, so the lowest byte comes first here too.
void PutLittle32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Names padded with spaces, as the old instrument wrote them, then the record's other bytes.
void PutName(std::string& bytes, const std::string& name, size_t recordBytes)
{
    // A name must have at most 24 characters. A longer one would make the string grow and run into
    // the bytes behind the name field.
    std::string record(24, ' ');
    record.replace(0, name.size(), name);
    record.resize(recordBytes, '\0');
    bytes += record;
}

// Builds an old metadata file section by section. The defaults give a valid version and some
// records of the two skipped kinds, so an import has to step over them even when a test sets
// nothing but names.
struct OldMetadata
{
    uint16_t version = 3;
    std::vector<std::pair<uint16_t, uint16_t>> stereoPairs;
    std::vector<std::pair<uint16_t, uint16_t>> drumPairs;
    std::vector<std::string> multiSamples;
    std::vector<std::string> drums;
    uint32_t skipped1 = 2;
    uint32_t skipped2 = 1;

    std::string Bytes() const
    {
        std::string bytes = "ZELKAMTD";
        PutLittle16(bytes, version);
        // The order is fixed, since the reader can find a section only from these counts. The 99
        // and the four 7s have no records behind them in this file, so an import that expected
        // some would run off the end.
        const uint32_t counts[11] = {uint32_t(multiSamples.size()),
                                     skipped1,
                                     skipped2,
                                     uint32_t(drums.size()),
                                     99,
                                     uint32_t(stereoPairs.size()),
                                     uint32_t(drumPairs.size()),
                                     7,
                                     7,
                                     7,
                                     7};
        for (uint32_t count : counts)
            PutLittle32(bytes, count);
        // Both pair lists come before the names, so a reader meets the indices before it knows the
        // records they point to.
        for (const auto& pair : stereoPairs)
        {
            PutLittle16(bytes, pair.first);
            PutLittle16(bytes, pair.second);
        }
        for (const auto& pair : drumPairs)
        {
            PutLittle16(bytes, pair.first);
            PutLittle16(bytes, pair.second);
        }
        for (const std::string& name : multiSamples)
            PutName(bytes, name, 28);
        // Filler for the skipped records, 2 * 23 + 62 = 108 bytes with the defaults. It is not
        // blank, so an import that steps over the wrong length reads drum names containing x.
        bytes += std::string(23 * skipped1 + 62 * skipped2, 'x');
        for (const std::string& name : drums)
            PutName(bytes, name, 27);
        return bytes;
    }
};

class LegacyMetadataTest : public ::testing::Test
{
protected:
    TempRoot root;
    // 32771 does not fit a signed 16-bit number but does fit uint16_t, so the cast keeps its
    // value.
    std::unique_ptr<SampleBankOstvari> bank = std::make_unique<SampleBankOstvari>(nullptr, uint16_t(kBankNumber));
    // Set by Upload and passed on by Import, so Upload has to run first in a test with drums.
    int drumCount = 0;

    // Multisamples of the upload, the last drums of them drum multisamples.
    void Upload(const std::vector<std::string>& names, int drums)
    {
        drumCount = drums;
        bank->Resize(int(names.size()), int(names.size()), 0);
        // Multisample i gets the single key zone i, which is why Resize asks for as many zones as
        // names. A failed ASSERT leaves only this helper, not the test that called it.
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(bank->ApplyMultiSampleRecord(int(i), MultiSampleRecord(uint16_t(i), 1, 0, names[i]).data()));
    }

    void WriteOld(const std::string& bytes)
    {
        Poco::Path path(GetLegacyMetadataPath(kBankNumber));
        Poco::File(path.parent()).createDirectories();
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // disk before an import starts. Opening it also empties an earlier file, which lets a test
        // write several in turn.
        std::ofstream(path.toString(), std::ios::binary) << bytes;
    }

    std::string MetadataPath() const { return bank->GetBankPath() + "/bank"; }
    std::string TablePath() const { return bank->GetBankPath() + "/" + kLegacyRemapTableName; }

    // False covers both a table that is missing and one that cannot be parsed.
    bool ReadTable(TavuProtocolMessage::MeridoxMultiSampleRemapping& table)
    {
        CodedStreamInput input;
        return input.OpenFile(TablePath()) && input.ReadMessage(table);
    }

    // Creates the bank's folder first, because these tests write no PCM files that would have made
    // it and the remap table is expected there.
    bool Import()
    {
        Poco::File(bank->GetBankPath()).createDirectories();
        return ImportLegacyMetadata(*bank, drumCount, kBankNumber, MetadataPath());
    }
};

TEST(LegacyMetadataPlaces, FolderAndReferenceUuidsFollowTheBankNumber)
{
    TempRoot root;
    const std::string internal = FileSystem::GetInstance()->GetInternalPath().toString();
    struct Case
    {
        int32_t bankNumber;
        std::string folder;
        uint8_t monoByte;
    };
    // 32768 is taken off numbers from 32768 upward and the rest gets two digits, so 32771 gives
    // Bank03. The -5 is used as it stands.
    for (const Case& c : {Case{32771, "Bank03", 8}, Case{32768, "Bank00", 0}, Case{-5, "Bank-5", 0xF6}})
    {
        EXPECT_EQ(GetLegacyMetadataPath(c.bankNumber),
                  internal + "MeridoxSampleBankMetaData/" + c.folder + "/BankMetaData.img");
        const auto mono = MakeLegacyReferenceUuid(c.bankNumber, false);
        const auto stereo = MakeLegacyReferenceUuid(c.bankNumber, true);
        EXPECT_EQ(std::string(mono.begin(), mono.begin() + 4), "TAVU");
        EXPECT_EQ(mono[12], 'M');
        EXPECT_EQ(mono[13], 'S');
        EXPECT_EQ(mono[15], c.monoByte) << c.bankNumber;
        // The stereo UUID ends one higher than the mono one, for example 8 and 9 for bank 32771.
        // Old mono and stereo references with the same index can thus be told apart.
        EXPECT_EQ(stereo[15], uint8_t(c.monoByte + 1)) << c.bankNumber;
    }
}

TEST_F(LegacyMetadataTest, NameSearchPrefersExactNames)
{
    Upload({"Piano Bright", "Piano", "Kick-L", "Piano"}, 2);
    // Trailing spaces do not count. "Piano" then matches entry 1 exactly, which wins over entry 0,
    // where it is only the beginning of the name, and over the equal entry 3, which comes later.
    EXPECT_EQ(FindMultiSampleByName(*bank, "Piano  "), bank->GetMultiSampleId(1));
    // No name equals "Pia", so the first one that begins with it is taken.
    EXPECT_EQ(FindMultiSampleByName(*bank, "Pia"), bank->GetMultiSampleId(0));
    // The side suffix is disregarded, so the right half finds the entry uploaded as "Kick-L".
    EXPECT_EQ(FindMultiSampleByName(*bank, "Kick-R"), bank->GetMultiSampleId(2));
    EXPECT_EQ(FindMultiSampleByName(*bank, "Organ"), ObjectId());
    // The drum search looks at the last two only.
    EXPECT_EQ(FindDrumMultiSampleByName(*bank, 2, "Piano"), bank->GetMultiSampleId(3));
    // With a drum count of 1 only the last entry is searched, and "Kick-L" at index 2 is out of
    // reach.
    EXPECT_EQ(FindDrumMultiSampleByName(*bank, 1, "Kick"), ObjectId());
}

TEST_F(LegacyMetadataTest, RemapTableTranslatesEveryOldReference)
{
    Upload({"Piano", "Strings Ensemble", "Kick", "Snare"}, 2);
    OldMetadata old;
    // Covers a stereo pair, a name that matches only as a beginning ("Strings" in "Strings
    // Ensemble") and a name with no counterpart in the upload.
    old.multiSamples = {"Piano-L", "Piano-R", "Strings", "Tuba"};
    old.stereoPairs = {{0, 1}};
    old.drums = {"Kick", "Snare"};
    old.drumPairs = {{0, 1}};
    WriteOld(old.Bytes());
    ASSERT_TRUE(Import());

    TavuProtocolMessage::MeridoxMultiSampleRemapping table;
    ASSERT_TRUE(ReadTable(table));
    const auto mono = MakeLegacyReferenceUuid(kBankNumber, false);
    const auto stereo = MakeLegacyReferenceUuid(kBankNumber, true);
    struct Entry
    {
        std::array<uint8_t, 16> uuid;
        int32_t index;
        ObjectId target;
        int channel;
    };
    const ObjectId none;
    // Mono indices run through the multisamples and on into the drums, so the first drum is 4
    // after four multisamples. Stereo indices do the same with the two pair lists. Both halves of
    // a pair point to the target of the left one: old "Snare" goes to the new "Kick" with the
    // right channel, although a "Snare" was uploaded. "Tuba" keeps an entry with a null target.
    const Entry expected[] = {
        {mono, 0, bank->GetMultiSampleId(0), Reference::CHANNEL_SELECT_LEFT},
        {mono, 1, bank->GetMultiSampleId(0), Reference::CHANNEL_SELECT_RIGHT},
        {mono, 2, bank->GetMultiSampleId(1), Reference::CHANNEL_SELECT_ORIGINAL},
        {mono, 3, none, Reference::CHANNEL_SELECT_ORIGINAL},
        {mono, 4, bank->GetMultiSampleId(2), Reference::CHANNEL_SELECT_LEFT},
        {mono, 5, bank->GetMultiSampleId(2), Reference::CHANNEL_SELECT_RIGHT},
        {stereo, 0, bank->GetMultiSampleId(0), Reference::CHANNEL_SELECT_ORIGINAL},
        {stereo, 1, bank->GetMultiSampleId(2), Reference::CHANNEL_SELECT_ORIGINAL},
    };
    // Must be an ASSERT, because the loop uses the table's size to index the expected array.
    ASSERT_EQ(table.remap_size(), int(std::size(expected)));
    for (int i = 0; i < table.remap_size(); ++i)
    {
        const auto& remap = table.remap(i);
        const Entry& entry = expected[i];
        EXPECT_EQ(remap.old_multisample().uuid(), std::string(entry.uuid.begin(), entry.uuid.end())) << i;
        EXPECT_EQ(remap.old_multisample().index(), entry.index) << i;
        EXPECT_EQ(remap.new_multisample().uuid(), entry.target.ToBytes()) << i;
        EXPECT_EQ(remap.new_multisample().channel_select(), entry.channel) << i;
    }
}

TEST_F(LegacyMetadataTest, PairsNamingMissingRecordsAreSkipped)
{
    Upload({"Piano"}, 0);
    OldMetadata old;
    old.multiSamples = {"Piano"};
    // In each pair one side exists and the other does not. 40000 would also turn negative if it
    // were read as a signed 16-bit index and then pass a check against the upper bound alone.
    old.stereoPairs = {{0, 9}, {40000, 0}};
    old.drumPairs = {{3, 0}};
    WriteOld(old.Bytes());
    ASSERT_TRUE(Import());
    TavuProtocolMessage::MeridoxMultiSampleRemapping table;
    ASSERT_TRUE(ReadTable(table));
    // Neither broken pair may add a stereo entry, nor may it mark record 0 as a left or right
    // half, so its channel stays the original one.
    ASSERT_EQ(table.remap_size(), 1);
    EXPECT_EQ(table.remap(0).old_multisample().index(), 0);
    EXPECT_EQ(table.remap(0).new_multisample().channel_select(), Reference::CHANNEL_SELECT_ORIGINAL);
}

TEST_F(LegacyMetadataTest, DamagedFilesWriteNoTable)
{
    Upload({"Piano"}, 0);
    struct Case
    {
        std::string bytes;
        std::string said;
    };
    OldMetadata oldVersion;
    oldVersion.version = 2;
    OldMetadata complete;
    complete.multiSamples = {"Piano", "Bass"};
    const std::string full = complete.Bytes();
    // Cutting at 30 bytes leaves the 10 bytes of mark and version and only 5 of the 11 counts.
    // Cutting the last byte hits the filler, as this file has no drums, so even records that are
    // skipped have to be complete. That case fails without printing anything.
    const Case cases[] = {
        {oldVersion.Bytes(), "Bad metadata file\n"},
        {"ZELKAMTX" + full.substr(8), "Bad metadata file\n"},
        {full.substr(0, 30), "Read array sizes failed\n"},
        {full.substr(0, full.size() - 1), ""},
    };
    for (const Case& c : cases)
    {
        WriteOld(c.bytes);
        testing::internal::CaptureStdout();
        // An EXPECT, so a failure does not return before the captured output is collected below.
        // The capture would otherwise stay switched on.
        EXPECT_FALSE(Import());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
        EXPECT_FALSE(Poco::File(TablePath()).exists());
    }
    Poco::File(GetLegacyMetadataPath(kBankNumber)).remove();
    EXPECT_FALSE(Import()) << "no old file";
}
} // namespace
} // namespace legacy_metadata_import_test
} // namespace Corvane
