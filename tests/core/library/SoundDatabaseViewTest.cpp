/*
 * Drives the library's sound views: ordered lists of row ids, taken from the sound table or from
 * the items of a sound list, whose records are read in windows. The tests change the table
 * directly and then call the library's Notify methods by hand, and it is after that call that a
 * view is expected to show the new rows and tell its listeners. Where the cost of a read matters,
 * a statement log is opened once the view has its row ids, so that it holds just the SQL of the
 * reads under test.
 */
#include <gtest/gtest.h>

#include "LibraryFixture.h"

namespace sound_database_view_test {

using namespace Corvane;
using LibraryTest::MakeRecord;
using LibraryTest::Record;
using LibraryTest::StatementLog;
using LibraryTest::TestSoundList;
using Column = TavuProtocolMessage::SoundDatabase::Column;
using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;
using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;

namespace {

// Declared after the view in each test and so destroyed before it, which is why it is taken off by
// RemoveListener first: the view was given its bare address.
class CountingListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
    int updates = 0;
};

SparseSet<int64_t> SetOf(std::initializer_list<int64_t> ids)
{
    SparseSet<int64_t> set;
    for (const int64_t id : ids)
        set.Insert(id);
    return set;
}

class ViewTest : public LibraryTest::LibraryFixture
{
protected:
    // Limit comes before offset: Names(view, 3, 17) asks for three rows from position 17. The
    // default of 1000 is above the row count of every test here, so it returns the whole view.
    std::vector<std::string> Names(SoundDatabaseView& view, int32_t limit = 1000, int32_t offset = 0)
    {
        SoundDatabaseViewBase::RecordList records;
        view.ReadRecords(records, limit, offset);
        std::vector<std::string> names;
        for (const Record& r : records)
            names.push_back(r.info().name());
        return names;
    }

    // Asks for all positions as one range and keeps view order. An empty item stays in place as 0,
    // which a set of row ids could not show.
    std::vector<int64_t> RowIds(SoundDatabaseView& view)
    {
        std::vector<int64_t> ids;
        SparseSet<int32_t> all;
        all.Insert(0, view.CountResults());
        view.GetRowIDVectorOfIndex(all, ids);
        return ids;
    }

    std::unique_ptr<SoundDatabaseView> SortedByName()
    {
        SortCondition sort;
        auto* key = sort.add_sort_key_order();
        key->set_key(SortCondition::KEY_NAME);
        return library->CreateDatabaseView({}, sort, {});
    }
};

} // namespace

TEST_F(ViewTest, ThePlainViewListsRowsInRowIdOrder)
{
    // UUIDs that sort against the row ids: an index over them must not order the view.
    for (int i = 0; i < 20; ++i)
        Insert(MakeRecord(1000 - i, "n" + std::to_string(i)));
    std::unique_ptr<SoundDatabaseView> view = library->CreatePlainView();
    EXPECT_EQ(view->CountResults(), 20);
    // Row ids of the fresh table start at 1, so position p holds row p + 1, and the row at
    // position 17 is the one named n17.
    for (int32_t p = 0; p < 20; ++p)
        EXPECT_EQ(view->GetRowIDAtIndex(p), p + 1);
    EXPECT_EQ(view->GetRowIdQuery(), "SELECT rowid FROM SoundDatabase ORDER BY rowid");
    EXPECT_EQ(Names(*view, 3, 17), (std::vector<std::string>{"n17", "n18", "n19"}));
    EXPECT_EQ(view->GetSoundListObject(), nullptr);
    EXPECT_EQ(view->GetSoundLibrary(), library);
}

TEST_F(ViewTest, ViewsFollowInsertsDeletesAndRenamesAndTellTheirListeners)
{
    Insert(MakeRecord(1, "Cello"));
    Insert(MakeRecord(2, "Alto"));
    std::unique_ptr<SoundDatabaseView> view = SortedByName();
    CountingListener listener;
    view->AddListener(&listener);
    // Reading here gives the view its order before the table changes, so the checks below are
    // about an update and not a first read.
    EXPECT_EQ(Names(*view), (std::vector<std::string>{"Alto", "Cello"}));

    const int64_t added = Insert(MakeRecord(3, "Bass"));
    library->NotifySoundsAdded(SetOf({added}));
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(Names(*view), (std::vector<std::string>{"Alto", "Bass", "Cello"}));

    // Carries the new name only: the column list limits the update to the name, so the number 0
    // does not reach row 2. Alto becomes Zither and row 2 moves from position 0 to position 2.
    Record rename = MakeRecord(0, "Zither");
    table->UpdateColumns(SetOf({2}), {Column::COLUMN_NAME}, rename);
    library->NotifySoundsChanged(SetOf({2}));
    EXPECT_EQ(listener.updates, 2);
    EXPECT_EQ(Names(*view), (std::vector<std::string>{"Bass", "Cello", "Zither"}));
    EXPECT_EQ(view->GetIndexOfRowID(2), 2);

    table->DeleteRows(SetOf({1}));
    library->NotifySoundsRemoved(SetOf({1}));
    EXPECT_EQ(listener.updates, 3);
    EXPECT_EQ(Names(*view), (std::vector<std::string>{"Bass", "Zither"}));
    // A row that is gone answers -1, because 0 is a valid position.
    EXPECT_EQ(view->GetIndexOfRowID(1), -1);
    view->RemoveListener(&listener);
}

