/*
 * Writes one collection file through the real output stream and reads single items back by entry
 * and item index, with or without their information. The reads go through the shared cache
 * manager, whose recorded offsets decide where the stream is placed. Two tests use that: they
 * fetch the cached file, overwrite offsets in it and expect the next read to fail. The shared
 * manager is therefore deleted after each test.
 */
#include "CodedStreamOutput.h"
#include "CollectionFileCacheManager.h"
#include "ObjectFileHeader.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestFiles.h"
#include "TestStorable.h"

#include <gtest/gtest.h>

using Corvane::CollectionFileCacheManager;
using Corvane::ReadObjectFromCollectionFile;
using TavuProtocolMessage::ObjectInfo;
using TestFiles::TestStorable;

namespace
{
// Entry 0 holds unrelated bytes, entry 1 three values (version 3), entry 2 their information.
class CollectionRead : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        path = PathOf("values.collection");
        Corvane::ObjectFileHeader header;
        // The arguments are type, version and item count. The counts must match the items written
        // below, in the same order, since the header is written before them.
        header.AddPayload("Raw", 0, 2);
        header.AddPayload("Value", 3, 3);
        header.AddPayload("ObjectInfo", 0, 3);
        Corvane::CodedStreamOutput output;
        ASSERT_TRUE(output.OpenFile(path, 0, true, false));
        header.Write(output);
        output.WriteBytes("first raw");
        output.WriteBytes("second");
        for (int i = 0; i < 3; ++i)
        {
            TestStorable value;
            value.number = 100 + i;
            value.WriteToStream(output);
        }
        for (const char* name : {"zero", "one", "two"})
        {
            ObjectInfo info;
            info.set_name(name);
            output.WriteMessage(info);
        }
        ASSERT_TRUE(output.Finish());
    }
    void TearDown() override
    {
        // Drops the cached offsets, which some tests have altered, so that the next test reads its
        // own file afresh.
        delete CollectionFileCacheManager::GetInstance();
        TempFolder::TearDown();
    }

    std::string path;
};

TEST_F(CollectionRead, ReadsOneItemWithItsInformation)
{
    for (int item = 0; item < 3; ++item)
    {
        // Fresh objects in each round keep a result of the previous item from passing for this
        // one.
        TestStorable value;
        ObjectInfo info;
        ASSERT_TRUE(ReadObjectFromCollectionFile(value, path, 1, item, &info)) << item;
        EXPECT_EQ(value.number, 100 + item);
        EXPECT_EQ(info.name(), std::vector<std::string>({"zero", "one", "two"})[size_t(item)]);
    }
    TestStorable value;
    ASSERT_TRUE(ReadObjectFromCollectionFile(value, path, 1, 2, nullptr));
    EXPECT_EQ(value.number, 102);
}

TEST_F(CollectionRead, RefusesWhatDoesNotMatch)
{
    // Valid entries are 0 to 2 and valid items of entry 1 are 0 to 2, so item 3 is the first one
    // past the end.
    struct Case
    {
        const char* what;
        int entry;
        int item;
        int version;
        bool withInfo;
    } cases[] = {
        {"entry of another type", 0, 0, 3, false},        {"another version", 1, 0, 4, false},
        {"entry out of range", 5, 0, 3, false},           {"item out of range", 1, 3, 3, false},
        {"no information entry after it", 2, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        TestStorable value;
        // The version set on the receiving object is compared with the one stored for the entry,
        // here 3.
        value.version = c.version;
        ObjectInfo info;
        EXPECT_FALSE(ReadObjectFromCollectionFile(value, path, c.entry, c.item, c.withInfo ? &info : nullptr))
            << c.what;
    }
    TestStorable value;
    EXPECT_FALSE(ReadObjectFromCollectionFile(value, PathOf("missing"), 1, 0, nullptr));
}

// Reads nothing and reports where the stream stood, so a read from the wrong place shows.
class PositionProbe : public TestStorable
{
public:
    bool ReadFromStream(Corvane::CodedStreamInput& input) override
    {
        position = input.GetPosition();
        return true;
    }
    // Stays -1 until ReadFromStream is called, which tells a refused read from one made at a wrong
    // position.
    int position = -1;
};

TEST_F(CollectionRead, ItemOffsetsOfTwoGigabytesOrMoreAreRefusedNotReadFromTheStart)
{
    Corvane::CollectionFile* file = CollectionFileCacheManager::GetInstance()->GetCollectionFile(path);
    ASSERT_NE(file, nullptr);
    PositionProbe probe;
    // The untouched offset is read first, to show that the probe reports the recorded position
    // before any damage is done.
    ASSERT_TRUE(ReadObjectFromCollectionFile(probe, path, 1, 1, nullptr));
    EXPECT_EQ(probe.position, file->itemOffsets[1][1]);
    for (const uint32_t offset : {0x80000000u, 0xFFFFFFFFu})
    {
        // As signed 32-bit values these are -2147483648 and -1. The change reaches the next read
        // because the pointer names the cached entry itself.
        file->itemOffsets[1][1] = static_cast<int32_t>(offset);
        probe.position = -1;
        EXPECT_FALSE(ReadObjectFromCollectionFile(probe, path, 1, 1, nullptr)) << offset;
        EXPECT_EQ(probe.position, -1) << offset;
    }
}

TEST_F(CollectionRead, DamagedCacheWithInformationBehindTheReadPositionFails)
{
    Corvane::CollectionFile* file = CollectionFileCacheManager::GetInstance()->GetCollectionFile(path);
    ASSERT_NE(file, nullptr);
    // The information of item 1 now points at value 0, which lies before value 1. After reading
    // value 1 the stream would have to go backwards to reach it.
    file->itemOffsets[2][1] = file->itemOffsets[1][0];
    TestStorable value;
    ObjectInfo info;
    EXPECT_FALSE(ReadObjectFromCollectionFile(value, path, 1, 1, &info));
}
} // namespace
