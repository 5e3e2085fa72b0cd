/*
 * Fixes the SQL that BuildQueryTexts makes from a search condition, a sort condition and a list of
 * columns to read. It yields three texts: a query for the sorted row ids, the start of a query
 * that reads records by row id, and the order clause alone. A list of cases fills the two
 * conditions and names the expected row id query, which is also run on an empty table to show that
 * SQLite accepts it. The start of the record query is checked separately, for different column
 * lists.
 */
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "SoundDatabaseView.h"

using namespace Corvane;
using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;
using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;
using Column = TavuProtocolMessage::SoundDatabase::Column;

namespace {

// The outer parentheses are needed because AND binds tighter than OR in SQL. Without them a
// condition placed in front would restrict only the Name comparison.
const char* const kAllKeywords =
    "(Name LIKE '%piano%' OR Genre LIKE '%piano%' OR InstrumentMainCategory LIKE '%piano%' OR InstrumentSubCategory "
    "LIKE '%piano%' OR Author LIKE '%piano%' OR SongTitle LIKE '%piano%' OR SongArtist LIKE '%piano%' OR Tag LIKE "
    "'%piano%' OR Collection LIKE '%piano%' OR Note LIKE '%piano%' OR Product LIKE '%piano%' OR AdditionalType LIKE "
    "'%piano%')";

struct QueryCase
{
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*setUp)(SearchCondition&, SortCondition&);
    // Null means that the test puts the expected text together itself, since it contains
    // kAllKeywords.
    const char* rowIdQuery;
};

// Keys rank in the order in which they are added, so the first call gives the main sort key.
void AddSortKey(SortCondition& sort, SortCondition::Key key, SortCondition::Order order)
{
    auto* entry = sort.add_sort_key_order();
    entry->set_key(key);
    entry->set_order(order);
}