TEST_F(ViewTest, PositionsOutsideTheViewGiveNothing)
{
    for (int i = 1; i <= 5; ++i)
        Insert(MakeRecord(i, "n" + std::to_string(i)));
    std::unique_ptr<SoundDatabaseView> view = SortedByName();
    // Makes the view fetch its row ids before the log opens; otherwise that statement would be
    // logged and the check for an empty log would fail.
    view->CountResults();
    StatementLog log(table->RequireSession());
    EXPECT_TRUE(Names(*view, 0, 0).empty());
    EXPECT_TRUE(Names(*view, 10, 5).empty());
    EXPECT_TRUE(Names(*view, 10, 99).empty());
    EXPECT_TRUE(Names(*view, 2, -1).empty());
    // A window from -1 is not cut down to the part that overlaps the view; it gives nothing. The
    // same holds for a limit of -1 below, which SQLite itself would take as no limit.
    EXPECT_TRUE(Names(*view, 5, -1).empty());
    EXPECT_TRUE(Names(*view, -1, 0).empty());
    EXPECT_TRUE(log.statements.empty());
    EXPECT_EQ(Names(*view, 5, 3), (std::vector<std::string>{"n4", "n5"}));
    EXPECT_EQ(view->GetRowIDAtIndex(-1), 0);
    EXPECT_EQ(view->GetRowIDAtIndex(5), 0);

    SparseSet<int32_t> positions;
    // The range starts at 3 and runs past the end of a view of five. Just positions 3 and 4 exist,
    // which hold rows 4 and 5.
    positions.Insert(3, 10);
    SparseSet<int64_t> rowIds;
    view->GetRowIDOfIndex(positions, rowIds);
    EXPECT_EQ(rowIds, SetOf({4, 5}));
    SparseSet<int64_t> all;
    view->GetAllRowIDs(all);
    EXPECT_EQ(all, SetOf({1, 2, 3, 4, 5}));
    SparseSet<int32_t> indexes;
    // Rows 2 and 4 stand at positions 1 and 3; the unknown row 77 is left out and does not show up
    // as -1.
    view->GetIndexesOfRowIDs(SetOf({2, 4, 77}), indexes);
    SparseSet<int32_t> expected;
    expected.Insert(1);
    expected.Insert(3);
    EXPECT_EQ(indexes, expected);
}

TEST_F(ViewTest, AWindowIsOneReadInViewOrder)
{
    // The names run from n1000 down to n881 and sort as text, so n1000 comes first and n881
    // second. Position k from 1 on holds n(880 + k): the window of 60 from 30 begins with n910 and
    // ends at position 89 with n969.
    for (int i = 0; i < 120; ++i)
        Insert(MakeRecord(i + 1, "n" + std::to_string(1000 - i)));
    std::unique_ptr<SoundDatabaseView> view = SortedByName();
    EXPECT_EQ(view->CountResults(), 120);
    StatementLog log(table->RequireSession());
    const std::vector<std::string> names = Names(*view, 60, 30);
    ASSERT_EQ(log.statements.size(), 1u);
    EXPECT_EQ(log.statements[0].rfind("SELECT * FROM SoundDatabase WHERE rowid IN(", 0), 0u);
    // IN alone promises no order, so the read has to repeat the view's sort, with ID settling
    // equal names.
    EXPECT_NE(log.statements[0].find(") ORDER BY Name COLLATE NOCASE ASC, ID ASC"), std::string::npos);
    ASSERT_EQ(names.size(), 60u);
    EXPECT_EQ(names.front(), "n910");
    EXPECT_EQ(names.back(), "n969");
}

TEST_F(ViewTest, ReadColumnsChangeTheRecordsButNotTheRows)
{
    Insert(MakeRecord(1, "b"));
    Insert(MakeRecord(2, "a"));
    std::unique_ptr<SoundDatabaseView> view = SortedByName();
    CountingListener listener;
    view->AddListener(&listener);
    EXPECT_EQ(view->CountResults(), 2);
    StatementLog log(table->RequireSession());
    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(Column::COLUMN_NAME);
    // No column has this number. It is dropped and the two valid ones around it are still read.
    columns.Add(77);
    columns.Add(Column::COLUMN_RATING);
    view->SetReadColumns(columns);
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(view->CountResults(), 2);
    SoundDatabaseViewBase::RecordList records;
    view->ReadRecords(records, 10, 0);
    // One statement in all: neither the new columns nor the second count fetched the row ids
    // again.
    ASSERT_EQ(log.statements.size(), 1u);
    EXPECT_EQ(log.statements[0].rfind("SELECT Name,Rating FROM SoundDatabase WHERE rowid IN(", 0), 0u);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].info().name(), "a");
    EXPECT_TRUE(records[0].info().uuid().empty());
    // Fields whose column was not read keep their defaults, so an id of 0 here does not mean that
    // the row is missing.
    EXPECT_EQ(records[0].id(), 0);

    // Read columns that are all invalid read every column.
    SoundDatabaseViewBase::ColumnList invalid;
    invalid.Add(99);
    view->SetReadColumns(invalid);
    view->ReadRecords(records, 10, 0);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].id(), 1);
    view->RemoveListener(&listener);
}

