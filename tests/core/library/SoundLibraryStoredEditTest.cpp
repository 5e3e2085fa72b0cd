// What an edit answers as stored is in its rows and its object files alike: a file that
// cannot be written fails the edit and keeps its row, and a batch stopped between its files
// and its commit is brought in line at the next start.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Data/SQLite/SQLiteException.h>

#include "Bank/Program.pb.h"
#include "ObjectFile.h"
#include "SQLiteSession.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

namespace sound_library_stored_edit_test {

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;
using Column = TavuProtocolMessage::SoundDatabase::Column;
using BatchStep = SoundLibrary::BatchStep;

namespace {

// More programs than one batch takes, so that an edit of all of them goes in two.
constexpr int kPrograms = int(SoundLibrary::kEditBatch) + 6;

std::vector<std::string> TagsOf(const ObjectInfo& info)
{
    return std::vector<std::string>(info.tag().begin(), info.tag().end());
}

// Thrown by the batch-step hook where a kill would stop the process.
struct Killed
{
};

class SoundLibraryStoredEditTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        // One by one, so that the row ids ascend with n as the edits go.
        for (int n = 1; n <= kPrograms; ++n) {
            rows.push_back(StoreProgram(NumberedUuid(n), "Pad"));
            ASSERT_NE(rows.back(), 0) << n;
            ASSERT_TRUE(n == 1 || rows[size_t(n - 1)] > rows[size_t(n - 2)]) << n;
        }
    }
    void TearDown() override
    {
        SoundLibrary::SetBatchStepHook(nullptr);
        StoredObjectFixture::TearDown();
    }

    static RowIdSet Everything()
    {
        RowIdSet set;
        set.Insert(1, int64_t(1) << 62);
        return set;
    }

    std::string FileOf(int n) const { return LibraryFileOf(NumberedUuid(n)); }

    // The file's replacement is written beside it: a folder in that place refuses the
    // write as a full disk would, and leaves the file readable.
    void RefuseRewrites(int n) { fs::create_directories(FileOf(n) + ".tmp"); }
    void AllowRewrites(int n) { fs::remove(FileOf(n) + ".tmp"); }

    ObjectInfo RowOf(int n)
    {
        SoundLibrary::Record record;
        EXPECT_TRUE(library->ReadRecordByRowId(rows[size_t(n - 1)], record)) << n;
        return record.info();
    }

    // The programs whose row and file header tell different tags, names or authors.
    std::vector<int> Disagreeing()
    {
        std::vector<int> found;
        for (int n = 1; n <= kPrograms; ++n) {
            const ObjectInfo row = RowOf(n);
            const ObjectInfo file = ReadInfoOf(FileOf(n));
            if (TagsOf(row) != TagsOf(file) || row.name() != file.name() || row.author() != file.author())
                found.push_back(n);
        }
        return found;
    }

    // Every program back to the same content: no edit, one tag to remove.
    void ResetPrograms()
    {
        std::vector<ObjectInfo> plain;
        for (int n = 1; n <= kPrograms; ++n) {
            plain.push_back(MakeInfo(NumberedUuid(n), "Pad"));
            plain.back().add_tag("Old");
        }
        RowIdSet changed;
        ASSERT_TRUE(library->UpdateObjectInfo(plain, changed, 1));
    }

    // Restarts the library on what the disk holds, as after a kill.
    void Restart()
    {
        SoundLibrary::SetBatchStepHook(nullptr);
        delete library;
        library = SoundLibrary::GetInstance();
        ASSERT_TRUE(library->OpenDatabase());
    }

    // AddTag "Warm" over every program, killed once its first batch's files are written.
    void KillAddingWarmAfterItsFiles()
    {
        SoundLibrary::SetBatchStepHook([](BatchStep step) {
            if (step == BatchStep::kFilesWritten)
                throw Killed();
        });
        EXPECT_THROW(library->AddTag(Everything(), {"Warm"}), Killed);
        SoundLibrary::SetBatchStepHook(nullptr);
        ASSERT_FALSE(Disagreeing().empty());
    }

