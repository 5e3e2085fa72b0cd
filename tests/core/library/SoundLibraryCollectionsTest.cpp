/*
 * Tests how the sound library keeps sample collections, their database rows and their files in
 * step, on real folders and a real database. Banks and object files are written to disk, then
 * reach the library by a restart, an import or an installation through the sample bank manager,
 * and the tests compare rows, folders and listener calls afterwards. The fixtures build on each
 * other: the first adds a recording listener and a restart, the second a disk that can be made
 * full and a restart of the engine context too. The last part runs an import against a second
 * thread to show that their locks cannot block each other.
 */
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>
#include <functional>

#include <gtest/gtest.h>

#include "Bank/Program.pb.h"
#include "CodedStreamOutput.h"
#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "ObjectId.h"
#include "PoolObject.h"
#include "SampleBankManager.h"
#include "SQLiteFaultVfs.h"
#include "SampleBankBase.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestBanks.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

// Keeps the arguments of every call in order, so a test can check how often it was told as well as
// what. The lists grow until a test clears them, also across restarts, since the listener belongs
// to the fixture and not to the library.
class CollectionListener : public SoundLibraryBase::Listener
{
public:
    void SampleCollectionAdded(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& names) override
    {
        added.push_back(names);
    }
    void SampleCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& names) override
    {
        removed.push_back(names);
    }
    void PreloadChanged(SoundLibraryBase*, const Poco::UUID& id, bool preload) override
    {
        preloads.emplace_back(id, preload);
    }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { soundsRemoved.push_back(ids); }

    std::vector<SoundLibraryBase::CollectionNames> added;
    std::vector<SoundLibraryBase::CollectionNames> removed;
    std::vector<std::pair<Poco::UUID, bool>> preloads;
    std::vector<RowIdSet> soundsRemoved;
};

// With maker ids the multisamples carry the bank's id (object type 2, their index), by
// which the collection's name is found; otherwise ids of their own.
TestBanks::BankShape UserBank(const std::string& name, int bankNumber, int multiSamples, bool precache = true,
                              bool makerIds = true)
{
    TestBanks::BankShape shape;
    shape.name = name;
    shape.bankNumber = bankNumber;
    // Without precache data a bank has nothing to preload, and its preload flag stays false.
    shape.writePrecache = precache;
    // The shape is emptied first, so the bank has exactly the asked number of multisamples.
    shape.multiSamples.clear();
    for (int i = 0; i < multiSamples; ++i) {
        TestBanks::MultiSampleShape multiSample;
        multiSample.name = name + " Multi " + std::to_string(i);
        multiSample.categories = {"User", "Keys"};
        multiSample.withUuid = !makerIds;
        shape.multiSamples.push_back(multiSample);
    }
    return shape;
}

class SoundLibraryCollectionsTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        library->AddDatabaseListener(&listener);
    }
    void TearDown() override
    {
        // RestartAsTheInstrument leaves the pointer null between the old library and the new one;
        // if a test stopped there, no library would be left to take the listener from.
        if (library != nullptr)
            library->RemoveDatabaseListener(&listener);
        StoredObjectFixture::TearDown();
    }

    std::string SampleCollections() const { return root + "/Internal/Collections/Sample"; }

    // A new library over the same folders, as after a restart.
    void Restart()
    {
        // The old library has to go before GetInstance can give a new one, and references into the
        // old one end here. The listener joins after the database is open, so it does not record
        // what the opening itself reports. The engine context stays the same.
        delete library;
        library = SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
        library->AddDatabaseListener(&listener);
    }

    // Reads the rows from the database on each call: first the ids of the type, then their
    // records. Callers do not rely on the order; they go by the index in the row or compare sets.
    std::vector<SoundLibrary::Record> MultiSampleRows()
    {
        RowIdSet ids;
        library->GetIdsMatchingDataTypes({TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE}, ids);
        SoundLibrary::RecordList records;
        library->ReadMultipleRecords(ids, records);
        return records;
    }

    CollectionListener listener;
};

