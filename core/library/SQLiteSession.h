#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/Data/AbstractBinding.h>
#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/Session.h>
#include <Poco/Path.h>

#include "SQLiteConfinedFile.h"
#include "SparseSet.h"

struct sqlite3_stmt;

namespace Corvane {

// One open connection to one SQLite file, shared by every table object of the process
// on that file. Statements run on the calling thread, one at a time. Every statement that
// changes the file, and every transaction from its begin to its end, also holds the
// session for writing, so that no other thread's change lands inside a transaction.
// Reads (statements that begin with SELECT or EXPLAIN) do not wait for it: they run
// between another thread's statements, and see what its open transaction has done.
class SQLiteSession
{
public:
    using ExtractionPtr = Poco::Data::AbstractExtraction::Ptr;
    using BindingPtr = Poco::Data::AbstractBinding::Ptr;

    // The session held for one statement or several: for writing, or (without writing)
    // for reading only. The writing hold is always taken before the statement's.
    class Hold
    {
    public:
        Hold() = default;
        Hold(SQLiteSession& session, bool writing)
            : writingLock(session.writeMutex, std::defer_lock), statementLock(session.statementMutex, std::defer_lock)
        {
            if (writing)
                writingLock.lock();
            statementLock.lock();
        }

    private:
        std::unique_lock<std::recursive_mutex> writingLock;
        std::unique_lock<std::recursive_mutex> statementLock;
    };

    static constexpr std::size_t kLoginTimeoutSeconds = 60;
    static constexpr int kBusyTimeoutMs = 10000;
    // The most the connection's page cache holds: a library of 100,000 sounds with its
    // indexes (about 40 MB) stays in memory whole, where SQLite's default of 2 MB made every
    // query that walks an index read most of its pages from the file again. Pages are taken
    // only as they are read, so a small library costs only its own size.
    static constexpr int kPageCacheKiB = 64 * 1024;

    // SQLite's name for a database that lives in the process's memory only, empty at each open.
    static constexpr const char* kInMemory = ":memory:";

    // The registry's session for the path, or a new one; a failure to open throws and
    // leaves no entry.
    static std::shared_ptr<SQLiteSession> GetSession(const Poco::Path& path);

    // Opening fails at once unless the database answers busy, which is tried again for up
    // to the login time-out; a path that holds anything but a regular file fails before
    // SQLite sees it.
    explicit SQLiteSession(const Poco::Path& path, std::size_t loginTimeoutSeconds = kLoginTimeoutSeconds);
    virtual ~SQLiteSession();
    SQLiteSession(const SQLiteSession&) = delete;
    SQLiteSession& operator=(const SQLiteSession&) = delete;

    // Sets the busy time-out, then the journal mode when one is given. A mode the file
    // system cannot take is reported on the standard output and the session goes on.
    void SetJournalMode(const char* mode);

    bool Execute(const std::string& sql);
    bool Execute(const std::string& sql, const ExtractionPtr& extraction);
    // Runs a change with the binding's values. The statement of the last text stays prepared
    // for the next call with the same text, so a bulk insert compiles its statement once.
    bool ExecuteWithBinding(const std::string& sql, const BindingPtr& binding);
    bool SelectStrings(const std::string& sql, std::vector<std::string>& strings);
    // Keeps the destination when there is no row; a second row throws the extraction error.
    bool SelectInt64(const std::string& sql, int64_t& value);

    // The prefix over every row of the set: runs of at least rangeMinimum ids as one
    // BETWEEN statement each, the other ids in IN lists of listSize. False for an empty set.
    bool ExecuteForRows(const std::string& prefix, const ExtractionPtr& extraction, const SparseSet<int64_t>& rows,
                        int rangeMinimum, int listSize);
    bool ExecuteForRange(const std::string& prefix, const ExtractionPtr& extraction, int64_t begin, int64_t end);
    bool ExecuteForIds(const std::string& prefix, const ExtractionPtr& extraction, const std::vector<int64_t>& ids);

    // The row id of the connection's last insert: what "select last_insert_rowid()" gives,
    // read without a statement. Callers hold the session across the insert and this.
    int64_t GetLastInsertRowId();

    void ListTables(std::vector<std::string>& tables);
    void DropTable(const std::string& table);
    std::string RenameTable(const std::string& oldName, const std::string& newName);
    int CountColumns(const std::string& table);
    void Vacuum();

    // Begin holds the session for writing and End lets it go; both run on the same thread.
    void BeginTransaction();
    void EndTransaction(bool commit);

    std::string ExplainQueryPlan(const std::string& sql);
    void QueryToText(const std::string& sql, std::string& text);

    // Holds the session for several statements that must not be interleaved with other
    // threads' statements or changes (an insert and its row-id query).
    Hold Lock() { return Hold(*this, true); }
    // Holds the session for several reads of one query (a row-at-a-time read); other
    // threads' transactions stay open meanwhile.
    Hold ReadLock() { return Hold(*this, false); }
    // Holds the session for writing only, as a transaction does: no other thread changes
    // anything meanwhile, while reads still run between this thread's statements.
    std::unique_lock<std::recursive_mutex> LockForWriting()
    {
        return std::unique_lock<std::recursive_mutex>(writeMutex);
    }
    // Whether the statement only reads: it begins with SELECT or EXPLAIN.
    static bool IsReadOnlyStatement(const std::string& sql);

    const Poco::Path& GetPath() const { return path; }
    Poco::Data::Session& GetDatabaseSession() { return *session; }

private:
    // The hold for one statement: a read takes only the statement mutex.
    Hold HoldFor(const std::string& sql);
    // SetJournalMode without a hold.
    void ApplyJournalMode(const char* mode);
    void ApplyPageCacheSize();
    // The kept statement for the text, prepared when the text differs from the last one's.
    sqlite3_stmt* KeptStatement(const std::string& sql);
    void FinalizeKeptStatement();

    Poco::Path path;
    // Holds the database's folder for as long as the connection uses it.
    SQLiteConfinedFile file;
    std::unique_ptr<Poco::Data::Session> session;
    // Held by a transaction from its begin to its end, and by every change; always taken
    // before statementMutex.
    std::recursive_mutex writeMutex;
    // Held while one statement (or one row-at-a-time read) runs on the connection.
    std::recursive_mutex statementMutex;
    // Used under statementMutex; finalized before the connection closes.
    std::string keptSql;
    sqlite3_stmt* keptStatement = nullptr;
};

// Adds the first column of every result row to a set of row ids; the set is emptied when
// the extraction is made, so that a statement run in pieces collects all of them.
class SparseSetExtraction : public Poco::Data::AbstractExtraction
{
public:
    explicit SparseSetExtraction(SparseSet<int64_t>& set);

    std::size_t numOfColumnsHandled() const override { return 1; }
    std::size_t numOfRowsHandled() const override { return rows; }
    std::size_t numOfRowsAllowed() const override { return getLimit(); }
    std::size_t extract(std::size_t pos) override;
    Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator, std::size_t pos) override;

private:
    SparseSet<int64_t>& set;
    std::size_t rows = 0;
    Poco::Int64 prepared = 0;
};

// The name of a temporary table or index: 32 lower-case hexadecimal digits of a new
// time-based UUID.
std::string MakeUuidSuffix();

} // namespace Corvane
