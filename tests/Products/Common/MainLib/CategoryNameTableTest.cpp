#include "CategoryNameTable.h"

#include <gtest/gtest.h>

using namespace Corvane::CommonProduct;

TEST(CategoryNameTableTest, MultiSampleCategoriesInTheirOrder)
{
    CategoryNameTable table;
    EXPECT_EQ(nullptr, table.Find(kMultiSampleDataTypeCode));
    BuildCategoryNameTable(table);
    const auto* names = table.Find(kMultiSampleDataTypeCode);
    ASSERT_NE(nullptr, names);
    ASSERT_EQ(39u, names->size());
    EXPECT_EQ("Bass", names->front());
    EXPECT_EQ("User", (*names)[14]);
    EXPECT_EQ("Ac Bass", (*names)[15]);
    EXPECT_EQ("Waveform", names->back());
    EXPECT_EQ(nullptr, table.Find(7));
}