TEST_F(SoundLibraryCollectionsTest, AFirstStartMakesTheDataFoldersAndFindsNoCollection)
{
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(root + "/Internal/Database/Data")) {
        EXPECT_TRUE(entry.is_directory());
        ++folders;
    }
    // One folder for each value of two hexadecimal digits, 00 to FF.
    EXPECT_EQ(folders, 256);
    EXPECT_TRUE(fs::is_directory(root + "/Internal/Database/Data/00"));
    EXPECT_TRUE(fs::is_directory(root + "/Internal/Database/Data/FF"));
    EXPECT_TRUE(fs::exists(root + "/Internal/Database/corvane.db"));
    EXPECT_TRUE(library->GetSampleCollections().empty());
}

TEST_F(SoundLibraryCollectionsTest, InstalledFoldersRegisterAndKeepTheirPreloadFlagsAcrossRestarts)
{
    TestBanks::WriteFolderBank(SampleCollections() + "/02-0000", UserBank("Keys", 0, 1));
    TestBanks::WriteFolderBank(SampleCollections() + "/02-0001", UserBank("Dry", 1, 1, false));
    // A folder that is no bank; the count of two below shows that it is passed over.
    fs::create_directories(SampleCollections() + "/readme");
    // The banks were put on disk without telling the library, so opening the database again is
    // what registers them.
    Restart();

    // With kBankIndex as its index the id stands for the bank itself; the bank's multisamples use
    // their own index in that place.
    const ObjectId keys(kVendorUser, kDataTypeSample, 0, kBankIndex);
    const ObjectId dry(kVendorUser, kDataTypeSample, 1, kBankIndex);
    // A copy taken at this moment. Later changes do not show in it, so the checks after a change
    // ask the library again.
    SoundLibrary::CollectionMap collections = library->GetSampleCollections();
    ASSERT_EQ(collections.size(), 2u);
    const SoundLibrary::SampleCollectionInfo& keysInfo = collections.at(keys.ToUuid());
    EXPECT_EQ(keysInfo.vendor_name, "User");
    EXPECT_TRUE(keysInfo.preload);
    EXPECT_GT(keysInfo.storage_size_bytes, 0u);
    EXPECT_GT(keysInfo.ram_size_bytes, 0u);
    // No precache data: nothing to preload, whatever is asked.
    EXPECT_FALSE(collections.at(dry.ToUuid()).preload);
    // The answer is true although the flag stays false, so true does not tell that preloading is
    // on.
    EXPECT_TRUE(library->SetSampleCollectionPreload(dry.ToUuid(), true));
    EXPECT_FALSE(library->GetSampleCollections().at(dry.ToUuid()).preload);

    listener.preloads.clear();
    EXPECT_TRUE(library->SetSampleCollectionPreload(keys.ToUuid(), false));
    // Setting the value it already has succeeds too but tells no listener, hence one entry and not
    // two.
    EXPECT_TRUE(library->SetSampleCollectionPreload(keys.ToUuid(), false));
    ASSERT_EQ(listener.preloads.size(), 1u);
    EXPECT_EQ(listener.preloads.front(), std::make_pair(keys.ToUuid(), false));
    EXPECT_TRUE(fs::exists(root + "/Internal/SoundLibrary.preferences"));

    Restart();
    EXPECT_FALSE(library->GetSampleCollections().at(keys.ToUuid()).preload);
    // Without a record of its first multisample the collection has no name.
    EXPECT_EQ(library->GetSampleCollections().at(keys.ToUuid()).name, "");
}

