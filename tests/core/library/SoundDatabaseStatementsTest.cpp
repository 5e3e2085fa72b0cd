/*
 * Checks the statements a table object runs against a real SQLite file, both by their logged text
 * and by the rows found afterwards. Values reach SQL in two ways, bound to placeholders when a
 * record is inserted and written as quoted literals in updates and lookups, and texts containing
 * quotes are sent through each. The fixture supplies an open, empty table, so ids count up from 1
 * in the order of insertion. A listener attached for the whole test records which changes are
 * announced and with which rows.
 */
#include <gtest/gtest.h>

#include <limits>

#include <Poco/Data/Binding.h>
#include <Poco/Exception.h>

#include "LibraryTestSupport.h"
#include "SQLiteText.h"

namespace sound_database_statements_test {

using namespace Corvane;
using LibraryTest::MakeRecord;
using LibraryTest::Record;
using LibraryTest::StatementLog;

namespace {

// Keeps every notification as an entry of its own, so a test can tell how often it was called as
// well as which rows were named. The sets are copied because they are only lent for the call.
class RecordingListener : public SQLiteDatabase::Listener
{
public:
    void RowsInserted(SQLiteDatabase*, const SparseSet<int64_t>& rows) override { inserted.push_back(rows); }
    void RowsUpdated(SQLiteDatabase*, const SparseSet<int64_t>& rows) override { updated.push_back(rows); }
    void RowsDeleted(SQLiteDatabase* table, const SparseSet<int64_t>& rows) override
    {
        deleted.push_back(rows);
        // Changes the table's listener list while the table is still going through it.
        if (removeSelfOnDelete)
            table->RemoveListener(this);
    }

    std::vector<SparseSet<int64_t>> inserted, updated, deleted;
    bool removeSelfOnDelete = false;
};

SparseSet<int64_t> SetOf(std::initializer_list<int64_t> ids)
{
    SparseSet<int64_t> set;
    for (const int64_t id : ids)
        set.Insert(id);
    return set;
}

class StatementsTest : public LibraryTest::SoundDatabaseFixture
{
protected:
    void SetUp() override
    {
        SoundDatabaseFixture::SetUp();
        // The table is given a plain pointer to a member of this class, so TearDown has to take it
        // back before the fixture finishes and the listener is destroyed.
        table->AddListener(&listener);
    }
    void TearDown() override
    {
        table->RemoveListener(&listener);
        SoundDatabaseFixture::TearDown();
    }

    std::string NameOf(int64_t rowId)
    {
        // The placeholder keeps a missing row distinct from a row whose name is empty.
        Record record;
        return table->SelectRecordById(0, rowId, record) ? record.info().name() : "<none>";
    }

