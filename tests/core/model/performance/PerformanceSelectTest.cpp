// The current-performance selector of a running engine: selecting a database row makes
// the pool provide that performance, loaded from the sound library, as the child "Object".
#include <gtest/gtest.h>

#include "ContextWriteLock.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PerformanceTestSupport.h"
#include "PooledObject.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::ChildNames;
using Testing::FillPerformance;
using Testing::SameMessage;

class PerformanceSelectTest : public ::testing::Test
{
protected:
    PerformanceSelect& Selector() { return *selector; }

    // A filled performance stored in the sound library; its stored form and row.
    int64_t StoreFilled(TavuProtocolMessage::Performance& written)
    {
        Performance stored("", &engine.GetContext());
        FillPerformance(stored);
        stored.WriteToMessage(written);
        const int64_t row = stored.WriteToDatabase(0, nullptr);
        EXPECT_NE(row, 0);
        return row;
    }

    Testing::TestEngine engine;
    std::unique_ptr<PerformanceSelect> selector =
        std::make_unique<PerformanceSelect>(&engine.GetContext(), "Current Performance");
};

TEST_F(PerformanceSelectTest, NothingIsCurrentUntilARowIsSelected)
{
    EXPECT_EQ(ChildNames(Selector()), std::vector<std::string>{"Select"});
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), -1);
    EXPECT_EQ(Selector().GetPerformance(), nullptr);
}

TEST_F(PerformanceSelectTest, RowZeroIsTheBuiltInPerformance)
{
    Selector().GetSelect().SetValue(Int64Value(0), kChangeModeDirect);
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(ChildNames(Selector()), (std::vector<std::string>{"Select", "Object"}));
    EXPECT_EQ(Selector().GetChild(1), current);
    EXPECT_EQ(current->GetLoadState(), kLoadStateLoaded);
    EXPECT_EQ(current->GetLoadingProgress().GetStoredValue(), 100);
    EXPECT_EQ(current->GetTrackList().GetNumChildren(), 1);
    EXPECT_EQ(current->GetTempo().GetStoredValue(), 12000);

    // Rows are never negative: -1 clips to 0, the row already selected.
    Selector().GetSelect().SetValue(Int64Value(-1), kChangeModeDirect);
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), 0);
    EXPECT_EQ(Selector().GetPerformance(), current);
}

TEST_F(PerformanceSelectTest, AStoredRowIsLoadedWithEverythingItStores)
{
    TavuProtocolMessage::Performance written;
    const int64_t row = StoreFilled(written);

    Selector().SelectRowId(row);
    EXPECT_EQ(Int64OfValue(Selector().GetSelect().GetValue()), row);
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetLoadState(), kLoadStateLoaded);
    EXPECT_STREQ(current->GetName(), "Object");
    TavuProtocolMessage::Performance loaded;
    current->WriteToMessage(loaded);
    EXPECT_TRUE(SameMessage(written, loaded));

    // Another row replaces it in the same place.
    Selector().GetSelect().SetValue(Int64Value(0), kChangeModeDirect);
    ASSERT_NE(Selector().GetPerformance(), nullptr);
    EXPECT_NE(Selector().GetPerformance(), current);
    EXPECT_EQ(ChildNames(Selector()), (std::vector<std::string>{"Select", "Object"}));
    EXPECT_EQ(Selector().GetPerformance()->GetTrackList().GetNumChildren(), 1);
}

TEST_F(PerformanceSelectTest, ARowThatCannotBeReadIsStillCurrentWithItsFailedLoad)
{
    Selector().SelectRowId(4242);
    Performance* current = Selector().GetPerformance();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetLoadState(), kLoadStateReadError);
    EXPECT_EQ(current->GetTrackList().GetNumChildren(), 0);
}

} // namespace
} // namespace Corvane
