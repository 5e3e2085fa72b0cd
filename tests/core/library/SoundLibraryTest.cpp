#include <gtest/gtest.h>

#include "LibraryFixture.h"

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
    EXPECT_EQ(table->GetLastRowId(), 1);
}

TEST_F(SoundLibraryTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone)
{
    const std::string path = library->GetDatabaseFilePath().toString();
    table->ReleaseSession();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    const std::string junk = "This is a text file, not a database. " + std::string(2000, '#');
    TestFiles::WriteFile(path, junk);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(library->OpenDatabase());
    testing::internal::GetCapturedStdout();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Cannot open the sound database"), std::string::npos) << logged;
    EXPECT_EQ(TestFiles::ReadFile(path), junk);
    ASSERT_NE(library->GetDatabase(), nullptr);
    EXPECT_THROW(library->GetDatabase()->CountRows(), Poco::IllegalStateException);
    std::unique_ptr<SoundDatabaseView> view = library->CreatePlainView();
    EXPECT_THROW(view->CountResults(), Poco::IllegalStateException);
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
