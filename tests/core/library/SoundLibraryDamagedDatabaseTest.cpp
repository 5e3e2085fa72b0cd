#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LibraryTestSupport.h"
#include "SoundDatabaseView.h"
#include "StoredObjectFixture.h"
#include "TestBanks.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

// The first column of every row the statement gives, on a connection of its own; a statement
// that fails fails the test.
std::vector<std::string> Run(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const auto collect = [](void* into, int columns, char** values, char**) {
        if (columns > 0)
            static_cast<std::vector<std::string>*>(into)->push_back(values[0] != nullptr ? values[0] : "");
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
}

std::string IndexNamed(const std::string& path, const std::string& declared)
{
    const std::vector<std::string> names =
        Run(path, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE '" + declared + "\\_%' ESCAPE '\\'");
    return names.size() == 1 ? names.front() : std::string();
}

// Changes the table while the index is declared to hold no row, so that the index keeps
// what it held: the damage of a file whose index pages were written and its table pages
// lost, or the other way round, that SQLite opens without complaint.
void ChangeBehindTheIndex(const std::string& path, const std::string& index, const std::string& change)
{
    const std::vector<std::string> sql = Run(path, "SELECT sql FROM sqlite_master WHERE name='" + index + "'");
    ASSERT_EQ(sql.size(), 1u) << index;
    const auto declare = [&](const std::string& text) {
        Run(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='" + text + "' WHERE name='" + index + "'");
    };
    declare(sql.front() + " WHERE 0");
    Run(path, change);
    declare(sql.front());
}

// Bytes of the index's first page that no b-tree page starts with.
void OverwriteRootPage(const std::string& path, const std::string& index)
{
    const std::vector<std::string> root = Run(path, "SELECT rootpage FROM sqlite_master WHERE name='" + index + "'");
    const std::vector<std::string> pageSize = Run(path, "PRAGMA page_size");
    ASSERT_EQ(root.size(), 1u);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((std::stoll(root.front()) - 1) * std::stoll(pageSize.front()));
    file.write("\x07\x07\x07\x07\x07\x07\x07\x07", 8);
}

class SoundLibraryDamagedDatabaseTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        for (int n = 1; n <= 3; ++n)
            StoreProgram(NumberedUuid(n), "Program " + std::to_string(n));
        TestBanks::WriteFolderBank(root + "/Internal/Collections/Sample/02-0000", TestBanks::BankShape());
        SoundLibrary::ImportResult result;
        ASSERT_TRUE(library->RebuildDatabase(Options(""), result));
        ASSERT_EQ(MultiSampleRows(), 1u);
        ASSERT_EQ(library->GetDatabase()->CountRows(), 4u);
        path = library->GetDatabaseFilePath().toString();
    }

    size_t MultiSampleRows()
    {
        RowIdSet ids;
        library->GetIdsMatchingDataTypes({TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE}, ids);
        return size_t(ids.Count());
    }

    // As the engine starts: the library opens, and then a context reads the sample banks
    // and records those the library lacks.
    void Restart()
    {
        context.reset();
        ASSERT_TRUE(library->OpenDatabase());
        context = std::make_unique<EngineContext>(kPrecacheMiB);
    }

    // The file closes once the library lets go of its session.
    void Close() { library->GetDatabase()->ReleaseSession(); }

    std::string path;
};

TEST_F(SoundLibraryDamagedDatabaseTest, ADamagedDatabaseIsKeptAsideAndTheLibraryMadeAgainFromItsFiles)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* reported;
    };
    const Case cases[] = {
        {"rows gone from the table, still in an index",
         [](const std::string& file) {
             ChangeBehindTheIndex(file, IndexNamed(file, "DataType"), "DELETE FROM SoundDatabase WHERE ID > 1");
         },
         "wrong # of entries in index DataType_"},
        {"a row that an index lacks",
         [](const std::string& file) {
             ChangeBehindTheIndex(file, IndexNamed(file, "UUID"),
                                  "INSERT INTO SoundDatabase(UUID, DataType, Name) VALUES('ghost', 4, 'Ghost')");
         },
         "missing from index UUID_"},
        {"an index page that is no b-tree page",
         [](const std::string& file) { OverwriteRootPage(file, IndexNamed(file, "Name")); },
         "database disk image is malformed"},
    };
    // One case after the other on the same folder: every damaged file stays where it was
    // kept.
    std::vector<std::string> keptBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Close();
        c.damage(path);
        ASSERT_FALSE(fs::exists(path + "-wal"));
        keptBytes.push_back(TestFiles::ReadFile(path));

        testing::internal::CaptureStderr();
        Restart();
        const std::string logged = testing::internal::GetCapturedStderr();
        const std::string kept = path + ".corrupt-" + std::to_string(keptBytes.size());
        const size_t start = logged.find("The sound database " + path + " is damaged");
        ASSERT_NE(start, std::string::npos) << logged;
        const std::string line = logged.substr(start, logged.find('\n', start) - start);
        EXPECT_NE(line.find(c.reported), std::string::npos) << line;
        EXPECT_NE(line.find("kept as " + kept + " "), std::string::npos) << line;
        for (size_t n = 1; n <= keptBytes.size(); ++n)
            EXPECT_EQ(TestFiles::ReadFile(path + ".corrupt-" + std::to_string(n)), keptBytes[n - 1]) << n;

        // The rows of the files, each once, however the database is asked.
        SoundDatabase& table = *library->GetDatabase();
        std::vector<std::string> check;
        table.RequireSession().SelectStrings("PRAGMA integrity_check", check);
        EXPECT_EQ(check, std::vector<std::string>{"ok"});
        EXPECT_EQ(table.CountRows(), 4u);
        EXPECT_EQ(library->CreatePlainView()->CountResults(), 4);
        EXPECT_EQ(MultiSampleRows(), 1u);
        for (int n = 1; n <= 3; ++n)
            EXPECT_NE(RowIdOf(NumberedUuid(n)), 0) << n;
    }
}

// A sound database is taken as it is: a row that no file backs outlives the start.
TEST_F(SoundLibraryDamagedDatabaseTest, ASoundDatabaseIsOpenedAsItIs)
{
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(9, "Only a row"));
    Close();
    testing::internal::CaptureStderr();
    Restart();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("damaged"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 5u);
    EXPECT_NE(RowIdOf(NumberedUuid(9)), 0);
}

} // namespace
