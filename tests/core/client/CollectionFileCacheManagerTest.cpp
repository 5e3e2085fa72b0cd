/*
 * Writes collection files byte by byte and checks what the cache manager makes of them: the block
 * offsets it records, the files it declines and the eviction that works against a bound of 100000
 * items. The helpers lay a file out as magic, header block and one length-prefixed block per item,
 * so a test can compute offsets or cut the bytes itself. The fixture gives each test its own
 * manager and temporary folder. The last test leaves the fixture aside and covers the shared
 * instance and its replacement after destruction.
 */
#include "CollectionFileCacheManager.h"
#include "ObjectFileHeader.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using Corvane::CollectionFile;
using Corvane::CollectionFileCacheManager;
using TestFiles::Block;
using TestFiles::WriteFile;

namespace
{
struct Payload
{
    std::string type;
    std::vector<std::string> items;
};

// The length of the result is also the offset of the first item block, which the offset and sparse
// file tests rely on.
std::string HeaderBytes(const std::vector<Payload>& payloads)
{
    TavuProtocolMessage::FileInfo info;
    info.set_tavu_file_version(TavuProtocolMessage::FileInfo::TAVU_FILE_FORMAT_CURRENT_VERSION);
    for (const Payload& payload : payloads)
    {
        auto* entry = info.add_payload_info();
        entry->set_type(payload.type);
        entry->set_num_items(static_cast<int>(payload.items.size()));
    }
    return std::string(Corvane::ObjectFileHeader::kMagic, 4) + Block(info.SerializeAsString());
}

std::string CollectionBytes(const std::vector<Payload>& payloads)
{
    std::string bytes = HeaderBytes(payloads);
    for (const Payload& payload : payloads)
        for (const std::string& item : payload.items)
            bytes += Block(item);
    return bytes;
}

class CollectionCache : public TestFiles::TempFolder
{
protected:
    // A collection of count empty items in one payload.
    std::string MakeFileOfItems(const std::string& name, int count)
    {
        // Each empty item still takes its 4-byte length in the file, so 100001 items cost about
        // 400 KB while counting fully towards the bound.
        Payload payload{"Sample", std::vector<std::string>(static_cast<size_t>(count))};
        const std::string path = PathOf(name);
        WriteFile(path, CollectionBytes({payload}));
        return path;
    }

    CollectionFileCacheManager cache;
};

TEST_F(CollectionCache, RecordsTheStartOfEveryItemBlock)
{
    const std::vector<Payload> payloads = {{"Sample", {"a", "", "ccc"}}, {"ObjectInfo", {"dd", "e"}}};
    const std::string path = PathOf("set.collection");
    WriteFile(path, CollectionBytes(payloads));

    CollectionFile* file = cache.GetCollectionFile(path);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->header.payload_info_size(), 2);
    EXPECT_EQ(file->header.payload_info(1).type(), "ObjectInfo");
    EXPECT_EQ(file->itemCount, 5);

    // An offset names the length prefix of a block, not its content. With a header of H bytes the
    // first payload gives H, H+5 and H+9, the second H+16 and H+22; the empty item still moves the
    // position by 4.
    int32_t position = static_cast<int32_t>(HeaderBytes(payloads).size());
    std::vector<std::vector<int32_t>> expected;
    for (const Payload& payload : payloads)
    {
        expected.emplace_back();
        for (const std::string& item : payload.items)
        {
            expected.back().push_back(position);
            position += 4 + static_cast<int32_t>(item.size());
        }
    }
    EXPECT_EQ(file->itemOffsets, expected);
}

TEST_F(CollectionCache, SecondLookupAnswersTheCachedFileWithoutReading)
{
    const std::string path = MakeFileOfItems("one", 3);
    CollectionFile* first = cache.GetCollectionFile(path);
    ASSERT_NE(first, nullptr);
    // With the file gone a second read would have to fail, so an equal pointer can come from the
    // cache alone.
    std::filesystem::remove(path);
    EXPECT_EQ(cache.GetCollectionFile(path), first);
    EXPECT_EQ(cache.GetLoadedCount(), 1u);
}

TEST_F(CollectionCache, UnreadableFilesAreNotCached)
{
    const std::vector<Payload> payloads = {{"Sample", {"abc", "def"}}};
    const std::string whole = CollectionBytes(payloads);
    // "short" loses the last two bytes of the final item, so its header and first item are still
    // whole. "header" keeps the magic and two of the four length bytes.
    struct Case
    {
        const char* name;
        std::string bytes;
        bool create;
    } cases[] = {
        {"missing", "", false},
        {"short", whole.substr(0, whole.size() - 2), true},
        {"magic", "Tavx" + whole.substr(4), true},
        {"header", whole.substr(0, 6), true},
    };
    for (const Case& c : cases)
    {
        const std::string path = PathOf(c.name);
        if (c.create)
            WriteFile(path, c.bytes);
        EXPECT_EQ(cache.GetCollectionFile(path), nullptr) << c.name;
    }
    EXPECT_EQ(cache.GetLoadedCount(), 0u);
    EXPECT_EQ(cache.GetTotalItems(), 0);

    // Nothing was remembered for the path: once the file is whole it is read.
    WriteFile(PathOf("short"), whole);
    EXPECT_NE(cache.GetCollectionFile(PathOf("short")), nullptr);
}

