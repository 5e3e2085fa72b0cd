/*
 * Stores programs through the fixture's library, exports them by row id or all together, and
 * compares the files on disk with the expected relative paths. StoreInCollection imports a program
 * and gives its row id, Export turns a set of row ids and a folder into an ExportLibrary call, and
 * FilesBelow reads back what was written. The first tests settle names, folders and counts; later
 * ones put a FIFO, links or entries swapped meanwhile in the export's way. Tests with links use a
 * folder beside the fixture's own, which must stay empty or unchanged and which they remove
 * themselves.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EntrySwapper.h"
#include "FifoInPlace.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;

namespace {

class SoundLibraryExportTest : public StoredObjectFixture
{
protected:
    // A program stored with its place in a collection.
    int64_t StoreInCollection(int n, const std::string& name, const std::string& collection, uint32_t index,
                              const std::string& additionalType = "")
    {
        // The number n gives both the uuid and the source file's name, so each program of a test
        // needs its own n.
        ObjectInfo info = MakeInfo(NumberedUuid(n), name);
        info.set_collection_name(collection);
        info.set_index_in_collection(index);
        if (!additionalType.empty())
            info.add_additional_type(additionalType);
        const std::string path = external + "/Sources/" + std::to_string(n);
        WriteProgramFile(path, info);
        SoundLibrary::ImportResult result;
        // ASSERT_TRUE needs a function returning void, so a failed import is recorded here and the
        // test goes on.
        EXPECT_TRUE(library->ImportFile(Options(path), result));
        return RowIdOf(NumberedUuid(n));
    }

    bool Export(const RowIdSet& ids, const std::string& folder, int32_t& count, bool infoOnly = false)
    {
        SoundLibrary::ExportOptions options;
        options.context = context.get();
        options.folder = folder;
        options.write_object_info_only = infoOnly;
        return library->ExportLibrary(ids, options, count, true);
    }

    // Every regular file below the folder, relative to it.
    static std::set<std::string> FilesBelow(const std::string& folder)
    {
        std::set<std::string> files;
        // The directory iterator would throw on a missing folder, so a missing folder and one
        // without files both read as an empty set.
        if (!fs::exists(folder))
            return files;
        // By default the walk does not descend into linked directories, while a link to a regular
        // file counts as a file. Empty folders go unnoticed.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), folder).string());
        return files;
    }

    static RowIdSet All()
    {
        // Reaches from 1 far beyond the few rows a test stores; ids without a row are passed over.
        // The length still fits in int64.
        RowIdSet set;
        set.Insert(1, int64_t(1) << 62);
        return set;
    }
};

TEST_F(SoundLibraryExportTest, FilesAreNamedByIndexNameAndTypeInTheirCollectionsFolder)
{
    StoreInCollection(1, "Warm Pad", "Factory A", 12);
    // The colon and the slash drop out of the name while its space stays, giving "Lead 12";
    // without a collection the file goes straight into the target.
    StoreInCollection(2, "Lead: 1/2", "", 1234);
    StoreInCollection(3, "Split", "Factory A", 7, "Split Keys");
    int32_t count = 0;
    ASSERT_TRUE(Export(All(), external + "/usb", count));
    EXPECT_EQ(count, 3);
    // The index is padded to three digits, so 12 becomes 012 and 7 becomes 007, while a longer one
    // such as 1234 is kept whole.
    EXPECT_EQ(FilesBelow(external + "/usb"),
              (std::set<std::string>{"Factory A/012_Warm Pad.program", "1234_Lead 12.program",
                                     "Factory A/007_Split_SplitKeys.program"}));
    EXPECT_EQ(TestFiles::ReadFile(external + "/usb/Factory A/012_Warm Pad.program"),
              TestFiles::ReadFile(LibraryFileOf(NumberedUuid(1))));
}

TEST_F(SoundLibraryExportTest, HeadersAloneAreWrittenAlsoWithoutTheObjectFile)
{
    StoreInCollection(1, "Warm Pad", "Factory A", 12);
    fs::remove(LibraryFileOf(NumberedUuid(1)));
    int32_t count = 0;
    EXPECT_FALSE(Export(All(), external + "/usb", count));
    EXPECT_EQ(count, 0);
    // The same row now succeeds, since a header is written from the database record and needs no
    // object file.
    ASSERT_TRUE(Export(All(), external + "/infos", count, true));
    EXPECT_EQ(count, 1);
    ObjectInfo info;
    ASSERT_TRUE(
        ReadMessageFile(external + "/infos/Factory A/012_Warm Pad.ObjectInfo", info, kObjectInfoEntry, 0, nullptr));
    EXPECT_EQ(info.name(), "Warm Pad");
    EXPECT_EQ(info.uuid(), BytesOf(NumberedUuid(1)));
}

TEST_F(SoundLibraryExportTest, ABareNameOrNothingExportsIntoADatedFolderOfExternal)
{
    StoreInCollection(1, "Pad", "", 1);
    // Neither string is a full path, so both must end in a new folder below Export; "usb" does not
    // show up there.
    for (const std::string& folder : {std::string(), std::string("usb")}) {
        SCOPED_TRACE(folder);
        fs::remove_all(external + "/Export");
        int32_t count = 0;
        ASSERT_TRUE(Export(All(), folder, count));
        std::vector<std::string> dated;
        for (const auto& entry : fs::directory_iterator(external + "/Export"))
            dated.push_back(entry.path().filename().string());
        ASSERT_EQ(dated.size(), 1u);
        EXPECT_EQ(dated.front().size(), 15u);
        EXPECT_EQ(dated.front()[8], '_');
        EXPECT_EQ(FilesBelow(external + "/Export/" + dated.front()), std::set<std::string>{"001_Pad.program"});
    }
    int32_t none = 0;
    EXPECT_FALSE(Export(RowIdSet(), external + "/empty", none));
    EXPECT_EQ(none, 0);
}

TEST_F(SoundLibraryExportTest, ExportsWithinOneSecondGetAFolderEach)
{
    // Three exports take far less than two seconds, so two of them at least share a second.
    std::vector<int64_t> rows;
    for (int n = 1; n <= 3; ++n)
        rows.push_back(StoreInCollection(n, "Pad " + std::to_string(n), "", 1));
    for (const int64_t row : rows) {
        int32_t count = 0;
        ASSERT_TRUE(Export(RowIdSet::Of(row), "", count));
        EXPECT_EQ(count, 1);
    }
    // Folder names depend on the clock, so the folders are compared by their contents. Had two
    // exports shared one, a set such as {"001_Pad 1.program", "001_Pad 2.program"} would appear
    // and the comparison would fail.
    std::set<std::set<std::string>> exported;
    for (const auto& entry : fs::directory_iterator(external + "/Export"))
        exported.insert(FilesBelow(entry.path().string()));
    EXPECT_EQ(exported,
              (std::set<std::set<std::string>>{{"001_Pad 1.program"}, {"001_Pad 2.program"}, {"001_Pad 3.program"}}));
}

TEST_F(SoundLibraryExportTest, TheWholeLibraryLeavesSamplesAndMultiSamplesBehind)
{
    StoreInCollection(1, "Pad", "", 1);
    SoundLibrary::Record multi;
    multi.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
    *multi.mutable_info() = MakeInfo(NumberedUuid(2), "Piano");
    library->InsertOrReplaceRecord(multi);
    SoundLibrary::ExportOptions options;
    options.context = context.get();
    options.folder = external + "/all";
    int32_t count = 0;
    ASSERT_TRUE(library->ExportAll(options, count));
    EXPECT_EQ(count, 1);
    // Through ExportAll a program without a collection lands in a folder named Library, whereas
    // ExportLibrary puts it straight into the target.
    EXPECT_EQ(FilesBelow(external + "/all"), std::set<std::string>{"Library/001_Pad.program"});
}

TEST_F(SoundLibraryExportTest, RecordsOfOneNameKeepBothFiles)
{
    StoreInCollection(1, "Pad", "Bank", 1);
    StoreInCollection(2, "Pad", "Bank", 1);
    int32_t count = 0;
    ASSERT_TRUE(Export(All(), external + "/usb", count));
    EXPECT_EQ(count, 2);
    // Both records come to Bank/001_Pad.program; one of them gets _2 before the extension instead
    // of replacing the other.
    EXPECT_EQ(FilesBelow(external + "/usb"), (std::set<std::string>{"Bank/001_Pad.program", "Bank/001_Pad_2.program"}));
}

// A FIFO in place of a stored object's file would hold the copy until a writer came: that
// record is skipped at once and the others are exported.
TEST_F(SoundLibraryExportTest, AFifoInPlaceOfAnObjectFileIsSkippedAtOnce)
{
    StoreInCollection(1, "Pad", "", 1);
    StoreInCollection(2, "Lead", "", 2);
    Testing::FifoInPlace fifo(LibraryFileOf(NumberedUuid(1)));
    ASSERT_TRUE(fifo.IsMade());
    int32_t count = 0;
    // One record written is enough for success, unlike an export in which the sole record lacks
    // its file.
    ASSERT_TRUE(Export(All(), external + "/usb", count));
    EXPECT_FALSE(fifo.Stop()) << "the export waited on the FIFO";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(FilesBelow(external + "/usb"), std::set<std::string>{"002_Lead.program"});
}

// Client folders and record names never lead the export out of External.
TEST_F(SoundLibraryExportTest, NothingIsWrittenOutsideTheExternalFolder)
{
    const std::string outside = (m_folder.parent_path() / ("outside-" + m_folder.filename().string())).string();
    fs::create_directories(outside);
    fs::create_symlink(outside, external + "/link");
    StoreInCollection(1, "../../../escape", "../..", 1);
    // A NUL in a name never gets into the library; control characters do.
    StoreInCollection(2, "line\nbreak\x01", std::string("..\n/x", 5), 2);
    // Two of these, "/../Internal" and "/link/inside", begin with External's path, so a comparison
    // of the leading text alone would let them pass.
    const std::string refused[] = {
        root + "/Internal/Export",
        root + "/Internal",
        external + "/../Internal",
        external + "/link/inside",
        outside,
        "/",
        root + "/..",
    };
    for (const std::string& folder : refused) {
        SCOPED_TRACE(folder);
        int32_t count = 0;
        EXPECT_FALSE(Export(All(), folder, count));
        EXPECT_EQ(count, 0);
    }
    EXPECT_TRUE(FilesBelow(outside).empty());
    EXPECT_FALSE(fs::exists(root + "/Internal/Export"));

    int32_t count = 0;
    ASSERT_TRUE(Export(All(), external + "/usb", count));
    EXPECT_EQ(count, 2);
    // Walks the whole root, so a file that left the target but stayed inside root is checked as
    // well.
    for (const std::string& file : FilesBelow(root)) {
        EXPECT_EQ(file.find(".."), std::string::npos) << file;
        EXPECT_EQ(file.find('\n'), std::string::npos) << file;
    }
    EXPECT_EQ(FilesBelow(external + "/usb").size(), 2u);
    fs::remove_all(outside);
}

// The target lies inside External, but a link below it named like a collection's folder or
// like an exported file must not carry that record's file out of External.
TEST_F(SoundLibraryExportTest, LinksBelowTheTargetDoNotLeadTheExportOutOfExternal)
{
    const std::string outside = (m_folder.parent_path() / ("outside-" + m_folder.filename().string())).string();
    StoreInCollection(1, "Pad", "Bank", 1);
    StoreInCollection(2, "Lead", "Other", 2);
    StoreInCollection(3, "Solo", "", 3);
    struct Case
    {
        const char* link; // below the target, leading to outside
        bool linksFolder;
        bool infoOnly;
    };
    // The last two links carry the very name the export would write, so their extension has to
    // match infoOnly.
    const Case cases[] = {
        {"Bank", true, false},
        {"Bank", true, true},
        {"Bank/001_Pad.program", false, false},
        {"Bank/001_Pad.ObjectInfo", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.infoOnly ? " (headers)" : ""));
        fs::remove_all(outside);
        fs::create_directories(outside);
        const std::string target = external + "/usb" + std::to_string(++n);
        const std::string link = target + "/" + c.link;
        // For "Bank" this makes the target itself, for "Bank/001_Pad.program" a real Bank folder
        // in which the link is then placed.
        fs::create_directories(fs::path(link).parent_path());
        if (c.linksFolder) {
            fs::create_directory_symlink(outside, link);
        } else {
            TestFiles::WriteFile(outside + "/victim", "keep");
            fs::create_symlink(outside + "/victim", link);
        }
        int32_t count = 0;
        ASSERT_TRUE(Export(All(), target, count, c.infoOnly));
        // Pad, the record behind the link, is left out; Lead and Solo are still exported and the
        // call succeeds.
        EXPECT_EQ(count, 2);
        if (c.linksFolder)
            EXPECT_TRUE(FilesBelow(outside).empty());
        else
            EXPECT_EQ(TestFiles::ReadFile(outside + "/victim"), "keep");
        const std::string extension = c.infoOnly ? ".ObjectInfo" : ".program";
        EXPECT_TRUE(fs::is_regular_file(target + "/Other/002_Lead" + extension));
        EXPECT_TRUE(fs::is_regular_file(target + "/003_Solo" + extension));
    }
    fs::remove_all(outside);
}

// A collection's folder below the target swapped for a link to the outside and back, as fast
// as the system lets it, while exports run: nothing lands outside, files or headers.
TEST_F(SoundLibraryExportTest, AFolderSwappedForALinkDuringExportsLeadsNowhereOutside)
{
    constexpr int kRounds = 150;
    const std::string outside = (m_folder.parent_path() / ("outside-" + m_folder.filename().string())).string();
    fs::create_directories(outside);
    StoreInCollection(1, "Pad", "Bank", 1);
    StoreInCollection(2, "Lead", "Bank", 2);
    const std::string target = external + "/usb";
    // Both entries must exist before the swapper starts, since it exchanges one for the other.
    fs::create_directories(target + "/Bank");
    fs::create_directory_symlink(outside, target + "/Link");

    Testing::EntrySwapper swapper(target + "/Bank", target + "/Link");
    int32_t exported = 0;
    for (int round = 0; round < kRounds; ++round) {
        int32_t count = 0;
        // The result is ignored, because a round that meets the link in Bank's place may export
        // nothing. Even rounds write programs, odd ones headers.
        Export(All(), target, count, round % 2 == 1);
        exported += count;
    }
    // Without a single swap, or without a single exported file, the empty outside folder would
    // prove nothing.
    EXPECT_GT(swapper.Stop(), 0);
    EXPECT_GT(exported, 0);
    EXPECT_TRUE(FilesBelow(outside).empty());
    fs::remove_all(outside);
}

// The target's parent swapped for a link to the outside and back while exports make their
// target folders below it: no folder, empty or not, appears outside.
TEST_F(SoundLibraryExportTest, ATargetsParentSwappedForALinkDuringExportsMakesNothingOutside)
{
    constexpr int kRounds = 400;
    const std::string outside = (m_folder.parent_path() / ("outside-" + m_folder.filename().string())).string();
    fs::create_directories(outside);
    StoreInCollection(1, "Pad", "", 1);
    fs::create_directories(external + "/usb");
    fs::create_directory_symlink(outside, external + "/Link");

    Testing::EntrySwapper swapper(external + "/usb", external + "/Link");
    int32_t exported = 0;
    for (int round = 0; round < kRounds; ++round) {
        int32_t count = 0;
        // A new folder name per round makes each export create its target below the entry that is
        // being swapped.
        Export(All(), external + "/usb/" + std::to_string(round), count);
        exported += count;
    }
    EXPECT_GT(swapper.Stop(), 0);
    EXPECT_GT(exported, 0);
    // Collects folders as well as files, which FilesBelow would not: a target made outside and
    // left empty is a leak too.
    std::vector<std::string> leaked;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        leaked.push_back(entry.path().string());
    // The message is evaluated only on failure, so front() is not called on an empty vector.
    EXPECT_TRUE(leaked.empty()) << leaked.size() << " entries outside, the first " << leaked.front();
    fs::remove_all(outside);
}

} // namespace