TEST_F(SoundLibraryCollectionsTest, ImportedBanksGetOneRowPerMultiSampleAndNoStaleOnes)
{
    const std::string folder = external + "/Banks/02-0005";
    TestBanks::WriteFolderBank(folder, UserBank("Strings", 5, 3));
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Banks"), result));
    EXPECT_TRUE(result.skipped_files.empty()) << result.skipped_files.front();
    // A folder bank consists of several files, so this is a lower bound; the records are counted
    // exactly, one for each multisample.
    EXPECT_GE(result.num_pcm_bank_files_imported, 2);
    EXPECT_EQ(result.num_records_imported, 3);
    // The multisample rows are counted above but not listed among the imported records.
    EXPECT_TRUE(result.imported_records.empty());

    const ObjectId bankId(kVendorUser, kDataTypeSample, 5, kBankIndex);
    EXPECT_TRUE(fs::exists(SampleCollections() + "/02-0005/" + bankId.ToText()));
    std::vector<SoundLibrary::Record> rows = MultiSampleRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const SoundLibrary::Record& row : rows) {
        // The rows may come in any order, so each one's own index decides which name and reference
        // it must carry.
        const int index = int(row.info().index_in_collection());
        EXPECT_EQ(row.info().collection_name(), "Strings");
        EXPECT_EQ(row.info().name(), "Strings Multi " + std::to_string(index));
        EXPECT_EQ(std::vector<std::string>(row.info().tag().begin(), row.info().tag().end()),
                  std::vector<std::string>{"UserBank"});
        ASSERT_EQ(row.info().reference_uuid_size(), 1);
        EXPECT_EQ(row.info().reference_uuid(0), ObjectId(kVendorUser, kDataTypeMultiSample, 5, index).ToBytes());
        EXPECT_EQ(std::vector<std::string>(row.info().instrument_main_category().begin(),
                                           row.info().instrument_main_category().end()),
                  (std::vector<std::string>{"User", "Keys"}));
    }
    const SoundLibrary::CollectionMap collections = library->GetSampleCollections();
    ASSERT_EQ(collections.count(bankId.ToUuid()), 1u);
    EXPECT_EQ(collections.at(bankId.ToUuid()).name, "Strings");
    ASSERT_EQ(listener.added.size(), 1u);
    EXPECT_EQ(listener.added.front().at(bankId.ToUuid()), "Strings");
    EXPECT_EQ(library->GetSampleCollectionUuid("Strings"), bankId.ToUuid());
    // The lookup by name minds upper and lower case, and a name that is not found gives the null
    // UUID.
    EXPECT_TRUE(library->GetSampleCollectionUuid("strings").isNull());

    // The bank comes again with one multisample less.
    fs::remove_all(folder);
    TestBanks::WriteFolderBank(folder, UserBank("Strings", 5, 2));
    SoundLibrary::ImportResult again;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Banks"), again));
    // The row of the third multisample must go although nothing in the new import mentions it.
    EXPECT_EQ(MultiSampleRows().size(), 2u);

    // Multisamples with ids of their own are found by those ids when the bank goes.
    fs::remove_all(folder);
    TestBanks::WriteFolderBank(folder, UserBank("Strings", 5, 3, true, false));
    SoundLibrary::ImportResult own;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Banks"), own));
    // The two rows from before carry other ids than the three new ones. If they were not removed,
    // five would be found here.
    ASSERT_EQ(MultiSampleRows().size(), 3u);
    fs::remove_all(folder);
    TestBanks::WriteFolderBank(folder, UserBank("Strings", 5, 1, true, false));
    SoundLibrary::ImportResult fewer;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Banks"), fewer));
    EXPECT_EQ(MultiSampleRows().size(), 1u);
}

TEST_F(SoundLibraryCollectionsTest, AnInstalledUserBankIsRecordedAddedAndForgottenWhenRemoved)
{
    const ObjectId bankId(kVendorUser, kDataTypeSample, 0, kBankIndex);
    // The library removes the collection, or the instrument uninstalls the user bank.
    struct Removal
    {
        const char* what;
        std::function<bool()> remove;
    };
    const Removal removals[] = {
        {"collection removed", [&] { return library->RemoveSampleCollection(context.get(), bankId.ToUuid()); }},
        {"user bank uninstalled", [&] { return context->GetSampleBankManager()->RemoveUserBank(bankId.ToBytes()); }},
    };
    // Multisamples with the bank's ids, or with ids of their own as the application gives
    // them, which only the bank ties to it (and by which no collection name is found).
    for (const bool makerIds : {true, false}) {
        // The name the library is expected to report. With ids of their own the multisamples do
        // not lead to a name, so it is empty.
        const std::string name = makerIds ? "Upload" : "";
        for (const Removal& removal : removals) {
            SCOPED_TRACE(std::string(removal.what) + (makerIds ? ", maker ids" : ", own ids"));
            // There are four runs, two kinds of ids times two removals, and the checks below count
            // the calls of one run.
            listener.added.clear();
            listener.removed.clear();
            listener.soundsRemoved.clear();
            TestBanks::WriteFolderBank(SampleCollections() + "/02-0000", UserBank("Upload", 0, 2, true, makerIds));
            // The files must be in place first: the call gets just the bank's id and finds the
            // folder by it.
            ASSERT_TRUE(context->GetSampleBankManager()->InstallUserBank(bankId.ToBytes()));
            EXPECT_EQ(MultiSampleRows().size(), 2u);
            const SoundLibrary::CollectionMap collections = library->GetSampleCollections();
            ASSERT_EQ(collections.count(bankId.ToUuid()), 1u);
            EXPECT_EQ(collections.at(bankId.ToUuid()).name, name);
            EXPECT_TRUE(collections.at(bankId.ToUuid()).preload);
            ASSERT_EQ(listener.added.size(), 1u);

            // Removing takes its folder and its rows, also after a restart.
            ASSERT_TRUE(removal.remove());
            EXPECT_FALSE(fs::exists(SampleCollections() + "/02-0000"));
            EXPECT_TRUE(MultiSampleRows().empty());
            ASSERT_EQ(listener.soundsRemoved.size(), 1u);
            // Both rows arrive in one call and not in a call for each.
            EXPECT_EQ(listener.soundsRemoved.front().Count(), 2u);
            ASSERT_EQ(listener.removed.size(), 1u);
            // The name still reaches the listener, though the rows it was found by are gone with
            // the bank.
            EXPECT_EQ(listener.removed.front().at(bankId.ToUuid()), name);
            EXPECT_EQ(context->GetSampleBankManager()->GetBank(SampleBankManager::MakeBankKey(bankId)), nullptr);
            // A folder left behind would be registered again by this start, and a row left behind
            // would still be in the database.
            Restart();
            EXPECT_TRUE(MultiSampleRows().empty());
        }
    }
    // No collection with this id was ever installed, so there is nothing to delete and the answer
    // is false.
    EXPECT_FALSE(library->DeleteSampleCollectionData(context.get(), NumberedUuid(4)));
}

