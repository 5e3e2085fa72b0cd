// What a client of the instrument may send that no honest one does: ranges of row ids
// longer than any table, texts the database cannot hold, and object headers that name the
// files of sample banks and collections. Each is refused at once and changes nothing.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ObjectFile.h"
#include "ObjectId.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;
using Column = TavuProtocolMessage::SoundDatabase::Column;

namespace {

// The explicit length keeps the whole tag; built from the literal alone, the string would end at
// the NUL and hold just "nul".
const std::string kNulTag("nul\0tag", 7);

// Apart from the folder import that mixes good and bad files, the tests store what they need, take
// a Snapshot, make calls that must be refused and compare a new Snapshot with the first. The
// library is not set up again between the calls of one test, so a change that slips through fails
// the later comparisons as well.
class SoundLibraryHostileInputTest : public StoredObjectFixture
{
protected:
    // What the library holds: every row, and the bytes of every file below Internal.
    struct Snapshot
    {
        std::vector<std::string> rows;
        std::vector<std::pair<std::string, std::string>> files;
        bool operator==(const Snapshot& other) const { return rows == other.rows && files == other.files; }
    };

    Snapshot Take()
    {
        Snapshot snapshot;
        SoundLibrary::RecordList records;
        RowIdSet all;
        // The longest range that starts at 1: its length still fits in int64, so the library
        // accepts it, unlike the one from Overlong.
        all.Insert(1, std::numeric_limits<int64_t>::max());
        EXPECT_TRUE(library->ReadMultipleRecords(all, records));
        for (const SoundLibrary::Record& record : records)
            snapshot.rows.push_back(record.SerializeAsString());
        // The database file and those whose names start with "corvane.db-" are left out, as their
        // bytes may differ while the rows, compared above, are the same.
        for (const auto& entry : fs::recursive_directory_iterator(root + "/Internal"))
            if (entry.is_regular_file() && entry.path().filename() != "corvane.db"
                && entry.path().filename().string().rfind("corvane.db-", 0) != 0)
                snapshot.files.emplace_back(entry.path().string(), TestFiles::ReadFile(entry.path().string()));
        // The walk gives no fixed order, so equal trees could compare unequal without sorting.
        std::sort(snapshot.files.begin(), snapshot.files.end());
        return snapshot;
    }

    // A range from below every row id to the largest: its length does not fit in int64.
    static RowIdSet Overlong()
    {
        // The ends differ by 2^63 + 4, while int64 stops at 2^63 - 1.
        RowIdSet set;
        set.Insert(-5, std::numeric_limits<int64_t>::max());
        return set;
    }

    std::string ProgramImage(const ObjectInfo& info)
    {
        const std::string path = PathOf("image");
        WriteProgramFile(path, info);
        return TestFiles::ReadFile(path);
    }

    static ObjectInfo Tagged(const Poco::UUID& uuid, const std::string& name, const std::string& tag)
    {
        ObjectInfo info = MakeInfo(uuid, name);
        info.add_tag(tag);
        return info;
    }
};

TEST_F(SoundLibraryHostileInputTest, RangesLongerThanAnyTableAreRefusedAtOnce)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    StoreProgram(NumberedUuid(2), "Lead");
    const Snapshot before = Take();

