#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

#include <google/protobuf/repeated_field.h>

#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"
#include "SparseSet.h"
#include "UuidConversions.h"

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

TEST(SparseSet, PairsInAnyOrderGiveTheSameSet)
{
    // Overlapping, touching, reversed and repeated pairs, sent in descending order.
    const std::vector<int64_t> sent{40, 45, 30, 41, 20, 30, 12, 10, 5, 8, 5, 8, 1, 2};
    google::protobuf::RepeatedField<int64_t> field;
    for (const int64_t value : sent)
        field.Add(value);
    SparseSet<int64_t> set;
    set.AssignRanges(field);
    EXPECT_EQ(set, Ranges({{1, 2}, {5, 8}, {20, 45}}));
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

namespace {

using Corvane::RowIdSet;

TEST(SoundLibraryBase, TheDataTypeTableMapsTypeNamesAndCodes)
{
    struct Case
    {
        int32_t code;
        const char* extension;
    };
    const Case extensions[] = {{0, ".corvane"},     {-1, ".corvane"}, {20, ".corvane"},       {1, ".sample"},
                               {2, ".multisample"}, {9, ".waveseq"},  {14, ".rsgtiminglane"}, {19, ".wavetable"}};
    for (const Case& c : extensions)
        EXPECT_EQ(SoundLibraryBase::GetFileExtension(c.code), c.extension) << c.code;

    struct Name
    {
        const char* typeName;
        int32_t code;
    };
    const Name names[] = {{"RhythmicStepGenerator", 9},
                          {"WaveSequencer", 9},
                          {"MultiSampleSet", 3},
                          {"TumbraPhysics", 18},
                          {"sample", 0},
                          {"", 0},
                          {"Sample ", 0},
                          {"PCM", 0}};
    for (const Name& n : names)
        EXPECT_EQ(SoundLibraryBase::GetDataTypeForTypeName(n.typeName), n.code) << n.typeName;
    // Every code of the table names an extension of its own but 9's two names.
    for (int32_t code = 1; code <= SoundLibraryBase::kLastDataType; ++code) {
        const std::string extension = SoundLibraryBase::GetFileExtension(code);
        EXPECT_EQ(extension.front(), '.');
        EXPECT_NE(extension, ".corvane") << code;
    }
}

// The base's own parts, over operations that answer what the test sets.
class ScriptedLibrary : public SoundLibraryBase
{
public:
    bool DuplicateSound(const std::vector<int64_t>& sources, const DuplicateOptions&, DuplicateResult&,
                        int batchSize) override
    {
        duplicated = sources;
        duplicateBatch = batchSize;
        return true;
    }
    using SoundLibraryBase::DuplicateSound;
    bool ReadMultipleRecords(const RowIdSet& ids, std::vector<Record>&) override
    {
        read = ids;
        return true;
    }
    using SoundLibraryBase::ReadMultipleRecords;
    bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) override
    {
        rowIds = answeredRowIds;
        return uuids.size() == 1;
    }
    bool ReadRecordByRowId(int64_t rowId, Record& record) override
    {
        if (rowId != 5)
            return false;
        record = stored;
        return true;
    }
    void AddCollection(const Poco::UUID& id, bool preload)
    {
        SampleCollectionInfo info;
        info.preload = preload;
        AddSampleCollection(id, info);
    }

    std::vector<int64_t> duplicated;
    int duplicateBatch = 0;
    RowIdSet read;
    std::vector<int64_t> answeredRowIds;
    Record stored;
};

class PreloadListener : public SoundLibraryBase::Listener
{
public:
    void PreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool preload) override { changes.push_back(preload); }
    std::vector<bool> changes;
};

TEST(SoundLibraryBase, ConvenienceFormsReachTheOperations)
{
    ScriptedLibrary library;
    RowIdSet ids;
    ids.Insert(7, 9);
    ids.Insert(3, 4);
    SoundLibraryBase::DuplicateResult result;
    EXPECT_TRUE(library.DuplicateSound(ids, {}, result));
    EXPECT_EQ(library.duplicated, (std::vector<int64_t>{3, 7, 8}));
    EXPECT_EQ(library.duplicateBatch, 1);

    std::vector<SoundLibraryBase::Record> records;
    EXPECT_TRUE(
        library.ReadMultipleRecords(std::vector<int64_t>{4, 2, 4, std::numeric_limits<int64_t>::max()}, records));
    RowIdSet expected;
    expected.Insert(2);
    expected.Insert(4);
    EXPECT_EQ(library.read, expected);

    int64_t rowId = -1;
    library.answeredRowIds = {11, 12};
    EXPECT_FALSE(library.GetRowIdForUuid(Poco::UUID::dns(), rowId));
    EXPECT_EQ(rowId, -1);
    library.answeredRowIds = {11};
    EXPECT_TRUE(library.GetRowIdForUuid(Poco::UUID::dns(), rowId));
    EXPECT_EQ(rowId, 11);

    Poco::UUID uuid = Poco::UUID::dns();
    EXPECT_FALSE(library.GetUuidForRowId(6, uuid));
    EXPECT_EQ(uuid, Poco::UUID::dns());
    EXPECT_TRUE(library.GetUuidForRowId(5, uuid)) << "a record without a UUID still reads";
    EXPECT_TRUE(uuid.isNull());
    const Poco::UUID stored = Poco::UUID::uri();
    std::string bytes;
    Corvane::UuidToBytes(stored, bytes);
    library.stored.mutable_info()->set_uuid(bytes);
    EXPECT_TRUE(library.GetUuidForRowId(5, uuid));
    EXPECT_EQ(uuid, stored);

    // An operation a library lacks fails.
    SoundLibraryBase::ImportResult imported;
    EXPECT_FALSE(library.ImportFolder({}, imported));
    EXPECT_EQ(library.CreateDefaultView(), nullptr);
}

TEST(SoundLibraryBase, APreloadFlagIsStoredAndToldOnlyWhenItChanges)
{
    ScriptedLibrary library;
    PreloadListener listener;
    library.AddDatabaseListener(&listener);
    const Poco::UUID known = Poco::UUID::dns();
    library.AddCollection(known, false);
    EXPECT_TRUE(library.SetSampleCollectionPreload(known, false));
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_TRUE(library.SetSampleCollectionPreload(known, true));
    EXPECT_EQ(listener.changes, std::vector<bool>{true});
    EXPECT_TRUE(library.GetSampleCollections().at(known).preload);
    EXPECT_TRUE(library.SetSampleCollectionPreload(Poco::UUID::uri(), true)) << "an unknown id";
    EXPECT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(library.GetSampleCollections().size(), 1u);
    library.RemoveDatabaseListener(&listener);
}

} // namespace