    // A new library whose start, when it opens, runs fail before its repair commits.
    void StartFailingTheRepairWith(std::function<void()> fail)
    {
        SoundLibrary::SetBatchStepHook([fail](BatchStep step) {
            if (step == BatchStep::kRepairedRowsWritten)
                fail();
        });
        delete library;
        library = SoundLibrary::GetInstance();
    }

    std::vector<std::string> FileImages() const
    {
        std::vector<std::string> images;
        for (int n = 1; n <= kPrograms; ++n)
            images.push_back(TestFiles::ReadFile(FileOf(n)));
        return images;
    }

    // The files the first batch of the next edit writes, counted as it goes.
    using BatchCount = std::shared_ptr<int>;
    // At that step of the next edit's second batch, fail(files of the first batch) runs.
    static BatchCount FailSecondBatchAt(BatchStep at, std::function<void(int firstBatch)> fail)
    {
        auto count = std::make_shared<int>(0);
        auto journals = std::make_shared<int>(0);
        SoundLibrary::SetBatchStepHook([=](BatchStep step) {
            if (step == BatchStep::kJournalWritten)
                ++*journals;
            else if (step == BatchStep::kFileWritten && *journals == 1)
                ++*count;
            if (step == at && *journals == 2)
                fail(*count);
        });
        return count;
    }

    std::string JournalPath() const
    {
        return Poco::Path(library->GetDatabaseFolder(), SoundLibrary::kEditJournalFileName).toString();
    }

    std::vector<int64_t> rows;
};

struct Edit
{
    const char* name;
    std::function<bool(SoundLibrary& library, const RowIdSet& ids)> run;
    // Whether the program's row and file show the edit.
    std::function<bool(const ObjectInfo& info)> shows;
};

std::vector<Edit> Edits(const std::vector<int64_t>& rows)
{
    SoundLibrary::Record author;
    author.mutable_info()->set_author("Ann");
    SoundLibrary::Record name;
    name.mutable_info()->set_name("Warm Pad");
    return {
        {"AddTag", [](SoundLibrary& l, const RowIdSet& ids) { return l.AddTag(ids, {"Warm"}); },
         [](const ObjectInfo& info) {
             return TagsOf(info) == std::vector<std::string>{"Old", "Warm"};
         }},
        {"RemoveTag", [](SoundLibrary& l, const RowIdSet& ids) { return l.RemoveTag(ids, {"Old"}); },
         [](const ObjectInfo& info) { return TagsOf(info).empty(); }},
        {"UpdateMetadata of the author",
         [author](SoundLibrary& l, const RowIdSet& ids) {
             return l.UpdateMetadata(ids, {Column::COLUMN_AUTHOR}, author);
         },
         [](const ObjectInfo& info) { return info.author() == "Ann"; }},
        {"UpdateMetadata of the name",
         [name](SoundLibrary& l, const RowIdSet& ids) { return l.UpdateMetadata(ids, {Column::COLUMN_NAME}, name); },
         [](const ObjectInfo& info) { return info.name() == "Warm Pad"; }},
        {"UpdateObjectInfo",
         [rows](SoundLibrary& l, const RowIdSet& ids) {
             std::vector<ObjectInfo> infos;
             for (size_t i = 0; i < rows.size(); ++i)
                 if (ids.Contains(rows[i])) {
                     ObjectInfo info = MakeInfo(NumberedUuid(int(i) + 1), "Pad");
                     info.set_author("Ann");
                     infos.push_back(info);
                 }
             RowIdSet changed;
             return l.UpdateObjectInfo(infos, changed, 1);
         },
         [](const ObjectInfo& info) { return info.author() == "Ann" && TagsOf(info).empty(); }},
    };
}