const QueryCase kCases[] = {
    {"nothing", [](SearchCondition&, SortCondition&) {}, "SELECT rowid FROM SoundDatabase ORDER BY ID ASC"},
    {"the example",
     [](SearchCondition& s, SortCondition& o) {
         s.add_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
         s.set_keyword("piano");
         AddSortKey(o, SortCondition::KEY_NAME, SortCondition::ORDER_ASCENDING);
     },
     nullptr},
    {"additional types alone",
     [](SearchCondition& s, SortCondition&) {
         // The pattern includes the semicolon that ends each item of a stored list, so "Kit"
         // matches "Kit;" but not "Kits;". It is not anchored at the front, so "Drum Kit;" matches
         // as well.
         s.add_additional_type("Kit");
         s.add_additional_type("Loop");
     },
     "SELECT rowid FROM SoundDatabase WHERE (AdditionalType LIKE '%Kit;%' OR AdditionalType LIKE '%Loop;%') "
     "ORDER BY ID ASC"},
    {"additional types after a condition, and excluded ones",
     [](SearchCondition& s, SortCondition&) {
         // Included types are joined with OR, since one match is enough. Excluded ones are joined
         // with AND, since none of them may occur.
         s.set_genre("Pop");
         s.add_additional_type("Kit");
         s.add_exclude_additional_type("Loop");
         s.add_exclude_additional_type("Hit");
     },
     "SELECT rowid FROM SoundDatabase WHERE Genre LIKE '%Pop;%' AND (AdditionalType LIKE '%Kit;%') AND "
     "(AdditionalType NOT LIKE '%Loop;%' AND AdditionalType NOT LIKE '%Hit;%') ORDER BY ID ASC"},
    {"instrument entries, an empty one skipped",
     [](SearchCondition& s, SortCondition&) {
         // Fields within an entry are joined with AND and the entries with OR. An empty entry
         // would leave a bare "()", which SQL does not accept, so it has to be skipped.
         s.add_instrument()->set_sub_category("Clav");
         s.add_instrument();
         auto* both = s.add_instrument();
         both->set_main_category("Organ");
         both->set_sub_category("Pipe");
     },
     "SELECT rowid FROM SoundDatabase WHERE ((InstrumentSubCategory LIKE '%Clav;%') OR (InstrumentMainCategory LIKE "
     "'%Organ;%' AND InstrumentSubCategory LIKE '%Pipe;%')) ORDER BY ID ASC"},
    {"only empty instrument entries and tag groups",
     [](SearchCondition& s, SortCondition&) {
         // When every entry is skipped, the WHERE must disappear too.
         s.add_instrument();
         s.add_tag_group();
     },
     "SELECT rowid FROM SoundDatabase ORDER BY ID ASC"},
    {"tag groups, an empty one skipped",
     [](SearchCondition& s, SortCondition&) {
         // The reverse of the instrument entries: tags within a group are alternatives, but every
         // group has to match.
         auto* first = s.add_tag_group();
         first->add_tag("Bright");
         first->add_tag("Dark");
         s.add_tag_group();
         s.add_tag_group()->add_tag("Fat");
     },
     "SELECT rowid FROM SoundDatabase WHERE ((Tag LIKE '%Bright;%' OR Tag LIKE '%Dark;%') AND (Tag LIKE '%Fat;%')) "
     "ORDER BY ID ASC"},
    {"texts with quotes stay inside their literals",
     [](SearchCondition& s, SortCondition&) {
         // Covers LIKE, IN and plain equality, as each is written differently and each must double
         // the quote.
         s.set_keyword("it's");
         s.set_column_to_search(Column::COLUMN_AUTHOR);
         s.add_collection_name("O'Brien");
         s.set_product("Pro'duct");
     },
     "SELECT rowid FROM SoundDatabase WHERE Author LIKE '%it''s%' AND Collection IN ('O''Brien') AND "
     "Product='Pro''duct' ORDER BY ID ASC"},
    {"an exact keyword in a named column",
     [](SearchCondition& s, SortCondition&) {
         // An exact match uses "=" without wildcards. It is also case-sensitive here, whereas LIKE
         // ignores the case of ASCII letters by default.
         s.set_keyword("Grand");
         s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY);
         s.set_column_to_search(Column::COLUMN_NAME);
     },
     "SELECT rowid FROM SoundDatabase WHERE Name = 'Grand' ORDER BY ID ASC"},
    {"a keyword in a column that is no keyword column searches them all",
     [](SearchCondition& s, SortCondition&) {
         // Rating is not among the keyword columns, so the chosen column is ignored and the search
         // falls back to all twelve. "Starts with" leaves out the leading wildcard.
         s.set_keyword("G");
         s.set_keyword_search_option(SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);
         s.set_column_to_search(Column::COLUMN_RATING);
     },
     "SELECT rowid FROM SoundDatabase WHERE (Name LIKE 'G%' OR Genre LIKE 'G%' OR InstrumentMainCategory LIKE 'G%' OR "
     "InstrumentSubCategory LIKE 'G%' OR Author LIKE 'G%' OR SongTitle LIKE 'G%' OR SongArtist LIKE 'G%' OR Tag LIKE "
     "'G%' OR Collection LIKE 'G%' OR Note LIKE 'G%' OR Product LIKE 'G%' OR AdditionalType LIKE 'G%') ORDER BY ID "
     "ASC"},
    {"numbers",
     [](SearchCondition& s, SortCondition&) {
         s.mutable_rating()->set_rating(3);
         s.mutable_rating()->set_comparison_operator(SearchCondition::INT_OPERATOR_GREATER_THAN_OR_EQUAL_TO);
         // 0xFF0091FF is 4278227455 and has to be written unsigned. The 0 after it is an ordinary
         // color value and must not be taken for "not set".
         s.add_color(0xFF0091FF);
         s.add_color(0);
         s.mutable_write_protected()->set_write_protected(true);
         s.mutable_write_protected()->set_comparison_operator(SearchCondition::INT_OPERATOR_NOT_EQUAL_TO);
     },
     "SELECT rowid FROM SoundDatabase WHERE Rating >= 3 AND Color IN (4278227455,0) AND WriteProtected != 1 "
     "ORDER BY ID ASC"},
    {"bank and program first by the bank flag",
     [](SearchCondition&, SortCondition& o) {
         // The flag is sorted descending so that rows with 1 come before rows with 0. The
         // requested direction applies only to BankAndProgram.
         AddSortKey(o, SortCondition::KEY_BANK_AND_PROGRAM, SortCondition::ORDER_ASCENDING);
     },
     "SELECT rowid FROM SoundDatabase ORDER BY IsInProgramBank DESC, BankAndProgram ASC, ID ASC"},
    {"two keys",
     [](SearchCondition&, SortCondition& o) {
         // The default order is ascending, and the unknown key 99 is dropped without an error. A
         // key that covers two columns applies its direction to both. ID comes last in every
         // query, so rows with equal keys keep a fixed order.
         AddSortKey(o, SortCondition::KEY_AUTHOR, SortCondition::ORDER_DESCENDING);
         AddSortKey(o, SortCondition::KEY_RATING, SortCondition::ORDER_DEFAULT);
         AddSortKey(o, static_cast<SortCondition::Key>(99), SortCondition::ORDER_DEFAULT);
         AddSortKey(o, SortCondition::KEY_COLLECTION_AND_INDEX, SortCondition::ORDER_DESCENDING);
     },
     "SELECT rowid FROM SoundDatabase ORDER BY Author COLLATE NOCASE DESC, Rating ASC, Collection COLLATE NOCASE "
     "DESC, IndexInCollection DESC, ID ASC"},
};