TEST_F(CollectionCache, OldestFilesLeaveWhenTheItemBoundWouldBePassed)
{
    const std::string sixty = MakeFileOfItems("sixty", 60000);
    const std::string fifty = MakeFileOfItems("fifty", 50000);
    const std::string forty = MakeFileOfItems("forty", 40000);

    ASSERT_NE(cache.GetCollectionFile(sixty), nullptr);
    ASSERT_NE(cache.GetCollectionFile(fifty), nullptr); // 110000 > 100000
    EXPECT_EQ(cache.GetLoadedCount(), 1u);
    EXPECT_EQ(cache.GetTotalItems(), 50000);
    CollectionFile* fiftyFile = cache.GetCollectionFile(fifty);
    ASSERT_NE(cache.GetCollectionFile(forty), nullptr); // 90000 fits
    EXPECT_EQ(cache.GetLoadedCount(), 2u);
    EXPECT_EQ(cache.GetTotalItems(), 90000);
    // This lookup does not make fifty newer. Were the order by last use, reading sixty next would
    // drop forty first and then fifty as well (50000 + 60000 is still too much), leaving one file
    // with 60000 items.
    EXPECT_EQ(cache.GetCollectionFile(fifty), fiftyFile);

    // The evicted file is read again, pushing out the oldest (fifty).
    ASSERT_NE(cache.GetCollectionFile(sixty), nullptr);
    // 90000 + 60000 passes the bound; without fifty it is 40000 + 60000, exactly 100000, which is
    // allowed.
    EXPECT_EQ(cache.GetTotalItems(), 100000);
    EXPECT_EQ(cache.GetLoadedCount(), 2u);
}

TEST_F(CollectionCache, FileAtTheBoundFitsAndOneAboveItIsKeptAlone)
{
    const std::string exact = MakeFileOfItems("exact", 100000);
    ASSERT_NE(cache.GetCollectionFile(exact), nullptr);
    EXPECT_EQ(cache.GetTotalItems(), 100000);

    const std::string small = MakeFileOfItems("small", 1);
    ASSERT_NE(cache.GetCollectionFile(small), nullptr);
    // Even one item more than 100000 pushes the older file out.
    EXPECT_EQ(cache.GetLoadedCount(), 1u);

    const std::string huge = MakeFileOfItems("huge", 100001);
    CollectionFile* hugeFile = cache.GetCollectionFile(huge);
    ASSERT_NE(hugeFile, nullptr);
    EXPECT_EQ(hugeFile->itemOffsets[0].size(), 100001u);
    EXPECT_EQ(cache.GetLoadedCount(), 1u);
    // The bound limits what is kept beside a new file, not the file itself, so the total may
    // exceed it while a single larger file is held.
    EXPECT_EQ(cache.GetTotalItems(), 100001);
}

// Item positions are 32-bit: a file whose items reach past 2 GiB is not cached, one just
// below that is. The files are sparse, so they take no room on disk.
TEST_F(CollectionCache, FileWhoseItemsPassTwoGigabytesIsRefused)
{
    const std::string header = HeaderBytes({{"Sample", {"", ""}}});
    // Two items of 0x3F000000 bytes make 2113929216, below 2147483648; two of 0x50000000 make
    // 2684354560, above it.
    for (const uint32_t itemBytes : {0x3F000000u, 0x50000000u})
    {
        const std::string path = PathOf("sparse-" + std::to_string(itemBytes));
        {
            std::ofstream out(path, std::ios::binary);
            out << header << TestFiles::Le32(itemBytes);
            // Seeking past the first item's content leaves a hole and lands on the second block's
            // length.
            out.seekp(static_cast<std::streamoff>(header.size() + 4 + itemBytes));
            out << TestFiles::Le32(itemBytes);
            // One byte written at the very end gives the file its full size, so the second item
            // counts as complete.
            out.seekp(static_cast<std::streamoff>(header.size() + 8 + 2 * uint64_t{itemBytes}) - 1);
            out.put('\0');
            ASSERT_TRUE(out.good());
        }
        // The end of the last item decides, not its start: in the refused file the second block
        // begins near 1.34 billion, which would still fit in 32 bits.
        const bool fits = header.size() + 8 + 2 * uint64_t{itemBytes} < (uint64_t{1} << 31);
        EXPECT_EQ(cache.GetCollectionFile(path) != nullptr, fits) << itemBytes;
        std::filesystem::remove(path);
    }
}

TEST(CollectionCacheInstance, IsCreatedOnceAndClearedWhenDeleted)
{
    CollectionFileCacheManager* first = CollectionFileCacheManager::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CollectionFileCacheManager::GetInstance(), first);
    // Destroyed with its memory kept, so a new instance cannot take the old address: an
    // answer of that address can only be the destroyed object.
    first->~CollectionFileCacheManager();
    // The destructor has to reset the shared pointer, otherwise this call would return the
    // destroyed object.
    CollectionFileCacheManager* second = CollectionFileCacheManager::GetInstance();
    ASSERT_NE(second, first);
    ::operator delete(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetLoadedCount(), 0u);
}
} // namespace