// Each edit over two batches and over one, with the file of a program of its last batch
// refused: the edit answers false, the programs before it show the edit in row and file,
// the refused one and those after it show nothing, and the refusal is told once.
TEST_F(SoundLibraryStoredEditTest, AFileThatCannotBeWrittenFailsTheEditAndKeepsItsRow)
{
    struct Range
    {
        const char* name;
        int first;
        int last;
        int refused;
    };
    const Range ranges[] = {
        {"two batches", 1, kPrograms, int(SoundLibrary::kEditBatch) + 3},
        {"one batch", 2, 6, 4},
    };
    for (const Edit& edit : Edits(rows)) {
        for (const Range& range : ranges) {
            SCOPED_TRACE(std::string(edit.name) + ", " + range.name);
            RowIdSet ids;
            for (int n = range.first; n <= range.last; ++n)
                ids.Insert(rows[size_t(n - 1)]);
            ResetPrograms();
            RefuseRewrites(range.refused);
            ::testing::internal::CaptureStderr();
            const bool stored = edit.run(*library, ids);
            const std::string log = ::testing::internal::GetCapturedStderr();
            AllowRewrites(range.refused);

            EXPECT_FALSE(stored);
            EXPECT_EQ(Disagreeing(), std::vector<int>{});
            for (int n = 1; n <= kPrograms; ++n) {
                const bool edited = n >= range.first && n < range.refused;
                EXPECT_EQ(edit.shows(RowOf(n)), edited) << "row " << n;
                EXPECT_EQ(edit.shows(ReadInfoOf(FileOf(n))), edited) << "file " << n;
            }
            const std::string told = "Cannot write the object file " + FileOf(range.refused);
            EXPECT_NE(log.find(told), std::string::npos) << log;
            EXPECT_EQ(log.find("Cannot write the object file"), log.rfind("Cannot write the object file")) << log;
        }
    }
}

// Each edit fails at its second batch's commit, as where the database cannot grow: the
// first batch stays stored, and the second's files hold again what they held, byte for byte,
// as its rows still do, without a restart. Where one of them cannot be put back, that is told
// and the journal stays, also past later edits, for the start to bring that row in line.
TEST_F(SoundLibraryStoredEditTest, ABatchWhoseCommitFailsPutsItsFilesBack)
{
    struct Failure
    {
        const char* name;
        bool putBackRefused;
    };
    const Failure failures[] = {{"its files put back", false}, {"a put-back refused", true}};
    for (const Edit& edit : Edits(rows)) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(edit.name) + ", " + failure.name);
            ResetPrograms();
            const std::vector<std::string> before = FileImages();
            const BatchCount count = FailSecondBatchAt(BatchStep::kRowsWritten, [&](int firstBatch) {
                if (failure.putBackRefused)
                    RefuseRewrites(firstBatch + 1);
                throw Poco::Data::SQLite::DatabaseFullException("database or disk is full");
            });
            ::testing::internal::CaptureStderr();
            EXPECT_THROW(edit.run(*library, Everything()), Poco::Exception);
            const std::string log = ::testing::internal::GetCapturedStderr();
            SoundLibrary::SetBatchStepHook(nullptr);
            const int first = *count;
            ASSERT_GT(first, 0);
            ASSERT_LT(first, kPrograms);
            const int refused = failure.putBackRefused ? first + 1 : 0;
            AllowRewrites(first + 1);

            const std::vector<std::string> after = FileImages();
            for (int n = first + 1; n <= kPrograms; ++n)
                if (n != refused)
                    EXPECT_TRUE(after[size_t(n - 1)] == before[size_t(n - 1)]) << "file " << n;
            if (!failure.putBackRefused) {
                EXPECT_EQ(Disagreeing(), std::vector<int>{});
                EXPECT_FALSE(fs::exists(JournalPath()));
                EXPECT_EQ(log.find("Cannot write"), std::string::npos) << log;
            } else {
                EXPECT_EQ(Disagreeing(), std::vector<int>{refused});
                EXPECT_NE(log.find("Cannot write the object file " + FileOf(refused)), std::string::npos) << log;
                EXPECT_NE(log.find("The edit journal " + JournalPath() + " stays for the next start"),
                          std::string::npos)
                    << log;
                // Later edits that store keep naming the program in their journals.
                ASSERT_TRUE(library->AddTag(RowIdSet::Of(rows[0]), {"Later"}));
                ASSERT_TRUE(library->RemoveTag(RowIdSet::Of(rows[0]), {"Later"}));
                EXPECT_TRUE(fs::exists(JournalPath()));
                Restart();
                EXPECT_EQ(Disagreeing(), std::vector<int>{});
                EXPECT_FALSE(fs::exists(JournalPath()));
            }
            for (int n = 1; n <= kPrograms; ++n) {
                const bool edited = n <= first || n == refused;
                EXPECT_EQ(edit.shows(RowOf(n)), edited) << "row " << n;
                EXPECT_EQ(edit.shows(ReadInfoOf(FileOf(n))), edited) << "file " << n;
            }
        }
    }
}

