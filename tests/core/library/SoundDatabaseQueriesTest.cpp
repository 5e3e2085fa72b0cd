/*
 * Runs the queries of the sound database table on a handful of rows and checks what comes back:
 * ids, UUIDs, names, collections, instruments and colours. A test inserts records through the
 * fixture, calls a method of `table`, and often also compares the SQL text caught by StatementLog
 * or the plan SQLite reports for it. Row ids appear as literals, so the order of inserts matters:
 * the first row of a test has id 1, the next id 2. Later tests hold the queries against plain
 * statements over the whole table and count SQLite's steps, so a change of SQL or index shows in
 * result, order or cost.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "LibraryTestSupport.h"
#include "SQLiteText.h"

namespace sound_database_queries_test {

using namespace Corvane;
using LibraryTest::MakeRecord;
using LibraryTest::Record;
using LibraryTest::StatementLog;
using LibraryTest::UuidOf;
using Column = TavuProtocolMessage::SoundDatabase::Column;

namespace {

// These numbers return as digits in the expected SQL, such as DataType=4 for kProgram and IN(4,5)
// for kProgram with kPerformance, so a change here has to be made there too.
constexpr int kMultiSample = 2;
constexpr int kProgram = 4;
constexpr int kPerformance = 5;

// The UUID follows from n and not from the name or collection, which lets a test rebuild it later
// from InCollection(1, "", ""). Without a type the record is a multisample, whereas MakeRecord
// called without one gives a kProgram record.
Record InCollection(int n, const std::string& name, const std::string& collection, int dataType = kMultiSample)
{
    Record record = MakeRecord(n, name, dataType);
    record.mutable_info()->set_collection_name(collection);
    return record;
}

SparseSet<int64_t> SetOf(std::initializer_list<int64_t> ids)
{
    SparseSet<int64_t> set;
    for (const int64_t id : ids)
        set.Insert(id);
    return set;
}

// GoogleTest builds a new fixture object for each test, and the tests rely on a table whose first
// insert gets id 1.
class QueriesTest : public LibraryTest::SoundDatabaseFixture
{
};

} // namespace

TEST_F(QueriesTest, UuidsOfRows)
{
    const Record a = MakeRecord(1, "a");
    const int64_t idA = Insert(a);
    Record noUuid = MakeRecord(2, "b");
    noUuid.mutable_info()->clear_uuid();
    table->InsertOrReplaceRecord(noUuid);
    // Puts an empty text where a UUID belongs, so that the lookups below meet a row whose UUID
    // cannot be decoded. ID=2 is right because this was the second insert.
    table->RequireSession().Execute("UPDATE SoundDatabase SET UUID='' WHERE ID=2");
    EXPECT_EQ(table->GetUuidForId(idA), UuidOf(a));
    // A row without a usable UUID (2) and a row that does not exist (99) both give the null UUID,
    // so this call alone cannot tell them apart.
    EXPECT_TRUE(table->GetUuidForId(2).isNull());
    EXPECT_TRUE(table->GetUuidForId(99).isNull());

    std::vector<Poco::UUID> uuids;
    // Here the two differ: row 2 contributes a null UUID while 99 contributes nothing. Three ids
    // give two entries, so positions in the result need not match positions in the request.
    table->GetUuidsForIds(SetOf({1, 2, 99}), uuids);
    EXPECT_EQ(uuids, (std::vector<Poco::UUID>{UuidOf(a), Poco::UUID::null()}));

    std::set<Poco::UUID> ofType;
    Insert(MakeRecord(3, "c", kProgram));
    // Rows 1 and 2 are kProgram by MakeRecord's default, so the set holds the UUID of a, the null
    // UUID and the UUID of c.
    table->GetUuidsOfDataType(kProgram, ofType);
    // The row without a UUID text folds into the null UUID.
    EXPECT_EQ(ofType.size(), 3u);
    EXPECT_EQ(ofType.count(UuidOf(a)), 1u);
    EXPECT_EQ(ofType.count(Poco::UUID::null()), 1u);
}

TEST_F(QueriesTest, IdsOfDataTypes)
{
    Insert(MakeRecord(1, "a", kProgram));
    Insert(MakeRecord(2, "b", kPerformance));
    Insert(MakeRecord(3, "c", kMultiSample));
    // The shape of the condition depends on the number of types: none leaves out WHERE and finds
    // all rows, one gives an equality, several give an IN list.
    const struct
    {
        std::vector<int32_t> types;
        const char* sql;
        SparseSet<int64_t> ids;
    } cases[] = {
        {{}, "SELECT ID FROM SoundDatabase", SetOf({1, 2, 3})},
        {{kProgram}, "SELECT ID FROM SoundDatabase WHERE DataType=4", SetOf({1})},
        {{kProgram, kPerformance}, "SELECT ID FROM SoundDatabase WHERE DataType IN(4,5)", SetOf({1, 2})},
    };
    for (const auto& c : cases) {
        StatementLog log(table->RequireSession());
        // The 42 is there to be lost: the query replaces the contents of the set instead of adding
        // to them.
        SparseSet<int64_t> ids = SetOf({42});
        table->GetIdsMatchingDataTypes(c.types, ids);
        EXPECT_EQ(ids, c.ids) << c.sql;
        EXPECT_EQ(log.statements, std::vector<std::string>{c.sql});
    }
}

TEST_F(QueriesTest, CollectionsAndTheirMultisamples)
{
    // O'Brien tests the quoting of an apostrophe, the two rows named "Piano C3" test uniqueness,
    // and the program in "Beta" must stay out of the multisample results.
    Insert(InCollection(1, "Piano C3", "O'Brien"));
    Insert(InCollection(2, "Piano C3", "Zeta"));
    Insert(InCollection(3, "Strings", "Alpha"));
    Insert(InCollection(4, "Program", "Beta", kProgram));

    std::vector<std::string> names;
    StatementLog log(table->RequireSession());
    table->GetCollectionNames({kMultiSample}, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "O'Brien", "Zeta"}));
    // One statement, walked along the index of type and collection.
    ASSERT_EQ(log.statements.size(), 1u);
    EXPECT_NE(table->RequireSession().ExplainQueryPlan(log.statements.back()).find("INDEX TypeAndCollection_"),
              std::string::npos);

    std::vector<std::pair<Poco::UUID, std::string>> multisamples;
    // The names arrive in a sorted set, so "Alpha" comes first in the SQL although it is passed
    // second. The apostrophe is doubled, as an SQL literal requires.
    table->GetCollectionMultiSamples({"O'Brien", "Alpha"}, multisamples);
    ASSERT_EQ(multisamples.size(), 2u);
    EXPECT_EQ(log.statements.back(),
              "SELECT UUID, Name FROM SoundDatabase WHERE DataType=2 AND Collection IN ('Alpha','O''Brien')");
    multisamples.clear();
    // An empty set means no restriction by collection here: all three multisamples come back.
    // FindUuidByNameInCollections below treats an empty set the other way and finds nothing.
    table->GetCollectionMultiSamples({}, multisamples);
    EXPECT_EQ(multisamples.size(), 3u);

    bool unique = false;
    const Poco::UUID one = table->FindUuidByNameInCollections("Piano C3", {"O'Brien"}, unique);
    // Only the number 1 matters for this UUID, so the name and collection can stay empty.
    EXPECT_EQ(one, UuidOf(InCollection(1, "", "")));
    EXPECT_TRUE(unique);
    table->FindUuidByNameInCollections("Piano C3", {"O'Brien", "Zeta"}, unique);
    EXPECT_FALSE(unique);
    // On the two misses that follow, the flag comes back with the value it went in with: true for
    // the empty set, then false for a name that differs in letter case. A caller has to look at
    // the null UUID first, as the flag says nothing about a miss.
    unique = true;
    EXPECT_TRUE(table->FindUuidByNameInCollections("Piano C3", {}, unique).isNull());
    EXPECT_TRUE(unique);
    unique = false;
    EXPECT_TRUE(table->FindUuidByNameInCollections("piano c3", {"O'Brien"}, unique).isNull());
    EXPECT_FALSE(unique);
}

TEST_F(QueriesTest, NamesByDataTypeAndPattern)
{
    Insert(InCollection(1, "Kit_1", "", kProgram));
    // Only this row carries an additional type, so it alone can pass the "Drum Kit" filter. Row 3
    // has a matching name but another data type.
    Record kit = InCollection(2, "Kit_2", "", kProgram);
    kit.mutable_info()->add_additional_type("Drum Kit");
    Insert(kit);
    Insert(InCollection(3, "Kit_3", "", kPerformance));

    EXPECT_EQ(table->FindIdByName(kProgram, "Kit_2"), 2);
    // Zero stands for "no such row". The name has to agree in letter case and the data type has to
    // agree too.
    EXPECT_EQ(table->FindIdByName(kProgram, "kit_2"), 0);
    EXPECT_EQ(table->FindIdByName(kPerformance, "Kit_2"), 0);

    StatementLog log(table->RequireSession());
    std::vector<std::string> names;
    // With '$' as the escape character, "$_" is a literal underscore and the "%" after it is still
    // a wildcard. An empty additional type adds no filter, so both programs match.
    table->SelectNamesLike(kProgram, "", "Kit$_%", '$', names);
    EXPECT_EQ(names.size(), 2u);
    names.clear();
    table->SelectNamesLike(kProgram, "Drum Kit", "Kit$_%", '$', names);
    EXPECT_EQ(names, (std::vector<std::string>{"Kit_2"}));
    // The semicolon after "Drum Kit" belongs to the stored form, in which each list item ends with
    // one. With it in the pattern, an item that merely begins with "Drum Kit" does not match.
    EXPECT_EQ(log.statements.back(), "SELECT DISTINCT Name FROM SoundDatabase WHERE DataType=4 AND AdditionalType "
                                     "LIKE '%Drum Kit;%' AND Name LIKE 'Kit$_%' ESCAPE '$'");
    // The escape character cannot end its literal.
    names.clear();
    table->SelectNamesLike(kProgram, "", "Kit'_%", '\'', names);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(QueriesTest, UpdateColumnsWritesOnlyDeclaredColumns)
{
    Insert(MakeRecord(1, "old"));
    Insert(MakeRecord(2, "old"));
    Record example = MakeRecord(9, "new");
    example.mutable_info()->set_rating(3);
    StatementLog log(table->RequireSession());
    // Column 40 is not a declared column and is dropped without an error, so Name is the only
    // assignment. The rating of the example is not written either, since its column is not asked
    // for. The consecutive ids 1 and 2 become one BETWEEN range.
    table->UpdateColumns(SetOf({1, 2}), {Column::COLUMN_NAME, 40}, example);
    EXPECT_EQ(log.statements,
              (std::vector<std::string>{"UPDATE SoundDatabase SET Name='new' WHERE rowid BETWEEN 1 AND 2"}));
    // Row 2 is the far end of the range; its rating is still 0 and not the 3 of the example.
    Record read;
    table->SelectRecordById(0, 2, read);
    EXPECT_EQ(read.info().name(), "new");
    EXPECT_EQ(read.info().rating(), 0u);
}

TEST_F(QueriesTest, InstrumentsAreTheBuiltInPairsThenThoseOfTheRows)
{
    Record a = MakeRecord(1, "a", kProgram);
    // Main and sub categories are paired by position: "A" goes with "x", and "B", which has no sub
    // category at its index, goes with an empty text.
    a.mutable_info()->add_instrument_main_category("A");
    a.mutable_info()->add_instrument_main_category("B");
    a.mutable_info()->add_instrument_sub_category("x");
    Insert(a);
    Record repeat = MakeRecord(2, "b", kProgram);
    // This pair is already among the built-in ones, so the row must not add it a second time.
    repeat.mutable_info()->add_instrument_main_category("Keyboard");
    repeat.mutable_info()->add_instrument_sub_category("A.Piano");
    Insert(repeat);
    Insert(MakeRecord(3, "none", kProgram));

    std::vector<std::pair<std::string, std::string>> pairs;
    // Starts at a value that no count can have, so the check below proves that the call wrote it.
    int32_t presetCount = -1;
    table->GetInstruments(kProgram, pairs, presetCount);
    // presetCount is the border inside the list: indexes 0 to 38 are built in, and what the rows
    // add starts at 39.
    EXPECT_EQ(presetCount, 39);
    EXPECT_EQ(pairs.front(), std::make_pair(std::string("Keyboard"), std::string("A.Piano")));
    EXPECT_EQ(pairs[presetCount - 1], std::make_pair(std::string("Drums"), std::string("Perc")));
    const std::vector<std::pair<std::string, std::string>> added(pairs.begin() + presetCount, pairs.end());
    EXPECT_EQ(added, (std::vector<std::pair<std::string, std::string>>{{"A", "x"}, {"B", ""}}));

    pairs.clear();
    // There are no performance rows, so nothing follows the built-in pairs.
    table->GetInstruments(kPerformance, pairs, presetCount);
    EXPECT_EQ(static_cast<int32_t>(pairs.size()), presetCount);
}

TEST_F(QueriesTest, InstrumentsOfABrokenTableAreTheBuiltInOnesAndTheErrorIsLogged)
{
    table->RequireSession().Execute("DROP TABLE SoundDatabase");
    std::vector<std::pair<std::string, std::string>> pairs;
    int32_t presetCount = 0;
    // The capture has to start before the call, because the error goes to stderr while the call
    // itself returns normally with the built-in pairs.
    testing::internal::CaptureStderr();
    table->GetInstruments(0, pairs, presetCount);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<int32_t>(pairs.size()), presetCount);
    EXPECT_NE(logged.find("no such table"), std::string::npos) << logged;
}

TEST_F(QueriesTest, ColoursAndProgramBankPositions)
{
    // The colour has its top bit set and becomes negative as an int32_t, yet it must still find
    // its name. 255 has no name and comes out as its hexadecimal digits.
    EXPECT_EQ(SoundDatabase::ColorToText(static_cast<int32_t>(0xFF0091FF)), "Red");
    EXPECT_EQ(SoundDatabase::ColorToText(0), "Off");
    EXPECT_EQ(SoundDatabase::ColorToText(255), "FF");

    Record record = MakeRecord(1, "in bank");
    record.mutable_info()->set_is_in_program_bank(true);
    // The two bank numbers sit in the top two bytes and the program in the low part: (1, 2, 3) is
    // packed as 16777216 + 131072 + 3 = 16908291.
    record.mutable_info()->set_bank_and_program((1u << 24) | (2u << 16) | 3u);
    Insert(record);
    Record high = MakeRecord(2, "high bank");
    high.mutable_info()->set_is_in_program_bank(true);
    // Bank 200 sets the top bit: the value 3355443207 is above the int32_t maximum of 2147483647.
    // Storing and looking up have to treat it alike, or banks from 128 on would not be found.
    high.mutable_info()->set_bank_and_program((200u << 24) | 7u);
    Insert(high);
    EXPECT_EQ(table->FindProgramBankRow(1, 2, 3), 1);
    EXPECT_EQ(table->FindProgramBankRow(200, 0, 7), 2);
    EXPECT_EQ(table->FindProgramBankRow(1, 2, 4), 0);

    Record target;
    // The first text of the pair goes to the main categories and the second to the sub categories,
    // at the same index.
    AppendInstrumentToRecord({"Keys", "Clav"}, target);
    EXPECT_EQ(target.info().instrument_main_category(0), "Keys");
    EXPECT_EQ(target.info().instrument_sub_category(0), "Clav");
}

TEST_F(QueriesTest, OneColumnQueriesReturnAtOnceForUndefinedColumns)
{
    Insert(MakeRecord(1, "a", kProgram));
    StatementLog log(table->RequireSession());
    // The numbers 29, -1 and 35 name no column, whether used as the selected column or in the
    // condition. The calls must send no statement and leave their output alone, which the "kept"
    // texts show.
    std::vector<std::string> values{"kept"};
    table->SelectDistinctWhere(Column::COLUMN_DATA_TYPE, kProgram, 29, values);
    table->SelectDistinctWhere(-1, kProgram, Column::COLUMN_NAME, values);
    table->SelectColumnForIds(SetOf({1}), 35, values);
    std::string text = "kept";
    table->SelectValueWhere(0, 1, 29, text, 0, 0);
    EXPECT_TRUE(log.statements.empty());
    EXPECT_EQ(values, std::vector<std::string>{"kept"});
    EXPECT_EQ(text, "kept");

    // The result is appended to the vector, so "kept" survives a successful query as well. A
    // caller that wants only new values has to clear it first.
    table->SelectDistinctWhere(Column::COLUMN_DATA_TYPE, kProgram, Column::COLUMN_NAME, values);
    EXPECT_EQ(values, (std::vector<std::string>{"kept", "a"}));
    // Column 0 is ID, as the logged WHERE shows. The number 4 is delivered as text because the
    // output is a string.
    table->SelectValueWhere(0, 1, Column::COLUMN_DATA_TYPE, text, 0, 0);
    EXPECT_EQ(text, "4");
    EXPECT_EQ(log.statements.back(), "SELECT DataType FROM SoundDatabase WHERE ID=1");
}

TEST_F(QueriesTest, LibraryStatements)
{
    const Record a = InCollection(1, "a", "Bank", kProgram);
    Insert(a);
    Insert(InCollection(2, "b", "Bank", kPerformance));
    Record colour = InCollection(3, "c", "Other", kProgram);
    colour.mutable_info()->set_color_ahsv(0xFF19DDFF);
    Insert(colour);

    StatementLog log(table->RequireSession());
    SparseSet<int64_t> ids;
    table->SelectRowIdsWhereEquals(ids, Column::COLUMN_DATA_TYPE, kProgram, Column::COLUMN_NAME);
    EXPECT_EQ(ids, SetOf({1, 3}));
    EXPECT_EQ(log.statements.back(), "SELECT rowid FROM SoundDatabase WHERE DataType=4 ORDER BY Name");

    std::string collection;
    // The UUID column holds base64 text, so the value to compare has to be encoded first.
    EXPECT_TRUE(table->SelectStringWhere(Column::COLUMN_UUID, UuidToBase64(UuidOf(a)), Column::COLUMN_COLLECTION_NAME,
                                         collection, 0, 0));
    EXPECT_EQ(collection, "Bank");
    std::string none;
    // A miss is reported by the return value, with the output still empty; an empty text alone
    // would not show whether a row was found.
    EXPECT_FALSE(table->SelectStringWhere(Column::COLUMN_UUID, "nothing", Column::COLUMN_NAME, none, 0, 0));
    EXPECT_TRUE(none.empty());

    std::set<std::string> collections;
    table->SelectDistinctStrings(Column::COLUMN_COLLECTION_NAME, collections);
    EXPECT_EQ(collections, (std::set<std::string>{"Bank", "Other"}));
    std::set<std::string> ofPrograms;
    table->SelectDistinctStringsWhere(Column::COLUMN_DATA_TYPE, kProgram, Column::COLUMN_NAME, ofPrograms);
    EXPECT_EQ(ofPrograms, (std::set<std::string>{"a", "c"}));
    std::vector<int64_t> colours;
    table->SelectDistinctIds(Column::COLUMN_COLOR, colours);
    // The statement promises no order, hence the sort. Rows 1 and 2 share colour 0, and 0xFF19DDFF
    // must come back as the positive 4279885311, which needs more than 32 signed bits.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, (std::vector<int64_t>{0, 4279885311}));
}

TEST_F(QueriesTest, UuidPrefixesFindExactlyTheRowsWithThoseTwelveBytes)
{
    // The first two UUIDs agree in bytes 1 to 12 and differ after that; the third differs from
    // byte 11 on.
    const Poco::UUID base("0a0b0c0d-1111-2222-3333-444455556666");
    const Poco::UUID sameTwelve("0a0b0c0d-1111-2222-3333-4444ffffffff");
    const Poco::UUID other("0a0b0c0d-1111-2222-3333-999955556666");
    // The same twelve bytes in base64 but for the letter case of the prefix text.
    std::string caseTwin = UuidToBase64(base);
    // SQLite's LIKE ignores the case of ASCII letters, so this text would pass a bare LIKE on the
    // prefix although it encodes other bytes.
    for (char& c : caseTwin)
        if (std::isalpha(static_cast<unsigned char>(c)))
            c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    for (const Poco::UUID& uuid : {base, sameTwelve, other}) {
        Record record;
        record.mutable_info()->set_uuid(LibraryTest::UuidBytes(uuid));
        table->InsertOrReplaceRecord(record);
    }
    // Written directly as text, the twin becomes row 4, which must be missing from the result.
    table->RequireSession().Execute("INSERT INTO SoundDatabase(UUID) VALUES(" + QuoteSqlString(caseTwin) + ")");
    SparseSet<int64_t> ids;
    // Twelve bytes are exactly 16 base64 characters, since three bytes make four. The prefix
    // therefore ends on a character border and needs no padding.
    table->SelectRowIdsLike(ids, Column::COLUMN_UUID, UuidPrefixToBase64(base, 12));
    EXPECT_EQ(ids, SetOf({1, 2}));
}

// The indexes on names and collections must neither change what these queries compare nor
// the order in which rows arrive where no ORDER BY fixes it.

TEST_F(QueriesTest, CollectionNamesAreDistinctAsStoredAndInByteOrder)
{
    // The names differ in letter case, include an empty one and one that starts with a byte above
    // 0x7F, and hold "Alpha" twice. In byte order they are "", Alpha, Beta, Zeta, alpha, beta and
    // last the one starting with 0xC3.
    const char* const collections[] = {"beta", "Alpha", "alpha", "Beta", "Zeta", "\xc3\x84rger", "", "Alpha"};
    std::set<std::string> multisample;
    std::set<std::string> program;
    int n = 0;
    for (const char* collection : collections) {
        // Rows with an even number are programs and the others multisamples, so both "Alpha" rows
        // (2 and 8) are programs and have to merge into one name.
        const int dataType = ++n % 2 == 0 ? kProgram : kMultiSample;
        Insert(InCollection(n, "sound", collection, dataType));
        (dataType == kProgram ? program : multisample).insert(collection);
    }
    std::set<std::string> both = multisample;
    both.insert(program.begin(), program.end());
    // std::string compares as unsigned bytes, as the column's binary collation does.
    const struct
    {
        std::vector<int32_t> types;
        std::set<std::string> expected;
    } cases[] = {
        {{}, both},
        {{kMultiSample, kProgram}, both},
        {{kMultiSample}, multisample},
        {{kProgram}, program},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        table->GetCollectionNames(c.types, names);
        EXPECT_EQ(names, std::vector<std::string>(c.expected.begin(), c.expected.end())) << c.types.size();
    }
}

TEST_F(QueriesTest, NameLookupsAreCaseSensitiveAndFindTheFirstRow)
{
    // Rows 1 and 4 share name and type, so a lookup has a choice between them and must take the
    // lower id, 1.
    Insert(InCollection(1, "Pad", "Bank", kProgram));
    Insert(InCollection(2, "pad", "Bank", kProgram));
    Insert(InCollection(3, "Pad", "Other", kPerformance));
    Insert(InCollection(4, "Pad", "Other", kProgram));
    const struct
    {
        int dataType;
        const char* name;
        int64_t id;
    } cases[] = {
        {kProgram, "Pad", 1}, {kProgram, "pad", 2},     {kProgram, "PAD", 0},
        {kProgram, "Pa", 0},  {kPerformance, "Pad", 3}, {kPerformance, "pad", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table->FindIdByName(c.dataType, c.name), c.id) << c.name << " " << c.dataType;

    bool unique = true;
    // "Pad" matches rows 1, 3 and 4 in these collections. The first one's UUID is still returned,
    // and only the flag tells that there were more.
    EXPECT_EQ(table->FindUuidByNameInCollections("Pad", {"Bank", "Other"}, unique), UuidOf(MakeRecord(1, "")));
    EXPECT_FALSE(unique);
    // The flag was false from the call before, so this hit shows that it is also set back to true.
    EXPECT_EQ(table->FindUuidByNameInCollections("pad", {"Bank", "Other"}, unique), UuidOf(MakeRecord(2, "")));
    EXPECT_TRUE(unique);
    EXPECT_TRUE(table->FindUuidByNameInCollections("PAD", {"Bank", "Other"}, unique).isNull());
}

TEST_F(QueriesTest, NamesLikeAPatternFoldOnlyAsciiLettersAndTakeEscapesLiterally)
{
    // Several names lie just beside the pattern "Kit$_%": '^' and '`' are the ASCII neighbours of
    // '_', and 'u' follows 't'. A search by prefix range with a bound off by one would let them in
    // or lose a real match.
    const char* const names[] = {"Kit_1", "KIT_2", "kit_", "Kit_\xc3\xa9", "Kit1", "KitA_1", "Kit`", "Kit^1", "Kiu_1",
                                 "Ki_1", "XKit_1", "K\xc3\xaft_1",
                                 // Only A to Z fold: É and é differ, t and T do not.
                                 "\xc3\x89t\xc3\xa9_1", "\xc3\xa9t\xc3\xa9_2", "\xc3\x89T\xc3\x89_3",
                                 "\xc3\xa9T\xc3\xa9_4",
                                 // A "%" and the escape character itself, taken literally.
                                 "50%_a", "50x_a", "50%a", "a$b_1", "a$$b_1"};
    int n = 0;
    for (const char* name : names)
        Insert(InCollection(++n, name, "", kProgram));
    Insert(InCollection(++n, "Kit_9", "", kPerformance));
    const struct
    {
        const char* pattern;
        std::set<std::string> expected;
    } cases[] = {
        {"Kit$_%", {"Kit_1", "KIT_2", "kit_", "Kit_\xc3\xa9"}},
        {"\xc3\xa9t\xc3\xa9$_%", {"\xc3\xa9t\xc3\xa9_2", "\xc3\xa9T\xc3\xa9_4"}},
        {"50$%$_%", {"50%_a"}},
        {"a$$b$_%", {"a$b_1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        table->SelectNamesLike(kProgram, "", c.pattern, '$', found);
        // Each name once; in no particular order.
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.expected) << c.pattern;
        // The set comparison above would hide a name that is returned twice; the size does not.
        EXPECT_EQ(found.size(), c.expected.size()) << c.pattern;
    }
}

// Rows whose names and collections run against their row ids: a plan that reads them by
// name or collection would hand them over in another order.
TEST_F(QueriesTest, RowsThatNoOrderSeparatesArriveInRowIdOrder)
{
    const char* const subs[] = {"z", "y", "x"};
    for (int i = 0; i < 3; ++i) {
        // Gives "c", "b", "a" for rows 1 to 3, so names and collections fall while ids rise. Read
        // by name, the sub categories would arrive as x, y, z instead of z, y, x.
        const std::string reversed(1, static_cast<char>('c' - i));
        Record record = InCollection(i + 1, reversed, "Bank " + reversed, kProgram);
        record.mutable_info()->add_instrument_main_category("A");
        record.mutable_info()->add_instrument_sub_category(subs[i]);
        Insert(record);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    int32_t presetCount = 0;
    table->GetInstruments(kProgram, pairs, presetCount);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Pairs(pairs.begin() + presetCount, pairs.end()), (Pairs{{"A", "z"}, {"A", "y"}, {"A", "x"}}));

    // The collections alternate, so reading them along a collection index would give m5, m7, m4,
    // m6 instead of the order of the ids.
    Insert(InCollection(4, "m4", "Bank B"));
    Insert(InCollection(5, "m5", "Bank A"));
    Insert(InCollection(6, "m6", "Bank B"));
    Insert(InCollection(7, "m7", "Bank A"));
    const struct
    {
        std::set<std::string> collections;
        std::vector<std::string> names;
    } cases[] = {
        {{"Bank A", "Bank B"}, {"m4", "m5", "m6", "m7"}},
        {{"Bank A"}, {"m5", "m7"}},
        {{}, {"m4", "m5", "m6", "m7"}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<Poco::UUID, std::string>> multisamples;
        table->GetCollectionMultiSamples(c.collections, multisamples);
        std::vector<std::string> names;
        for (const auto& multisample : multisamples)
            names.push_back(multisample.second);
        EXPECT_EQ(names, c.names) << c.collections.size();
    }
}

// The number of virtual-machine steps of every statement that runs on a session: a cost that
// no load of the machine changes.
class StepCount
{
public:
    // SQLite calls Finished with `this` as the context when a statement ends. The object therefore
    // has to stay at its address while it is registered, which is why it cannot be copied. A
    // connection keeps one trace callback, so this one replaces any set before it.
    explicit StepCount(SQLiteSession& session) : db(Poco::Data::SQLite::Utility::dbHandle(session.GetDatabaseSession()))
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &StepCount::Finished, this);
    }
    // Takes the callback off the connection, which would otherwise go on calling into a destroyed
    // object. The session has to outlive this object for that.
    ~StepCount() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    StepCount(const StepCount&) = delete;
    StepCount& operator=(const StepCount&) = delete;

    int64_t steps = 0;

private:
    // For a profile event the third argument is the finished statement. Its step counter is read
    // without being reset (the last 0) and added to the sum.
    static int Finished(unsigned, void* context, void* statement, void*)
    {
        static_cast<StepCount*>(context)->steps +=
            sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 0);
        return 0;
    }

    sqlite3* db;
};

// The lists of distinct values that clients ask for give what every row's values give (null
// and empty texts, texts apart only in letter case, rows of no data type), and their work
// grows with the values, not with the rows: ten times the rows holding the same values take
// the same steps. Reading the rows took ten times as many.
TEST_F(QueriesTest, DistinctListsGiveEveryRowsValuesInStepsThatGrowWithTheValuesOnly)
{
    // Row i gets id i + 1, one of five collections, one of four authors and type 1, 3 or 5. The
    // values repeat in a cycle of 60 rows, so the first 300 already hold each combination that
    // later rows can have.
    const auto fill = [&](int from, int to) {
        const char* const collections[] = {"Bank 0", "Bank 1", "bank 1", "", "Bank 2"};
        for (int i = from; i < to; ++i) {
            Record record = InCollection(i + 1, "Sound", collections[i % 5], 1 + i % 3 * 2);
            record.mutable_info()->set_author("Author " + std::to_string(i % 4));
            Insert(record);
        }
        // Both updates run over the whole table on each fill; ids divisible by 7 lose their
        // collection, those divisible by 11 their type and author. Running them again on older
        // rows changes nothing.
        table->RequireSession().Execute("UPDATE SoundDatabase SET Collection=NULL WHERE ID%7=0");
        table->RequireSession().Execute("UPDATE SoundDatabase SET DataType=NULL,Author=NULL WHERE ID%11=0");
    };
    const auto sorted = [](const std::set<std::string>& values) {
        return std::vector<std::string>(values.begin(), values.end());
    };
    // `ordered` tells whether the order of the reference is part of the promise; if not, both
    // sides are compared as sorted distinct values.
    struct Case
    {
        const char* what;
        std::function<std::vector<std::string>()> list;
        const char* reference; // the same values read from every row
        bool ordered;
    };
    const Case cases[] = {
        {"collections of every type",
         [&] {
             std::vector<std::string> names;
             table->GetCollectionNames({}, names);
             return names;
         },
         "SELECT DISTINCT Collection FROM SoundDatabase ORDER BY Collection ASC", true},
        {"collections of two types",
         [&] {
             std::vector<std::string> names;
             // No row has type 2, so the list must cope with a type that adds nothing beside type
             // 3, which has rows.
             table->GetCollectionNames({kMultiSample, 3}, names);
             return names;
         },
         "SELECT DISTINCT Collection FROM SoundDatabase WHERE DataType IN(2,3) ORDER BY Collection ASC", true},
        {"collections of a type without rows",
         [&] {
             std::vector<std::string> names;
             table->GetCollectionNames({kProgram}, names);
             return names;
         },
         "SELECT DISTINCT Collection FROM SoundDatabase WHERE DataType IN(4)", true},
        {"authors",
         [&] {
             std::set<std::string> values;
             table->SelectDistinctStrings(Column::COLUMN_AUTHOR, values);
             return sorted(values);
         },
         "SELECT DISTINCT Author FROM SoundDatabase", false},
        {"authors of one type",
         [&] {
             std::set<std::string> values;
             table->SelectDistinctStringsWhere(Column::COLUMN_DATA_TYPE, 3, Column::COLUMN_AUTHOR, values);
             return sorted(values);
         },
         "SELECT DISTINCT Author FROM SoundDatabase WHERE DataType=3", false},
    };
    const auto reference = [&](const Case& c) {
        std::vector<std::string> values;
        table->RequireSession().SelectStrings(c.reference, values);
        if (!c.ordered)
            values = sorted(std::set<std::string>(values.begin(), values.end()));
        return values;
    };
    const auto run = [&](const Case& c) {
        // Read before the StepCount exists, so that the steps of the reference, which do grow with
        // the rows, are not counted.
        const std::vector<std::string> expected = reference(c);
        StepCount count(table->RequireSession());
        EXPECT_EQ(c.list(), expected);
        return count.steps;
    };
    fill(0, 300);
    std::vector<int64_t> steps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        steps.push_back(run(c));
    }
    // Continues at 300 and ends with 3000 rows, ten times as many, without adding a new value.
    fill(300, 3000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The step counts have to be equal, not merely close; even a few extra steps per row would
        // show.
        EXPECT_EQ(run(cases[i]), steps[i]);
    }
}

// Each lookup the library makes by name or collection reads an index that answers it,
// not every row of its data type or of the table.
TEST_F(QueriesTest, LookupsByNameAndCollectionReadTheirIndexes)
{
    // The index text is searched as the start of a name after "INDEX ". No rows are needed, since
    // the plan of the statement is checked and not its result.
    const struct
    {
        const char* index;
        std::function<void(SoundDatabase&)> query;
    } cases[] = {
        {"NameAndType_", [](SoundDatabase& t) { t.FindIdByName(kProgram, "Pad"); }},
        {"NameAndType_",
         [](SoundDatabase& t) {
             bool unique = false;
             t.FindUuidByNameInCollections("Pad", {"Bank", "Other"}, unique);
         }},
        {"TypeAndName_",
         [](SoundDatabase& t) {
             std::vector<std::string> names;
             t.SelectNamesLike(kProgram, "", "Pad$_%", '$', names);
         }},
        {"CollectionAndId_",
         [](SoundDatabase& t) {
             std::vector<std::string> names;
             t.GetCollectionNames({}, names);
         }},
    };
    for (const auto& c : cases) {
        StatementLog log(table->RequireSession());
        c.query(*table);
        ASSERT_FALSE(log.statements.empty());
        // Explains the last statement that the query sent, so for a query of several statements
        // only that one is checked.
        const std::string plan = table->RequireSession().ExplainQueryPlan(log.statements.back());
        EXPECT_NE(plan.find(std::string("INDEX ") + c.index), std::string::npos) << log.statements.back() << "\n"
                                                                                 << plan;
    }
}

} // namespace sound_database_queries_test