TEST_F(ViewTest, AViewThatFailsToReadStaysDirtyAndTriesAgain)
{
    Insert(MakeRecord(1, "a"));
    SearchCondition search;
    search.set_keyword("a");
    std::unique_ptr<SoundDatabaseView> view = library->CreateDatabaseView({}, {}, search);
    // The view has not been counted yet, so its first read meets a missing table.
    table->RequireSession().Execute("ALTER TABLE SoundDatabase RENAME TO Elsewhere");
    EXPECT_THROW(view->CountResults(), Poco::Exception);
    table->RequireSession().Execute("ALTER TABLE Elsewhere RENAME TO SoundDatabase");
    // Had the failed read counted as done, the view would go on without its row.
    EXPECT_EQ(view->CountResults(), 1);
}

TEST_F(ViewTest, AViewOfASoundListListsItsItems)
{
    Insert(MakeRecord(1, "first"));
    for (int i = 2; i <= 12; ++i)
        Insert(MakeRecord(i, "n" + std::to_string(i)));
    TestSoundList list;
    // The items are row ids in the list's own order. The 0 is an empty item: it keeps its position
    // and reads as an empty record, so records and items stay matched by index.
    list.Add({7, 0, 12});
    auto view = std::make_unique<SoundDatabaseView>(table, &list, SoundDatabaseViewBase::ColumnList(), SortCondition(),
                                                    SearchCondition());
    CountingListener listener;
    view->AddListener(&listener);
    EXPECT_EQ(view->GetSoundListObject(), &list);
    EXPECT_EQ(view->CountResults(), 3);
    EXPECT_EQ(RowIds(*view), (std::vector<int64_t>{7, 0, 12}));
    SoundDatabaseViewBase::RecordList records;
    view->ReadRecords(records, 10, 0);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].info().name(), "n7");
    EXPECT_EQ(records[1].id(), 0);
    EXPECT_EQ(records[2].info().name(), "n12");

    // Old position i moves to position order[i].
    list.items.RearrangeChildObjects({2, 0, 1});
    EXPECT_EQ(RowIds(*view), (std::vector<int64_t>{0, 12, 7}));
    const int afterRearrange = listener.updates;
    EXPECT_GE(afterRearrange, 1);
    // An order that is no permutation changes nothing and writes nowhere.
    view->ChildrenRearranged(&list.items, {5, 5, 5});
    // Two items would go to position 0 and none to position 2, so one row id would be lost.
    view->ChildrenRearranged(&list.items, {0, 0, 1});
    EXPECT_EQ(RowIds(*view), (std::vector<int64_t>{0, 12, 7}));

    list.items.GetServerChild(0)->SetValue(Int64Value(3), kChangeModeDirect);
    EXPECT_EQ(RowIds(*view), (std::vector<int64_t>{3, 12, 7}));
    EXPECT_GT(listener.updates, afterRearrange);

    // Added sounds do not concern a sound list, removed ones do.
    const int beforeLibrary = listener.updates;
    library->NotifySoundsAdded(SetOf({99}));
    EXPECT_EQ(listener.updates, beforeLibrary);
    // Row 99 is not in the list; a removal updates the view whichever rows it names.
    library->NotifySoundsRemoved(SetOf({99}));
    EXPECT_EQ(listener.updates, beforeLibrary + 1);
    view->RemoveListener(&listener);
}

TEST_F(ViewTest, WithoutItemsAViewOfASoundListReadsTheTable)
{
    Insert(MakeRecord(1, "a"));
    Insert(MakeRecord(2, "b"));
    {
        TestSoundList noItems(false);
        SoundDatabaseView view(table, &noItems, {}, {}, {});
        CountingListener listener;
        view.AddListener(&listener);
        EXPECT_EQ(view.CountResults(), 2);
        // The view reads the table here, yet it still belongs to a sound list, so added sounds do
        // not update it.
        library->NotifySoundsAdded(SetOf({3}));
        EXPECT_EQ(listener.updates, 0);
        view.RemoveListener(&listener);
    }
    auto list = std::make_unique<TestSoundList>();
    list->Add({2});
    SoundDatabaseView view(table, list.get(), {}, {}, {});
    EXPECT_EQ(view.CountResults(), 1);
    list->RemoveChildren(list->IndexOfChild(&list->items), 1, false);
    list->items.NotifyDeleted();
    EXPECT_EQ(view.CountResults(), 2);
    // The list goes while the view lives on. The view must let go of its pointer and answer null,
    // and it keeps reading the table.
    list.reset();
    EXPECT_EQ(view.GetSoundListObject(), nullptr);
    EXPECT_EQ(view.CountResults(), 2);
}

} // namespace sound_database_view_test
