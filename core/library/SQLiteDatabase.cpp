#include "SQLiteDatabase.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>

#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>
#include <Poco/String.h>

#include "SQLiteText.h"

namespace Corvane {

namespace {
const char* const kTypeNames[] = {"INTEGER", "VARCHAR"};

std::string Trimmed(const std::string& text)
{
    return Poco::trim(text);
}
} // namespace

std::string SQLiteDatabase::ColumnDescription::GetDefinition() const
{
    std::string text = name;
    text += ' ';
    text += kTypeNames[type == kVarchar ? 1 : 0];
    if ((flags & kPrimaryKey) != 0)
        text += " PRIMARY KEY";
    if ((flags & kAutoIncrement) != 0)
        text += " AUTOINCREMENT";
    return text;
}

bool SQLiteDatabase::ColumnDescription::MatchesDefinition(const std::string& stored) const
{
    const std::string definition = GetDefinition();
    return stored.size() <= definition.size() && definition.compare(0, stored.size(), stored) == 0;
}

SQLiteDatabase::ScopedTransaction::ScopedTransaction(SQLiteDatabase& owner)
    : table(owner), session(owner.GetSession()), uncaughtAtStart(std::uncaught_exceptions())
{
    if (!session)
        throw Poco::IllegalStateException("The table " + table.GetName() + " is not open");
    session->BeginTransaction();
}

SQLiteDatabase::ScopedTransaction::~ScopedTransaction() noexcept(false)
{
    const bool unwinding = std::uncaught_exceptions() > uncaughtAtStart;
    if (commit && !unwinding) {
        session->EndTransaction(true);
        return;
    }
    try {
        session->EndTransaction(commit);
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot end the transaction on " << table.GetName() << ": " << e.displayText() << std::endl;
    }
}

SQLiteDatabase::SQLiteDatabase(const std::string& tableName) : name(CleanIdentifier(tableName)), statementName(name) {}

SQLiteDatabase::~SQLiteDatabase() = default;

SQLiteSession& SQLiteDatabase::RequireSession() const
{
    if (!session)
        throw Poco::IllegalStateException("The table " + name + " is not open");
    return *session;
}

const char* SQLiteDatabase::GetColumnName(int index) const
{
    const ColumnDescription* column = GetColumn(index);
    return column != nullptr ? column->name : nullptr;
}

void SQLiteDatabase::Open(const std::string& path, bool recreate, bool withIndexes)
{
    Open(SQLiteSession::GetSession(Poco::Path(path)), recreate, withIndexes);
}

void SQLiteDatabase::Open(const std::shared_ptr<SQLiteSession>& openSession, bool recreate, bool withIndexes)
{
    session = openSession;
    columnCount = GetColumnCount();
    primaryKeyColumn = -1;
    for (int i = 0; i < columnCount; ++i) {
        if ((GetColumn(i)->flags & kPrimaryKey) != 0) {
            primaryKeyColumn = i;
            break;
        }
    }
    if (recreate) {
        session->Execute("DROP TABLE IF EXISTS " + name);
        CreateTable(withIndexes);
    } else if (!CheckSchema(withIndexes)) {
        session->Execute("DROP TABLE IF EXISTS " + name);
        CreateTable(withIndexes);
    }
    session->SelectInt64("SELECT seq FROM sqlite_sequence WHERE name=" + QuoteSqlString(name), lastRowId);
}

bool SQLiteDatabase::CheckSchema(bool withIndexes)
{
    SQLiteSession& s = RequireSession();
    std::vector<std::string> texts;
    s.SelectStrings("SELECT sql FROM sqlite_master WHERE type='table' AND name=" + QuoteSqlString(name), texts);
    if (texts.empty() || texts.front().empty())
        return false;
    const std::string& text = texts.front();
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        ReportMismatch(text);
        return false;
    }
    std::vector<std::string> pieces;
    const std::string inner = text.substr(open + 1, close - open - 1);
    size_t start = 0;
    while (true) {
        const size_t comma = inner.find(',', start);
        pieces.push_back(Trimmed(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    const int declared = GetColumnCount();
    int i = 0;
    for (; i < static_cast<int>(pieces.size()) && i < declared; ++i) {
        if (!GetColumn(i)->MatchesDefinition(pieces[static_cast<size_t>(i)])) {
            ReportMismatch(text);
            return false;
        }
    }
    if (i < declared) {
        AddColumns(i);
        columnCount = GetColumnCount();
    }
    if (withIndexes)
        UpdateIndexes();
    return true;
}

void SQLiteDatabase::ReportMismatch(const std::string& stored) const
{
    std::cerr << "The table " << name << " in " << (session ? session->GetPath().toString() : std::string())
              << " does not match its declaration and is made anew, empty: " << stored << std::endl;
}

void SQLiteDatabase::CreateTable(bool withIndexes)
{
    SQLiteSession& s = RequireSession();
    std::string sql = "CREATE TABLE " + name;
    const int declared = GetColumnCount();
    if (declared > 0) {
        sql += '(';
        for (int i = 0; i < declared; ++i) {
            if (i != 0)
                sql += ',';
            sql += GetColumn(i)->GetDefinition();
        }
        sql += ')';
    }
    s.Execute(sql);
    if (withIndexes)
        for (int i = 0; i < GetIndexCount(); ++i)
            CreateIndex(i);
}

void SQLiteDatabase::AddColumns(int firstColumn)
{
    SQLiteSession& s = RequireSession();
    for (int i = firstColumn; i < GetColumnCount(); ++i)
        s.Execute("ALTER TABLE " + name + " ADD COLUMN " + GetColumn(i)->GetDefinition());
}

void SQLiteDatabase::CreateIndex(int index)
{
    const IndexDescription* description = GetIndex(index);
    if (description == nullptr)
        return;
    SQLiteSession& s = RequireSession();
    std::string candidate;
    int64_t count = 0;
    do {
        candidate = description->name + "_" + MakeUuidSuffix();
        count = 0;
        s.SelectInt64("SELECT count(name) FROM sqlite_master WHERE name=" + QuoteSqlString(candidate), count);
    } while (count >= 1);
    std::string sql = "CREATE INDEX " + candidate + " ON " + name + "(";
    for (size_t i = 0; i < description->entries.size(); ++i) {
        const IndexDescription::Entry& entry = description->entries[i];
        const ColumnDescription* column = GetColumn(entry.column);
        if (i != 0)
            sql += ", ";
        sql += column->name;
        if ((column->flags & kKeywordText) != 0 && (entry.flags & kBinaryCollation) == 0)
            sql += " COLLATE NOCASE";
        if ((entry.flags & kDescending) != 0)
            sql += " DESC";
    }
    sql += ')';
    if (!description->where.empty())
        sql += " WHERE " + description->where;
    s.Execute(sql);
}

void SQLiteDatabase::UpdateIndexes()
{
    std::vector<std::string> existing;
    ListIndexes(existing);
    for (int i = 0; i < GetIndexCount(); ++i) {
        const IndexDescription* description = GetIndex(i);
        if (description == nullptr)
            continue;
        const bool present = std::any_of(existing.begin(), existing.end(), [&](const std::string& stored) {
            return stored.substr(0, stored.find('_')) == description->name;
        });
        if (!present)
            CreateIndex(i);
    }
}

void SQLiteDatabase::DropIndexes()
{
    std::vector<std::string> existing;
    ListIndexes(existing);
    for (const std::string& index : existing)
        RequireSession().Execute("DROP INDEX " + index);
}

void SQLiteDatabase::ListIndexes(std::vector<std::string>& names)
{
    RequireSession().SelectStrings(
        "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=" + QuoteSqlString(name), names);
}

std::string SQLiteDatabase::SetName(const std::string& newName)
{
    const std::string stored = session ? session->RenameTable(name, newName) : CleanIdentifier(newName);
    name = stored;
    statementName = stored;
    return stored;
}

void SQLiteDatabase::GetKeywordColumnNames(std::vector<std::string>& names) const
{
    for (int i = 0; i < GetColumnCount(); ++i)
        if ((GetColumn(i)->flags & kKeywordText) != 0)
            names.emplace_back(GetColumn(i)->name);
}

void SQLiteDatabase::BuildInsertOrReplace(std::string& text) const
{
    text = "INSERT OR REPLACE INTO " + name + " VALUES(?";
    for (int i = 1; i < columnCount; ++i)
        text += ",?";
    text += ')';
}

void SQLiteDatabase::SelectColumnWhere(int whereColumn, const std::string& value, int resultColumn, int64_t& result,
                                       int orderColumn, int32_t limit)
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(resultColumn);
    if (where == nullptr || selected == nullptr)
        return;
    std::string sql =
        std::string("SELECT ") + selected + " FROM " + statementName + " WHERE " + where + "=" + QuoteSqlString(value);
    if (orderColumn != 0 && GetColumnName(orderColumn) != nullptr)
        sql += std::string(" ORDER BY ") + GetColumnName(orderColumn);
    if (limit != 0) {
        sql += " LIMIT ";
        AppendInt64(sql, limit);
    }
    RequireSession().SelectInt64(sql, result);
}

bool SQLiteDatabase::BuildSelectColumnSetWhere(int whereColumn, int64_t value, int selectColumn, int orderColumn,
                                               int32_t limit, std::string& sql) const
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(selectColumn);
    if (where == nullptr || selected == nullptr)
        return false;
    sql = std::string("SELECT ") + selected + " FROM " + statementName + " WHERE " + where + "=";
    AppendInt64(sql, value);
    if (orderColumn != 0 && GetColumnName(orderColumn) != nullptr)
        sql += std::string(" ORDER BY ") + GetColumnName(orderColumn);
    if (limit != 0) {
        sql += " LIMIT ";
        AppendInt64(sql, limit);
    }
    return true;
}

void SQLiteDatabase::SelectColumnSetWhere(int whereColumn, int64_t value, int selectColumn, std::set<int64_t>& result,
                                          int orderColumn, int32_t limit)
{
    std::string sql;
    if (!BuildSelectColumnSetWhere(whereColumn, value, selectColumn, orderColumn, limit, sql))
        return;
    result.clear();
    std::vector<Poco::Nullable<Poco::Int64>> extracted;
    RequireSession().Execute(sql, Poco::Data::Keywords::into(extracted));
    for (const Poco::Nullable<Poco::Int64>& entry : extracted)
        result.insert(entry.isNull() ? 0 : int64_t(entry.value()));
}

void SQLiteDatabase::DeleteRow(int64_t rowId)
{
    std::string sql = "DELETE FROM " + name + " WHERE rowid=";
    AppendInt64(sql, rowId);
    RequireSession().Execute(sql);
    SparseSet<int64_t> rows;
    rows.Insert(rowId);
    NotifyRowsDeleted(rows);
}

void SQLiteDatabase::DeleteRows(const SparseSet<int64_t>& rows)
{
    RequireSession().ExecuteForRows("DELETE FROM " + name, SQLiteSession::ExtractionPtr(), rows, rangeMinimum,
                                    inListSize);
    NotifyRowsDeleted(rows);
}

void SQLiteDatabase::UpdateRows(const SparseSet<int64_t>& rows, const ValueMap& values)
{
    if (rows.IsEmpty() || values.empty())
        return;
    SQLiteSession& s = RequireSession();
    // The whole text is built before anything runs, so a value that does not convert
    // changes no row.
    std::string sql = "UPDATE " + name + " SET ";
    bool first = true;
    for (const auto& [index, value] : values) {
        const ColumnDescription* column = GetColumn(index);
        if (column == nullptr)
            throw Poco::InvalidArgumentException("No such column in " + name);
        if (!first)
            sql += ',';
        first = false;
        sql += column->name;
        sql += '=';
        std::string text;
        if (value.type() == typeid(bool)) {
            text = value.extract<bool>() ? "1" : "0";
            if (column->type == kVarchar)
                text = QuoteSqlString(text);
        } else if (column->type == kVarchar) {
            text = QuoteSqlString(value.convert<std::string>());
        } else if (value.isInteger() && !value.isSigned()) {
            text = std::to_string(value.convert<Poco::UInt64>());
        } else {
            AppendInt64(text, value.convert<Poco::Int64>());
        }
        sql += text;
    }
    s.ExecuteForRows(sql, SQLiteSession::ExtractionPtr(), rows, rangeMinimum, inListSize);
}

uint64_t SQLiteDatabase::CountRows()
{
    int64_t count = 0;
    RequireSession().SelectInt64("SELECT COUNT(*) FROM " + name, count);
    return static_cast<uint64_t>(count);
}

void SQLiteDatabase::GetRowIds(std::vector<int64_t>& rowIds)
{
    rowIds.clear();
    std::vector<Poco::Int64> extracted;
    RequireSession().Execute("SELECT rowid FROM " + name, Poco::Data::Keywords::into(extracted));
    rowIds.assign(extracted.begin(), extracted.end());
}

void SQLiteDatabase::GetRowIds(SparseSet<int64_t>& rowIds)
{
    RequireSession().Execute("SELECT rowid FROM " + name, new SparseSetExtraction(rowIds));
}

int32_t SQLiteDatabase::CountDistinct(int column, const SparseSet<int64_t>& rows)
{
    if (GetColumnName(column) == nullptr)
        return 0;
    // One condition per range: a set's ranges may span far more ids than the table holds.
    std::string sql = std::string("SELECT COUNT(DISTINCT ") + GetColumnName(column) + ") FROM " + name + " WHERE ";
    if (rows.IsEmpty())
        sql += '0';
    for (size_t r = 0; r < rows.GetNumRanges(); ++r) {
        if (r != 0)
            sql += " OR ";
        sql += "rowid BETWEEN ";
        AppendInt64(sql, rows.GetRangeBegin(r));
        sql += " AND ";
        AppendInt64(sql, rows.GetRangeEnd(r) - 1);
    }
    int64_t count = 0;
    RequireSession().SelectInt64(sql, count);
    return static_cast<int32_t>(count);
}

void SQLiteDatabase::SelectDistinctLike(int column, const std::string& pattern, char escape,
                                        std::vector<std::string>& result)
{
    result.clear();
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    // The escape character is outside input like the pattern, so it is quoted as well.
    RequireSession().SelectStrings(std::string("SELECT DISTINCT ") + selected + " FROM " + name + " WHERE " + selected
                                       + " LIKE " + QuoteSqlString(pattern) + " ESCAPE "
                                       + QuoteSqlString(std::string(1, escape)),
                                   result);
}

int64_t SQLiteDatabase::LastInsertRowId()
{
    int64_t rowId = 0;
    RequireSession().SelectInt64("select last_insert_rowid()", rowId);
    return rowId;
}

void SQLiteDatabase::AppendOrderBy(std::string& text, const std::vector<std::string>& columns, bool ascending)
{
    AppendOrderBy(text, columns, std::vector<bool>(columns.size(), ascending));
}

void SQLiteDatabase::AppendOrderBy(std::string& text, const std::vector<std::string>& columns,
                                   const std::vector<bool>& ascending)
{
    if (columns.empty())
        return;
    text += " ORDER BY ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i != 0)
            text += ',';
        text += columns[i];
        text += (i < ascending.size() && ascending[i]) ? " ASC" : " DESC";
    }
}

