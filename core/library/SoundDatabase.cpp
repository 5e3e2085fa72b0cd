/*
 * Runs the sound table's queries on top of SQLiteDatabase, which supplies the session, the column
 * names and the row updates. Most methods build an SQL text from column names, quoted strings and
 * appended integers, run it on the session from RequireSession, and turn base64 columns back into
 * UUIDs. Methods that take a column number look up its name first and do nothing, or return false,
 * when there is none. Methods that drive a Poco statement themselves hold the session's read lock
 * while it runs. Inserting a record also reports the affected row through the notification calls.
 * The index list is static and shared by all instances.
 */
#include "SoundDatabase.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include <Poco/Data/Binding.h>
#include <Poco/Data/Extraction.h>
#include <Poco/Data/Range.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/NumberFormatter.h>

#include "SQLiteText.h"
#include "SampleCategoryTable.h"

namespace Corvane {

namespace {
using Column = TavuProtocolMessage::SoundDatabase::Column;

// Bounds the main category numbers that GetInstruments walks, 0 to 15, to list the built-in pairs.
constexpr int kMainSampleCategories = 16;

// Each entry gives an index name, its columns with a collation flag each, and for some a condition
// that limits which rows the index holds.
std::vector<SQLiteDatabase::IndexDescription> MakeIndexes()
{
    using C = TavuProtocolMessage::SoundDatabase::Column;
    return {
        {"UUID", {{C::COLUMN_UUID, 0}}},
        {"Name", {{C::COLUMN_NAME, 0}}},
        {"DataType", {{C::COLUMN_DATA_TYPE, 0}}},
        {"BankAndIndex", {{C::COLUMN_COLLECTION_NAME, 0}, {C::COLUMN_INDEX_IN_COLLECTION, 0}}},
        {"Rating", {{C::COLUMN_RATING, 0}}},
        {"Color", {{C::COLUMN_COLOR, 0}}},
        {"BankAndProgram", {{C::COLUMN_IS_IN_PROGRAM_BANK, 0}, {C::COLUMN_BANK_AND_PROGRAM, 0}}},
        // Three more for the library's own queries, which compare names and collections as
        // stored (case-sensitive: the case-insensitive indexes above cannot serve that) or look
        // for a name by a LIKE prefix within one data type. None draws a plain data-type query
        // away from the DataType index, whose row order such queries return (GetInstruments'
        // ties, the multisamples of several collections): TypeAndName holds only named rows,
        // so only a query that constrains the name (a LIKE prefix does) can use it;
        // CollectionAndId keeps the rows of one collection in row-id order; and each is two
        // columns wide, so that a scan of all row ids keeps to the narrowest one-column index.
        {"NameAndType", {{C::COLUMN_NAME, SQLiteDatabase::kBinaryCollation}, {C::COLUMN_DATA_TYPE, 0}}},
        {"TypeAndName", {{C::COLUMN_DATA_TYPE, 0}, {C::COLUMN_NAME, 0}}, "Name IS NOT NULL"},
        {"CollectionAndId", {{C::COLUMN_COLLECTION_NAME, SQLiteDatabase::kBinaryCollation}, {C::COLUMN_ID, 0}}},
        // Two more for the distinct values that clients list (the collections of some data
        // types, the authors): walked along these, such a list costs a seek per value and
        // data type instead of a step per row. Only the walks may use them, or a query of a
        // data type and collections would read its rows in the order of the collections.
        {"TypeAndCollection",
         {{C::COLUMN_DATA_TYPE, 0}, {C::COLUMN_COLLECTION_NAME, SQLiteDatabase::kBinaryCollation}},
         SQLiteDatabase::kWalkedIndexCondition},
        {"TypeAndAuthor",
         {{C::COLUMN_DATA_TYPE, 0}, {C::COLUMN_AUTHOR, SQLiteDatabase::kBinaryCollation}},
         SQLiteDatabase::kWalkedIndexCondition},
    };
}

// Shared by every instance, built on first use.
const std::vector<SQLiteDatabase::IndexDescription>& IndexList()
{
    // Never changed after it is built, so the pointers that GetIndex hands out stay valid.
    static const std::vector<SQLiteDatabase::IndexDescription> indexes = MakeIndexes();
    return indexes;
}

// Writes 3 and 7 as "3,7", and nothing for an empty list; callers add the parentheses and leave
// the condition out when there are no values.
void AppendIdList(std::string& sql, const std::vector<int32_t>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            sql += ',';
        AppendInt64(sql, values[i]);
    }
}

// Every value is quoted on its own, so a comma or a quote inside a collection name stays part of
// that name.
void AppendQuotedList(std::string& sql, const std::set<std::string>& values)
{
    bool first = true;
    for (const std::string& value : values) {
        if (!first)
            sql += ',';
        first = false;
        sql += QuoteSqlString(value);
    }
}

// Cut at every ";"; a last piece without one counts too, and so do empty pieces.
std::vector<std::string> Pieces(const std::string& text)
{
    // "a;b;" gives "a", "b" and an empty piece, and an empty text gives one empty piece.
    // SplitListText would give two items and none, so the two are not interchangeable.
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}
} // namespace

