/*
 * Damages the library's SQLite file in several ways while the library holds no session on it,
 * reopens the library, and checks that the damaged file is kept under a numbered name and that the
 * table is made again from the object files and the sample bank. The fixture first builds a folder
 * whose six rows all have files behind them, so the outcome of a rebuild is known beforehand. The
 * tests close the session, change the file or leave it, restart, and then read both the log and
 * the table. The second test is the counterpart: without damage nothing is set aside or rebuilt.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DamagedDatabase.h"
#include "LibraryTestSupport.h"
#include "SoundDatabaseView.h"
#include "StoredObjectFixture.h"
#include "TestBanks.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

class SoundLibraryDamagedDatabaseTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        for (int n = 1; n <= 3; ++n)
            StoreProgram(NumberedUuid(n), "Program " + std::to_string(n));
        WriteCollectionFile(external + "/Collections/" + collection.ToText(), {{"Program", 2}, {"ObjectInfo", 2}},
                            collection);
        SoundLibrary::ImportResult imported;
        ASSERT_TRUE(library->ImportFolder(Options(external + "/Collections"), imported));
        // The bank is written straight to the disk, past the library; the rebuild below has to
        // find it there, which gives the sixth row: 3 programs + 2 collection items + 1
        // multisample.
        TestBanks::WriteFolderBank(root + "/Internal/Collections/Sample/02-0000", TestBanks::BankShape());
        SoundLibrary::ImportResult result;
        ASSERT_TRUE(library->RebuildDatabase(Options(""), result));
        ASSERT_EQ(RowsOfTypes({TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE}), 1u);
        ASSERT_EQ(library->GetDatabase()->CountRows(), kRows);
        path = library->GetDatabaseFilePath().toString();
    }

    // Starts at 1, so a row with data type 0 would be missing from the count and make it fall
    // short of kRows.
    static std::vector<int32_t> AllDataTypes()
    {
        std::vector<int32_t> types;
        for (int32_t type = 1; type <= SoundLibraryBase::kLastDataType; ++type)
            types.push_back(type);
        return types;
    }

    // Through the index of the data types.
    size_t RowsOfTypes(const std::vector<int32_t>& types)
    {
        RowIdSet ids;
        library->GetIdsMatchingDataTypes(types, ids);
        return size_t(ids.Count());
    }

    // As the engine starts: the library opens, and then a context reads the sample banks
    // and records those the library lacks.
    void Restart()
    {
        // The old context goes before the library opens again and the new one comes after, so that
        // it reads the banks against the reopened database.
        context.reset();
        ASSERT_TRUE(library->OpenDatabase());
        context = std::make_unique<EngineContext>(kPrecacheMiB);
    }

    // The file closes once the library lets go of its session.
    void Close() { library->GetDatabase()->ReleaseSession(); }

    // Three stored programs, a collection file of two and a sample bank of one multisample.
    static constexpr uint64_t kRows = 6;
    // The index in this id is not that of an item: the file's two programs are looked up with the
    // same id at index 0 and 1.
    const ObjectId collection{kVendorUser, kDataTypeProgram, 3, kBankIndex};
    std::string path;
};

TEST_F(SoundLibraryDamagedDatabaseTest, ADamagedDatabaseIsKeptAsideAndTheLibraryMadeAgainFromItsFiles)
{
    // The text in reported has to turn up in the logged line, and withLog tells whether the damage
    // must leave a "-wal" file beside the database.
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* reported;
        bool withLog;
    };
    const Case cases[] = {
        {"rows gone from the table, still in an index",
         [](const std::string& file) { ChangeBehindIndex(file, "DataType", "DELETE FROM SoundDatabase WHERE ID > 1"); },
         "wrong # of entries in index DataType_", false},
        {"a row that an index lacks",
         [](const std::string& file) {
             // The new row reaches the table but not the UUID index, the reverse of the first
             // case, where the index still has entries for deleted rows.
             ChangeBehindIndex(file, "UUID",
                               "INSERT INTO SoundDatabase(UUID, DataType, Name) VALUES('ghost', 4, 'Ghost')");
         },
         "missing from index UUID_", false},
        {"the same with a change in the log beside the file",
         [](const std::string& file) {
             // Two steps: the index is put out of step in the file itself, then a sound change is
             // left in the log. Its note 'logged' is the mark searched for after the restart.
             ChangeBehindIndex(file, "DataType", "DELETE FROM SoundDatabase WHERE ID > 1");
             RunOnFile(file, "UPDATE SoundDatabase SET Note='logged'", true);
         },
         "wrong # of entries in index DataType_", true},
        {"an index page that is no b-tree page", [](const std::string& file) { OverwriteIndexRootPage(file, "Name"); },
         "database disk image is malformed", false},
    };
    // The file and its log as the damage left them, or "none".
    const auto filesOf = [](const std::string& base) {
        std::vector<std::string> files;
        for (const char* suffix : {"", "-wal"})
            files.push_back(fs::exists(base + suffix) ? TestFiles::ReadFile(base + suffix) : "none");
        return files;
    };
    // One case after the other on the same folder: every damaged file stays where it was
    // kept, as it was found.
    std::vector<std::vector<std::string>> keptFiles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session has to be closed first, as the damage is done to the file from outside the
        // library.
        Close();
        c.damage(path);
        // Taken before the restart, which moves the files away; entry 0 is the database and entry
        // 1 its log.
        keptFiles.push_back(filesOf(path));
        ASSERT_EQ(keptFiles.back()[1] != "none", c.withLog);

        testing::internal::CaptureStderr();
        Restart();
        const std::string logged = testing::internal::GetCapturedStderr();
        // The kept files are numbered on from one case to the next: the first case expects
        // ".corrupt-1", the fourth ".corrupt-4".
        const std::string kept = path + ".corrupt-" + std::to_string(keptFiles.size());
        const size_t start = logged.find("The sound database " + path + " is damaged");
        ASSERT_NE(start, std::string::npos) << logged;
        // If no newline follows, npos - start is still more than what is left, so substr takes the
        // text to its end.
        const std::string line = logged.substr(start, logged.find('\n', start) - start);
        EXPECT_NE(line.find(c.reported), std::string::npos) << line;
        // The space after the name makes the match end there, so ".corrupt-1" is not found in
        // ".corrupt-10".
        EXPECT_NE(line.find("kept as " + kept + " "), std::string::npos) << line;
        for (size_t n = 1; n <= keptFiles.size(); ++n)
            EXPECT_TRUE(filesOf(path + ".corrupt-" + std::to_string(n)) == keptFiles[n - 1]) << n;

        // The rows of the files, each once, however the database is asked; nothing of the old
        // log.
        SoundDatabase& table = *library->GetDatabase();
        std::vector<std::string> check;
        table.RequireSession().SelectStrings("PRAGMA integrity_check", check);
        // SQLite answers a single row "ok" when the check finds nothing wrong.
        EXPECT_EQ(check, std::vector<std::string>{"ok"});
        EXPECT_EQ(table.CountRows(), kRows);
        EXPECT_EQ(uint64_t(library->CreatePlainView()->CountResults()), kRows);
        EXPECT_EQ(RowsOfTypes(AllDataTypes()), kRows);
        EXPECT_EQ(RowsOfTypes({TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE}), 1u);
        for (int index = 0; index < 2; ++index) {
            ObjectId item = collection;
            item.SetIndex(index);
            EXPECT_NE(RowIdOf(item.ToUuid()), 0) << index;
        }
        std::vector<std::string> notes;
        // A row found here would mean that the old log had been applied to the new database.
        table.RequireSession().SelectStrings("SELECT ID FROM SoundDatabase WHERE Note='logged'", notes);
        EXPECT_TRUE(notes.empty());
        for (int n = 1; n <= 3; ++n)
            EXPECT_NE(RowIdOf(NumberedUuid(n)), 0) << n;
    }
}

// A sound database is taken as it is: a row that no file backs outlives the start.
TEST_F(SoundLibraryDamagedDatabaseTest, ASoundDatabaseIsOpenedAsItIs)
{
    // No file stands behind this row, so a rebuild would lose it; kRows + 1 = 7 rows after the
    // restart show that none took place.
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(9, "Only a row"));
    Close();
    testing::internal::CaptureStderr();
    Restart();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("damaged"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
    EXPECT_EQ(library->GetDatabase()->CountRows(), kRows + 1);
    EXPECT_NE(RowIdOf(NumberedUuid(9)), 0);
}

} // namespace
