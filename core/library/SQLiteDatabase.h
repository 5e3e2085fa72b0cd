#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Dynamic/Var.h>

#include "SQLiteSession.h"
#include "SparseSet.h"

namespace Corvane {

// One SQL table seen as an object: a derived class declares the columns and indexes; this
// class creates and checks the table, runs its row statements and tells its listeners
// which rows changed. Table and column names reach SQL unquoted, so they come only from
// the declarations (the table name is cleaned); every outside value is quoted or bound.
class SQLiteDatabase
{
public:
    enum ColumnType
    {
        kInteger = 0,
        kVarchar = 1,
    };
    enum ColumnFlags
    {
        kKeywordText = 1, // searched by keyword searches, indexed without regard to case
        kPrimaryKey = 2,
        kAutoIncrement = 4,
    };
    enum IndexFlags
    {
        kDescending = 1,
        // Compares the texts as stored, also on a keyword column: serves the queries that
        // compare with "=" or order by the column's own (binary) collation.
        kBinaryCollation = 2,
    };

    struct ColumnDescription
    {
        const char* name;
        int32_t type;
        int32_t flags;

        // Name, type and the key clauses, as CREATE TABLE writes the column.
        std::string GetDefinition() const;
        // True when the stored text is a prefix of (or equal to) the definition.
        bool MatchesDefinition(const std::string& stored) const;
    };

    struct IndexDescription
    {
        struct Entry
        {
            int32_t column;
            int32_t flags;
        };
        IndexDescription(std::string indexName, std::vector<Entry> indexEntries, std::string condition = {})
            : name(std::move(indexName)), entries(std::move(indexEntries)), where(std::move(condition))
        {
        }

        std::string name; // holds no "_": the stored index names carry a suffix after it
        std::vector<Entry> entries;
        // A partial index: only the rows for which this SQL condition holds. Empty: every row.
        std::string where;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void RowsInserted(SQLiteDatabase*, const SparseSet<int64_t>&) {}
        virtual void RowsUpdated(SQLiteDatabase*, const SparseSet<int64_t>&) {}
        virtual void RowsDeleted(SQLiteDatabase*, const SparseSet<int64_t>&) {}
    };

    // Groups statements into one transaction, rolled back unless the commit flag is set
    // when the guard ends. The session is held by this thread for the whole time.
    class ScopedTransaction
    {
    public:
        explicit ScopedTransaction(SQLiteDatabase& table);
        // A failed commit throws; a rollback failure is only reported.
        virtual ~ScopedTransaction() noexcept(false);
        ScopedTransaction(const ScopedTransaction&) = delete;
        ScopedTransaction& operator=(const ScopedTransaction&) = delete;

        void SetCommit(bool flag) { commit = flag; }

    private:
        SQLiteDatabase& table;
        std::shared_ptr<SQLiteSession> session;
        int uncaughtAtStart;
        bool commit = false;
    };

    using ValueMap = std::map<int32_t, Poco::Dynamic::Var>;

    // The condition of a partial index that holds every row: only a statement that names
    // it may use that index. Such an index serves the walks over distinct values, which name
    // it, and draws no other statement away from the index whose row order it returns.
    static constexpr const char* kWalkedIndexCondition = "rowid IS NOT NULL";

    static constexpr int kRangeMinimum = 2;
    static constexpr int kInListSize = 50;

    explicit SQLiteDatabase(const std::string& tableName);
    virtual ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    virtual int GetColumnCount() const = 0;
    virtual const ColumnDescription* GetColumn(int index) const = 0;
    virtual int GetIndexCount() const { return 0; }
    virtual const IndexDescription* GetIndex(int) const { return nullptr; }

    // Schema.
    void Open(const std::string& path, bool recreate, bool withIndexes);
    // The same on a session the caller already holds (for writing, say).
    void Open(const std::shared_ptr<SQLiteSession>& openSession, bool recreate, bool withIndexes);
    bool CheckSchema(bool withIndexes);
    void CreateTable(bool withIndexes);
    void AddColumns(int firstColumn);
    void CreateIndex(int index);
    void UpdateIndexes();
    void DropIndexes();
    void ListIndexes(std::vector<std::string>& names);
    std::string SetName(const std::string& newName);
    void GetKeywordColumnNames(std::vector<std::string>& names) const;