SoundDatabase::SoundDatabase(const std::string& tableName) : SQLiteDatabase(tableName)
{
    // The shared handlers and indexes exist from the first table on.
    GetColumnTypeHandler(0);
    IndexList();
}

// Out-of-range numbers give nullptr rather than an error, so callers can probe with any index.
const SQLiteDatabase::ColumnDescription* SoundDatabase::GetColumn(int index) const
{
    return index >= 0 && index < kNumColumns ? &Columns[index] : nullptr;
}

int SoundDatabase::GetIndexCount() const
{
    return static_cast<int>(IndexList().size());
}

const SQLiteDatabase::IndexDescription* SoundDatabase::GetIndex(int index) const
{
    return index >= 0 && index < GetIndexCount() ? &IndexList()[static_cast<size_t>(index)] : nullptr;
}

void SoundDatabase::InsertOrReplaceRecord(const Record& record)
{
    // Comes before anything is written, so a record whose texts are refused by an exception leaves
    // the table and the listeners untouched.
    CheckTexts(record);
    std::string sql;
    BuildInsertOrReplace(sql);
    SQLiteSession& session = RequireSession();
    int64_t rowId = 0;
    {
        // The row id read must be this insert's, not another thread's.
        auto lock = session.Lock();
        // The binding only reads the record.
        session.ExecuteWithBinding(sql, new Poco::Data::Binding<Record>(const_cast<Record&>(record)));
        // The connection's value: a second statement per record would halve the insert rate.
        rowId = session.GetLastInsertRowId();
    }
    // The lock is already released here, so listeners are not called while this method holds the
    // session.
    SparseSet<int64_t> rows;
    rows.Insert(rowId);
    // A record that brings its own id counts as an update, even if no row had that id before. Only
    // id 0 means a new row, and only then is the last row id of this object set.
    if (record.id() != 0) {
        NotifyRowsUpdated(rows);
    } else {
        SetLastRowId(rowId);
        NotifyRowsInserted(rows);
    }
}

void SoundDatabase::SelectRecords(const std::string& sql, std::vector<Record>& records)
{
    RequireSession().Execute(sql, Poco::Data::Keywords::into(records));
}

// Swaps the first record out instead of copying it, which leaves that element of the vector
// cleared. With no rows the caller's record keeps its old content.
bool SoundDatabase::FirstInto(std::vector<Record>& records, Record& record)
{
    if (records.empty())
        return false;
    record.Clear();
    record.Swap(&records.front());
    return true;
}

bool SoundDatabase::SelectRecordById(int column, int64_t value, Record& record)
{
    const char* where = GetColumnName(column);
    if (where == nullptr)
        return false;
    // There is no LIMIT: all matching rows are read and the first is kept, so this suits columns
    // whose values are unique, or nearly so.
    std::string sql = "SELECT * FROM " + GetName() + " WHERE " + where + "=";
    AppendInt64(sql, value);
    std::vector<Record> records;
    SelectRecords(sql, records);
    return FirstInto(records, record);
}

bool SoundDatabase::SelectRecordsWhere(int column, const std::string& value, Record& record)
{
    const char* where = GetColumnName(column);
    if (where == nullptr)
        return false;
    std::vector<Record> records;
    // The value is compared as quoted text, whatever the column holds.
    SelectRecords("SELECT * FROM " + GetName() + " WHERE " + where + "=" + QuoteSqlString(value), records);
    return FirstInto(records, record);
}