void SQLiteDatabase::AppendLimitOffset(std::string& text, int32_t limit, int32_t offset)
{
    if (limit > 0) {
        text += " LIMIT ";
        AppendInt64(text, limit);
    }
    if (offset > 0) {
        text += " OFFSET ";
        AppendInt64(text, offset);
    }
}

void SQLiteDatabase::SelectValueWhere(int whereColumn, int64_t value, int selectColumn, std::string& result,
                                      int orderColumn, int32_t limit)
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(selectColumn);
    if (where == nullptr || selected == nullptr)
        return;
    std::string sql = std::string("SELECT ") + selected + " FROM " + statementName + " WHERE " + where + "=";
    AppendInt64(sql, value);
    if (orderColumn != 0 && GetColumnName(orderColumn) != nullptr)
        sql += std::string(" ORDER BY ") + GetColumnName(orderColumn);
    if (limit != 0) {
        sql += " LIMIT ";
        AppendInt64(sql, limit);
    }
    std::string extracted = result;
    RequireSession().Execute(sql, Poco::Data::Keywords::into(extracted));
    result = extracted;
}

void SQLiteDatabase::SelectColumnForIds(const SparseSet<int64_t>& rows, int column, std::vector<std::string>& result)
{
    const char* selected = GetColumnName(column);
    if (selected == nullptr)
        return;
    std::vector<std::string> extracted;
    RequireSession().ExecuteForRows(std::string("SELECT ") + selected + " FROM " + statementName,
                                    Poco::Data::Keywords::into(extracted), rows, rangeMinimum, inListSize);
    result.insert(result.end(), extracted.begin(), extracted.end());
}