// The bank send as the instrument runs it (the sample bank manager's removal and
// installation of the user bank, which call the library), on a database whose disk the
// test can fill. Rows and files move together: a step that cannot change the rows fails
// and keeps what the user had, and what a failure or a kill leaves out of line is brought
// back in line by the next start.
class BankSendOnAFullDiskTest : public SoundLibraryCollectionsTest
{
protected:
    // The counts differ on purpose: 16 old rows cannot pass for 3 new ones.
    static constexpr int kOldMultiSamples = 16;
    static constexpr int kNewMultiSamples = 3;

    std::string UserBankFolder() const { return SampleCollections() + "/02-0000"; }
    // The bank's multisamples have ids of their own, as the application gives them.
    void WriteUserBank(const std::string& name, int multiSamples)
    {
        TestBanks::WriteFolderBank(UserBankFolder(), UserBank(name, 0, multiSamples, true, false));
    }
    SampleBankManager& Banks() { return *context->GetSampleBankManager(); }
    // Null when the user bank is not installed. The bank belongs to the manager and goes with a
    // removal or restart, so it is looked up each time and not kept.
    SampleBankBase* InstalledBank() { return Banks().GetBank(SampleBankManager::MakeBankKey(userBank)); }
    bool Remove() { return Banks().RemoveUserBank(userBank.ToBytes()); }
    bool Install() { return Banks().InstallUserBank(userBank.ToBytes()); }

    // As the instrument starts: the library opens its database, then the engine context's
    // sample bank manager loads the installed banks.
    void RestartAsTheInstrument()
    {
        // The order matters. Library and context both go before the new ones come, and the
        // database must be open before the context is made, because making it loads the banks and
        // the rows are brought in line with them.
        library->RemoveDatabaseListener(&listener);
        delete library;
        library = nullptr;
        context.reset();
        library = SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
        context = std::make_unique<EngineContext>(kPrecacheMiB);
        library->AddDatabaseListener(&listener);
    }

    // The multisample rows are those of the installed user bank, of that name, or none.
    void ExpectRowsOfTheInstalledBank(const std::string& name, int multiSamples)
    {
        // Takes the ids from the bank in memory and those in the database and compares them as
        // sets, so a missing row fails as well as a stale one. With a count of 0 no bank may be
        // installed and no row may be left, and the name is not looked at.
        SampleBankBase* bank = InstalledBank();
        ASSERT_EQ(bank != nullptr, multiSamples > 0);
        std::set<Poco::UUID> installed;
        for (int i = 0; bank != nullptr && i < bank->GetNumMultiSamples(); ++i)
            installed.insert(bank->GetMultiSample(i)->GetUuid());
        // The set has the full size only if all multisamples have different ids.
        EXPECT_EQ(int(installed.size()), multiSamples);
        std::set<Poco::UUID> recorded;
        for (const SoundLibrary::Record& row : MultiSampleRows()) {
            recorded.insert(UuidOfInfo(row.info()));
            EXPECT_EQ(row.info().collection_name(), name);
        }
        EXPECT_EQ(recorded, installed);
    }