bool SoundDatabase::SelectRecordByUuid(const Poco::UUID& uuid, Record& record)
{
    // UUIDs are stored as base64 text, so the lookup compares texts and must encode exactly as the
    // writer did.
    return SelectRecordsWhere(Column::COLUMN_UUID, UuidToBase64(uuid), record);
}

void SoundDatabase::SelectRowIdsLike(SparseSet<int64_t>& ids, int column, const std::string& prefix)
{
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    // LIKE ignores letter case and base64 does not: the substr test keeps a prefix exact.
    std::string sql = "SELECT rowid FROM " + GetStatementName() + " WHERE " + selected + " LIKE "
                      + QuoteSqlString(prefix + "%") + " AND substr(" + selected + ",1,";
    AppendInt64(sql, static_cast<int64_t>(prefix.size()));
    sql += ")=" + QuoteSqlString(prefix) + " ORDER BY rowid";
    RequireSession().Execute(sql, new SparseSetExtraction(ids));
}

void SoundDatabase::SelectRowIdsWhereEquals(SparseSet<int64_t>& ids, int column, int64_t value, int orderColumn)
{
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    std::string sql = "SELECT rowid FROM " + GetStatementName() + " WHERE " + selected + "=";
    AppendInt64(sql, value);
    // An orderColumn of 0 means no ordering. An unknown order column is ignored as well, whereas
    // an unknown search column ends the method without a query.
    if (orderColumn != 0 && GetColumnName(orderColumn) != nullptr)
        sql += std::string(" ORDER BY ") + GetColumnName(orderColumn);
    RequireSession().Execute(sql, new SparseSetExtraction(ids));
}

void SoundDatabase::SelectDistinctStrings(int column, std::set<std::string>& values)
{
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    std::vector<std::string> strings;
    // Along an index of the data type and the column, where one is declared: a column of
    // as many values as rows (the UUIDs) is read best row by row.
    if (!SelectDistinctAlongIndex(column, Column::COLUMN_DATA_TYPE, {}, strings))
        RequireSession().SelectStrings(std::string("SELECT DISTINCT ") + selected + " FROM " + GetName(), strings);
    // The set merges the values with those the caller already had, so several columns can be
    // collected by repeated calls.
    values.insert(std::make_move_iterator(strings.begin()), std::make_move_iterator(strings.end()));
}

void SoundDatabase::SelectDistinctIds(int column, std::vector<int64_t>& values)
{
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    std::vector<Poco::Int64> extracted;
    RequireSession().Execute(std::string("SELECT DISTINCT ") + selected + " FROM " + GetName(),
                             Poco::Data::Keywords::into(extracted));
    // Replaces the old content, unlike the set versions, which add to it. An unknown column
    // returns earlier and leaves the old values in place.
    values.assign(extracted.begin(), extracted.end());
}

void SoundDatabase::SelectDistinctStringsWhere(int whereColumn, int32_t value, int selectColumn,
                                               std::set<std::string>& values)
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(selectColumn);
    if (where == nullptr || selected == nullptr)
        return;
    std::vector<std::string> strings;
    // The index walk is tried first, with the single value as its list of leading values. The
    // plain DISTINCT query runs only when the walk reports false.
    if (!SelectDistinctAlongIndex(selectColumn, whereColumn, {value}, strings)) {
        std::string sql = std::string("SELECT DISTINCT ") + selected + " FROM " + GetName() + " WHERE " + where + "=";
        AppendInt64(sql, value);
        RequireSession().SelectStrings(sql, strings);
    }
    values.insert(std::make_move_iterator(strings.begin()), std::make_move_iterator(strings.end()));
}

Poco::UUID SoundDatabase::GetUuidForId(int64_t rowId)
{
    std::string text;
    // Falls back to the ID column when the table has no primary key column. If text stays empty,
    // the decoder turns it into the null UUID, so callers test for that instead of for an error.
    SelectValueWhere(GetPrimaryKeyColumn() >= 0 ? GetPrimaryKeyColumn() : Column::COLUMN_ID, rowId, Column::COLUMN_UUID,
                     text, 0, 0);
    return Base64ToUuid(text);
}

