/*
 * Checks the base class of a product through small test subclasses. A product is reachable through
 * a global pointer from construction to destruction, and the file system object finds it there
 * when asked for storage or calibration data. Further tests cover the bytes of the identity reply,
 * the stamping of records with their position, and the engine hooks when they get a null engine.
 * Because the pointer is global, each test must let its product die before the next one starts.
 */
#include "FileSystem.h"
#include "ObjectId.h"
#include "ProductBase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Fills in the overrides with fixed answers and keeps calibration data in a plain string, so a set
// can be read back by a get. With throwing set, the getter throws before it touches the output.
class TestProduct : public Corvane::ProductBase
{
public:
    void InitialiseGlobals() override {}
    std::string GetProductName() override { return "Test Synth"; }
    bool GetCalibrationData(Corvane::EngineContext*, std::string& bytes) override
    {
        if (throwing)
            throw std::runtime_error("no calibration memory");
        bytes = calibration;
        return true;
    }
    bool SetCalibrationData(Corvane::EngineContext*, const std::string& bytes) override
    {
        calibration = bytes;
        return true;
    }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }
    // The answer includes the index, which shows that the caller's device index arrives: device 2
    // gives 1002.
    uint64_t GetAvailableUserStorageSpace(int deviceIndex) override { return 1000u + uint64_t(deviceIndex); }

    std::string calibration;
    bool throwing = false;
};

TEST(ProductBase, PublishedWhileItLives)
{
    EXPECT_EQ(Corvane::ProductBase::GetProduct(), nullptr);
    {
        TestProduct product;
        EXPECT_EQ(Corvane::ProductBase::GetProduct(), &product);
        EXPECT_EQ(product.GetProductNameCode(), "Test Synth");
        EXPECT_EQ(product.GetProductVersion(), "unknown");
        EXPECT_EQ(product.GetUndoLimit(), 1000);
        EXPECT_FALSE(product.IsPreloaded());
    }
    EXPECT_EQ(Corvane::ProductBase::GetProduct(), nullptr);
}

TEST(ProductBase, UserBanksFailTheVendorCheck)
{
    TestProduct product;
    for (uint8_t vendor : {Corvane::kVendorTavu, Corvane::kVendorZeq, Corvane::kVendorUser})
        EXPECT_EQ(product.CheckBankVendor(Corvane::ObjectId(vendor, Corvane::kDataTypeMonolithicPcm, 1, 0)),
                  vendor != Corvane::kVendorUser);
}

TEST(ProductBase, FileSystemAsksTheProduct)
{
    Corvane::FileSystem files;
    // Not zero, so the check below proves that the call wrote 0 and did not just leave the
    // variable alone.
    uint64_t bytes = 7;
    std::string data;
    // Without a product: no storage to report, no calibration memory.
    EXPECT_TRUE(files.GetAvailableUserStorageSpace(bytes, 1));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(files.GetCalibrationData(nullptr, data));

    // Created after the file system object, which must therefore look the product up at each call
    // and not once at construction.
    TestProduct product;
    EXPECT_TRUE(files.GetAvailableUserStorageSpace(bytes, 2));
    EXPECT_EQ(bytes, 1002u);
    EXPECT_TRUE(files.SetCalibrationData(nullptr, "cal"));
    ASSERT_TRUE(files.GetCalibrationData(nullptr, data));
    EXPECT_EQ(data, "cal");
    // The exception must end inside the file system object and reach the caller as false.
    product.throwing = true;
    EXPECT_FALSE(files.GetCalibrationData(nullptr, data));
}
} // namespace

namespace
{
class CodedProduct : public TestProduct
{
public:
    int GetIdentityFamilyCode() override { return family; }
    int GetIdentityMemberCode() override { return member; }
    void OnStampedRecord(const std::string& payload) override { stamped.push_back(payload); }