void SQLiteDatabase::SelectDistinctWhere(int whereColumn, int32_t value, int selectColumn,
                                         std::vector<std::string>& result)
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(selectColumn);
    if (where == nullptr || selected == nullptr)
        return;
    std::string sql = std::string("SELECT DISTINCT ") + selected + " FROM " + name + " WHERE " + where + "=";
    AppendInt64(sql, value);
    std::vector<std::string> extracted;
    RequireSession().SelectStrings(sql, extracted);
    result.insert(result.end(), extracted.begin(), extracted.end());
}

const SQLiteDatabase::IndexDescription* SQLiteDatabase::FindIndexLeadingWith(const std::vector<int>& columns) const
{
    for (int i = 0; i < GetIndexCount(); ++i) {
        const IndexDescription* index = GetIndex(i);
        // A partial index holds only some of the rows; a descending one walks the other way.
        if (index == nullptr || (!index->where.empty() && index->where != kWalkedIndexCondition)
            || index->entries.size() < columns.size())
            continue;
        bool leads = true;
        for (size_t k = 0; k < columns.size() && leads; ++k) {
            const IndexDescription::Entry& entry = index->entries[k];
            const ColumnDescription* column = GetColumn(entry.column);
            // Ordered as the table compares the column: as stored.
            const bool asStored =
                column != nullptr && ((column->flags & kKeywordText) == 0 || (entry.flags & kBinaryCollation) != 0);
            leads = entry.column == columns[k] && (entry.flags & kDescending) == 0 && asStored;
        }
        if (leads)
            return index;
    }
    return nullptr;
}