void SoundDatabase::GetUuidsForIds(const SparseSet<int64_t>& ids, std::vector<Poco::UUID>& uuids)
{
    uuids.clear();
    std::vector<std::string> texts;
    SelectColumnForIds(ids, Column::COLUMN_UUID, texts);
    // One UUID is added per text read, and an unreadable text becomes the null UUID instead of
    // being skipped, so the result is as long as the list of texts.
    for (const std::string& text : texts)
        uuids.push_back(Base64ToUuid(text));
}

int64_t SoundDatabase::FindProgramBankRow(int32_t first, int32_t second, int32_t program)
{
    // Packs first into the top byte, second into the next and program into the low 16 bits: 1, 2,
    // 5 gives 0x01020005, which is 16908293. A second above 255 or a program above 65535 would run
    // into the neighbouring bits.
    const uint32_t packed =
        ((static_cast<uint32_t>(first) << 8 | static_cast<uint32_t>(second)) << 16) | static_cast<uint32_t>(program);
    std::string sql = "SELECT rowid FROM " + GetName() + " WHERE IsInProgramBank=1 AND BankAndProgram=";
    // Written as a signed 32-bit number, so a first of 128 or more gives a negative value: 128, 0,
    // 0 is searched as -2147483648. Stored values must use the same signed form to be found.
    AppendInt64(sql, static_cast<int32_t>(packed));
    int64_t rowId = 0;
    RequireSession().SelectInt64(sql, rowId);
    return rowId;
}

void SoundDatabase::GetCollectionMultiSamples(const std::set<std::string>& collections,
                                              std::vector<std::pair<Poco::UUID, std::string>>& result)
{
    std::string sql = "SELECT UUID, Name FROM " + GetName() + " WHERE DataType=";
    AppendInt64(sql, TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
    // An empty set means every collection here. FindUuidByNameInCollections treats it the other
    // way: its IN list is then empty and matches no row in SQLite.
    if (!collections.empty()) {
        sql += " AND Collection IN (";
        AppendQuotedList(sql, collections);
        sql += ')';
    }
    SQLiteSession& session = RequireSession();
    // One row per execution; nothing else may run on the session meanwhile.
    auto lock = session.ReadLock();
    std::string uuidText;
    std::string name;
    // Declared after the lock, so the statement is destroyed before the lock is released.
    Poco::Data::Statement statement(session.GetDatabaseSession());
    statement << sql, Poco::Data::Keywords::into(uuidText), Poco::Data::Keywords::into(name),
        Poco::Data::Keywords::range(0, 1);
    while (!statement.done()) {
        // An execution can finish without a row, for example on an empty result, and must then add
        // nothing. Both texts are overwritten by the next row, so the pair is copied out at once.
        if (statement.execute() > 0)
            result.emplace_back(Base64ToUuid(uuidText), name);
    }
}

Poco::UUID SoundDatabase::FindUuidByNameInCollections(const std::string& name, const std::set<std::string>& collections,
                                                      bool& unique)
{
    std::string sql =
        "SELECT UUID FROM " + GetName() + " WHERE Name = " + QuoteSqlString(name) + " AND Collection IN (";
    AppendQuotedList(sql, collections);
    sql += ')';
    SQLiteSession& session = RequireSession();
    auto lock = session.ReadLock();
    std::string uuidText;
    Poco::Data::Statement statement(session.GetDatabaseSession());
    statement << sql, Poco::Data::Keywords::into(uuidText), Poco::Data::Keywords::range(0, 1);
    // With no match the method returns before unique is set, so the caller's value stands and
    // means something only when the returned UUID is not null.
    if (statement.execute() == 0)
        return Poco::UUID::null();
    // Only one row has been fetched. If the statement is done, there was no second match; if not,
    // the name occurs more than once and the UUID is just the first one found.
    unique = statement.done();
    return Base64ToUuid(uuidText);
}

void SoundDatabase::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, SparseSet<int64_t>& ids)
{
    std::string sql = "SELECT ID FROM " + GetName();
    // No data types means no condition, so every row's id is selected.
    if (dataTypes.size() == 1) {
        sql += " WHERE DataType=";
        AppendInt64(sql, dataTypes.front());
    } else if (dataTypes.size() > 1) {
        sql += " WHERE DataType IN(";
        AppendIdList(sql, dataTypes);
        sql += ')';
    }
    RequireSession().Execute(sql, new SparseSetExtraction(ids));
}

