#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"

namespace Corvane {
namespace {

constexpr int64_t kFirstRowId = 1000;

// A view over rows kFirstRowId + index that counts what its cache asks of it.
class TableView : public SoundDatabaseViewBase
{
public:
    TableView(SoundLibraryBase* library, int32_t rows) : library(library), rows(rows) {}

    Object* GetSoundListObject() const override { return nullptr; }
    int32_t CountResults() override
    {
        ++counts;
        return rows;
    }
    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override
    {
        offsets.push_back(offset);
        records.Clear();
        for (int32_t i = offset; i < std::min(rows, offset + limit); ++i)
            records.Add()->set_id(kFirstRowId + i);
    }
    int32_t GetIndexOfRowID(int64_t rowId) override
    {
        const int64_t index = rowId - kFirstRowId;
        return index >= 0 && index < rows ? int32_t(index) : -1;
    }
    void GetRowIDVectorOfIndex(const SparseSet<int32_t>&, std::vector<int64_t>&) override {}
    void GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds) override
    {
        asked = indexes;
        rowIds.Clear();
        if (answer.has_value()) {
            rowIds = *answer;
            return;
        }
        indexes.ForEachValue([&](int32_t index) { rowIds.Insert(kFirstRowId + index); });
    }
    SoundLibraryBase* GetSoundLibrary() override { return library; }

    SoundLibraryBase* library;
    int32_t rows;
    int counts = 0;
    std::vector<int32_t> offsets;
    SparseSet<int32_t> asked;
    std::optional<SparseSet<int64_t>> answer;
};

class CountingListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase* view) override
    {
        ++updates;
        if (leave)
            view->RemoveListener(this);
    }
    int updates = 0;
    bool leave = false;
};

int64_t IdAt(SoundDatabaseViewBase::Cache& cache, int32_t index)
{
    const auto* record = cache.GetRecord(index);
    return record != nullptr ? record->id() : -1;
}

TEST(SoundDatabaseViewCache, PagesAreReadOnceWithTheirNeighboursAhead)
{
    SoundLibraryBase library;
    TableView view(&library, 500);
    auto* cache = view.EnableCache(50, 3);
    ASSERT_NE(cache, nullptr);

    EXPECT_EQ(IdAt(*cache, 120), kFirstRowId + 120);
    EXPECT_EQ(view.offsets, (std::vector<int32_t>{100, 50, 150}));
    EXPECT_EQ(IdAt(*cache, 130), kFirstRowId + 130);
    EXPECT_EQ(view.offsets.size(), 3u) << "nothing new to read";

    EXPECT_EQ(IdAt(*cache, 499), kFirstRowId + 499);
    EXPECT_EQ(view.offsets, (std::vector<int32_t>{100, 50, 150, 450, 400})) << "no page after the last";
    EXPECT_EQ(view.counts, 1);
    EXPECT_EQ(cache->GetCount(), 500);
}

TEST(SoundDatabaseViewCache, RowsOutsideTheViewAnswerNothing)
{
    SoundLibraryBase library;
    TableView view(&library, 500);
    auto* cache = view.EnableCache(50, 3);
    EXPECT_EQ(cache->GetRecord(-1), nullptr);
    EXPECT_EQ(cache->GetRecord(500), nullptr);
    EXPECT_TRUE(view.offsets.empty());

    TableView empty(&library, 0);
    auto* emptyCache = empty.EnableCache(50, 3);
    EXPECT_EQ(emptyCache->GetRecord(0), nullptr);
    EXPECT_EQ(empty.counts, 1);
    EXPECT_TRUE(empty.offsets.empty());
}

TEST(SoundDatabaseViewCache, ChangesOfTheViewOrTheLibraryEmptyIt)
{
    SoundLibraryBase library;
    TableView view(&library, 500);
    auto* cache = view.EnableCache(50, 3);
    const auto readAgain = [&](const char* what) {
        view.counts = 0;
        view.offsets.clear();
        EXPECT_EQ(IdAt(*cache, 10), kFirstRowId + 10) << what;
        EXPECT_EQ(view.counts, 1) << what;
        EXPECT_EQ(view.offsets, (std::vector<int32_t>{0, 50})) << what;
    };
    readAgain("first read");

    CountingListener staying;
    CountingListener leaving;
    leaving.leave = true;
    view.AddListener(&staying);
    view.AddListener(&leaving);
    view.NotifyViewUpdated();
    EXPECT_EQ(staying.updates, 1);
    EXPECT_EQ(leaving.updates, 1);
    readAgain("view updated");
    view.NotifyViewUpdated();
    EXPECT_EQ(staying.updates, 2);
    EXPECT_EQ(leaving.updates, 1) << "removed during the first broadcast";

    library.NotifySoundsChanged(RowIdSet::Of(3));
    readAgain("sounds changed");
    view.SetSortCondition(SoundDatabaseViewBase::SortCondition());
    readAgain("sort condition");
    EXPECT_EQ(view.EnableCache(20, 4), cache) << "enabling again resets the one cache";
    EXPECT_EQ(cache->GetPageSize(), 20);
    EXPECT_EQ(cache->GetSlotCount(), 4);
    view.RemoveListener(&staying);
}

TEST(SoundDatabaseViewCache, TheCacheGoesWithItsLibrary)
{
    auto library = std::make_unique<SoundLibraryBase>();
    TableView view(library.get(), 10);
    ASSERT_NE(view.EnableCache(5, 3), nullptr);
    EXPECT_EQ(library->GetNumListenerEntries(), 1u);
    library.reset();
    EXPECT_EQ(view.GetCache(), nullptr);

    TableView unattached(nullptr, 10);
    EXPECT_EQ(unattached.EnableCache(5, 3), nullptr) << "no library to follow";
}

TEST(SoundDatabaseViewBase, RowIdsAtIndexesGoThroughTheRangeLookup)
{
    TableView view(nullptr, 100);
    EXPECT_EQ(view.GetRowIDAtIndex(7), kFirstRowId + 7);
    SparseSet<int64_t> two;
    two.Insert(1, 3);
    view.answer = two;
    EXPECT_EQ(view.GetRowIDAtIndex(7), 0) << "two row ids";
    view.answer = SparseSet<int64_t>();
    EXPECT_EQ(view.GetRowIDAtIndex(7), 0) << "none";

    view.answer.reset();
    SparseSet<int64_t> all;
    view.GetAllRowIDs(all);
    SparseSet<int32_t> expected;
    expected.Insert(0, 100);
    EXPECT_EQ(view.asked, expected);
    EXPECT_EQ(all.Count(), 100u);

    SparseSet<int64_t> rowIds;
    rowIds.Insert(kFirstRowId + 3, kFirstRowId + 5);
    rowIds.Insert(5);
    SparseSet<int32_t> indexes;
    indexes.Insert(50);
    view.GetIndexesOfRowIDs(rowIds, indexes);
    SparseSet<int32_t> found;
    found.Insert(3, 5);
    found.Insert(50);
    EXPECT_EQ(indexes, found) << "added to, rows outside the view left out";
}

} // namespace
} // namespace Corvane