    // Every write of the database fails as on a full disk, its reads go on.
    SQLiteFaultVfs disk;
    const ObjectId userBank{kVendorUser, kDataTypeSample, 0, kBankIndex};
};

TEST_F(BankSendOnAFullDiskTest, RowsFollowTheInstalledBankWhateverStepTheDiskFillsAt)
{
    // A way in which the send can go wrong. The loop below prepares the same start for each and
    // checks the same recovery after it.
    struct Case
    {
        const char* what;
        // Runs the send from the bank "Old" installed; answers the bank installed at its end.
        std::function<std::pair<std::string, int>()> send;
    };
    const Case cases[] = {
        {"full at the send's start",
         [&] {
             // Deleting rows writes to the database too, so a full disk stops a removal just as it
             // stops an installation.
             disk.SetDiskFull(true);
             // Nothing of the old bank goes: its rows could not, and the log says it stays.
             testing::internal::CaptureStderr();
             EXPECT_FALSE(Remove());
             // Ends the capture begun above. GoogleTest allows one at a time, so it has to end
             // before the next one starts.
             const std::string said = testing::internal::GetCapturedStderr();
             EXPECT_NE(said.find("so the bank stays"), std::string::npos) << said;
             EXPECT_EQ(said.find("removed bank"), std::string::npos) << said;
             EXPECT_NE(InstalledBank(), nullptr);
             EXPECT_TRUE(fs::exists(UserBankFolder()));
             return std::make_pair(std::string("Old"), kOldMultiSamples);
         }},
        {"full at the send's start, a client that goes on all the same",
         [&] {
             disk.SetDiskFull(true);
             EXPECT_FALSE(Remove());
             disk.SetDiskFull(false);
             // The new files go over a folder whose bank was never removed, so the installation
             // has to clear the 16 old rows itself.
             WriteUserBank("New", kNewMultiSamples);
             EXPECT_TRUE(Install());
             // Checked before the restart, which would bring the rows in line and hide whether the
             // installation did it.
             ExpectRowsOfTheInstalledBank("New", kNewMultiSamples);
             return std::make_pair(std::string("New"), kNewMultiSamples);
         }},
        {"full at the installation",
         [&] {
             EXPECT_TRUE(Remove());
             WriteUserBank("New", kNewMultiSamples);
             disk.SetDiskFull(true);
             // Installed and playing, but its rows are missing: the caller hears it.
             EXPECT_FALSE(Install());
             return std::make_pair(std::string("New"), kNewMultiSamples);
         }},
        {"cut off before the installation",
         [&] {
             // Stands for a kill between the two steps: the new files are on disk but Install is
             // never called. The next start finds the bank and must record it.
             EXPECT_TRUE(Remove());
             WriteUserBank("New", kNewMultiSamples);
             return std::make_pair(std::string("New"), kNewMultiSamples);
         }},
    };
    // The cases share one library and database, so each pass has to end with no bank and no rows,
    // which the last two steps of the loop see to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteUserBank("Old", kOldMultiSamples);
        ASSERT_TRUE(Install());
        ExpectRowsOfTheInstalledBank("Old", kOldMultiSamples);

        const auto [name, multiSamples] = c.send();
        // The space is freed; the start brings the rows in line with the banks it loads.
        disk.SetDiskFull(false);
        RestartAsTheInstrument();
        ExpectRowsOfTheInstalledBank(name, multiSamples);

        // A later send goes through.
        ASSERT_TRUE(Remove());
        WriteUserBank("Next", kNewMultiSamples);
        ASSERT_TRUE(Install());
        // Shows that the rows of a good send are kept in the database and fit the bank that the
        // new context loads.
        RestartAsTheInstrument();
        ExpectRowsOfTheInstalledBank("Next", kNewMultiSamples);
        ASSERT_TRUE(Remove());
        ExpectRowsOfTheInstalledBank("", 0);
    }
}

// An object parked in the engine's purge list.
class ParkedObject : public PoolObject
{
public:
    explicit ParkedObject(EngineContext* engineContext) : context(engineContext) {}
    const char* GetPoolName() const override { return "Parked"; }
    EngineContext* GetContext() const override { return context; }
    void Purge() override { ++purges; }
    int32_t Load(const std::atomic<bool>&) override { return kLoadStateLoaded; }