int64_t SoundDatabase::FindIdByName(int32_t dataType, const std::string& name)
{
    std::string sql = "SELECT ID FROM " + GetName() + " WHERE DataType = ";
    AppendInt64(sql, dataType);
    // Without an ORDER BY, SQLite decides which of several rows with the same name is returned.
    // The result starts at 0, which stands for no match.
    sql += " AND Name = " + QuoteSqlString(name) + " LIMIT 1";
    int64_t rowId = 0;
    RequireSession().SelectInt64(sql, rowId);
    return rowId;
}

void SoundDatabase::GetUuidsOfDataType(int32_t dataType, std::set<Poco::UUID>& uuids)
{
    std::vector<std::string> texts;
    SelectDistinctWhere(Column::COLUMN_DATA_TYPE, dataType, Column::COLUMN_UUID, texts);
    // Texts that do not decode all become the null UUID, which the set then holds at most once.
    for (const std::string& text : texts)
        uuids.insert(Base64ToUuid(text));
}

void SoundDatabase::SelectNamesLike(int32_t dataType, const std::string& additionalType, const std::string& pattern,
                                    char escape, std::vector<std::string>& names)
{
    std::string sql = "SELECT DISTINCT Name FROM " + GetName() + " WHERE DataType=";
    AppendInt64(sql, dataType);
    sql += " AND ";
    if (!additionalType.empty())
        sql += MakeLikeCondition("AdditionalType", additionalType + ";") + " AND ";
    // The escape character arrives from outside like the pattern: quoted, never spliced.
    sql += "Name LIKE " + QuoteSqlString(pattern) + " ESCAPE " + QuoteSqlString(std::string(1, escape));
    // Read into a vector of its own and then appended, so names that the caller gathered earlier
    // are kept however the session fills its target.
    std::vector<std::string> found;
    RequireSession().SelectStrings(sql, found);
    names.insert(names.end(), found.begin(), found.end());
}

void SoundDatabase::UpdateColumns(const SparseSet<int64_t>& ids, const std::set<int32_t>& columns,
                                  const Record& example)
{
    // Takes the value of each listed column from the example and writes the same values to all the
    // given rows. Column numbers without a handler are skipped silently, and the other columns of
    // the rows are not passed on.
    ValueMap values;
    for (const int32_t column : columns)
        if (const ColumnTypeHandler* handler = GetColumnTypeHandler(column))
            values[column] = handler->GetVar(example);
    UpdateRows(ids, values);
}

void SoundDatabase::GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names)
{
    // Every type: along the collections' own index; some: along the one of type and collection.
    const std::vector<int64_t> types(dataTypes.begin(), dataTypes.end());
    // A type column of -1 tells the walk that there is no leading column, which fits the empty
    // type list.
    if (SelectDistinctAlongIndex(Column::COLUMN_COLLECTION_NAME, types.empty() ? -1 : Column::COLUMN_DATA_TYPE, types,
                                 names))
        return;
    // Reached only when the index walk reports false. The condition is left out for an empty type
    // list, so both ways answer for all types then.
    std::string sql = "SELECT DISTINCT Collection FROM " + GetName();
    if (!dataTypes.empty()) {
        sql += " WHERE DataType IN(";
        AppendIdList(sql, dataTypes);
        sql += ')';
    }
    sql += " ORDER BY Collection ASC";
    std::vector<std::string> found;
    RequireSession().SelectStrings(sql, found);
    names.insert(names.end(), found.begin(), found.end());
}