    RecordingListener listener;
};

} // namespace

TEST_F(StatementsTest, ARecordWithoutIdIsAddedAndWithItsIdReplaced)
{
    Record record = MakeRecord(1, "Grand");
    table->InsertOrReplaceRecord(record);
    const int64_t id = table->GetLastRowId();
    EXPECT_EQ(id, 1);
    ASSERT_EQ(listener.inserted.size(), 1u);
    EXPECT_EQ(listener.inserted[0], SetOf({id}));

    // The insert does not write the new id back into the record, so the same record goes in again
    // as row 2.
    table->InsertOrReplaceRecord(record);
    EXPECT_EQ(table->GetLastRowId(), 2);

    // Once the id is set, the same call replaces row 1 and reports an update instead of an insert.
    // GetLastRowId stays at 2, so it does not simply return the row written last.
    record.set_id(id);
    record.mutable_info()->set_name("Grand Piano");
    table->InsertOrReplaceRecord(record);
    ASSERT_EQ(listener.updated.size(), 1u);
    EXPECT_EQ(listener.updated[0], SetOf({id}));
    EXPECT_EQ(table->GetLastRowId(), 2);
    EXPECT_EQ(table->CountRows(), 2u);
    EXPECT_EQ(NameOf(id), "Grand Piano");
}

TEST_F(StatementsTest, AReusedInsertGivesARecordWithoutIdANewRow)
{
    table->InsertOrReplaceRecord(MakeRecord(1, "First"));
    // One statement executed once per record: SQLite keeps a position's binding across
    // the reset in between, so the second record must bind NULL, not leave it unbound.
    std::vector<Record> records{MakeRecord(2, "Replacement"), MakeRecord(3, "New")};
    // Id 1 exists, so the first record replaces it and the second must become row 2. If the bound
    // 1 were still in place, "New" would overwrite "Replacement" and only one row would remain.
    records[0].set_id(1);
    std::string sql;
    table->BuildInsertOrReplace(sql);
    table->RequireSession().ExecuteWithBinding(sql, new Poco::Data::Binding<std::vector<Record>>(records));
    EXPECT_EQ(table->CountRows(), 2u);
    EXPECT_EQ(NameOf(1), "Replacement");
    EXPECT_EQ(NameOf(2), "New");
}

TEST_F(StatementsTest, TheInsertBindsAllColumnsAndSplicesNothing)
{
    StatementLog log(table->RequireSession());
    Record record = MakeRecord(1, "Robert'); DROP TABLE SoundDatabase; --");
    table->InsertOrReplaceRecord(record);
    // One placeholder is written here and 28 are appended, which makes 29, one per column. The
    // name is bound, so none of its text shows up in the statement.
    std::string expected = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
    for (int i = 1; i < 29; ++i)
        expected += ",?";
    EXPECT_EQ(log.statements, std::vector<std::string>{expected + ")"});
    // LastInsertRowId asks SQLite and so adds a statement to the log. It therefore has to come
    // after the check that the insert was the only one.
    EXPECT_EQ(table->LastInsertRowId(), 1);
    EXPECT_EQ(log.statements.back(), "select last_insert_rowid()");
    EXPECT_EQ(NameOf(1), "Robert'); DROP TABLE SoundDatabase; --");
}

TEST_F(StatementsTest, ListItemsWithASemicolonAreRefusedBeforeAnythingIsWritten)
{
    Record record = MakeRecord(1, "Kit");
    // A list is stored as one text in which a semicolon ends each item, so "Rock;Pop" would read
    // back as two tags.
    record.mutable_info()->add_tag("Rock;Pop");
    EXPECT_THROW(table->InsertOrReplaceRecord(record), Poco::InvalidArgumentException);
    EXPECT_EQ(table->CountRows(), 0u);
    EXPECT_TRUE(listener.inserted.empty());

    table->InsertOrReplaceRecord(MakeRecord(2, "Other"));
    Record example;
    example.mutable_info()->add_genre("A;B");
    // The column update takes its values from an example record and applies the same rule to them.
    EXPECT_THROW(table->UpdateColumns(SetOf({1}), {TavuProtocolMessage::SoundDatabase::COLUMN_GENRE}, example),
                 Poco::InvalidArgumentException);
}

TEST_F(StatementsTest, SelectColumnWhereQuotesItsValue)
{
    const int64_t id = Insert(MakeRecord(1, "x"));
    StatementLog log(table->RequireSession());
    int64_t found = -1;
    // Column 1 is compared and column 0 is read. The last two arguments are the sort column and
    // the limit, and 0 leaves out either clause, as the later call with 3 and 1 shows by contrast.
    table->SelectColumnWhere(1, "it's", 0, found, 0, 0);
    ASSERT_EQ(log.statements.size(), 1u);
    EXPECT_EQ(log.statements[0], "SELECT ID FROM SoundDatabase WHERE UUID='it''s'");
    // Without a match the output keeps its old value, so callers should preset it to something
    // recognisable.
    EXPECT_EQ(found, -1);
    Record record;
    table->SelectRecordById(0, id, record);
    const std::string uuid = UuidToBase64(LibraryTest::UuidOf(record));
    table->SelectColumnWhere(1, uuid, 0, found, 3, 1);
    EXPECT_EQ(found, id);
    EXPECT_EQ(log.statements.back(), "SELECT ID FROM SoundDatabase WHERE UUID='" + uuid + "' ORDER BY Name LIMIT 1");
    found = -1;
    // There is no column 40, so nothing is read even though the UUID itself exists.
    table->SelectColumnWhere(40, uuid, 0, found, 0, 0);
    EXPECT_EQ(found, -1);
}

TEST_F(StatementsTest, UpdateRowsWritesQuotedTextsAndDecimalNumbersInPieces)
{
    for (int i = 1; i <= 9; ++i)
        Insert(MakeRecord(i, "n" + std::to_string(i)));
    StatementLog log(table->RequireSession());
    SQLiteDatabase::ValueMap values;
    values[3] = Poco::Dynamic::Var(std::string("O'Brien"));
    values[17] = Poco::Dynamic::Var(Poco::Int64(5));
    // The set splits into the run 3 to 4 and the single row 9. The run becomes a BETWEEN and the
    // single row goes into an IN list, so one update can take several statements.
    table->UpdateRows(SetOf({3, 4, 9}), values);
    EXPECT_EQ(log.statements,
              (std::vector<std::string>{"UPDATE SoundDatabase SET Name='O''Brien',Rating=5 WHERE rowid BETWEEN 3 AND 4",
                                        "UPDATE SoundDatabase SET Name='O''Brien',Rating=5 WHERE rowid IN (9)"}));
    EXPECT_EQ(NameOf(4), "O'Brien");
    EXPECT_EQ(NameOf(5), "n5");
    // UpdateRows announces nothing, unlike inserting or replacing a record.
    EXPECT_TRUE(listener.updated.empty());

    log.statements.clear();
    SQLiteDatabase::ValueMap others;
    // The values are added as 24, 9, 22 but written in ascending column order. The column's type
    // decides the form: true becomes the text '1' for Author and the number 1 for IsInProgramBank.
    // The color is above 2147483647 and would turn negative in a signed 32-bit integer.
    others[24] = Poco::Dynamic::Var(true);
    others[9] = Poco::Dynamic::Var(true);
    others[22] = Poco::Dynamic::Var(Poco::UInt64(4279885311u));
    table->UpdateRows(SetOf({1}), others);
    EXPECT_EQ(log.statements,
              (std::vector<std::string>{"UPDATE SoundDatabase SET Author='1',Color=4279885311,IsInProgramBank=1 "
                                        "WHERE rowid IN (1)"}));

    // A text that is no number for an INTEGER column fails before any statement runs.
    log.statements.clear();
    SQLiteDatabase::ValueMap bad;
    // Name comes before Rating and is valid by itself, yet it must stay unchanged, so all values
    // have to be converted before the first statement runs.
    bad[3] = Poco::Dynamic::Var(std::string("changed"));
    bad[17] = Poco::Dynamic::Var(std::string("5; DROP TABLE SoundDatabase"));
    EXPECT_THROW(table->UpdateRows(SetOf({1}), bad), Poco::Exception);
    EXPECT_TRUE(log.statements.empty());
    EXPECT_EQ(NameOf(1), "n1");
}

TEST_F(StatementsTest, DeletesTellTheListenersWhichRowsWent)
{
    for (int i = 1; i <= 5; ++i)
        Insert(MakeRecord(i, "n"));
    table->DeleteRows(SetOf({1, 2, 4}));
    EXPECT_EQ(table->CountRows(), 2u);
    // No row has this id, yet the listeners are still called, with an empty set. The same goes for
    // deleting an empty set below, so a listener must accept a call that names no rows.
    table->DeleteRow(std::numeric_limits<int64_t>::max());
    ASSERT_EQ(listener.deleted.size(), 2u);
    EXPECT_EQ(listener.deleted[0], SetOf({1, 2, 4}));
    EXPECT_TRUE(listener.deleted[1].IsEmpty());
    table->DeleteRows(SparseSet<int64_t>());
    EXPECT_EQ(listener.deleted.size(), 3u);

    std::vector<int64_t> ids;
    table->GetRowIds(ids);
    // Sorted because the test does not rely on the order in which ids are returned.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 5}));
    // The 99 put in beforehand must be gone afterwards: the set is replaced, not added to.
    SparseSet<int64_t> set = SetOf({99});
    table->GetRowIds(set);
    EXPECT_EQ(set, SetOf({3, 5}));
}

TEST_F(StatementsTest, AListenerThatRemovesItselfIsNotCalledAgain)
{
    RecordingListener leaving;
    leaving.removeSelfOnDelete = true;
    RecordingListener staying;
    // The order matters: "leaving" removes itself while "staying" is still waiting for its turn,
    // and a careless walk over the list would skip it. Both deletes must reach "staying",
    // including the one for row 2, which does not exist.
    table->AddListener(&leaving);
    table->AddListener(&staying);
    Insert(MakeRecord(1, "a"));
    table->DeleteRow(1);
    table->DeleteRow(2);
    EXPECT_EQ(leaving.deleted.size(), 1u);
    EXPECT_EQ(staying.deleted.size(), 2u);
    // A local listener has to be removed before it goes out of scope, or the table would keep a
    // dangling pointer. The other one has already removed itself.
    table->RemoveListener(&staying);
}

TEST_F(StatementsTest, CountsDistinctValuesAndOrderTexts)
{
    Insert(MakeRecord(1, "same"));
    Insert(MakeRecord(2, "same"));
    Insert(MakeRecord(3, "other"));
    EXPECT_EQ(table->CountDistinct(3, SetOf({1, 2})), 1);
    EXPECT_EQ(table->CountDistinct(3, SetOf({1, 2, 3})), 2);
    // An empty set means no rows, not the whole table.
    EXPECT_EQ(table->CountDistinct(3, SparseSet<int64_t>()), 0);

    std::string text;
    // A single flag sets the direction for all columns, while a vector gives each its own. True is
    // ascending.
    SQLiteDatabase::AppendOrderBy(text, {"Name", "Rating"}, false);
    EXPECT_EQ(text, " ORDER BY Name DESC,Rating DESC");
    text.clear();
    SQLiteDatabase::AppendOrderBy(text, {"Name", "Rating"}, std::vector<bool>{true, false});
    SQLiteDatabase::AppendLimitOffset(text, 10, 20);
    EXPECT_EQ(text, " ORDER BY Name ASC,Rating DESC LIMIT 10 OFFSET 20");
    text.clear();
    // Without columns, and with limit and offset both 0, nothing is appended, so callers need no
    // check of their own.
    SQLiteDatabase::AppendOrderBy(text, {}, true);
    SQLiteDatabase::AppendLimitOffset(text, 0, 0);
    EXPECT_EQ(text, "");
}

TEST_F(StatementsTest, DistinctLikeQuotesTheEscapeCharacter)
{
    Insert(MakeRecord(1, "50%_off"));
    Insert(MakeRecord(2, "50 percent"));
    std::vector<std::string> names;
    // The "$" makes the first percent sign literal and the second stays a wildcard. "50%_off"
    // therefore matches and "50 percent" does not.
    table->SelectDistinctLike(3, "50$%%", '$', names);
    EXPECT_EQ(names, (std::vector<std::string>{"50%_off"}));
    StatementLog log(table->RequireSession());
    // A quote as escape character stays inside its literal.
    table->SelectDistinctLike(3, "50'%%", '\'', names);
    EXPECT_EQ(names, (std::vector<std::string>{"50%_off"}));
    EXPECT_EQ(log.statements.back(), "SELECT DISTINCT Name FROM SoundDatabase WHERE Name LIKE '50''%%' ESCAPE ''''");
}

TEST_F(StatementsTest, RecordLookupsByColumnValue)
{
    Insert(MakeRecord(1, "O'Brien"));
    Insert(MakeRecord(2, "Twin"));
    Insert(MakeRecord(3, "Twin"));
    Record record = MakeRecord(9, "untouched");
    // A failed lookup returns false and leaves the record as it was, so the return value has to be
    // checked before the record is used.
    EXPECT_FALSE(table->SelectRecordsWhere(3, "nobody", record));
    EXPECT_EQ(record.info().name(), "untouched");
    EXPECT_TRUE(table->SelectRecordsWhere(3, "O'Brien", record));
    EXPECT_EQ(record.id(), 1);
    // Rows 2 and 3 both match, and the record receives the first of them.
    EXPECT_TRUE(table->SelectRecordsWhere(3, "Twin", record));
    EXPECT_EQ(record.id(), 2);
    EXPECT_FALSE(table->SelectRecordById(0, 42, record));
    EXPECT_EQ(record.id(), 2);
    // The name is left empty because the UUID that MakeRecord assigns depends on its number, not
    // on the name.
    EXPECT_TRUE(table->SelectRecordByUuid(LibraryTest::UuidOf(MakeRecord(3, "")), record));
    EXPECT_EQ(record.id(), 3);
}

} // namespace sound_database_statements_test
