#include "FileSystem.h"
#include "ObjectId.h"
#include "ProductBase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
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
    uint64_t bytes = 7;
    std::string data;
    // Without a product: no storage to report, no calibration memory.
    EXPECT_TRUE(files.GetAvailableUserStorageSpace(bytes, 1));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(files.GetCalibrationData(nullptr, data));

    TestProduct product;
    EXPECT_TRUE(files.GetAvailableUserStorageSpace(bytes, 2));
    EXPECT_EQ(bytes, 1002u);
    EXPECT_TRUE(files.SetCalibrationData(nullptr, "cal"));
    ASSERT_TRUE(files.GetCalibrationData(nullptr, data));
    EXPECT_EQ(data, "cal");
    product.throwing = true;
    EXPECT_FALSE(files.GetCalibrationData(nullptr, data));
}
} // namespace
