#include "CategoryNameTable.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Corvane::CommonProduct;

namespace {

using Names = CategoryNameTable::Names;

TEST(CategoryNameTableTest, MultiSampleCategoriesInTheirOrder)
{
    const CategoryNameTable table;
    const auto* entry = table.Find(kMultiSampleKind);
    ASSERT_NE(nullptr, entry);
    const Names& names = entry->mainCategories;
    ASSERT_EQ(39u, names.size());
    EXPECT_EQ("Bass", names.front());
    EXPECT_EQ("User", names[14]);
    EXPECT_EQ("Ac Bass", names[15]);
    EXPECT_EQ("Waveform", names.back());
    EXPECT_EQ(nullptr, table.Find(kSetListSlotKind)) << "the slot has no categories";
    EXPECT_EQ(nullptr, table.Find(12));
}

TEST(CategoryNameTableTest, SubCategoriesStandAfterUserInTheMainList)
{
    const CategoryNameTable table;
    const auto* multiSamples = table.Find(kMultiSampleKind);
    ASSERT_NE(nullptr, multiSamples);
    const Names* keys = CategoryNameTable::FindSubCategories(*multiSamples, "Keys");
    ASSERT_NE(nullptr, keys);
    EXPECT_EQ(*keys, (Names{"Ac Piano", "E Piano", "Keyboard", "Organ"}));
    EXPECT_EQ(nullptr, CategoryNameTable::FindSubCategories(*multiSamples, "User"));

    for (const int kind : {kPerformanceKind, kProgramKind, kMultiSampleKind}) {
        const auto* entry = table.Find(kind);
        ASSERT_NE(nullptr, entry) << kind;
        const Names& main = entry->mainCategories;
        const auto user = std::find(main.begin(), main.end(), "User");
        ASSERT_NE(user, main.end()) << kind;
        for (const auto& [category, subCategories] : entry->subCategories)
            for (const std::string& subCategory : subCategories)
                EXPECT_NE(std::find(user + 1, main.end(), subCategory), main.end()) << kind << " " << subCategory;
    }
}

TEST(CategoryNameTableTest, PerformancesAndProgramsShareTheirCategories)
{
    const CategoryNameTable table;
    const auto* performances = table.Find(kPerformanceKind);
    const auto* programs = table.Find(kProgramKind);
    ASSERT_NE(nullptr, performances);
    ASSERT_NE(nullptr, programs);
    EXPECT_EQ(23u, programs->mainCategories.size());
    EXPECT_EQ(performances->mainCategories, programs->mainCategories);
    EXPECT_EQ(performances->subCategories, programs->subCategories);
}

TEST(CategoryNameTableTest, KindsCarryTheirNamesAndDataTypes)
{
    namespace Db = TavuProtocolMessage::SoundDatabase;
    struct Case
    {
        int kind;
        const char* displayName;
        const char* shortName;
        Db::DataType dataType;
        const char* additionalType;
    };
    const Case cases[] = {
        {kSetListKind, "Set List", "Set List", Db::DATA_TYPE_SOUND_LIST, nullptr},
        {kSetListSlotKind, "Set List Slot", "Slot", Db::DATA_TYPE_UNKNOWN, nullptr},
        {kMultiSampleKind, "Multisample", "MSample", Db::DATA_TYPE_MULTISAMPLE, nullptr},
        {kTimingLaneKind, "Timing Lane", "Timing", Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE, nullptr},
        {kShapeLaneKind, "Shape Lane", "Shape", Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Shape Lane"},
        {kStepSeqLaneKind, "Step Seq Lane", "StepSeq", Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE,
         "derived class must set additional type"},
    };
    const CategoryNameTable table;
    for (const Case& c : cases) {
        const auto* kind = table.FindKind(c.kind);
        ASSERT_NE(nullptr, kind) << c.kind;
        EXPECT_EQ(kind->displayName, c.displayName);
        EXPECT_EQ(kind->shortName, c.shortName);
        EXPECT_EQ(kind->dataType, c.dataType);
        EXPECT_EQ(kind->additionalType.has_value(), c.additionalType != nullptr) << c.kind;
        if (c.additionalType != nullptr && kind->additionalType.has_value()) {
            EXPECT_EQ(*kind->additionalType, c.additionalType);
        }
    }
    EXPECT_EQ(nullptr, table.FindKind(12));
    EXPECT_EQ(nullptr, table.FindKind(-1));
}

} // namespace