    int purges = 0;

private:
    EngineContext* context;
};

TEST_F(SoundLibraryCollectionsTest, ARemovedCollectionPurgesEveryParkedObject)
{
    // Lives on the test's stack, so the purge list must have let go of it by the end; the last
    // check makes sure.
    ParkedObject parked(context.get());
    DynamicObjectPoolManager& pool = *context->GetDynamicObjectPoolManager();
    pool.AddToPurgeList(&parked);
    library->NotifySampleCollectionAdded({});
    EXPECT_EQ(parked.purges, 0);
    // The map is empty and names no collection, yet the parked object is purged: a removal purges
    // the whole list and does not look for objects of the collection.
    library->NotifySampleCollectionRemoved({});
    EXPECT_EQ(parked.purges, 1);
    EXPECT_FALSE(pool.IsInPurgeList(&parked));
}

TEST_F(SoundLibraryCollectionsTest, ACollectionFileRecordsItsObjectsUpToTheFirstUnevenPair)
{
    const ObjectId collection(kVendorUser, kDataTypeProgram, 3, kBankIndex);
    // The numbers are counts of objects. Two programs pair with two infos and give two records;
    // then one program meets two infos, and reading stops there. The last program is not reached,
    // so the total stays at 2.
    WriteCollectionFile(external + "/Collections/" + collection.ToText(),
                        {{"Program", 2}, {"ObjectInfo", 2}, {"Program", 1}, {"ObjectInfo", 2}, {"Program", 1}},
                        collection);
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Collections"), result));
    EXPECT_EQ(result.num_pcm_bank_files_imported, 1);
    EXPECT_EQ(result.num_records_imported, 2);
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
    EXPECT_TRUE(fs::exists(library->GetFilePath(collection.ToUuid())));
    // A collection file goes to the collections folder and not to the data folders.
    EXPECT_NE(library->GetFilePath(collection.ToUuid()).find("/Internal/Collections/"), std::string::npos);

    // Imported again, the collection's rows are replaced, not doubled.
    SoundLibrary::ImportResult again;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Collections"), again));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
}

TEST_F(SoundLibraryCollectionsTest, TheAutomaticImportMovesEverythingInAndRemovesItsFolder)
{
    // With no folder to import from the answer is false.
    EXPECT_FALSE(library->AutoImport(context.get(), true));
    const std::string autoImport = root + "/Internal/AutoImport";
    WriteProgramFile(autoImport + "/pad", MakeInfo(NumberedUuid(1), "Pad"));
    WriteProgramFile(autoImport + "/nested/lead", MakeInfo(NumberedUuid(2), "Lead"));
    // A file that cannot be read as an object does not fail the import; it goes with the folder.
    TestFiles::WriteFile(autoImport + "/broken", "no object file");
    TestBanks::WriteFolderBank(autoImport + "/02-0007", UserBank("Dropped", 7, 1));
    // Copied from External, which stays.
    WriteProgramFile(external + "/AutoImport/bass", MakeInfo(NumberedUuid(3), "Bass"));
    ASSERT_TRUE(library->HasAutoImportFolder());

    ASSERT_TRUE(library->AutoImport(context.get(), true));
    EXPECT_FALSE(fs::exists(autoImport));
    EXPECT_TRUE(fs::exists(external + "/AutoImport/bass"));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(RowIdOf(NumberedUuid(n)), 0) << n;
        EXPECT_TRUE(fs::exists(LibraryFileOf(NumberedUuid(n)))) << n;
    }
    const ObjectId dropped(kVendorUser, kDataTypeSample, 7, kBankIndex);
    const SoundLibrary::CollectionMap collections = library->GetSampleCollections();
    ASSERT_EQ(collections.count(dropped.ToUuid()), 1u);
    // Preloading is on by default for a bank that has precache data.
    EXPECT_TRUE(collections.at(dropped.ToUuid()).preload);
    // The folder in External is still there but does not count here.
    EXPECT_FALSE(library->HasAutoImportFolder());
}