    // Rows.
    void BuildInsertOrReplace(std::string& text) const;
    void SelectColumnWhere(int whereColumn, const std::string& value, int resultColumn, int64_t& result,
                           int orderColumn, int32_t limit);
    // The values of one column in the rows whose where column equals an integer, as a set
    // (a null value reads as 0); nothing happens when either column does not exist.
    // Order column 0 and limit 0 mean none.
    void SelectColumnSetWhere(int whereColumn, int64_t value, int selectColumn, std::set<int64_t>& result,
                              int orderColumn, int32_t limit);
    // Its statement text, or false when either column does not exist.
    bool BuildSelectColumnSetWhere(int whereColumn, int64_t value, int selectColumn, int orderColumn, int32_t limit,
                                   std::string& sql) const;
    void DeleteRow(int64_t rowId);
    void DeleteRows(const SparseSet<int64_t>& rows);
    void UpdateRows(const SparseSet<int64_t>& rows, const ValueMap& values);
    uint64_t CountRows();
    void GetRowIds(std::vector<int64_t>& rowIds);
    void GetRowIds(SparseSet<int64_t>& rowIds);
    int32_t CountDistinct(int column, const SparseSet<int64_t>& rows);
    void SelectDistinctLike(int column, const std::string& pattern, char escape, std::vector<std::string>& result);
    int64_t LastInsertRowId();
    static void AppendOrderBy(std::string& text, const std::vector<std::string>& columns, bool ascending);
    static void AppendOrderBy(std::string& text, const std::vector<std::string>& columns,
                              const std::vector<bool>& ascending);
    static void AppendLimitOffset(std::string& text, int32_t limit, int32_t offset);

    // One-column queries over any table.
    void SelectValueWhere(int whereColumn, int64_t value, int selectColumn, std::string& result, int orderColumn,
                          int32_t limit);
    void SelectColumnForIds(const SparseSet<int64_t>& rows, int column, std::vector<std::string>& result);
    void SelectDistinctWhere(int whereColumn, int32_t value, int selectColumn, std::vector<std::string>& result);
    // The distinct values of the column, appended in the order the table compares them (a
    // null one, as an empty text, first), walked along an index instead of read row by row:
    // one seek per value found, so the cost grows with the values, not with the rows. With a
    // where column (-1: none) only over the rows whose where column holds one of whereValues,
    // or holds anything when the list is empty, which costs one seek more per distinct where
    // value. False, with nothing read, when no declared index of every row (a full one, or
    // a walked one) leads with the where column and then the column, both compared as stored.
    bool SelectDistinctAlongIndex(int column, int whereColumn, const std::vector<int64_t>& whereValues,
                                  std::vector<std::string>& result);
    // A declared index of every row whose first columns are these, ascending and compared as
    // stored; null when none.
    const IndexDescription* FindIndexLeadingWith(const std::vector<int>& columns) const;
    void SelectStringsWhere(int whereColumn, const std::string& value, int selectColumn,
                            std::vector<std::string>& result, int orderColumn, int32_t limit);
    bool SelectStringWhere(int whereColumn, const std::string& value, int selectColumn, std::string& result,
                           int orderColumn = 0, int32_t limit = 1);
    static std::string MakeLikeCondition(const std::string& column, const std::string& value);
    static std::string MakeNotLikeCondition(const std::string& column, const std::string& value);
    static std::string MakeEqualsCondition(const std::string& column, const std::string& value);

    // Listeners are called with the list mutex released, on the thread that changed the rows.
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    void NotifyRowsInserted(const SparseSet<int64_t>& rows);
    void NotifyRowsUpdated(const SparseSet<int64_t>& rows);
    void NotifyRowsDeleted(const SparseSet<int64_t>& rows);

    const std::string& GetName() const { return name; }
    const std::string& GetStatementName() const { return statementName; }
    const char* GetColumnName(int index) const;
    int GetPrimaryKeyColumn() const { return primaryKeyColumn; }
    int GetOpenColumnCount() const { return columnCount; }
    int64_t GetLastRowId() const { return lastRowId; }
    std::shared_ptr<SQLiteSession> GetSession() const { return session; }
    // Lets go of the file: it closes once no other holder remains.
    void ReleaseSession() { session.reset(); }
    // The session, or Poco::IllegalStateException for a table that is not open.
    SQLiteSession& RequireSession() const;

protected:
    void SetLastRowId(int64_t rowId) { lastRowId = rowId; }

private:
    template <typename Slot>
    void Dispatch(Slot slot, const SparseSet<int64_t>& rows);
    void ReportMismatch(const std::string& stored) const;

    int rangeMinimum = kRangeMinimum;
    int inListSize = kInListSize;
    std::shared_ptr<SQLiteSession> session;
    std::string name;
    std::string statementName;
    int columnCount = 0;
    int primaryKeyColumn = 0;
    int64_t lastRowId = 0;
    std::vector<Listener*> listeners;
    int32_t dispatchDepth = 0;
    bool blankedEntries = false;
    std::mutex listenerMutex;
};

} // namespace Corvane