    int family = 0;
    int member = 0;
    std::vector<std::string> stamped;
};

TEST(ProductBase, IdentityReplySplitsAndClampsTheCodes)
{
    struct Case
    {
        int deviceId, family, member;
        uint8_t familyLow, familyHigh, memberLow, memberHigh;
    };
    // Each code becomes two 7-bit bytes, low part first, since MIDI data bytes keep the top bit
    // clear. 0x0123 is 2 * 128 + 0x23, which gives 0x23, 0x02. Values outside 0 to 0x3FFF are
    // clamped, not masked: masking 0x4000 to 14 bits would give 0, not 0x7F, 0x7F.
    const Case cases[] = {
        {0, 0x0123, 0x0001, 0x23, 0x02, 0x01, 0x00},
        {15, 0x3FFF, 0x0080, 0x7F, 0x7F, 0x00, 0x01},
        {3, 0x4000, 0x12345, 0x7F, 0x7F, 0x7F, 0x7F}, // above 14 bits: clamped
        {0, -5, 0, 0x00, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases)
    {
        CodedProduct product;
        product.family = c.family;
        product.member = c.member;
        const std::vector<uint8_t> reply = product.BuildIdentityReply(c.deviceId, 0x3D);
        // The reply holds no 0xF0 or 0xF7, the bytes that frame a system exclusive message.
        const std::vector<uint8_t> expected = {
            0x7E, uint8_t(c.deviceId), 0x06, 0x02, 0x3D, c.familyLow, c.familyHigh, c.memberLow, c.memberHigh, 0, 0, 0,
            0};
        EXPECT_EQ(reply, expected) << "family " << c.family << " member " << c.member;
    }
}

TEST(ProductBase, StampsRecordsInOrderAndReportsStepSequences)
{
    CodedProduct product;
    google::protobuf::RepeatedPtrField<TavuProtocolMessage::SoundDatabase::Record> records;
    // Records 0 and 2 have no info, so stamping must create it. Record 1 has one with a name,
    // which must survive, and as it is no step sequence it must not be reported.
    records.Add()->set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER);
    records.Add()->mutable_info()->set_name("kept");
    records.Add()->set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER);

    product.StampRecords(nullptr, records);
    for (int i = 0; i < records.size(); ++i)
    {
        ASSERT_TRUE(records.Get(i).has_info());
        EXPECT_EQ(records.Get(i).info().index_in_collection(), uint32_t(i));
    }
    EXPECT_EQ(records.Get(1).info().name(), "kept");
    ASSERT_EQ(product.stamped.size(), 2u);
    TavuProtocolMessage::SoundDatabase::Record last;
    // The payload is a serialized record. Finding index 2 in it shows that it was made after the
    // stamp, and that the index counts all records, not just the reported ones.
    ASSERT_TRUE(last.ParseFromString(product.stamped[1]));
    EXPECT_EQ(last.info().index_in_collection(), 2u);
}

// Without an engine the hooks answer as for one that is not running and touch nothing:
// no identity reply, nothing to preload, and the preloaded state is theirs to keep.
TEST(ProductBase, EngineHooksLeaveTheProductAsTheyFoundIt)
{
    class PreloadedProduct : public TestProduct
    {
    public:
        void MarkPreloaded() { preloaded = true; }
    } product;
    // Set to true first, since a hook that cleared the state would go unnoticed if it began as
    // false.
    product.MarkPreloaded();

    // Filled beforehand so that a cleared or extended reply would show.
    std::vector<uint8_t> reply = {0x7E, 0x01};
    EXPECT_FALSE(product.MakeIdentityReply(nullptr, reply));
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x7E, 0x01}));
    EXPECT_EQ(product.GetSampleDataPreloadAmount(nullptr), 0);
    EXPECT_EQ(product.GetExtraPreloadAmount(nullptr), 0);
    std::atomic<bool> cancel{false};
    product.PreloadSampleBanks(nullptr, nullptr, cancel);
    product.OnPerformanceChanged(nullptr, nullptr);
    product.PublishEngineValue(nullptr);
    EXPECT_EQ(product.CreateBlockBuffer(nullptr), nullptr);
    product.ProcessBlock(nullptr, nullptr);
    EXPECT_FALSE(cancel.load());
    EXPECT_TRUE(product.IsPreloaded());

    // Only the tear-down of the last context clears it, so the next run preloads again.
    product.ResetPreloadState();
    EXPECT_FALSE(product.IsPreloaded());
}
} // namespace