bool SQLiteDatabase::SelectDistinctAlongIndex(int column, int whereColumn, const std::vector<int64_t>& whereValues,
                                              std::vector<std::string>& result)
{
    const char* selected = GetColumnName(column);
    const char* where = whereColumn >= 0 ? GetColumnName(whereColumn) : nullptr;
    if (selected == nullptr || (whereColumn >= 0 && where == nullptr))
        return false;
    const IndexDescription* index =
        FindIndexLeadingWith(where != nullptr ? std::vector<int>{whereColumn, column} : std::vector<int>{column});
    if (index == nullptr)
        return false;
    // Named in every step, so that a walked index may serve it.
    const std::string walked = index->where.empty() ? std::string() : " AND " + index->where;
    // One seek: the first value of the column that meets the condition, in the table's order.
    const auto first = [&](const std::string& value, const std::string& condition) {
        return "(SELECT " + value + " FROM " + name + " WHERE " + condition + walked + " ORDER BY " + value
               + " LIMIT 1)";
    };
    const std::string c = selected;
    // Each key is a value of the where column ("IS" matches a null one too); without a where
    // column there is one key, which nothing compares.
    std::string keyOf;
    std::string sql = "WITH RECURSIVE ";
    if (where == nullptr) {
        sql += "key_walk(k) AS (VALUES(NULL)),";
    } else {
        const std::string w = where;
        keyOf = w + " IS ";
        if (!whereValues.empty()) {
            sql += "key_walk(k) AS (VALUES";
            for (size_t i = 0; i < whereValues.size(); ++i) {
                sql += i == 0 ? "(" : ",(";
                AppendInt64(sql, whereValues[i]);
                sql += ')';
            }
            sql += "),";
        } else {
            // Every value of the where column, walked the same way, and a null one if any.
            sql += "key_step(k) AS (SELECT " + first(w, w + " IS NOT NULL") + " UNION ALL SELECT "
                   + first(w, w + ">key_step.k") + " FROM key_step WHERE key_step.k IS NOT NULL),";
            sql += "key_walk(k) AS (SELECT k FROM key_step WHERE k IS NOT NULL UNION ALL SELECT NULL WHERE EXISTS"
                   + first("1", w + " IS NULL") + "),";
        }
    }
    const std::string ofKey = where != nullptr ? keyOf + "key_walk.k AND " : std::string();
    const std::string ofValue = where != nullptr ? keyOf + "value_walk.k AND " : std::string();
    sql += "value_walk(k,v) AS (SELECT k," + first(c, ofKey + c + " IS NOT NULL") + " FROM key_walk UNION ALL SELECT k,"
           + first(c, ofValue + c + ">value_walk.v") + " FROM value_walk WHERE value_walk.v IS NOT NULL) ";
    // A null value is not walked over but looked for once per key.
    sql += "SELECT v FROM value_walk WHERE v IS NOT NULL UNION SELECT NULL FROM key_walk WHERE EXISTS"
           + first("1", ofKey + c + " IS NULL") + " ORDER BY 1";

    // A read, though it does not begin with SELECT: it waits for no other thread's transaction.
    SQLiteSession& reading = RequireSession();
    std::vector<std::string> extracted;
    {
        auto lock = reading.ReadLock();
        Poco::Data::Statement statement(reading.GetDatabaseSession());
        statement << sql, Poco::Data::Keywords::into(extracted);
        statement.execute();
    }
    result.insert(result.end(), std::make_move_iterator(extracted.begin()), std::make_move_iterator(extracted.end()));
    return true;
}

