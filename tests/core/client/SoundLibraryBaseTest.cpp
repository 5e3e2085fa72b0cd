#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

#include <google/protobuf/repeated_field.h>

#include "SoundLibraryBase.h"
#include "SparseSet.h"

using Corvane::SoundLibraryBase;
using Corvane::SparseSet;

namespace {

SparseSet<int64_t> Ranges(std::initializer_list<std::pair<int64_t, int64_t>> ranges)
{
    SparseSet<int64_t> set;
    for (const auto& [b, e] : ranges)
        set.Insert(b, e);
    return set;
}

class Listener : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase* library, const SparseSet<int64_t>&) override
    {
        ++added;
        if (removeSelf)
            library->RemoveDatabaseListener(this);
        if (nested && added == 1)
            library->NotifySoundsAdded(SparseSet<int64_t>());
        if (entriesSeen != nullptr)
            *entriesSeen = library->GetNumListenerEntries();
    }
    void SoundLibraryDeleted(SoundLibraryBase*) override { ++deleted; }

    int added = 0;
    int deleted = 0;
    bool removeSelf = false;
    bool nested = false;
    size_t* entriesSeen = nullptr;
};

} // namespace

TEST(SparseSet, RangesMergeSplitAndTravelAsBoundaries)
{
    SparseSet<int64_t> set = Ranges({{1, 5}});
    set.Insert(3, 8);
    EXPECT_EQ(set, Ranges({{1, 8}}));
    set = Ranges({{1, 5}});
    set.Insert(5, 6);
    EXPECT_EQ(set, Ranges({{1, 6}}));
    set = Ranges({{1, 5}});
    set.EraseRange(2, 3);
    EXPECT_EQ(set, Ranges({{1, 2}, {3, 5}}));
    set = Ranges({{10, 12}, {20, 22}, {30, 32}});
    set.Insert(11, 31);
    EXPECT_EQ(set, Ranges({{10, 32}}));
    set.Insert(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(set.Count(), 22u);
    EXPECT_TRUE(set.Contains(31));
    EXPECT_FALSE(set.Contains(32));
    EXPECT_FALSE(set.Contains(9));

    google::protobuf::RepeatedField<int64_t> field;
    field.Add(1);
    field.Add(5);
    field.Add(7);
    set.AssignRanges(field);
    EXPECT_EQ(set, Ranges({{1, 5}}));
    field.Clear();
    field.Add(5);
    field.Add(1);
    set.AssignRanges(field);
    EXPECT_TRUE(set.IsEmpty());
    Ranges({{1, 3}, {7, 8}}).WriteRanges(field);
    EXPECT_EQ(std::vector<int64_t>(field.begin(), field.end()), (std::vector<int64_t>{1, 3, 7, 8}));
}

TEST(SparseSet, AgreesWithAPlainSetOverRandomInsertsAndErasures)
{
    std::mt19937 random(7);
    SparseSet<int64_t> set;
    std::set<int64_t> plain;
    for (int step = 0; step < 5000; ++step) {
        const int64_t b = random() % 64;
        const int64_t e = b + random() % 12;
        if (random() % 3 == 0) {
            set.EraseRange(b, e);
            for (int64_t v = b; v < e; ++v)
                plain.erase(v);
        } else {
            set.Insert(b, e);
            for (int64_t v = b; v < e; ++v)
                plain.insert(v);
        }
        ASSERT_EQ(set.Count(), plain.size()) << step;
        for (int64_t v = -1; v < 80; ++v)
            ASSERT_EQ(set.Contains(v), plain.count(v) == 1) << step << " " << v;
        const auto& boundaries = set.GetBoundaries();
        for (size_t i = 1; i < boundaries.size(); ++i)
            ASSERT_LT(boundaries[i - 1], boundaries[i]) << step;
    }
}

TEST(SoundLibraryBase, AListenerThatRemovesItselfIsSkippedAndCompactedByTheOutermostBroadcast)
{
    SoundLibraryBase library;
    Listener leaving;
    leaving.removeSelf = true;
    leaving.nested = true;
    Listener staying;
    size_t entriesDuringBroadcast = 0;
    staying.entriesSeen = &entriesDuringBroadcast;
    library.AddDatabaseListener(&leaving);
    library.AddDatabaseListener(&leaving);
    library.AddDatabaseListener(&staying);
    EXPECT_EQ(library.GetNumListenerEntries(), 2u);
    library.NotifySoundsAdded(SparseSet<int64_t>());
    EXPECT_EQ(leaving.added, 1);
    EXPECT_EQ(staying.added, 2);
    // The blank entry stays while any broadcast runs.
    EXPECT_EQ(entriesDuringBroadcast, 2u);
    EXPECT_EQ(library.GetNumListenerEntries(), 1u);
    library.NotifySoundsAdded(SparseSet<int64_t>());
    EXPECT_EQ(leaving.added, 1);
    library.RemoveDatabaseListener(&staying);
    EXPECT_EQ(library.GetNumListenerEntries(), 0u);
}

TEST(SoundLibraryBase, ListenersHearOfTheLibrarysEnd)
{
    Listener listener;
    {
        SoundLibraryBase library;
        library.AddDatabaseListener(&listener);
    }
    EXPECT_EQ(listener.deleted, 1);
}