    SoundLibrary::Record example;
    example.mutable_info()->set_name("Renamed");
    const struct
    {
        const char* name;
        // Gives true when the call succeeds or, where that is checked, hands out records or a
        // count in spite of failing; false thus stands for a refusal.
        std::function<bool(const RowIdSet&)> run;
    } operations[] = {
        {"ReadMultipleRecords",
         [&](const RowIdSet& ids) {
             SoundLibrary::RecordList records;
             return library->ReadMultipleRecords(ids, records) || !records.empty();
         }},
        {"AddTag", [&](const RowIdSet& ids) { return library->AddTag(ids, {"Hostile"}); }},
        {"RemoveTag", [&](const RowIdSet& ids) { return library->RemoveTag(ids, {"Hostile"}); }},
        {"UpdateMetadata",
         [&](const RowIdSet& ids) { return library->UpdateMetadata(ids, {Column::COLUMN_NAME}, example); }},
        {"ExportLibrary",
         [&](const RowIdSet& ids) {
             SoundLibrary::ExportOptions options;
             options.context = context.get();
             options.folder = external + "/usb";
             int32_t count = 0;
             return library->ExportLibrary(ids, options, count, true) || count != 0;
         }},
        {"UpdateProgramInPerformance",
         [&](const RowIdSet& ids) {
             SoundLibrary::UpdateProgramInPerformanceResult result;
             return library->UpdateProgramInPerformance(context.get(), ids, false, result);
         }},
        {"DeleteSound", [&](const RowIdSet& ids) { return library->DeleteSound(ids); }},
        {"GetExampleRecord",
         [&](const RowIdSet& ids) {
             std::set<int32_t> columns = {Column::COLUMN_NAME};
             SoundLibrary::Record record;
             return library->GetExampleRecord(ids, columns, record);
         }},
        {"GetStorageSize",
         [&](const RowIdSet& ids) {
             uint64_t total = 0;
             return library->GetStorageSize(ids, total);
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_FALSE(operation.run(Overlong()));
        EXPECT_TRUE(Take() == before);
        // One overlong range refuses the whole set.
        RowIdSet mixed;
        // This range holds no row but is too long, its ends lying 2^63 apart. The id of Pad beside
        // it is valid, so a library that merely passed over the bad range would tag, rename or
        // delete Pad and alter the snapshot.
        mixed.Insert(std::numeric_limits<int64_t>::min(), 0);
        mixed.Insert(pad);
        EXPECT_FALSE(operation.run(mixed));
        EXPECT_TRUE(Take() == before);
    }
    // The refusal has to come before the target folder is made.
    EXPECT_FALSE(fs::exists(external + "/usb"));
}

TEST_F(SoundLibraryHostileInputTest, TextsWithANulOrASeparatorInAListAreRefused)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    // Gives the RemoveTag case below a tag that would be lost if the call worked through its list
    // up to the bad entry.
    ASSERT_TRUE(library->AddTag(RowIdSet::Of(pad), {"Kept"}));
    const Snapshot before = Take();

    SoundLibrary::Record nulName;
    nulName.mutable_info()->set_name(std::string("Cut\0Name", 8));
    SoundLibrary::Record nulGenre;
    nulGenre.mutable_info()->add_genre(std::string("Ja\0zz", 5));
    // Starts from the stored header, so the uuid belongs to an existing object and the NUL in the
    // author is the one thing changed.
    ObjectInfo header = ReadInfoOf(LibraryFileOf(NumberedUuid(1)));
    header.set_author(std::string("A\0B", 3));
    const struct
    {
        const char* name;
        std::function<bool()> run;
    } operations[] = {
        {"AddTag with a NUL",
         [&] {
             // The good tag comes first: "Fine" must not be stored before the second one is
             // refused.
             return library->AddTag(RowIdSet::Of(pad), {"Fine", kNulTag});
         }},
        {"AddTag with a separator", [&] { return library->AddTag(RowIdSet::Of(pad), {"a;b"}); }},
        {"RemoveTag with a NUL",
         [&] {
             return library->RemoveTag(RowIdSet::Of(pad), {"Kept", kNulTag});
         }},
        {"UpdateMetadata of a name",
         [&] { return library->UpdateMetadata(RowIdSet::Of(pad), {Column::COLUMN_NAME}, nulName); }},
        {"UpdateMetadata of a list",
         [&] { return library->UpdateMetadata(RowIdSet::Of(pad), {Column::COLUMN_GENRE}, nulGenre); }},
        {"UpdateObjectInfo",
         [&] {
             RowIdSet changed;
             return library->UpdateObjectInfo({header}, changed, 1);
         }},
        {"ImportFromBuffer",
         [&] {
             SoundLibrary::ImportResult result;
             // Uses a new uuid, so an import that went through would show as an added row.
             return library->ImportFromBuffer({ProgramImage(MakeInfo(NumberedUuid(2), std::string("x\0y", 3)))},
                                              Options(""), result, 1);
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_FALSE(operation.run());
        EXPECT_TRUE(Take() == before);
    }
    // A name that UpdateMetadata does not copy may hold anything.
    nulName.mutable_info()->set_author("Ann");
    EXPECT_TRUE(library->UpdateMetadata(RowIdSet::Of(pad), {Column::COLUMN_AUTHOR}, nulName));
}

TEST_F(SoundLibraryHostileInputTest, OneFileTheDatabaseCannotHoldIsSkippedAndTheOthersComeIn)
{
    const std::string folder = external + "/Mixed";
    WriteProgramFile(folder + "/good", MakeInfo(NumberedUuid(1), "Good"));
    WriteProgramFile(folder + "/separated", Tagged(NumberedUuid(2), "Separated", "a;b"));
    WriteProgramFile(folder + "/cut", Tagged(NumberedUuid(3), "Cut", kNulTag));
    // Lies one folder deeper, so it comes in only if the walk descends.
    WriteProgramFile(folder + "/deeper/also good", MakeInfo(NumberedUuid(4), "Also Good"));

    SoundLibrary::ImportResult result;
    // Skipped files do not make the import fail; they are reported in the result.
    ASSERT_TRUE(library->ImportFolder(Options(folder), result));
    EXPECT_EQ(result.num_files_imported, 2);
    EXPECT_EQ(result.num_records_imported, 2);
    // The walk's order is not fixed, so the list is sorted before the comparison.
    std::sort(result.skipped_files.begin(), result.skipped_files.end());
    EXPECT_EQ(result.skipped_files, (std::vector<std::string>{"cut", "separated"}));
    EXPECT_NE(RowIdOf(NumberedUuid(1)), 0);
    EXPECT_NE(RowIdOf(NumberedUuid(4)), 0);
    for (const int refused : {2, 3}) {
        EXPECT_EQ(RowIdOf(NumberedUuid(refused)), 0);
        EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(refused))));
    }
}