void SQLiteDatabase::SelectStringsWhere(int whereColumn, const std::string& value, int selectColumn,
                                        std::vector<std::string>& result, int orderColumn, int32_t limit)
{
    const char* where = GetColumnName(whereColumn);
    const char* selected = GetColumnName(selectColumn);
    if (where == nullptr || selected == nullptr)
        return;
    std::string sql =
        std::string("SELECT ") + selected + " FROM " + statementName + " WHERE " + where + "=" + QuoteSqlString(value);
    if (orderColumn != 0 && GetColumnName(orderColumn) != nullptr)
        sql += std::string(" ORDER BY ") + GetColumnName(orderColumn);
    if (limit != 0) {
        sql += " LIMIT ";
        AppendInt64(sql, limit);
    }
    RequireSession().SelectStrings(sql, result);
}

bool SQLiteDatabase::SelectStringWhere(int whereColumn, const std::string& value, int selectColumn, std::string& result,
                                       int orderColumn, int32_t limit)
{
    std::vector<std::string> strings;
    SelectStringsWhere(whereColumn, value, selectColumn, strings, orderColumn, limit);
    if (strings.empty())
        return false;
    result = strings.front();
    return true;
}

std::string SQLiteDatabase::MakeLikeCondition(const std::string& column, const std::string& value)
{
    return column + " LIKE " + QuoteSqlString("%" + value + "%");
}

