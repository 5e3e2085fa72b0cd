/*
 * Runs the library's file copy, move and MD5 calls on real files in the folder that the fixture
 * supplies, then checks the lookups from type name to data type and from data type to file
 * extension. The transfer tests write their sources, make the call and read the files back, so a
 * result is judged by what is left on disk as well as by the returned bool. The vocabulary test
 * needs no library instance, since the lookups are static.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ContextWriteLock.h"
#include "ProgressItem.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

class SoundLibraryTransferTest : public StoredObjectFixture
{
};

TEST_F(SoundLibraryTransferTest, CopiesAdvanceTheOuterItemByTheKibibytesOfEachPiece)
{
    const std::string source = PathOf("source");
    // Two full pieces of 131072 bytes and one byte more, so the copy has to end on a partial
    // piece.
    std::string bytes(262145, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    TestFiles::WriteFile(source, bytes);
    std::unique_ptr<GlobalProgressItem> outer;
    {
        // The write lock covers the making of the item and is let go before the copy runs.
        ContextWriteLock lock(context.get());
        outer = std::make_unique<GlobalProgressItem>(context.get(), "Outer", 1000);
    }
    // The folders a and b do not exist yet, so the copy has to make them. A full piece adds 131072
    // / 1024 = 128, and the single last byte still counts as 1, which brings outer to 257.
    ASSERT_TRUE(SoundLibrary::CopyFile(context.get(), PathOf("a/b/copy"), source, outer.get()));
    EXPECT_EQ(TestFiles::ReadFile(PathOf("a/b/copy")), bytes);
    // Pieces of 131072, 131072 and 1 bytes.
    EXPECT_EQ(outer->GetDone(), 128 + 128 + 1);
    SoundLibrary::Digest digest{};
    ASSERT_TRUE(SoundLibrary::ComputeFileMd5(context.get(), PathOf("a/b/copy"), digest));
    EXPECT_EQ(digest, SoundLibrary::ComputeStringMd5(bytes));
    {
        // Left to the unique_ptr, the item would be destroyed at the end of the test, outside the
        // lock.
        ContextWriteLock lock(context.get());
        outer.reset();
    }
}

TEST_F(SoundLibraryTransferTest, ReadOnlySourcesGiveReadOnlyCopiesAndEmptyFilesStayEmpty)
{
    TestFiles::WriteFile(PathOf("locked"), "locked");
    ::chmod(PathOf("locked").c_str(), 0444);
    ASSERT_TRUE(SoundLibrary::CopyFile(context.get(), PathOf("copy"), PathOf("locked"), nullptr));
    struct stat status;
    ASSERT_EQ(::stat(PathOf("copy").c_str(), &status), 0);
    // 0222 holds the write bits of owner, group and others.
    EXPECT_EQ(status.st_mode & 0222, 0u);
    // A read-only copy can be replaced: the new file goes in beside it.
    TestFiles::WriteFile(PathOf("newer"), "newer");
    ASSERT_TRUE(SoundLibrary::CopyFile(context.get(), PathOf("copy"), PathOf("newer"), nullptr));
    EXPECT_EQ(TestFiles::ReadFile(PathOf("copy")), "newer");

    TestFiles::WriteFile(PathOf("empty"), "");
    ASSERT_TRUE(SoundLibrary::CopyFile(context.get(), PathOf("empty copy"), PathOf("empty"), nullptr));
    EXPECT_TRUE(fs::exists(PathOf("empty copy")));
    EXPECT_EQ(fs::file_size(PathOf("empty copy")), 0u);
    // A missing source fails without leaving an empty destination behind, unlike the empty source
    // above, which succeeds.
    EXPECT_FALSE(SoundLibrary::CopyFile(context.get(), PathOf("none copy"), PathOf("none"), nullptr));
    EXPECT_FALSE(fs::exists(PathOf("none copy")));
}

TEST_F(SoundLibraryTransferTest, AFailedCopyOrMoveLeavesBothPlacesAsTheyWere)
{
    TestFiles::WriteFile(PathOf("stored"), "stored");
    TestFiles::WriteFile(PathOf("source"), "source");
    // Nothing can be written beside the destination.
    fs::create_directories(PathOf("stored.tmp"));
    // A folder already has the name stored.tmp, so the copy fails before the old content is
    // touched.
    EXPECT_FALSE(SoundLibrary::CopyFile(context.get(), PathOf("stored"), PathOf("source"), nullptr));
    EXPECT_EQ(TestFiles::ReadFile(PathOf("stored")), "stored");

    fs::create_directories(PathOf("occupied/inside"));
    // A folder with something in it cannot be replaced by a file, and the source must survive the
    // refusal.
    EXPECT_FALSE(SoundLibrary::MoveFile(PathOf("occupied"), PathOf("source")));
    EXPECT_EQ(TestFiles::ReadFile(PathOf("source")), "source");
    EXPECT_TRUE(SoundLibrary::MoveFile(PathOf("moved/here"), PathOf("source")));
    EXPECT_FALSE(fs::exists(PathOf("source")));
    EXPECT_EQ(TestFiles::ReadFile(PathOf("moved/here")), "source");
}

TEST(SoundLibraryVocabularyTest, TypeNamesAndExtensionsFollowTheDataTypes)
{
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName("RhythmicStepGenerator"), 9);
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName("WaveSequencer"), 9);
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName("Program"), 4);
    // The lookup is case-sensitive, and a name it does not know gives 0.
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName("program"), 0);
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName("PCM"), 0);
    EXPECT_EQ(SoundLibrary::GetDataTypeForTypeName(""), 0);
    EXPECT_EQ(SoundLibrary::GetFileExtension(9), ".waveseq");
    EXPECT_EQ(SoundLibrary::GetFileExtension(19), ".wavetable");
    // Codes just outside the range, 0 and 20, and a negative one get the general extension.
    for (const int32_t code : {0, 20, -1})
        EXPECT_EQ(SoundLibrary::GetFileExtension(code), ".corvane") << code;
}

} // namespace