TEST_F(SoundLibraryHostileInputTest, AHeaderNeverPlacesAnObjectOverTheFileOfABankOrACollection)
{
    const ObjectId bank(kVendorUser, kDataTypeSample, 0, kBankIndex);
    // The path the library uses for an object with the bank's uuid is the bank's own file, which
    // is what an import could overwrite.
    const std::string bankFile = LibraryFileOf(bank.ToUuid());
    // Stops the test if the id does not map into the sample collections, since the file guarded
    // below would then be the wrong one.
    ASSERT_NE(bankFile.find("/Internal/Collections/Sample/02-0000/"), std::string::npos) << bankFile;
    fs::create_directories(fs::path(bankFile).parent_path());
    TestFiles::WriteFile(bankFile, std::string(29000, 'B'));
    const ObjectId collection(kVendorTavu, kDataTypeProgram, 3, kBankIndex);
    const ObjectId pcm(kVendorUser, kDataTypeMonolithicPcm, 0, 7);
    // Taken after the bank's file is written, so its bytes are part of the comparison. The test
    // makes no file for the other two ids, so one written by an import would show up as an
    // addition.
    const Snapshot before = Take();

    for (const ObjectId& id : {bank, collection, pcm}) {
        SCOPED_TRACE(id.ToText());
        const ObjectInfo info = MakeInfo(id.ToUuid(), "Intruder");
        SoundLibrary::ImportResult buffered;
        // The same header goes in by each way of importing used here: a list of buffers, a single
        // buffer, a file and a folder.
        EXPECT_FALSE(library->ImportFromBuffer({ProgramImage(info)}, Options(""), buffered, 1));
        EXPECT_FALSE(library->ImportFromSingleBuffer(ProgramImage(info), Options(""), buffered));
        // A file named otherwise: its header decides where it would go.
        WriteProgramFile(external + "/In/intruder.program", info);
        SoundLibrary::ImportResult single;
        EXPECT_FALSE(library->ImportFile(Options(external + "/In/intruder.program"), single));
        SoundLibrary::ImportResult walked;
        // Unlike ImportFile, ImportFolder succeeds even when its one file is refused; the refusal
        // shows in the count and the skipped list.
        ASSERT_TRUE(library->ImportFolder(Options(external + "/In"), walked));
        EXPECT_EQ(walked.num_files_imported, 0);
        EXPECT_EQ(walked.skipped_files, std::vector<std::string>{"intruder.program"});
        EXPECT_TRUE(Take() == before);
    }
    EXPECT_EQ(TestFiles::ReadFile(bankFile), std::string(29000, 'B'));
}

} // namespace
