/*
 * Checks how an object is written to the sound library's database, copied back from it and kept in
 * step with its record. The fixture opens a library in a temporary folder and listens to it, while
 * small list classes play the stored object. Writing creates or replaces a row and a file and
 * tells the library's listeners. Copying fills the object from a row and tells the object's own
 * listeners. The tests turn on the difference between an object's own identity and the record it
 * was copied from.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Poco/Exception.h>

#include "Database/SoundList.pb.h"
#include "DatabaseObject.h"
#include "FileSystem.h"
#include "ObjectTreeFixture.h"
#include "SoundLibrary.h"
#include "StorableServerObject.h"
#include "TestFiles.h"
#include "UndoManager.h"
#include "UuidConversions.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {
namespace {

using ListBase = StorableServerObject<TavuProtocolMessage::SoundList, DatabaseObject<ServerObject>, 0>;

// A stored list with a name and a note, as a sound list is stored.
class StoredList : public ListBase
{
public:
    explicit StoredList(const char* objectName = "List") : ListBase(objectName)
    {
        AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
        AddParameter(&note, "Notes", &SoundListNotesDescriptor, TextValue(""), 1);
    }
    // Called in this destructor because the name and note parameters still exist here; by the time
    // the base destructor runs they are gone.
    ~StoredList() override { NotifyDeletedOnce(); }

    // The list of types ends with 0. It is static because the caller gets a pointer that must
    // outlive the call.
    const int* GetDatabaseDataType() const override
    {
        static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST, 0};
        return types;
    }

    // Must cover the same fields as ReadFromMessage below, or a field would be lost between
    // writing and copying back.
    void WriteToMessage(TavuProtocolMessage::SoundList& message) const override
    {
        message.set_name(TextOfValue(name.GetValue()));
        message.set_note(TextOfValue(note.GetValue()));
        GetCopiedFromUuidForStorage(*message.mutable_copied_from_uuid());
    }
    void ReadFromMessage(const TavuProtocolMessage::SoundList& message) override
    {
        name.SetValue(TextValue(message.name()), kChangeModeDirect);
        note.SetValue(TextValue(message.note()), kChangeModeDirect);
        SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    }

    void SetListName(const std::string& text) { name.SetValue(TextValue(text), kChangeModeDirect); }
    void SetNote(const std::string& text) { note.SetValue(TextValue(text), kChangeModeDirect); }
    std::string Name() const { return TextOfValue(name.GetValue()); }
    std::string Note() const { return TextOfValue(note.GetValue()); }
    // Reads the name held in the object information, while Name reads the parameter. The tests
    // compare both because a change to either must reach the other.
    std::string InfoName() { return GetObjectInfo()->name(); }

    StringParameter name;
    StringParameter note;
};

// Stays bound to its own record, as a performance does.
class OwnRecordList : public StoredList
{
public:
    using StoredList::StoredList;
    // After a write the tests expect such an object to hold the row and UUID itself, where a plain
    // StoredList ends with row 0, a null UUID and only a reference to the record it was copied
    // from.
    bool KeepsOwnRecord() const override { return true; }
};

// Keeps one entry per notification, so the size of a vector counts the calls and each entry tells
// which rows a call named.
class LibraryListener : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { added.push_back(ids); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { changed.push_back(ids); }
    std::vector<RowIdSet> added;
    std::vector<RowIdSet> changed;
};

// Counts the notifications of one object. In the tests it is declared after the list it watches
// and so is destroyed first, which is why each test removes it before it ends.
class IdWatcher : public Object::Listener
{
public:
    void ObjectDatabaseIdChanged(Object*) override { ++idChanges; }
    void ObjectInfoChanged(Object*) override { ++infoChanges; }
    int idChanges = 0;
    int infoChanges = 0;
};

class DatabaseObjectTest : public TestFiles::TempFolder
{
protected:
    // The order matters: the base prepares the temporary folder, the root folders are made inside
    // it, and only then is the database opened there.
    void SetUp() override
    {
        TempFolder::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(PathOf("root"), true));
        library = SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
        library->AddDatabaseListener(&listener);
    }
    void TearDown() override
    {
        // Asks for the current instance because a test may have replaced it. The library goes
        // before the base cleans up, and while the listener, a member of the fixture, still
        // exists.
        delete SoundLibrary::GetInstance();
        TempFolder::TearDown();
    }

    // A record written by another list, named name.
    int64_t StoreList(const std::string& listName, const std::string& listNote)
    {
        // This object ends with the function, so the tests start from a record that no living
        // object is bound to.
        StoredList other;
        other.SetListName(listName);
        other.SetNote(listNote);
        return other.WriteToDatabase(0, nullptr);
    }

    SoundLibrary::Record RecordOf(int64_t rowId)
    {
        SoundLibrary::Record record;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void. If
        // the row is not found, the record goes back as it stands and later checks fail too.
        EXPECT_TRUE(library->SelectRecordById(rowId, record));
        return record;
    }

    // A test that deletes the library must set this again, as the pointer does not follow the
    // instance.
    SoundLibrary* library = nullptr;
    LibraryListener listener;
};

TEST_F(DatabaseObjectTest, AWrittenObjectBecomesAnUnsavedCopyOfItsNewRecord)
{
    StoredList list;
    list.SetListName("Drums");
    const int64_t row = list.WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    // ASSERT, because the next line reads the first entry.
    ASSERT_EQ(listener.added.size(), 1u);
    EXPECT_TRUE(listener.added[0].Contains(row));
    EXPECT_TRUE(listener.changed.empty());

    // The new row and UUID belong to the record, not to the object: its own identity stays empty
    // and only the copied-from side points to the row.
    EXPECT_EQ(list.GetRowId(), 0);
    EXPECT_TRUE(list.GetUuid().isNull());
    EXPECT_TRUE(list.GetObjectInfo()->uuid().empty());
    EXPECT_EQ(list.GetCopiedFromRowId(), row);
    EXPECT_FALSE(list.GetCopiedFromUuid().isNull());

    const SoundLibrary::Record record = RecordOf(row);
    EXPECT_EQ(record.data_type(), TavuProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST);
    EXPECT_EQ(record.info().name(), "Drums");
    Poco::UUID stored;
    ASSERT_TRUE(UuidFromBytes(record.info().uuid(), stored));
    EXPECT_EQ(stored, list.GetCopiedFromUuid());
    EXPECT_TRUE(std::filesystem::exists(library->GetFilePath(stored)));
    // The base product stamps no times.
    EXPECT_EQ(record.info().created_unix_time(), 0u);
    EXPECT_EQ(record.info().last_modified_unix_time(), 0u);
    EXPECT_EQ(record.info().last_accessed_unix_time(), 0u);
}

TEST_F(DatabaseObjectTest, AnObjectThatKeepsItsRecordRewritesTheSameRow)
{
    OwnRecordList list;
    list.SetListName("Song");
    const int64_t row = list.WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    EXPECT_EQ(list.GetRowId(), row);
    const Poco::UUID uuid = list.GetUuid();
    EXPECT_FALSE(uuid.isNull());
    list.SetNote("second take");
    EXPECT_EQ(list.WriteToDatabase(row, nullptr), row);
    EXPECT_EQ(list.GetUuid(), uuid);
    // One notification in each list by now: added from the first write and changed from the
    // second.
    ASSERT_EQ(listener.changed.size(), 1u);
    EXPECT_TRUE(listener.changed[0].Contains(row));
    EXPECT_EQ(listener.added.size(), 1u);

    // Reading through another object shows that the new note reached storage and does not merely
    // sit in the first object.
    StoredList reread;
    ASSERT_TRUE(reread.CopyFromDatabase(row, kChangeModeDirect));
    EXPECT_EQ(reread.Note(), "second take");
}

TEST_F(DatabaseObjectTest, WritingUnderTheUuidOfARecordReplacesThatRecord)
{
    OwnRecordList first;
    first.SetListName("First");
    const int64_t row = first.WriteToDatabase(0, nullptr);
    const Poco::UUID uuid = first.GetUuid();

    OwnRecordList second;
    second.SetListName("Second");
    // Row 0 would normally mean a new record, but the UUID already belongs to one, so that row is
    // reused and reported as changed.
    EXPECT_EQ(second.WriteToDatabase(0, &uuid), row);
    EXPECT_EQ(second.GetUuid(), uuid);
    EXPECT_EQ(second.GetRowId(), row);
    EXPECT_EQ(RecordOf(row).info().name(), "Second");
    EXPECT_EQ(listener.changed.size(), 1u) << "the row existed";

    // A null UUID with a row takes the UUID that the row has.
    OwnRecordList third;
    const Poco::UUID null = Poco::UUID::null();
    EXPECT_EQ(third.WriteToDatabase(row, &null), row);
    EXPECT_EQ(third.GetUuid(), uuid);
}

TEST_F(DatabaseObjectTest, ReplacingARecordKeepsTheTimesTheObjectHolds)
{
    OwnRecordList list;
    const int64_t row = list.WriteToDatabase(0, nullptr);
    // Works on a copy of the whole information, so only the two times differ when it is set again.
    TavuProtocolMessage::ObjectInfo info = *list.GetObjectInfo();
    info.set_created_unix_time(1000);
    info.set_last_modified_unix_time(2000);
    list.SetObjectInfo(info);
    EXPECT_EQ(list.WriteToDatabase(row, nullptr), row);
    const SoundLibrary::Record record = RecordOf(row);
    EXPECT_EQ(record.info().created_unix_time(), 1000u);
    EXPECT_EQ(record.info().last_modified_unix_time(), 2000u);
}

TEST_F(DatabaseObjectTest, CopyingAnotherRowKeepsTheOwnIdentityAndTakesTheName)
{
    const int64_t row = StoreList("Strings", "warm");
    StoredList list;
    list.SetListName("Mine");
    IdWatcher watcher;
    list.AddListener(&watcher);
    ASSERT_TRUE(list.CopyFromDatabase(row, kChangeModeDirect));
    // Name, note and copied-from row come from the record, but the object does not take over the
    // record's row or UUID.
    EXPECT_EQ(list.GetRowId(), 0);
    EXPECT_TRUE(list.GetUuid().isNull());
    EXPECT_EQ(list.Name(), "Strings");
    EXPECT_EQ(list.Note(), "warm");
    EXPECT_EQ(list.InfoName(), "Strings");
    EXPECT_EQ(list.GetCopiedFromRowId(), row);
    EXPECT_EQ(watcher.idChanges, 1);
    EXPECT_TRUE(list.IsListening());
    list.RemoveListener(&watcher);
}

TEST_F(DatabaseObjectTest, AFailedCopyLeavesTheObjectWhoItWas)
{
    const int64_t row = StoreList("Gone", "");
    // The row stays while its file is gone, so the copy fails although the record can be found.
    // The second attempt below uses a row that does not exist.
    std::filesystem::remove(library->GetFilePath(library->GetUuidForId(row)));
    StoredList list;
    list.SetListName("Mine");
    const int64_t before = list.GetCopiedFromRowId();
    IdWatcher watcher;
    list.AddListener(&watcher);
    EXPECT_FALSE(list.CopyFromDatabase(row, kChangeModeDirect));
    EXPECT_FALSE(list.CopyFromDatabase(row + 100, kChangeModeDirect)) << "no such row";
    EXPECT_EQ(list.GetCopiedFromRowId(), before);
    EXPECT_EQ(list.Name(), "Mine");
    EXPECT_EQ(list.InfoName(), "Mine");
    // The record looked up during a failed copy must not stay behind in the object.
    EXPECT_EQ(list.GetRecord().data_type(), 0);
    EXPECT_EQ(watcher.idChanges, 0);
    list.RemoveListener(&watcher);
}

TEST_F(DatabaseObjectTest, AFileThatCannotBeWrittenMakesNoRecord)
{
    // Choosing the UUID beforehand makes the file's path known, so that its folder can be blocked
    // before the write.
    Poco::UUID uuid("8a6f7e7c-4e6b-11ee-be56-0242ac120002");
    // A plain file where the object's folder must go.
    const std::filesystem::path folder = std::filesystem::path(library->GetFilePath(uuid)).parent_path();
    // The library makes its data folders when it opens: this one goes first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    // The temporary stream closes at the end of the statement, so the plain file is complete
    // before the write is tried.
    std::ofstream(folder.string()) << "in the way";
    StoredList list;
    list.SetListName("Blocked");
    const int64_t before = library->LastInsertRowId();
    EXPECT_EQ(list.WriteToDatabase(0, &uuid), 0);
    EXPECT_EQ(library->LastInsertRowId(), before);
    // Starts at 0 and must still be 0 after the lookup, which shows that no row carries the UUID.
    int64_t found = 0;
    library->SelectColumnWhere(TavuProtocolMessage::SoundDatabase::COLUMN_UUID, SoundLibrary::UuidToDatabaseText(uuid),
                               TavuProtocolMessage::SoundDatabase::COLUMN_ID, found);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(list.GetUuid().isNull()) << "the object's identity is as before";
    EXPECT_EQ(list.GetRowId(), 0);
    EXPECT_TRUE(listener.added.empty());
    EXPECT_EQ(list.GetDatabaseState(), 0);
}

TEST_F(DatabaseObjectTest, WithoutADatabaseNothingIsWritten)
{
    delete SoundLibrary::GetInstance();
    // A new library that has not been opened. It does not know the fixture's listener, so that is
    // added again.
    library = SoundLibrary::GetInstance();
    library->AddDatabaseListener(&listener);
    StoredList list;
    list.SetListName("Nowhere");
    EXPECT_EQ(list.WriteToDatabase(0, nullptr), 0);
    EXPECT_TRUE(list.GetObjectInfo()->uuid().empty());
    EXPECT_TRUE(listener.added.empty());
    // Writing without a database reports failure by returning 0, while copying lets the exception
    // through; callers have to handle both.
    EXPECT_THROW(list.CopyFromDatabase(1, kChangeModeDirect), Poco::Exception) << "the database layer's error";
}

// A root with its own history, in a context whose directory finds the list by path.
class HistoryRoot : public TestTree::Root
{
public:
    explicit HistoryRoot(EngineContext* context) : Root(context), manager(1000, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return true; }
    // Mutable because GetUndoManager is const but hands out a pointer through which the history
    // can be changed.
    mutable UndoManager manager;
};

TEST_F(DatabaseObjectTest, AnUndoableCopyIsUndoneToTheFormerState)
{
    const int64_t row = StoreList("Brass", "bright");
    EngineContext context;
    HistoryRoot root(&context);
    TestTree::Directory directory(root);
    context.SetObjectDirectory(&directory);
    StoredList list("Slot");
    root.AddChild(&list);
    // These changes use the direct mode, so the single Undo below has to take back the copy alone,
    // with name and note together.
    list.SetListName("Before");
    list.SetNote("old");

    ASSERT_TRUE(list.CopyFromDatabase(row, kChangeModeUndoable));
    EXPECT_EQ(list.Name(), "Brass");
    EXPECT_EQ(list.Note(), "bright");
    ASSERT_TRUE(root.manager.CanUndo());
    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(list.Name(), "Before");
    EXPECT_EQ(list.Note(), "old");
    ASSERT_TRUE(root.manager.Redo());
    EXPECT_EQ(list.Note(), "bright");
    // The list is a local object and is destroyed before the directory, the root and the context.
    // It leaves the tree, and the context lets go of the directory, while all of them still exist.
    root.RemoveChildren(0, 1, false);
    context.SetObjectDirectory(nullptr);
}

TEST_F(DatabaseObjectTest, TheNameChildAndTheInformationFollowEachOther)
{
    StoredList list;
    list.SetListName("Renamed");
    EXPECT_EQ(list.InfoName(), "Renamed");
    TavuProtocolMessage::ObjectInfo info;
    info.set_name("From Info");
    // 16 bytes make a well-formed UUID, so it is not ignored for its length: the object keeps its
    // own identity whatever the information says.
    info.set_uuid(std::string(16, '\x07'));
    list.SetObjectInfo(info);
    EXPECT_EQ(list.Name(), "From Info");
    EXPECT_TRUE(list.GetUuid().isNull()) << "SetObjectInfo keeps the object's own UUID";
}

TEST_F(DatabaseObjectTest, CopiedFromIdentitiesAreLookedUpInTheDatabaseAtHand)
{
    const int64_t row = StoreList("Known", "");
    const Poco::UUID known = library->GetUuidForId(row);
    StoredList list;
    list.SetCopiedFromUuid(known);
    EXPECT_EQ(list.GetCopiedFromRowId(), row);
    list.SetCopiedFromUuid(Poco::UUID("11111111-2222-1333-8444-555555555555"));
    EXPECT_EQ(list.GetCopiedFromRowId(), row) << "an unknown UUID keeps the former row";

    IdWatcher watcher;
    list.AddListener(&watcher);
    // Stored bytes of a wrong length clear the copied-from row, unlike the well-formed but unknown
    // UUID above, which leaves it alone.
    list.SetCopiedFromUuidFromStorage(std::string(15, 'x'));
    EXPECT_EQ(list.GetCopiedFromRowId(), 0);
    EXPECT_EQ(watcher.idChanges, 1);
    std::string bytes;
    UuidToBytes(known, bytes);
    list.SetCopiedFromUuidFromStorage(bytes);
    EXPECT_EQ(list.GetCopiedFromRowId(), row);
    std::string stored;
    list.GetCopiedFromUuidForStorage(stored);
    EXPECT_EQ(stored, bytes);
    list.RemoveListener(&watcher);
}

TEST_F(DatabaseObjectTest, OnlyTheOwnerOfARecordHearsOfItsChanges)
{
    OwnRecordList owner;
    owner.SetListName("Original");
    const int64_t row = owner.WriteToDatabase(0, nullptr);
    StoredList copy;
    ASSERT_TRUE(copy.CopyFromDatabase(row, kChangeModeDirect));

    // Another writer renames the record.
    OwnRecordList other;
    ASSERT_TRUE(other.CopyFromDatabase(row, kChangeModeDirect));
    other.SetListName("Renamed Elsewhere");
    ASSERT_EQ(other.WriteToDatabase(row, nullptr), row);

    // The owner did nothing itself: the write by the other object changed its record, and it took
    // over the new name. The copy refers to the same row only as its source and keeps "Original".
    EXPECT_EQ(owner.Name(), "Renamed Elsewhere");
    EXPECT_EQ(owner.InfoName(), "Renamed Elsewhere");
    EXPECT_EQ(copy.Name(), "Original");
}

TEST_F(DatabaseObjectTest, ACopyLoadsItsInformationFromTheRecordWhenFirstAsked)
{
    const int64_t row = StoreList("Lazy", "");
    StoredList list;
    list.SetCopiedFromUuid(library->GetUuidForId(row));
    // Must come before the next check, because asking for the information is what loads it from
    // the record and starts the listening.
    EXPECT_FALSE(list.IsListening());
    EXPECT_EQ(list.GetObjectInfo()->name(), "Lazy");
    EXPECT_TRUE(list.IsListening());
}

} // namespace
} // namespace Corvane