// The same where the database really has no room for the second batch's rows.
TEST_F(SoundLibraryStoredEditTest, ABatchThatTheDatabaseHasNoRoomForPutsItsFilesBack)
{
    // Long enough that the second batch's rows take pages the database cannot add.
    std::vector<std::string> tags;
    for (char letter = 'a'; letter < 'k'; ++letter)
        tags.push_back(std::string(1000, letter));
    const std::vector<std::string> before = FileImages();
    const BatchCount count = FailSecondBatchAt(BatchStep::kFilesWritten, [&](int) {
        SQLiteSession& session = library->GetDatabase()->RequireSession();
        int64_t pages = 0;
        ASSERT_TRUE(session.SelectInt64("PRAGMA page_count", pages));
        session.Execute("PRAGMA max_page_count=" + std::to_string(pages));
    });
    EXPECT_THROW(library->AddTag(Everything(), tags), Poco::Exception);
    SoundLibrary::SetBatchStepHook(nullptr);
    const int first = *count;
    ASSERT_GT(first, 0);
    EXPECT_EQ(Disagreeing(), std::vector<int>{});
    EXPECT_FALSE(fs::exists(JournalPath()));
    const std::vector<std::string> after = FileImages();
    for (int n = 1; n <= kPrograms; ++n) {
        EXPECT_EQ(RowOf(n).tag_size(), n <= first ? 10 : 0) << n;
        if (n > first)
            EXPECT_TRUE(after[size_t(n - 1)] == before[size_t(n - 1)]) << "file " << n;
    }
}

// A kill at each step of an edit's second batch, then a start on what the disk holds:
// rows and files agree, whatever of the batch had reached the disk, and the journal is gone.
TEST_F(SoundLibraryStoredEditTest, AKillAtAnyStepOfABatchLeavesRowsAndFilesAlikeAfterTheStart)
{
    struct Kill
    {
        const char* name;
        BatchStep step;
        // The files written from the second batch on by then, for kFileWritten.
        int files;
        // Whether files of the killed batch are ahead of their rows when it stops.
        bool filesAhead;
    };
    const Kill kills[] = {
        {"after the journal", BatchStep::kJournalWritten, 0, false},
        {"after the first file", BatchStep::kFileWritten, 1, true},
        {"after two files", BatchStep::kFileWritten, 2, true},
        {"after all files", BatchStep::kFilesWritten, 0, true},
        {"before the commit", BatchStep::kRowsWritten, 0, true},
        {"after the commit", BatchStep::kCommitted, 0, false},
    };
    int round = 0;
    for (const Kill& kill : kills) {
        SCOPED_TRACE(kill.name);
        const std::string tag = "Round " + std::to_string(++round);
        int journals = 0;
        int files = 0;
        // From the second batch on: one cut short by its time may hold fewer files than
        // the kill waits for, and the kill then comes in the batch after it.
        SoundLibrary::SetBatchStepHook([&](BatchStep step) {
            if (step == BatchStep::kJournalWritten)
                ++journals;
            else if (step == BatchStep::kFileWritten && journals >= 2)
                ++files;
            if (journals >= 2 && step == kill.step && (step != BatchStep::kFileWritten || files == kill.files))
                throw Killed();
        });
        EXPECT_THROW(library->AddTag(Everything(), {tag}), Killed);
        SoundLibrary::SetBatchStepHook(nullptr);
        EXPECT_TRUE(fs::exists(JournalPath()));
        // Without the start's repair these would stay apart.
        EXPECT_EQ(!Disagreeing().empty(), kill.filesAhead);

        Restart();
        EXPECT_EQ(Disagreeing(), std::vector<int>{});
        EXPECT_FALSE(fs::exists(JournalPath()));
        // The first batch (from the lowest row id on) committed before the kill.
        const std::vector<std::string> tags = TagsOf(RowOf(1));
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end());
    }
}

