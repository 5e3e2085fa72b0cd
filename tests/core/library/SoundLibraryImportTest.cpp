/*
 * Writes small object files into the fixture's folders, imports them by folder, file or buffer,
 * and holds three things against each other: the counters and entries of the ImportResult, the
 * rows in the database, and the files the library stored. The cases cover repeated, changed,
 * nameless and write-protected objects, dry runs, PCM data, header files, failing rewrites and
 * leftovers found on opening. One case reads the library from a second thread in the middle of an
 * import. The last group checks which paths an import accepts, with links, dot-dot paths and a
 * folder that is swapped while it is being read.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/Scale.pb.h"
#include "EntrySwapper.h"
#include "ObjectFile.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

// Tests store a first state if they need one, write source files below external, import them, and
// then compare result, rows and files. A change in what one counter means therefore shows up in
// several cases at once.
class SoundLibraryImportTest : public StoredObjectFixture
{
protected:
    // Passes the library's own return value and result through and exposes just the two options
    // these tests vary. Tests that need another option, such as ignore_rating, fill an
    // ImportOptions themselves and call the library directly.
    bool ImportFolder(const std::string& path, SoundLibrary::ImportResult& result, bool dryRun = false,
                      bool makeUnique = false)
    {
        SoundLibrary::ImportOptions options = Options(path);
        options.dry_run = dryRun;
        options.make_unique = makeUnique;
        return library->ImportFolder(options, result);
    }

    // Counts the whole table, so objects a test stored beforehand are part of the number. One
    // stored pad and two imported objects give 3.
    uint64_t CountRows() { return library->GetDatabase()->CountRows(); }

    // Other source folders such as Rerated, Again and Old are siblings of this one, so a walk of
    // one does not meet the files of another.
    std::string sources() const { return external + "/Sources"; }

    // The program stored with rating 5, and the same program with rating 1 in Rerated.
    void StoreRatedAndRerated(const Poco::UUID& uuid)
    {
        ObjectInfo rated = MakeInfo(uuid, "Pad");
        rated.set_rating(5);
        WriteProgramFile(sources() + "/pad", rated);
        SoundLibrary::ImportResult first;
        // An ASSERT leaves just this helper, not the test that called it, and it requires the void
        // return type.
        ASSERT_TRUE(library->ImportFile(Options(sources() + "/pad"), first));
        // The same info object is written again with one field changed, so the rating is the one
        // difference set here between the two headers.
        rated.set_rating(1);
        WriteProgramFile(external + "/Rerated/pad", rated);
    }
};

TEST_F(SoundLibraryImportTest, AFolderWalkImportsObjectFilesAndCountsWhatItMet)
{
    const Poco::UUID pad = NumberedUuid(1);
    const Poco::UUID lead = NumberedUuid(2);
    const Poco::UUID scale = NumberedUuid(3);
    WriteProgramFile(sources() + "/" + pad.toString(), MakeInfo(pad, "Pad"));
    // A name that is no UUID: the header's UUID counts.
    WriteProgramFile(sources() + "/lead.program", MakeInfo(lead, "Lead"));
    TavuProtocolMessage::Scale scaleMessage;
    ObjectInfo scaleInfo = MakeInfo(scale, "Just");
    // This file lies one folder deeper, so it is found only if the walk descends into subfolders.
    ASSERT_TRUE(WriteMessageFile(sources() + "/deeper/just.scale", scaleMessage, "Scale", 0, &scaleInfo, true));
    TestFiles::WriteFile(sources() + "/notes.txt", "not an object file");
    // A name with a leading dot is passed over silently, unlike notes.txt, which is reported in
    // skipped_files.
    TestFiles::WriteFile(sources() + "/.hidden", "neither imported nor skipped");
    fs::create_directories(sources() + "/.git");
    // If the walk entered the hidden folder, HEAD would appear in skipped_files and break the
    // exact comparison below.
    TestFiles::WriteFile(sources() + "/.git/HEAD", "ref");

    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(sources(), result));
    // The three are pad, lead and just.scale. Files that were skipped or passed over do not count.
    EXPECT_EQ(result.num_files_imported, 3);
    EXPECT_EQ(result.num_records_imported, 3);
    EXPECT_EQ(result.num_records_updated, 0);
    EXPECT_EQ(result.skipped_files, std::vector<std::string>{"notes.txt"});
    ASSERT_EQ(result.imported_records.size(), 3u);
    EXPECT_EQ(CountRows(), 3u);

    for (const Poco::UUID& uuid : {pad, lead, scale}) {
        SoundLibrary::Record record;
        ASSERT_TRUE(library->ReadRecord(uuid, record));
        EXPECT_TRUE(fs::exists(LibraryFileOf(uuid)));
        // The stored header must carry the same UUID that determines the file's place, also for
        // the two files whose names are no UUIDs.
        EXPECT_EQ(ReadInfoOf(LibraryFileOf(uuid)).uuid(), BytesOf(uuid));
    }
    SoundLibrary::Record record;
    library->ReadRecord(scale, record);
    EXPECT_EQ(record.data_type(), TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
    // Just the file name is kept; the subfolder "deeper" is not part of the recorded path.
    EXPECT_EQ(record.info().original_file_path(), "just.scale");
    // Copied, not moved.
    EXPECT_TRUE(fs::exists(sources() + "/lead.program"));
}

TEST_F(SoundLibraryImportTest, ImportingTheSameFilesAgainCountsNothingNew)
{
    const Poco::UUID pad = NumberedUuid(1);
    WriteProgramFile(sources() + "/pad", MakeInfo(pad, "Pad"));
    SoundLibrary::ImportResult first;
    ASSERT_TRUE(ImportFolder(sources(), first));
    // Remembered so that the second import can be shown to keep the row's ID, which other data may
    // refer to.
    const int64_t rowId = RowIdOf(pad);

    SoundLibrary::ImportResult second;
    ASSERT_TRUE(ImportFolder(sources(), second));
    // An object that is already there with equal content is neither imported nor updated, yet it
    // still gets an entry in imported_records.
    EXPECT_EQ(second.num_records_imported, 0);
    EXPECT_EQ(second.num_records_updated, 0);
    ASSERT_EQ(second.imported_records.size(), 1u);
    const SoundLibrary::ImportedRecordInfo& entry = second.imported_records.front();
    EXPECT_TRUE(entry.already_existed);
    // The vector holds one flag for each file of the entry; false means that the file equals the
    // stored one.
    EXPECT_EQ(entry.file_difference, std::vector<bool>{false});
    EXPECT_EQ(entry.row_id, rowId);
    EXPECT_EQ(RowIdOf(pad), rowId);
    EXPECT_EQ(CountRows(), 1u);
}

TEST_F(SoundLibraryImportTest, TheLastFileOfAUuidDecidesWhetherItCountsAsUpdated)
{
    const Poco::UUID pad = NumberedUuid(1);
    StoreProgram(pad, "Pad");
    // "a" differs from the stored file, "b" equals it; the walk meets them in that order.
    fs::copy_file(LibraryFileOf(pad), sources() + "/b");
    ObjectInfo changed = MakeInfo(pad, "Pad");
    changed.set_note("changed");
    WriteProgramFile(sources() + "/a", changed);
    // The source file under the UUID's name must go, so that the walk meets exactly "a" and "b"
    // for this UUID.
    fs::remove(sources() + "/" + pad.toString());

    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(sources(), result));
    ASSERT_EQ(result.imported_records.size(), 1u);
    const SoundLibrary::ImportedRecordInfo& entry = result.imported_records.front();
    ASSERT_EQ(entry.files.size(), 2u);
    // The standard leaves the order of a directory iteration open, so the expectations follow the
    // order the result reports. With "a" first the flags are true, false and the last file is
    // equal, giving 0 updates; with "b" first they are false, true and the count is 1.
    const bool aFirst = entry.files[0] == "a";
    EXPECT_EQ(entry.file_difference, aFirst ? std::vector<bool>({true, false}) : std::vector<bool>({false, true}));
    // One differing file is enough for a variation, wherever it comes in the order. That sets it
    // apart from is_updated, which follows the last file.
    EXPECT_TRUE(entry.has_variation);
    EXPECT_EQ(entry.is_updated, !aFirst);
    EXPECT_EQ(result.num_records_updated, aFirst ? 0 : 1);
}

TEST_F(SoundLibraryImportTest, AFileWithoutObjectInfoIsSkippedAndANullUuidGetsANewOne)
{
    TavuProtocolMessage::Program program;
    // The null pointer stands where the other calls pass an ObjectInfo, so this file gets a header
    // without one and the import has no identity to store it under.
    ASSERT_TRUE(WriteMessageFile(sources() + "/bare", program, "Program", 2, nullptr, true));
    // Neither the header nor the file name offers a usable UUID here, so the import has to make
    // one.
    WriteProgramFile(sources() + "/nameless", MakeInfo(Poco::UUID::null(), "No Id"));

    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(sources(), result));
    EXPECT_EQ(result.skipped_files, std::vector<std::string>{"bare"});
    ASSERT_EQ(result.imported_records.size(), 1u);
    const Poco::UUID given = result.imported_records.front().uuid;
    EXPECT_FALSE(given.isNull());
    // The new UUID must also be written into the stored copy; otherwise the file's header would
    // disagree with its place and its row.
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(given)).uuid(), BytesOf(given));
}

TEST_F(SoundLibraryImportTest, MakeUniqueGivesWritableObjectsANewIdentityAndAFreeName)
{
    const Poco::UUID pad = NumberedUuid(1);
    const Poco::UUID locked = NumberedUuid(2);
    StoreProgram(pad, "Pad");
    // Same UUID and name as the stored pad. A plain import would treat it as already existing;
    // make_unique has to turn it into a second object.
    WriteProgramFile(external + "/Again/pad", MakeInfo(pad, "Pad"));
    ObjectInfo protectedInfo = MakeInfo(locked, "Locked");
    // Write protection exempts an object from the new identity, so this one is expected under its
    // original UUID.
    protectedInfo.set_write_protected(true);
    WriteProgramFile(external + "/Again/locked", protectedInfo);

    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(external + "/Again", result, false, true));
    EXPECT_EQ(result.num_records_imported, 2);
    // One row was stored before the import and two were added: the copy of the pad and the locked
    // object.
    EXPECT_EQ(CountRows(), 3u);
    EXPECT_NE(RowIdOf(locked), 0);
    bool sawCopy = false;
    for (const auto& entry : result.imported_records) {
        if (entry.uuid == locked)
            continue;
        sawCopy = true;
        EXPECT_NE(entry.uuid, pad);
        // "Pad" is taken, and a name without a number continues with 2. The same name must appear
        // in the entry and in the stored header.
        EXPECT_EQ(entry.name, "Pad_2");
        const ObjectInfo stored = ReadInfoOf(LibraryFileOf(entry.uuid));
        EXPECT_EQ(stored.uuid(), BytesOf(entry.uuid));
        EXPECT_EQ(stored.name(), "Pad_2");
    }
    // Without this check the loop would also pass if no entry but the locked one existed.
    EXPECT_TRUE(sawCopy);
}

TEST_F(SoundLibraryImportTest, ADryRunCountsButWritesNothing)
{
    const Poco::UUID pad = NumberedUuid(1);
    WriteProgramFile(sources() + "/pad", MakeInfo(pad, "Pad"));
    TestFiles::WriteFile(sources() + "/User.defaults", "defaults");
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(sources(), result, true));
    // The defaults file counts as an imported file but not as a record, hence 2 files and 1
    // record.
    EXPECT_EQ(result.num_files_imported, 2);
    EXPECT_EQ(result.num_records_imported, 1);
    EXPECT_EQ(CountRows(), 0u);
    EXPECT_FALSE(fs::exists(LibraryFileOf(pad)));
    // This is the place of the defaults file inside the library. It has no row, so the row count
    // alone would not reveal that a dry run had copied it.
    EXPECT_FALSE(fs::exists(root + "/Internal/Defaults/User/User.defaults"));
}

TEST_F(SoundLibraryImportTest, ANewerWriteProtectedRowIsNeverReplaced)
{
    const Poco::UUID pad = NumberedUuid(1);
    ObjectInfo stored = MakeInfo(pad, "Factory Pad");
    stored.set_write_protected(true);
    stored.set_last_modified_unix_time(2000);
    WriteProgramFile(sources() + "/pad", stored);
    SoundLibrary::ImportResult first;
    ASSERT_TRUE(library->ImportFile(Options(sources() + "/pad"), first));

    ObjectInfo older = MakeInfo(pad, "Older Pad");
    // The stored object carries time 2000 and this one 1000. The incoming file is not
    // write-protected itself; the protection belongs to the stored side.
    older.set_last_modified_unix_time(1000);
    WriteProgramFile(external + "/Old/pad", older);
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(external + "/Old", result));
    // The file still counts as imported although nothing was replaced, so this counter does not
    // tell whether the library changed.
    EXPECT_EQ(result.num_files_imported, 1);
    EXPECT_EQ(result.num_records_updated, 0);
    ASSERT_EQ(result.imported_records.size(), 1u);
    EXPECT_TRUE(result.imported_records.front().already_existed);
    // File and row are checked separately, since replacing just one of them would leave the two
    // contradicting each other.
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(pad)).name(), "Factory Pad");
    SoundLibrary::Record record;
    library->ReadRecord(pad, record);
    EXPECT_EQ(record.info().name(), "Factory Pad");
}

TEST_F(SoundLibraryImportTest, PcmFilesArePlacedAndCountedWithoutARow)
{
    // The UUID is derived from an ObjectId that carries the PCM data type, so it is not an
    // arbitrary number as in the other tests.
    const ObjectId pcmId(kVendorUser, kDataTypeMonolithicPcm, 0, 0);
    ObjectInfo info = MakeInfo(pcmId.ToUuid(), "pcm");
    ASSERT_TRUE(WriteBytesFile(sources() + "/pcmdata", std::string(64, 'x'), "PCM", 0, &info, true));
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(sources(), result));
    EXPECT_EQ(result.num_files_imported, 1);
    EXPECT_EQ(result.num_pcm_bank_files_imported, 1);
    // PCM data has its own counter. It is stored as a file under Internal/Collections, while the
    // record count and the table stay at zero.
    EXPECT_EQ(result.num_records_imported, 0);
    EXPECT_EQ(CountRows(), 0u);
    const std::string placed = LibraryFileOf(pcmId.ToUuid());
    EXPECT_NE(placed.find("/Internal/Collections/"), std::string::npos) << placed;
    EXPECT_TRUE(fs::exists(placed));
}

TEST_F(SoundLibraryImportTest, ObjectInfoFilesRewriteTheHeaderOfAStoredObject)
{
    const Poco::UUID pad = NumberedUuid(1);
    StoreProgram(pad, "Pad");
    ObjectInfo edited = MakeInfo(pad, "Renamed Pad");
    edited.set_rating(4);
    // Here the ObjectInfo is the message of the file itself, so no further header info is passed
    // along with it.
    ASSERT_TRUE(WriteMessageFile(external + "/Infos/pad.ObjectInfo", edited, kObjectInfoEntry, 0, nullptr, true));
    ObjectInfo unknown = MakeInfo(NumberedUuid(9), "Nobody");
    ASSERT_TRUE(WriteMessageFile(external + "/Infos/nobody.ObjectInfo", unknown, kObjectInfoEntry, 0, nullptr, true));

    SoundLibrary::ImportResult dry;
    ASSERT_TRUE(ImportFolder(external + "/Infos", dry, true));
    // Both files count, also the one whose UUID belongs to no stored object, while the stored
    // header must stay as it was.
    EXPECT_EQ(dry.num_object_infos_updated, 2);
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(pad)).name(), "Pad");

    SoundLibrary::ImportResult result;
    ASSERT_TRUE(ImportFolder(external + "/Infos", result));
    // The counter still includes nobody.ObjectInfo, which is reported as skipped as well. It is
    // therefore no count of headers that were really rewritten.
    EXPECT_EQ(result.num_object_infos_updated, 2);
    EXPECT_EQ(result.skipped_files, std::vector<std::string>{"nobody.ObjectInfo"});
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(pad)).rating(), 4u);
    SoundLibrary::Record record;
    library->ReadRecord(pad, record);
    EXPECT_EQ(record.info().name(), "Renamed Pad");
}

// A header whose object file cannot take it is not stored in the row either.
TEST_F(SoundLibraryImportTest, AnObjectInfoFileWhoseObjectCannotBeRewrittenLeavesItsRow)
{
    const Poco::UUID pad = NumberedUuid(1);
    StoreProgram(pad, "Pad");
    ASSERT_TRUE(WriteMessageFile(external + "/Infos/pad.ObjectInfo", MakeInfo(pad, "Renamed Pad"), kObjectInfoEntry, 0,
                                 nullptr, true));
    // The rewrite goes to a file beside the object's: a folder there refuses it.
    fs::create_directories(LibraryFileOf(pad) + ".tmp");
    SoundLibrary::ImportResult result;
    // The return value is left unchecked on purpose of the test's scope: what counts is that file
    // and row still agree on the old name afterwards.
    ImportFolder(external + "/Infos", result);
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(pad)).name(), "Pad");
    SoundLibrary::Record record;
    ASSERT_TRUE(library->ReadRecord(pad, record));
    EXPECT_EQ(record.info().name(), "Pad");
}

TEST_F(SoundLibraryImportTest, BuffersImportUntilTheFirstThatIsNoObjectFile)
{
    const Poco::UUID pad = NumberedUuid(1);
    const Poco::UUID lead = NumberedUuid(2);
    WriteProgramFile(PathOf("pad"), MakeInfo(pad, "Pad"));
    WriteProgramFile(PathOf("lead"), MakeInfo(lead, "Lead"));
    const std::vector<std::string> buffers = {TestFiles::ReadFile(PathOf("pad")), "garbage",
                                              TestFiles::ReadFile(PathOf("lead"))};
    SoundLibrary::ImportResult result;
    // The second buffer ends the call with false. What came before it stays imported, and the
    // valid third buffer is not reached, so a failed call may still have changed the library.
    EXPECT_FALSE(library->ImportFromBuffer(buffers, Options(""), result, 1));
    EXPECT_EQ(result.num_records_imported, 1);
    EXPECT_NE(RowIdOf(pad), 0);
    EXPECT_EQ(RowIdOf(lead), 0);
    // The stored file equals the buffer byte for byte, which shows that the header was not
    // rewritten on the way in.
    EXPECT_EQ(TestFiles::ReadFile(LibraryFileOf(pad)), buffers[0]);

    SoundLibrary::ImportResult again;
    ASSERT_TRUE(library->ImportFromSingleBuffer(buffers[0], Options(""), again));
    ASSERT_EQ(again.imported_records.size(), 1u);
    EXPECT_EQ(again.imported_records.front().uuid, pad);
    EXPECT_TRUE(again.imported_records.front().already_existed);
}

TEST_F(SoundLibraryImportTest, IgnoreRatingKeepsTheStoredRating)
{
    const Poco::UUID pad = NumberedUuid(1);
    StoreRatedAndRerated(pad);
    SoundLibrary::ImportOptions options = Options(external + "/Rerated");
    options.ignore_rating = true;
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(options, result));
    ASSERT_EQ(result.imported_records.size(), 1u);
    // The files carry the ratings 5 and 1, yet the flag is false: with ignore_rating the rating is
    // left out of the comparison.
    EXPECT_EQ(result.imported_records.front().file_difference, std::vector<bool>{false});
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(pad)).rating(), 5u);
}

// A stored copy that cannot take its row's rating fails its item, and that is told.
TEST_F(SoundLibraryImportTest, ACopyWhoseHeaderCannotBeRewrittenFailsItsItem)
{
    const Poco::UUID pad = NumberedUuid(1);
    StoreRatedAndRerated(pad);
    // The copy and the rewrite go through the same file beside the object's: a folder put
    // there between them refuses the rewrite alone.
    SoundLibrary::SetBatchStepHook([&](SoundLibrary::BatchStep step) {
        if (step == SoundLibrary::BatchStep::kImportedCopyPlaced)
            fs::create_directories(LibraryFileOf(pad) + ".tmp");
    });
    SoundLibrary::ImportOptions options = Options(external + "/Rerated");
    options.ignore_rating = true;
    SoundLibrary::ImportResult result;
    ::testing::internal::CaptureStderr();
    library->ImportFolder(options, result);
    // This also ends the capture. It comes before the expectations, so that their output goes to
    // the real stream again.
    const std::string log = ::testing::internal::GetCapturedStderr();
    SoundLibrary::SetBatchStepHook(nullptr);
    // The copy is in place by now, but an item whose header rewrite failed must not count as
    // imported; it is listed as skipped instead.
    EXPECT_EQ(result.num_files_imported, 0);
    EXPECT_EQ(result.skipped_files.size(), 1u);
    EXPECT_NE(log.find("Cannot write the row's header into the stored copy " + LibraryFileOf(pad)), std::string::npos)
        << log;
}

TEST_F(SoundLibraryImportTest, RebuildingFindsEveryStoredObjectAgain)
{
    StoreProgram(NumberedUuid(1), "Pad");
    StoreProgram(NumberedUuid(2), "Lead");
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->RebuildDatabase(Options(""), result));
    // Rebuilding reports the objects it finds again as imported records, so 2 does not mean that
    // two new files were added.
    EXPECT_EQ(result.num_records_imported, 2);
    EXPECT_EQ(CountRows(), 2u);
    EXPECT_NE(RowIdOf(NumberedUuid(2)), 0);
}

TEST_F(SoundLibraryImportTest, FilesOfAKilledImportAreRecordedOrRemovedWhenTheLibraryOpens)
{
    const Poco::UUID stored = NumberedUuid(1);
    const Poco::UUID placed = NumberedUuid(2);
    const Poco::UUID copied = NumberedUuid(3);
    const Poco::UUID pcm = NumberedUuid(4);
    StoreProgram(stored, "Stored");
    // What a killed import leaves: a placed file whose row never committed, the copy of a
    // make-unique import before its header was rewritten, and the temporaries of copies.
    WriteProgramFile(LibraryFileOf(placed), MakeInfo(placed, "Placed"));
    // The file stands in the place of UUID 3 while its header still says 9. This mismatch marks an
    // unfinished copy, which is to be removed and not recorded.
    WriteProgramFile(LibraryFileOf(copied), MakeInfo(NumberedUuid(9), "Source"));
    // The leftovers lie at three depths: beside an object, in a collection's folder and directly
    // in Internal. A cleanup of the object folders alone would miss the other two.
    const std::vector<std::string> temporaries = {LibraryFileOf(NumberedUuid(5)) + ".tmp",
                                                  root + "/Internal/Collections/Sample/02-0000/bank.tmp",
                                                  root + "/Internal/SoundLibrary.preferences.tmp"};
    for (const std::string& temporary : temporaries) {
        fs::create_directories(fs::path(temporary).parent_path());
        TestFiles::WriteFile(temporary, "half a copy");
    }
    // Nothing of this is the library's to record or to remove.
    ObjectInfo pcmInfo = MakeInfo(pcm, "pcm");
    // This is a complete object file with a matching UUID, but PCM data has no rows, so it must be
    // neither recorded nor taken for a leftover.
    ASSERT_TRUE(WriteBytesFile(LibraryFileOf(pcm), std::string(64, 'x'), "PCM", 0, &pcmInfo, true));
    const std::string foreign = fs::path(LibraryFileOf(NumberedUuid(6))).parent_path().string() + "/notes";
    TestFiles::WriteFile(foreign, "not an object");
    // The name fits an object but the content does not. An unreadable file is kept, since its name
    // alone gives no reason to delete it.
    TestFiles::WriteFile(LibraryFileOf(NumberedUuid(7)), "not an object either");

    ASSERT_TRUE(library->OpenDatabase());
    // The two rows are the object stored at the start and the placed one. A third would mean that
    // the copy, the PCM file or a foreign file had been recorded.
    EXPECT_EQ(CountRows(), 2u);
    SoundLibrary::Record record;
    ASSERT_TRUE(library->ReadRecord(placed, record));
    EXPECT_EQ(record.info().name(), "Placed");
    EXPECT_EQ(record.data_type(), TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    EXPECT_TRUE(fs::exists(LibraryFileOf(placed)));
    EXPECT_FALSE(fs::exists(LibraryFileOf(copied)));
    for (const std::string& temporary : temporaries)
        EXPECT_FALSE(fs::exists(temporary)) << temporary;
    EXPECT_TRUE(fs::exists(LibraryFileOf(pcm)));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(LibraryFileOf(NumberedUuid(7))));
    EXPECT_NE(RowIdOf(stored), 0);

    // A second opening finds nothing more to do.
    ASSERT_TRUE(library->OpenDatabase());
    // Recovery must be repeatable: the file recorded in the first pass now has its row and must
    // not get a second one.
    EXPECT_EQ(CountRows(), 2u);
}

// Reads the library from another thread while the import that tells it of its first
// stored file waits, inside its transaction, between two of its steps.
class ReaderBetweenImportSteps : public SoundLibraryBase::Listener
{
public:
    ReaderBetweenImportSteps(SoundLibrary& soundLibrary, const Poco::UUID& stored)
        : library(soundLibrary), storedUuid(stored)
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so this covers a test that
    // leaves before its own join.
    ~ReaderBetweenImportSteps() override
    {
        if (reader.joinable())
            reader.join();
    }

    void SoundObjectChanged(SoundLibraryBase*, int64_t) override
    {
        // The thread is started by the first notification. It stays joinable until the test joins
        // it, so later notifications return here at once.
        if (reader.joinable())
            return;
        reader = std::thread([this] {
            SoundLibrary::Record record;
            const bool found = library.ReadRecord(storedUuid, record);
            const int32_t count = library.CreatePlainView()->CountResults();
            // The lock is taken after both library calls, so the mutex is not held while the
            // library may be waiting for locks of its own.
            std::lock_guard<std::mutex> guard(mutex);
            storedName = found ? record.info().name() : std::string();
            viewCount = count;
            done = true;
            changed.notify_all();
        });
        // Only a safeguard against waiting for ever: the read needs no time to speak of.
        std::unique_lock<std::mutex> guard(mutex);
        // The predicate covers a reader that finished before the wait began. If the import kept
        // readers out for its whole duration, the read could not finish while this thread waits
        // here, and after 20 seconds the result would be false.
        readDuringImport = changed.wait_for(guard, std::chrono::seconds(20), [this] { return done; });
    }

    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool readDuringImport = false;
    std::string storedName;
    int32_t viewCount = 0;

private:
    SoundLibrary& library;
    Poco::UUID storedUuid;
};

TEST_F(SoundLibraryImportTest, ReadsGoOnBetweenTheStepsOfAnImport)
{
    // Stored before the listener is added, so the reader has a committed object to find and this
    // import does not start the thread.
    StoreProgram(NumberedUuid(1), "Stored");
    WriteProgramFile(sources() + "/a", MakeInfo(NumberedUuid(2), "A"));
    WriteProgramFile(sources() + "/b", MakeInfo(NumberedUuid(3), "B"));
    ReaderBetweenImportSteps reader(*library, NumberedUuid(1));
    library->AddDatabaseListener(&reader);
    SoundLibrary::ImportResult result;
    // Kept in a variable and checked later, because an ASSERT here would leave the test with the
    // listener still registered.
    const bool imported = ImportFolder(sources(), result);
    library->RemoveDatabaseListener(&reader);
    // After the join the reader's fields can be read without the mutex, as the thread no longer
    // writes them.
    reader.reader.join();
    EXPECT_TRUE(imported);
    EXPECT_TRUE(reader.readDuringImport);
    EXPECT_EQ(reader.storedName, "Stored");
    // The reader shares the import's connection: it sees the row of the file in progress.
    EXPECT_GE(reader.viewCount, 1);
    // One object was stored beforehand and two were imported, so reading in between did not cost
    // the import a row.
    EXPECT_EQ(CountRows(), 3u);
}

// Adds nothing to its base; it gives the naming cases a suite name of their own.
class MakeNameUniqueFixture : public StoredObjectFixture
{
};

TEST_F(MakeNameUniqueFixture, TheSuffixIsTheFirstFreeNumberAfterTheName)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> existing;
        std::string expected;
    };
    // A name splits into a base and an optional number after an underscore, and the search starts
    // at the next number, or at 2 without one. "Pad_12" gives base "Pad" and starts at 13, which
    // is taken, so 14 results. "Bass_x" has no number and blocks nothing.
    const Case cases[] = {
        {"Pad", {"Pad_2", "Pad_3"}, "Pad_4"},
        {"Pad_7", {}, "Pad_8"},
        {"Pad_12", {"Pad_13"}, "Pad_14"},
        {"Pad_", {}, "Pad_2"},
        {"Bass", {"Bass_2", "Bass_x"}, "Bass_3"},
        // A name of digits alone is its own base and number.
        {"2024", {}, "2024_2025"},
        // "$" escapes the pattern; "%" keeps its meaning in the base.
        {"5$ Pad", {"5$ Pad_2"}, "5$ Pad_3"},
    };
    // Runs on through all cases, so each record gets its own UUID and none replaces another on
    // insertion.
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases need an empty table: the fourth expects "Pad_2", a name the first one has
        // stored.
        library->ReopenDatabase(true);
        for (const std::string& name : c.existing) {
            SoundLibrary::Record record;
            record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
            *record.mutable_info() = MakeInfo(NumberedUuid(n++), name);
            library->InsertOrReplaceRecord(record);
        }
        ObjectInfo info = MakeInfo(NumberedUuid(n++), c.name);
        // Changes the name in the given info and leaves storing to the caller.
        library->MakeNameUnique(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM, info);
        EXPECT_EQ(info.name(), c.expected);
    }
}

} // namespace

namespace {

// Client paths reach only what lies below the root, and never the library's own folder.
class ImportConfinementTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because m_folder and external, used below, belong to it.
        StoredObjectFixture::SetUp();
        // The folder lies beside the fixture's own and carries its name, so fixtures with
        // different folders do not share it.
        outside = (m_folder.parent_path() / ("outside-" + m_folder.filename().string())).string();
        fs::create_directories(outside);
        WriteProgramFile(outside + "/secret", MakeInfo(NumberedUuid(7), "Outside"));
        WriteProgramFile(external + "/Sources/pad", MakeInfo(NumberedUuid(1), "Pad"));
    }
    void TearDown() override
    {
        // The base's folder does not contain this one, so it has to be removed here.
        fs::remove_all(outside);
        StoredObjectFixture::TearDown();
    }

    std::string outside;
};

TEST_F(ImportConfinementTest, PathsOutsideTheRootOrInsideTheLibraryAreRefused)
{
    // Something to find inside Internal, were the refusal to fail.
    WriteProgramFile(root + "/Internal/Stray/stray", MakeInfo(NumberedUuid(8), "Stray"));
    fs::create_symlink(root + "/Internal", external + "/to-internal");
    fs::create_symlink(outside, external + "/to-outside");
    // The refused paths reach the inner folder directly, through dot-dot parts and through a link,
    // or leave the root by a link, an absolute path or the parent. A relative and an empty path
    // are refused too. Comparing the text of a path alone would miss several of them.
    const std::string refused[] = {
        root + "/Internal",
        root + "/Internal/Stray",
        root + "/External/../Internal/Stray",
        root + "/External/./../Internal/Stray/",
        external + "/to-internal/Stray",
        external + "/to-outside",
        outside,
        root + "/..",
        "External/Sources",
        "",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        SoundLibrary::ImportResult result;
        SoundLibrary::ImportOptions options = Options(path);
        EXPECT_FALSE(library->ImportFolder(options, result));
        EXPECT_EQ(result.num_files_imported, 0);
        SoundLibrary::ImportResult single;
        options.path = path + "/stray";
        // ImportFile has to apply the same rule as the folder walk. For the spellings that lead to
        // Stray, a real object file waits at this path.
        EXPECT_FALSE(library->ImportFile(options, single));
        options.path = outside + "/secret";
        EXPECT_FALSE(library->ImportFile(options, single));
    }
    // Checked once after all paths, so an import that returned false but left a row behind would
    // still be noticed.
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
}

TEST_F(ImportConfinementTest, ANeighbourOfTheInternalFolderIsNoPartOfIt)
{
    // The name begins with the same letters as Internal, so a plain prefix comparison without a
    // separator would wrongly refuse this folder.
    WriteProgramFile(root + "/InternalX/lead", MakeInfo(NumberedUuid(2), "Lead"));
    SoundLibrary::ImportResult result;
    EXPECT_TRUE(library->ImportFolder(Options(root + "/InternalX"), result));
    EXPECT_EQ(result.num_records_imported, 1);
    EXPECT_FALSE(SoundLibrary::IsInsideInternalFolder(root + "/InternalX"));
    EXPECT_TRUE(SoundLibrary::IsInsideInternalFolder(root + "/Internal"));
    // The dot-dot part has to be resolved before the comparison, since the text of the path begins
    // with External.
    EXPECT_TRUE(SoundLibrary::IsInsideInternalFolder(root + "/External/../Internal/AutoImport"));
}

TEST_F(ImportConfinementTest, LinksInAWalkThatLeadOutsideTheRootAreSkipped)
{
    fs::create_symlink(outside + "/secret", external + "/Sources/secret");
    // The linked folder holds a file "secret" too. The expected list names it once, for the link
    // to the file, so the folder link is neither followed nor reported.
    fs::create_symlink(outside, external + "/Sources/folder");
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Sources"), result));
    EXPECT_EQ(result.num_files_imported, 1);
    EXPECT_EQ(result.skipped_files, std::vector<std::string>{"secret"});
    EXPECT_EQ(RowIdOf(NumberedUuid(7)), 0);
    EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(7))));
}

// Someone who may write inside the root swaps a folder of a walk for a link to the outside
// and back, as fast as the system lets them, while clients import the folder and a file in
// it. The outside holds files of the same names: none of them is ever read.
TEST_F(ImportConfinementTest, AFolderSwappedForALinkDuringImportsLeadsNowhereOutside)
{
    constexpr int kFiles = 10;
    constexpr int kRounds = 60;
    const std::string swapped = external + "/Sources/Swapped";
    const std::string link = external + "/Sources/Link";
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/program " + std::to_string(i);
        // Inside files get the UUIDs 100 to 109 and outside files 200 to 209 under equal names, so
        // a row or file from the second range proves that outside content was read.
        WriteProgramFile(swapped + name, MakeInfo(NumberedUuid(100 + i), "Inside " + std::to_string(i)));
        WriteProgramFile(outside + name, MakeInfo(NumberedUuid(200 + i), "Outside " + std::to_string(i)));
    }
    fs::create_directory_symlink(outside, link);

    Testing::EntrySwapper swapper(swapped, link);
    int imported = 0;
    for (int round = 0; round < kRounds; ++round) {
        SoundLibrary::ImportResult walked;
        // The return values are not checked, because at any moment the path may be the real folder
        // or the link, and both success and refusal are right.
        library->ImportFolder(Options(external + "/Sources"), walked);
        imported += walked.num_files_imported;
        for (int i = 0; i < kFiles; ++i) {
            SoundLibrary::ImportResult single;
            if (library->ImportFile(Options(swapped + "/program " + std::to_string(i)), single))
                ++imported;
        }
    }
    // A positive count shows that swaps took place during the imports; without them the test would
    // prove nothing.
    EXPECT_GT(swapper.Stop(), 0);
    // Apart from the swapped folder a walk finds just the one pad, at most 60 in 60 rounds. More
    // than 60 therefore needs imports from the folder being swapped, so refusing all of it does
    // not pass.
    EXPECT_GT(imported, kRounds);
    EXPECT_EQ(RowIdOf(NumberedUuid(7)), 0);
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RowIdOf(NumberedUuid(200 + i)), 0);
        EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(200 + i))));
    }
}

TEST_F(ImportConfinementTest, TheInternalFolderIsReadOnlyForTheLibrarysOwnWalk)
{
    WriteProgramFile(root + "/Internal/Stray/stray", MakeInfo(NumberedUuid(8), "Stray"));
    SoundLibrary::ImportOptions options = Options(root + "/Internal/Stray");
    SoundLibrary::ImportResult result;
    EXPECT_FALSE(library->ImportFolder(options, result));
    // The same options that ImportFolder has just refused are accepted here, so the permission
    // lies in the method called and not in the options.
    EXPECT_TRUE(library->ImportTrustedFolder(options, result, SoundLibrary::kCopy));
    EXPECT_EQ(result.num_records_imported, 1);
    // A single file never comes from inside.
    options.path = root + "/Internal/Stray/stray";
    SoundLibrary::ImportResult single;
    // Refused although the walk has just imported this very file.
    EXPECT_FALSE(library->ImportFile(options, single));
}

} // namespace