class ViewQueryTest : public LibraryTest::SoundDatabaseFixture
{
};

} // namespace

TEST_F(ViewQueryTest, ConditionsBecomeOneRowIdQueryThatSQLiteAccepts)
{
    for (const QueryCase& c : kCases) {
        SearchCondition search;
        SortCondition sort;
        c.setUp(search, sort);
        std::string rowIds, records, order;
        SoundDatabaseView::BuildQueryTexts(*table, search, sort, {}, rowIds, records, order);
        if (c.rowIdQuery != nullptr)
            EXPECT_EQ(rowIds, c.rowIdQuery) << c.what;
        else
            EXPECT_EQ(rowIds, std::string("SELECT rowid FROM SoundDatabase WHERE DataType IN (4) AND ") + kAllKeywords
                                  + " ORDER BY Name COLLATE NOCASE ASC, ID ASC")
                << c.what;
        // The separate order text must equal the end of the row id query exactly, including its
        // leading space, so that it can be appended to another query.
        EXPECT_EQ(rowIds.substr(rowIds.find(" ORDER BY")), order) << c.what;
        std::vector<Poco::Int64> found;
        // The table is empty, so this tests only that SQLite can parse and run the text, not which
        // rows it finds.
        EXPECT_NO_THROW(table->RequireSession().Execute(rowIds, Poco::Data::Keywords::into(found))) << c.what;
    }
}

TEST_F(ViewQueryTest, ReadColumnsChooseTheRecordQuery)
{
    // Columns are read in the order requested, not in table order: 3 is Name and 1 is UUID. Number
    // 40 does not exist and is dropped without disturbing the others.
    const struct
    {
        std::vector<int> columns;
        const char* recordQuery;
    } cases[] = {
        {{}, "SELECT * FROM SoundDatabase WHERE rowid IN"},
        {{3, 1}, "SELECT Name,UUID FROM SoundDatabase WHERE rowid IN"},
        {{3, 40, 1}, "SELECT Name,UUID FROM SoundDatabase WHERE rowid IN"},
        // No valid column at all reads like no read columns.
        {{40, -2}, "SELECT * FROM SoundDatabase WHERE rowid IN"},
    };
    for (const auto& c : cases) {
        SoundDatabaseViewBase::ColumnList columns;
        for (const int column : c.columns)
            columns.Add(column);
        std::string rowIds, records, order;
        SoundDatabaseView::BuildQueryTexts(*table, {}, {}, columns, rowIds, records, order);
        // The text stops after IN, so the row ids still have to be appended before it can run.
        EXPECT_EQ(records, c.recordQuery);
    }
}