void SoundDatabase::GetInstruments(int32_t dataType, std::vector<std::pair<std::string, std::string>>& pairs,
                                   int32_t& presetCount)
{
    // Built-in pairs go in first and in table order, so that the stored ones can only follow them.
    for (int main = 0; main < kMainSampleCategories; ++main)
        for (int sub = 0; sub < GetSampleSubCategoryCount(main); ++sub)
            pairs.emplace_back(GetSampleCategoryName(main), GetSampleSubCategoryName(main, sub));
    // Marks where the stored pairs begin. It is the size of the whole vector, so it equals the
    // number of built-in pairs only if the caller passed an empty one.
    presetCount = static_cast<int32_t>(pairs.size());

    std::string sql = "SELECT DISTINCT InstrumentMainCategory,InstrumentSubCategory FROM " + GetName();
    if (dataType != 0) {
        sql += " WHERE DataType=";
        AppendInt64(sql, dataType);
    }
    sql += " ORDER BY InstrumentMainCategory";
    std::vector<std::string> mains;
    std::vector<std::string> subs;
    // Stays outside the try block: an exception from getting the session reaches the caller, while
    // a failed query is only logged.
    SQLiteSession& session = RequireSession();
    try {
        auto lock = session.ReadLock();
        Poco::Data::Statement statement(session.GetDatabaseSession());
        statement << sql, Poco::Data::Keywords::into(mains), Poco::Data::Keywords::into(subs);
        statement.execute();
    } catch (const Poco::Exception& e) {
        // The browser still gets the built-in pairs and the rows read so far.
        std::cerr << "Cannot read the instruments of " << GetName() << ": " << e.displayText() << std::endl;
    }
    // A read that breaks off may leave one column longer than the other, so only complete rows are
    // used.
    const size_t rows = std::min(mains.size(), subs.size());
    for (size_t row = 0; row < rows; ++row) {
        const std::vector<std::string> mainPieces = Pieces(mains[row]);
        const std::vector<std::string> subPieces = Pieces(subs[row]);
        // Main and sub categories are parallel lists matched by position. "Drum;Bass;" with
        // "Kick;" gives (Drum, Kick) and (Bass, empty); the empty pair after the last ";" is
        // skipped below. Sub pieces beyond the last main piece are ignored.
        for (size_t k = 0; k < mainPieces.size(); ++k) {
            std::pair<std::string, std::string> instrument(mainPieces[k],
                                                           k < subPieces.size() ? subPieces[k] : std::string());
            if (instrument.first.empty() && instrument.second.empty())
                continue;
            // A linear search instead of a set, because the order of pairs must survive: built-in
            // ones first, then the others as they were read.
            if (std::find(pairs.begin(), pairs.end(), instrument) == pairs.end())
                pairs.push_back(std::move(instrument));
        }
    }
}

void SoundDatabase::SelectMultiSampleFiles(std::vector<RecordedMultiSample>& rows, const std::string& fileName)
{
    std::string sql = "SELECT ID,UUID,FilePath FROM " + GetName() + " WHERE DataType=";
    AppendInt64(sql, TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
    // An empty file name selects every multisample; otherwise the path must match the stored one
    // in full.
    if (!fileName.empty())
        sql += " AND FilePath=" + QuoteSqlString(fileName);
    std::vector<Poco::Int64> ids;
    std::vector<std::string> uuids;
    std::vector<std::string> files;
    SQLiteSession& session = RequireSession();
    {
        // The lock covers only the reading. Decoding the UUIDs and filling rows need no session
        // and happen after it is released.
        auto lock = session.ReadLock();
        Poco::Data::Statement statement(session.GetDatabaseSession());
        statement << sql, Poco::Data::Keywords::into(ids), Poco::Data::Keywords::into(uuids),
            Poco::Data::Keywords::into(files);
        statement.execute();
    }
    const size_t count = std::min({ids.size(), uuids.size(), files.size()});
    // Adds to rows without clearing them. The path is moved out of the local vector, which is not
    // used again.
    for (size_t i = 0; i < count; ++i)
        rows.push_back({ids[i], Base64ToUuid(uuids[i]), std::move(files[i])});
}

std::string SoundDatabase::ColorToText(int32_t color)
{
    // Compared as unsigned, so colours with the top bit set, negative as int32_t, can still match
    // a code.
    for (int i = 0; i < kNumColors; ++i)
        if (ColorCodes[i] == static_cast<uint32_t>(color))
            return ColorNames[i];
    // A colour without a name is written in hexadecimal without a prefix, so 255 gives "FF" if no
    // code equals it.
    return Poco::NumberFormatter::formatHex(static_cast<unsigned>(color));
}

void AppendInstrumentToRecord(const std::pair<std::string, std::string>& instrument,
                              TavuProtocolMessage::SoundDatabase::Record& record)
{
    // Both lists must grow together, even when the sub category is empty, because GetInstruments
    // pairs them by position; adding to one alone would shift all later pairs.
    record.mutable_info()->add_instrument_main_category(instrument.first);
    record.mutable_info()->add_instrument_sub_category(instrument.second);
}

} // namespace Corvane
