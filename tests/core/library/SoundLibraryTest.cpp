/*
 * Runs the sound library against real files in temporary folders and checks where its database
 * lies, what opening and reopening do to it, and how rows, uuids and object file paths relate. The
 * first tests share a fixture whose library and table are already set up, and those that break or
 * swap the database file release its session first. The record tests use a second fixture, which
 * builds a root folder, opens the single library instance on it and deletes that instance after
 * the test. Between them sit a check of listener broadcasts, which report rows as sets, and one of
 * the range set those reports are made of.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Poco/Exception.h>

#include "FileSystem.h"
#include "LibraryFixture.h"
#include "ObjectId.h"
#include "SoundLibrary.h"
#include "SparseSet.h"
#include "TestFiles.h"
#include "UuidConversions.h"

using namespace Corvane;

namespace {
class SoundLibraryTest : public LibraryTest::LibraryFixture
{
};
} // namespace

TEST_F(SoundLibraryTest, TheDatabaseLiesInTheInternalDatabaseFolderInWriteAheadLogMode)
{
    const std::string expected = (m_folder / "Internal" / "Database" / "corvane.db").string();
    EXPECT_EQ(library->GetDatabaseFilePath().toString(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected));
    std::vector<std::string> mode;
    table->RequireSession().SelectStrings("PRAGMA journal_mode", mode);
    EXPECT_EQ(mode, std::vector<std::string>{"wal"});
    EXPECT_EQ(table->GetName(), "SoundDatabase");
    EXPECT_EQ(table->GetOpenColumnCount(), 29);
}

TEST_F(SoundLibraryTest, ReopeningKeepsOrDropsTheRows)
{
    table->InsertOrReplaceRecord(LibraryTest::MakeRecord(1, "kept"));
    library->ReopenDatabase(false);
    EXPECT_EQ(table->CountRows(), 1u);
    EXPECT_EQ(table->GetLastRowId(), 1);
    library->ReopenDatabase(true);
    EXPECT_EQ(table->CountRows(), 0u);
    // AUTOINCREMENT starts over only with the table.
    table->InsertOrReplaceRecord(LibraryTest::MakeRecord(2, "new"));
    // The 2 given to MakeRecord is not the row id. A table that was only emptied would go on after
    // row 1 and answer 2 here; 1 shows that the table itself was made anew.
    EXPECT_EQ(table->GetLastRowId(), 1);
}

TEST_F(SoundLibraryTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone)
{
    const std::string path = library->GetDatabaseFilePath().toString();
    // The session has to go before the files do, or an open connection would still hold the old
    // database.
    table->ReleaseSession();
    std::filesystem::remove(path);
    // SQLite finds these two by the database's name. Left behind, they would be paired with the
    // junk file written next.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    // The text has to be there: SQLite takes an empty file for a new database and would open it.
    const std::string junk = "This is a text file, not a database. " + std::string(2000, '#');
    TestFiles::WriteFile(path, junk);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(library->OpenDatabase());
    // Ends the capture begun above and drops its text; gtest takes only one capture of a stream at
    // a time.
    testing::internal::GetCapturedStdout();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Cannot open the sound database"), std::string::npos) << logged;
    EXPECT_EQ(TestFiles::ReadFile(path), junk);
    // A failed open still leaves a database object, not null. Using it throws, and a view can be
    // created over it but throws once it is queried.
    ASSERT_NE(library->GetDatabase(), nullptr);
    EXPECT_THROW(library->GetDatabase()->CountRows(), Poco::IllegalStateException);
    std::unique_ptr<SoundDatabaseView> view = library->CreatePlainView();
    EXPECT_THROW(view->CountResults(), Poco::IllegalStateException);
    table = library->GetDatabase();
}

// SQLite follows a link at the database's path, dangling or not, and would make the
// database with its journals wherever it leads; only a link that stays inside the root is
// opened.
TEST_F(SoundLibraryTest, ALinkAtTheDatabasePathOpensOnlyWhereItStaysInsideTheRoot)
{
    const std::filesystem::path path = library->GetDatabaseFilePath().toString();
    // A sibling of the root whose path begins with the root's own: for a root /tmp/x it is
    // /tmp/x-outside. A check that merely compares the leading characters would take it for
    // inside.
    const std::filesystem::path outside = m_folder.parent_path() / (m_folder.filename().string() + "-outside");
    std::filesystem::create_directories(outside);
    struct Case
    {
        const char* what;
        std::filesystem::path target;
        bool opens;
    };
    // The third target would lie inside the root but does not exist, and it is refused with the
    // same message as the outside ones. Only the last link, inside and with a file at its end,
    // opens.
    const Case cases[] = {
        {"dangling, outside the root", outside / "elsewhere.db", false},
        {"to a file outside the root", outside / "existing.db", false},
        {"dangling, inside the root", m_folder / "missing.db", false},
        {"to a file inside the root", m_folder / "Internal" / "inside.db", true},
    };
    // Empty files are valid new databases to SQLite, so inside.db can be opened, and existing.db
    // would grow if it were opened and written. Its size is checked to be 0 after each case.
    TestFiles::WriteFile((outside / "existing.db").string(), "");
    TestFiles::WriteFile((m_folder / "Internal" / "inside.db").string(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library->GetDatabase()->ReleaseSession();
        // Removing a link takes away the link and not its target, so the target files last through
        // all cases. The path must be free, since create_symlink fails on an existing one; a
        // missing file is no error for remove.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path.string() + suffix);
        std::filesystem::create_symlink(c.target, path);
        testing::internal::CaptureStderr();
        const bool opened = library->OpenDatabase();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.opens) << logged;
        if (!c.opens)
            EXPECT_NE(logged.find("leads outside"), std::string::npos) << logged;
        for (const char* made : {"elsewhere.db", "elsewhere.db-wal", "elsewhere.db-shm", "existing.db-wal"})
            EXPECT_FALSE(std::filesystem::exists(outside / made)) << made;
        EXPECT_EQ(std::filesystem::file_size(outside / "existing.db"), 0u);
        EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.db"));
    }
    // The folder lies beside the root, so removing the root would not take it along.
    std::filesystem::remove_all(outside);
    table = library->GetDatabase();
}

TEST_F(SoundLibraryTest, ObjectIdentitiesCopyFourFields)
{
    TavuProtocolMessage::ObjectInfo from;
    from.set_uuid(std::string(16, 'u'));
    from.set_name("name");
    from.set_collection_name("bank");
    from.set_index_in_collection(3);
    from.set_author("not copied");
    TavuProtocolMessage::ObjectInfo to;
    SoundLibrary::CopyObjectIdentity(from, to);
    EXPECT_EQ(to.uuid(), from.uuid());
    EXPECT_EQ(to.name(), "name");
    EXPECT_EQ(to.collection_name(), "bank");
    EXPECT_EQ(to.index_in_collection(), 3u);
    EXPECT_TRUE(to.author().empty());
}

namespace Corvane {
namespace {

using Record = SoundLibrary::Record;
namespace Db = TavuProtocolMessage::SoundDatabase;

// The library as database objects see it: a file-system root of its own, and a library
// made anew for every test.
class SoundLibraryRecordTest : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        // The order matters: the temporary folder holds the root, and the root must exist before
        // the library opens its database under it. A failed ASSERT here keeps the test body from
        // running.
        TempFolder::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(PathOf("root"), true));
        library = SoundLibrary::GetInstance();
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(library->OpenDatabase());
    }
    void TearDown() override
    {
        // Deleting the instance makes the next GetInstance build a new one. It goes before the
        // folder, while its database files still exist.
        delete SoundLibrary::GetInstance();
        TempFolder::TearDown();
    }

    // Leaves the id unset, so that an insert gets a new row; a caller that means to replace a row
    // sets the id itself.
    static Record MakeRecord(const Poco::UUID& uuid, const std::string& name)
    {
        Record record;
        record.set_data_type(Db::DATA_TYPE_PROGRAM);
        std::string bytes;
        UuidToBytes(uuid, bytes);
        record.mutable_info()->set_uuid(bytes);
        record.mutable_info()->set_name(name);
        record.mutable_info()->set_created_unix_time(1700000000);
        return record;
    }

    SoundLibrary* library = nullptr;
};

TEST_F(SoundLibraryRecordTest, RecordsGoInWithNewRowsAndComeBackWhole)
{
    const Poco::UUID uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    library->InsertOrReplaceRecord(MakeRecord(uuid, "Piano"));
    const int64_t row = library->LastInsertRowId();
    ASSERT_GT(row, 0);
    Record read;
    ASSERT_TRUE(library->SelectRecordById(row, read));
    EXPECT_EQ(read.id(), row);
    EXPECT_EQ(read.data_type(), Db::DATA_TYPE_PROGRAM);
    EXPECT_EQ(read.info().name(), "Piano");
    EXPECT_EQ(read.info().created_unix_time(), 1700000000u);
    EXPECT_EQ(library->GetUuidForId(row), uuid);

    Record replaced = MakeRecord(uuid, "Grand");
    replaced.set_id(row);
    library->InsertOrReplaceRecord(replaced);
    EXPECT_EQ(library->LastInsertRowId(), row) << "a replace adds no row";
    ASSERT_TRUE(library->SelectRecordById(row, read));
    EXPECT_EQ(read.info().name(), "Grand");

    // Only one row was inserted, so row + 1 does not exist. The name set beforehand shows that a
    // failed select leaves the caller's record as it was.
    Record untouched = MakeRecord(uuid, "untouched");
    EXPECT_FALSE(library->SelectRecordById(row + 1, untouched));
    EXPECT_EQ(untouched.info().name(), "untouched");
    EXPECT_TRUE(library->GetUuidForId(row + 1).isNull());
}

TEST_F(SoundLibraryRecordTest, RowsAreFoundByTheTextOfTheirUuid)
{
    const Poco::UUID uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(SoundLibrary::UuidToDatabaseText(uuid).size(), 24u);
    EXPECT_EQ(SoundLibrary::UuidFromDatabaseText(SoundLibrary::UuidToDatabaseText(uuid)), uuid);
    library->InsertOrReplaceRecord(MakeRecord(uuid, "Organ"));
    const int64_t row = library->LastInsertRowId();
    // No row has a negative id here, so -7 still standing after the call means that nothing was
    // found.
    int64_t found = -7;
    library->SelectColumnWhere(Db::COLUMN_UUID, SoundLibrary::UuidToDatabaseText(uuid), Db::COLUMN_ID, found);
    EXPECT_EQ(found, row);
    // Texts from a peer are values, never SQL.
    found = -7;
    // Pasted between quotes, this text would read uuid = 'x' OR '1'='1', which holds for every
    // row, and found would become the row inserted above.
    library->SelectColumnWhere(Db::COLUMN_UUID, "x' OR '1'='1", Db::COLUMN_ID, found);
    EXPECT_EQ(found, -7);
    // A column cannot be bound as a value in SQL, so a number that names none has to be refused
    // before a query is built from it.
    EXPECT_THROW(library->SelectColumnWhere(Db::Column(40), "", Db::COLUMN_ID, found), Poco::Exception);
}

TEST_F(SoundLibraryRecordTest, ObjectFilesLieInDataFoldersAndCollectionsInTheirOwn)
{
    const Poco::UUID uuid("6ba7b812-9dad-11d1-80b4-00c04fd430c8");
    const std::string internal = FileSystem::GetInstance()->GetInternalPath().toString();
    EXPECT_EQ(library->GetFilePath(uuid), MakeUuidFilePath(internal + "Database/Data/", uuid));
    EXPECT_NE(library->GetFilePath(uuid).find("Database/Data/" + UuidByteSumText(uuid) + "/"), std::string::npos);

    // GetFilePath gets nothing but the uuid, so the choice of folder has to be read back out of
    // the id packed into it.
    const ObjectId bank(2, 1, 0, kBankIndex);
    EXPECT_EQ(library->GetFilePath(bank.ToUuid()),
              MakeObjectIdFilePath(FileSystem::GetInstance()->GetCollectionsPath().toString(), bank));
    const ObjectId pcm(2, kDataTypeMonolithicPcm, 0, 3);
    EXPECT_NE(library->GetFilePath(pcm.ToUuid()).find("Collections"), std::string::npos);
    // This uuid also comes from an ObjectId, yet its file belongs with the plain data files: being
    // an ObjectId is not enough to be placed under Collections.
    const ObjectId multisample(2, kDataTypeMultiSample, 0, 0);
    EXPECT_NE(library->GetFilePath(multisample.ToUuid()).find("Database/Data"), std::string::npos);
}

class CountingListener : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override
    {
        added.push_back(ids);
        // Removes another listener from inside the broadcast, while the library is still going
        // through its list. Whoever sets removeOther must set library too.
        if (removeOther != nullptr)
            library->RemoveDatabaseListener(removeOther);
    }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { changed.push_back(ids); }
    std::vector<RowIdSet> added;
    std::vector<RowIdSet> changed;
    SoundLibrary* library = nullptr;
    Listener* removeOther = nullptr;
};

TEST_F(SoundLibraryRecordTest, NotificationsCarryOneRowAndSurviveRemovalsDuringABroadcast)
{
    CountingListener first;
    CountingListener second;
    first.library = library;
    first.removeOther = &second;
    library->AddDatabaseListener(&first);
    // Adding the same listener again makes no second entry: the count below is 2, and first hears
    // of row 5 once.
    library->AddDatabaseListener(&first);
    library->AddDatabaseListener(&second);
    EXPECT_EQ(library->GetNumListenerEntries(), 2u);
    library->NotifySoundAddedForRow(5);
    ASSERT_EQ(first.added.size(), 1u);
    EXPECT_TRUE(first.added[0].Contains(5));
    EXPECT_FALSE(first.added[0].Contains(6));
    EXPECT_TRUE(second.added.empty()) << "removed before its turn";
    EXPECT_EQ(library->GetNumListenerEntries(), 1u);
    // Ranges leave out their end, so a set holding INT64_MAX would need an end one past it, which
    // int64_t cannot hold. The listener is still called, with an empty set.
    library->NotifySoundChangedForRow(INT64_MAX);
    ASSERT_EQ(first.changed.size(), 1u);
    EXPECT_TRUE(first.changed[0].IsEmpty()) << "the largest row id is never a member";
    // The listeners are locals and the library outlives them until TearDown, so first must be
    // taken out; second already was, during the broadcast.
    library->RemoveDatabaseListener(&first);
}

TEST(SparseSetTest, RangesMergeWhenTheyTouchOrOverlap)
{
    RowIdSet set;
    set.Insert(10, 20);
    set.Insert(30, 40);
    set.Insert(20, 25);
    // Boundaries are begin and end in turn, the end not included. The range 20 to 25 begins where
    // 10 to 20 ends, so the two become 10 to 25, while 30 to 40 stays apart.
    EXPECT_EQ(set.GetBoundaries(), (std::vector<int64_t>{10, 25, 30, 40}));
    // Swallows 10 to 25 whole and overlaps 30 to 40, which leaves the single range 5 to 40.
    set.Insert(5, 35);
    EXPECT_EQ(set.GetBoundaries(), (std::vector<int64_t>{5, 40}));
    // A range that ends where it begins holds nothing and must add no boundaries.
    set.Insert(50, 50);
    EXPECT_EQ(set.GetBoundaries().size(), 2u);
    EXPECT_TRUE(set.Contains(5));
    EXPECT_TRUE(set.Contains(39));
    EXPECT_FALSE(set.Contains(40));
    EXPECT_FALSE(set.Contains(4));
}

} // namespace
} // namespace Corvane
