// The start and the library's own files stay in the file system's root: a folder of the way
// that links outside is refused and named, whichever level it is, nothing is listed through
// one, and the database's folder swapped for a link once its path was checked leaves the
// outside untouched.

#include <gtest/gtest.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "ConfinedFiles.h"
#include "DefaultsManager.h"
#include "FileSystem.h"
#include "LibraryTestSupport.h"
#include "ObjectId.h"
#include "SQLiteSession.h"
#include "SampleBankManager.h"
#include "StoredObjectFixture.h"
#include "TestBanks.h"
#include "TestStorable.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

class SoundLibraryConfinementTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        outside = m_folder.parent_path() / ("outside-" + m_folder.filename().string());
        fs::remove_all(outside);
        fs::create_directories(outside);
    }
    void TearDown() override
    {
        SetPathCheckedHook(nullptr);
        StoredObjectFixture::TearDown();
        fs::remove_all(outside);
    }

    // Every file and folder outside with its size, for a file.
    std::map<std::string, uintmax_t> OutsideEntries() const
    {
        std::map<std::string, uintmax_t> entries;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            entries[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
        return entries;
    }

    // The entry at level below the root moved outside, with a link to it in its place.
    void MoveOutside(const std::string& level)
    {
        const fs::path moved = outside / level;
        fs::create_directories(moved.parent_path());
        fs::rename(root + "/" + level, moved);
        fs::create_directory_symlink(moved, root + "/" + level);
    }

    // A bank of one sample in the user bank's collection folder, whose path it answers.
    std::string WriteCollectionBank() const
    {
        const std::string bank = root + "/Internal/Collections/Sample/02-0000";
        fs::create_directories(bank);
        TestBanks::BankShape shape;
        shape.name = "Outside";
        shape.samples.assign(1, TestBanks::SampleShape());
        TestBanks::WriteFolderBank(bank, shape);
        return bank;
    }

    // The start as the instrument makes it: the root's folders, then the library.
    std::string Start()
    {
        delete library;
        library = nullptr;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        FileSystem::GetInstance()->CreateRootFolders(root, true);
        library = SoundLibrary::GetInstance();
        library->OpenDatabase();
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }

    fs::path outside;
};

} // namespace

// Each level of the way linked outside, with what the start and the first changes then make
// or read there: nothing outside changes, and the refusal names the path.
TEST_F(SoundLibraryConfinementTest, ALinkOutsideAtAnyLevelOfTheRootsFoldersIsRefused)
{
    const ObjectId bankId(kVendorUser, kDataTypeSample, 0, kBankIndex);
    struct Case
    {
        const char* level;
        const char* named; // below the root, in the refusal
    };
    const Case cases[] = {
        {"Internal", "Internal/"},
        {"Internal/Database", "Internal/Database/"},
        {"Internal/Database/Data", "Internal/Database/Data"},
        {"Internal/Collections/Sample/02-0000", "Internal/Collections/Sample/02-0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Closed first: its database is then one file.
        delete library;
        library = nullptr;
        fs::remove_all(outside);
        fs::create_directories(outside);
        const std::string bank = WriteCollectionBank();
        // The start makes the data folders anew.
        fs::remove_all(root + "/Internal/Database/Data");
        fs::create_directories(root + "/Internal/Database/Data");
        MoveOutside(c.level);
        const std::map<std::string, uintmax_t> before = OutsideEntries();

        std::string logged = Start();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const Poco::UUID uuid = NumberedUuid(1);
        const std::string source = external + "/Sources/" + uuid.toString();
        WriteProgramFile(source, MakeInfo(uuid, "Imported"));
        // Each may fail as it likes (without its database the library throws): what counts
        // is where it writes.
        try {
            SoundLibrary::ImportResult result;
            library->ImportFile(Options(source), result);
        } catch (const Poco::Exception&) {
        }
        try {
            // Saves the preferences.
            library->SetSampleCollectionPreload(bankId.ToUuid(), false);
        } catch (const Poco::Exception&) {
        }
        TestFiles::TestStorable defaults;
        DefaultsManager::GetInstance()->WriteAsDefaults(defaults);
        testing::internal::GetCapturedStdout();
        logged += testing::internal::GetCapturedStderr();

        EXPECT_NE(logged.find(root + "/" + c.named), std::string::npos) << logged;
        EXPECT_EQ(OutsideEntries(), before);
        fs::remove(root + "/" + c.level);
        fs::rename(outside / c.level, root + "/" + c.level);
        fs::remove_all(bank);
        Start();
    }
}

// The sample collections' folder linked outside: the start lists nothing there, so the bank
// outside is no collection of the library, and the refusal names the folder.
TEST_F(SoundLibraryConfinementTest, ASampleFolderThatLinksOutsideListsNoCollectionThere)
{
    const ObjectId bankId(kVendorUser, kDataTypeSample, 0, kBankIndex);
    WriteCollectionBank();
    Start();
    ASSERT_EQ(library->GetSampleCollections().count(bankId.ToUuid()), 1u) << "inside, it is one";

    delete library;
    library = nullptr;
    MoveOutside("Internal/Collections/Sample");
    const std::string logged = Start();
    EXPECT_EQ(library->GetSampleCollections().count(bankId.ToUuid()), 0u);
    EXPECT_NE(logged.find("Refusing " + root + "/Internal/Collections/Sample"), std::string::npos) << logged;
    delete library;
    library = nullptr;
    fs::remove(root + "/Internal/Collections/Sample");
    fs::rename(outside / "Internal/Collections/Sample", root + "/Internal/Collections/Sample");
    Start();
}

// The database's folder swapped for a link to a copy outside once its path was checked, as
// SQLite is about to open it: the library opens the folder it checked, and the copy outside
// is neither written nor given journals.
TEST_F(SoundLibraryConfinementTest, TheDatabaseFolderSwappedDuringTheOpenLeavesTheOutsideUntouched)
{
    library->GetDatabase()->ReleaseSession();
    const std::string database = root + "/Internal/Database";
    const std::string file = library->GetDatabaseFilePath().toString();
    fs::copy(database, outside / "Database", fs::copy_options::recursive);
    const std::map<std::string, uintmax_t> before = OutsideEntries();
    int swaps = 0;
    SetPathCheckedHook([&](const std::string& path) {
        if (swaps > 0 || path != file)
            return;
        ++swaps;
        fs::rename(database, root + "/Internal/Aside");
        fs::create_directory_symlink(outside / "Database", database);
    });
    testing::internal::CaptureStderr();
    library->ReopenDatabase(false);
    SetPathCheckedHook(nullptr);
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(1, "written"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(library->GetDatabase()->CountRows(), 1u);
    library->GetDatabase()->ReleaseSession();
    EXPECT_EQ(OutsideEntries(), before);
    int64_t rows = 0;
    const Poco::Path aside(root + "/Internal/Aside/" + Poco::Path(file).getFileName());
    EXPECT_TRUE(SQLiteSession::GetSession(aside)->SelectInt64("SELECT count(*) FROM SoundDatabase", rows));
    EXPECT_EQ(rows, 1);
}