// A kill during the start's repair leaves the journal for the next start, which repairs.
TEST_F(SoundLibraryStoredEditTest, AKillDuringTheRepairLeavesItToTheNextStart)
{
    KillAddingWarmAfterItsFiles();
    StartFailingTheRepairWith([] { throw Killed(); });
    EXPECT_THROW(library->OpenDatabase(), Killed);
    EXPECT_TRUE(fs::exists(JournalPath()));

    Restart();
    EXPECT_EQ(Disagreeing(), std::vector<int>{});
    EXPECT_FALSE(fs::exists(JournalPath()));
    EXPECT_EQ(TagsOf(RowOf(1)), std::vector<std::string>{"Warm"});
}

// A start whose repair fails opens all the same, and the edits after it keep the journal's
// objects named for the next start, which repairs.
TEST_F(SoundLibraryStoredEditTest, ARepairThatFailsIsLeftToTheNextStartPastLaterEdits)
{
    KillAddingWarmAfterItsFiles();
    StartFailingTheRepairWith([] { throw Poco::Data::SQLite::DatabaseFullException("database or disk is full"); });
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(library->OpenDatabase());
    const std::string log = ::testing::internal::GetCapturedStderr();
    SoundLibrary::SetBatchStepHook(nullptr);
    EXPECT_NE(log.find("Cannot bring the rows of an interrupted edit in line"), std::string::npos) << log;
    ASSERT_TRUE(library->AddTag(RowIdSet::Of(rows[0]), {"Later"}));
    EXPECT_TRUE(fs::exists(JournalPath()));

    Restart();
    EXPECT_EQ(Disagreeing(), std::vector<int>{});
    EXPECT_FALSE(fs::exists(JournalPath()));
}

// Without room for the journal nothing of the edit is written, and that is told.
TEST_F(SoundLibraryStoredEditTest, AJournalThatCannotBeWrittenStoresNothing)
{
    fs::create_directories(JournalPath() + ".tmp");
    ::testing::internal::CaptureStderr();
    const bool stored = library->AddTag(Everything(), {"Warm"});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stored);
    EXPECT_NE(log.find("Cannot write the edit journal " + JournalPath()), std::string::npos) << log;
    for (int n = 1; n <= kPrograms; ++n) {
        EXPECT_TRUE(TagsOf(RowOf(n)).empty()) << "row " << n;
        EXPECT_TRUE(TagsOf(ReadInfoOf(FileOf(n))).empty()) << "file " << n;
    }
}

// A journal the library did not write (not whole UUIDs) is told and removed; the library
// opens and its rows stay as they are.
TEST_F(SoundLibraryStoredEditTest, AJournalThatIsNoneOfTheLibrarysIsToldAndRemoved)
{
    ASSERT_TRUE(library->AddTag(Everything(), {"Warm"}));
    TestFiles::WriteFile(JournalPath(), "12345");
    ::testing::internal::CaptureStderr();
    Restart();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The edit journal " + JournalPath() + " is not one the library wrote"), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(JournalPath()));
    EXPECT_EQ(TagsOf(RowOf(1)), std::vector<std::string>{"Warm"});
    EXPECT_EQ(Disagreeing(), std::vector<int>{});
}

} // namespace

} // namespace sound_library_stored_edit_test