TEST_F(SoundLibraryCollectionsTest, OnlyInternalFoldersAreIndexedInPlace)
{
    WriteProgramFile(external + "/Sources/pad", MakeInfo(NumberedUuid(1), "Pad"));
    SoundLibrary::ImportResult outside;
    // The folder is refused before anything is recorded, so the file with the same id below is the
    // first to give a row.
    EXPECT_FALSE(library->IndexInternalFolder(external + "/Sources", outside));
    WriteProgramFile(root + "/Internal/Factory/pad", MakeInfo(NumberedUuid(1), "Pad"));
    SoundLibrary::ImportResult inside;
    ASSERT_TRUE(library->IndexInternalFolder(root + "/Internal/Factory", inside));
    EXPECT_EQ(inside.num_records_imported, 1);
    // Recorded where it is: nothing was copied into the data folders.
    EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(1))));
}

} // namespace

namespace {

// Holds the context's write lock, as a save of an object does, and then waits for the
// database that an import holds.
class ContextHolderDuringImport : public SoundLibraryBase::Listener
{
public:
    ContextHolderDuringImport(EngineContext& engine, SoundLibrary& soundLibrary)
        : context(engine), library(soundLibrary)
    {
    }
    // A thread that is destroyed while still joinable ends the process, so it is joined here if
    // the test left early.
    ~ContextHolderDuringImport() override
    {
        if (holder.joinable())
            holder.join();
    }

    // Told inside the import's transaction, when the bank's rows are in.
    void SoundsAdded(SoundLibraryBase*, const RowIdSet&) override
    {
        // An import may report added sounds more than once. The thread is started by the first
        // call; assigning over a running one would end the process.
        if (holder.joinable())
            return;
        holder = std::thread([this] {
            // Held until the thread's function returns, so the thread still has the context while
            // it waits for the database below.
            ContextWriteLock lock(&context);
            {
                // The inner scope frees the mutex before the notification and the database read.
                // The import's thread needs it to wake up, and would otherwise wait for a thread
                // that waits for the import.
                std::lock_guard<std::mutex> guard(mutex);
                locked = true;
            }
            changed.notify_all();
            SoundLibrary::Record record;
            // What the record holds does not matter; the call is made because it needs the
            // database.
            library.SelectRecordById(1, record);
        });
        std::unique_lock<std::mutex> guard(mutex);
        // Holds the import back until the context is really locked, so the two threads are sure to
        // overlap. The condition also covers a notification sent before the wait begins, and the
        // time limit lets the import go on if the lock cannot be had.
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return locked; });
    }

    std::thread holder;

private:
    EngineContext& context;
    SoundLibrary& library;
    std::mutex mutex;
    std::condition_variable changed;
    // Written by the holder thread and read by the import's thread, both under the mutex.
    bool locked = false;
};

// While the import has the database, the listener's thread takes the context and then waits for
// the database. If the import now asked for the context before letting the database go, each would
// wait for the other for good. That it finishes shows it does not.
TEST_F(SoundLibraryCollectionsTest, AnImportNeverWaitsForTheContextWhileItHoldsTheDatabase)
{
    const std::string folder = external + "/Banks";
    TestBanks::WriteFolderBank(folder, UserBank("Strings", 5, 2));
    // Big enough for progress items of their own, met after the bank.
    ObjectInfo info = MakeInfo(NumberedUuid(1), "Big");
    TavuProtocolMessage::Program program;
    program.set_name(std::string(200000, 'b'));
    ASSERT_TRUE(WriteMessageFile(folder + "/later/big", program, "Program", 2, &info, true));

    ContextHolderDuringImport holder(*context, *library);
    library->AddDatabaseListener(&holder);
    auto import = std::async(std::launch::async, [&] {
        SoundLibrary::ImportResult result;
        return library->ImportFolder(Options(folder), result);
    });
    // The import runs on a thread of its own so that this one stays free to watch the time.
    if (import.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the import and a holder of the context wait for each other";
        // Returning would not help: the future from std::async waits in its destructor for the
        // import to end, so a deadlock would hang the test run without a result.
        std::abort();
    }
    EXPECT_TRUE(import.get());
    library->RemoveDatabaseListener(&holder);
    // Proves that the listener was called during the import; without its thread the test would
    // pass without having tried anything.
    ASSERT_TRUE(holder.holder.joinable());
    holder.holder.join();
    EXPECT_NE(RowIdOf(NumberedUuid(1)), 0);
    EXPECT_EQ(MultiSampleRows().size(), 2u);
}

} // namespace