std::string SQLiteDatabase::MakeNotLikeCondition(const std::string& column, const std::string& value)
{
    return column + " NOT LIKE " + QuoteSqlString("%" + value + "%");
}

std::string SQLiteDatabase::MakeEqualsCondition(const std::string& column, const std::string& value)
{
    return column + "=" + QuoteSqlString(value);
}

void SQLiteDatabase::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    listeners.push_back(listener);
}

void SQLiteDatabase::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return;
    if (dispatchDepth > 0) {
        *it = nullptr;
        blankedEntries = true;
    } else {
        listeners.erase(it);
    }
}

template <typename Slot>
void SQLiteDatabase::Dispatch(Slot slot, const SparseSet<int64_t>& rows)
{
    std::unique_lock<std::mutex> lock(listenerMutex);
    ++dispatchDepth;
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        (listener->*slot)(this, rows);
        lock.lock();
    }
    if (--dispatchDepth == 0 && blankedEntries) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        blankedEntries = false;
    }
}

void SQLiteDatabase::NotifyRowsInserted(const SparseSet<int64_t>& rows)
{
    Dispatch(&Listener::RowsInserted, rows);
}

void SQLiteDatabase::NotifyRowsUpdated(const SparseSet<int64_t>& rows)
{
    Dispatch(&Listener::RowsUpdated, rows);
}

void SQLiteDatabase::NotifyRowsDeleted(const SparseSet<int64_t>& rows)
{
    Dispatch(&Listener::RowsDeleted, rows);
}

} // namespace Corvane
