/*
 * Opens and shares connections to SQLite files and runs SQL on them through Poco, or through
 * SQLite's C interface where a prepared statement is kept. Lookup, opening and closing go through
 * one process-wide registry under its own mutex. Statement text then flows through Execute, which
 * picks a read or write hold by the first word; the range, list and select helpers build text and
 * end there. Bound changes instead reuse one kept statement. Both session mutexes are recursive,
 * so a method may hold the session and call others that take it again. BeginTransaction leaves the
 * write mutex locked until EndTransaction on the same thread.
 */
#include "SQLiteSession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include <Poco/Data/DataException.h>
#include <Poco/Data/Preparation.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Binder.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/UUIDGenerator.h>
#include <sqlite3.h>

#include "ConfinedFiles.h"
#include "SQLiteText.h"
#include "ScopeGuard.h"

namespace Corvane {

namespace sqlite_session {
namespace {
constexpr const char* kConnector = "SQLite";
constexpr const char* kJournalModeHelp = "https://sqlite.org/wal.html";
constexpr int kOpenRetryMs = 10;

// Never destroyed: sessions held by static objects may go after the other statics.
struct Registry
{
    // Recursive because GetSession holds it while the constructor it calls locks it again.
    std::recursive_mutex mutex;
    // Weak entries: the map finds a session that somebody still holds but never keeps one open
    // itself.
    std::map<std::string, std::weak_ptr<SQLiteSession>> sessions;
    // Counts the sessions made directly as well as those from GetSession; the connector stays
    // registered while it is above zero. Changed only under the mutex.
    int liveSessions = 0;
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// The caller holds the registry mutex. Only the step from 0 to 1 registers the connector; a second
// session just raises the count to 2.
void ConnectorAdded(Registry& registry)
{
    if (registry.liveSessions++ == 0)
        Poco::Data::SQLite::Connector::registerConnector();
}

void ConnectorReleased(Registry& registry)
{
    if (--registry.liveSessions == 0)
        Poco::Data::SQLite::Connector::unregisterConnector();
}

// Only a regular file (or none, which SQLite creates) is a database: a folder fails every
// open, and a pipe would hold the first read until a writer came. Of the files that fail to
// open, only a busy one is tried again, until the time-out.
void AwaitOpenableFile(const std::string& path, const SQLiteConfinedFile& file, std::size_t timeoutSeconds)
{
    // A symbolic link is examined itself, not its target, so a link in the file's place is refused
    // too. When nothing has the name the call fails, and the open below may create the file.
    struct stat status;
    if (::fstatat(file.folder.Get(), file.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
        throw Poco::Data::ConnectionFailedException(path + " is not a regular file");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (true) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.uri.c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
        // The message belongs to the handle, so it is copied before the close. SQLite can hand
        // back a handle even for a failed open, and that one must be closed as well.
        const std::string error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        if (rc == SQLITE_OK)
            return;
        // The low byte is the primary code: an extended busy code such as 261 gives 261 & 255 = 5,
        // SQLITE_BUSY, and is tried again like the plain one. The deadline is tested after the
        // attempt, so a time-out of 0 still makes one.
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
            throw Poco::Data::ConnectionFailedException(path + ": " + error);
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMs));
    }
}
} // namespace
} // namespace sqlite_session

SparseSetExtraction::SparseSetExtraction(SparseSet<int64_t>& target) : set(target)
{
    set.Clear();
}

// Called for one result row at a time. A null value adds nothing to the set but still counts as a
// handled row, so the row count can exceed the number of ids.
std::size_t SparseSetExtraction::extract(std::size_t pos)
{
    Poco::Int64 rowId = 0;
    if (getExtractor()->extract(pos, rowId))
        set.Insert(rowId);
    ++rows;
    return 1;
}

Poco::Data::AbstractPreparation::Ptr SparseSetExtraction::createPreparation(PreparatorPtr& preparator, std::size_t pos)
{
    return new Poco::Data::Preparation<Poco::Int64>(preparator, pos, prepared);
}

std::string MakeUuidSuffix()
{
    Poco::UUID uuid;
    try {
        uuid = Poco::UUIDGenerator::defaultGenerator().create();
    } catch (const Poco::Exception&) {
        // No node id on this machine.
        uuid = Poco::UUIDGenerator::defaultGenerator().createRandom();
    }
    std::string text = uuid.toString();
    // A UUID's text has 36 characters, 4 of them hyphens, which leaves 32. The hyphens must go
    // because the suffix is used in unquoted SQL names, where one would read as a minus sign.
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return Poco::toLower(text);
}

// Lookup and creation share one lock, so two threads asking for the same path get the same
// session. The key is the path's text: two spellings of one file give two sessions.
std::shared_ptr<SQLiteSession> SQLiteSession::GetSession(const Poco::Path& path)
{
    sqlite_session::Registry& registry = sqlite_session::GetRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    const std::string key = path.toString();
    const auto found = registry.sessions.find(key);
    if (found != registry.sessions.end())
        if (std::shared_ptr<SQLiteSession> alive = found->second.lock())
            return alive;
    auto session = std::make_shared<SQLiteSession>(path);
    // Stored only after the constructor has succeeded; this also replaces a dead entry whose
    // session is still on its way through the destructor.
    registry.sessions[key] = session;
    return session;
}

SQLiteSession::SQLiteSession(const Poco::Path& databasePath, std::size_t loginTimeoutSeconds) : path(databasePath)
{
    sqlite_session::Registry& registry = sqlite_session::GetRegistry();
    // Held until the session is open, so a wait for a busy file also delays every other thread
    // that opens, looks up or closes a session.
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    sqlite_session::ConnectorAdded(registry);
    try {
        if (path.toString() == kInMemory) {
            // No folder holds it: SQLite's own name goes to SQLite as it is.
            session = std::make_unique<Poco::Data::Session>(sqlite_session::kConnector, kInMemory, 0);
        } else {
            // SQLite never sees a path whose folder is missing or refused: it would find it by name.
            if (!file.Open(path.toString()))
                throw Poco::Data::ConnectionFailedException(
                    path.toString() + ": unable to open database file: " + std::strerror(errno));
            // All the waiting for a busy file happens here, before the connector's single attempt
            // below.
            sqlite_session::AwaitOpenableFile(path.toString(), file, loginTimeoutSeconds);
            PathChecked(path.toString());
            // One attempt: the connector's own time-out would try a file that cannot be opened
            // again and again until it ends.
            session = std::make_unique<Poco::Data::Session>(sqlite_session::kConnector, file.uri, 0);
        }
        // No other thread knows the session yet: nothing to hold, and no lock taken under
        // the registry's.
        ApplyJournalMode("WAL");
        ApplyPageCacheSize();
    } catch (...) {
        session.reset();
        // The destructor does not run when a constructor throws, so the count taken above is given
        // back here.
        sqlite_session::ConnectorReleased(registry);
        throw;
    }
}

SQLiteSession::~SQLiteSession()
{
    {
        sqlite_session::Registry& registry = sqlite_session::GetRegistry();
        std::lock_guard<std::recursive_mutex> lock(registry.mutex);
        // Only a dead entry is ours: a newer session on the same file may already be there.
        const auto found = registry.sessions.find(path.toString());
        // By now no shared pointer to this session is left, so its own entry reads as expired. If
        // another thread has called GetSession in the meantime, the entry holds its live session
        // and must stay, or the next lookup would open a second connection.
        if (found != registry.sessions.end() && found->second.expired())
            registry.sessions.erase(found);
        sqlite_session::ConnectorReleased(registry);
    }
    // A statement left unfinalized would keep the connection from closing.
    FinalizeKeptStatement();
    session.reset();
}

void SQLiteSession::SetJournalMode(const char* mode)
{
    const Hold hold = Lock();
    ApplyJournalMode(mode);
}

void SQLiteSession::ApplyJournalMode(const char* mode)
{
    // Set first, so that the journal mode change below already waits up to 10 seconds for another
    // connection's lock. A null mode sets only this.
    sqlite3_busy_timeout(Poco::Data::SQLite::Utility::dbHandle(*session), kBusyTimeoutMs);
    if (mode == nullptr)
        return;
    try {
        Poco::Data::Statement statement(*session);
        statement << std::string("PRAGMA journal_mode=") + mode;
        statement.execute();
    } catch (const Poco::Data::SQLite::SQLiteException& e) {
        std::cout << "Failed to set WAL journal mode: " << e.displayText() << "\n"
                  << "\tThe filesystem may not be compatible.\n"
                  << "\tSee also: " << sqlite_session::kJournalModeHelp << std::endl;
    }
}

void SQLiteSession::ApplyPageCacheSize()
{
    // A negative size counts KiB, not pages.
    std::string sql = "PRAGMA cache_size=";
    // Gives -65536, that is 64 MiB. SQLite keeps this setting for the connection, not in the file,
    // so each new session sets it again.
    AppendInt64(sql, -kPageCacheKiB);
    Poco::Data::Statement statement(*session);
    statement << sql;
    statement.execute();
}

bool SQLiteSession::Execute(const std::string& sql)
{
    return Execute(sql, ExtractionPtr());
}

bool SQLiteSession::IsReadOnlyStatement(const std::string& sql)
{
    size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start])))
        ++start;
    for (const char* verb : {"SELECT", "EXPLAIN"}) {
        const size_t length = std::char_traits<char>::length(verb);
        // The character after the verb must not be a letter or digit, so "SELECT*" matches and
        // "SELECTED" does not.
        if (sql.size() >= start + length && Poco::icompare(sql, start, length, std::string(verb)) == 0
            && (sql.size() == start + length || !std::isalnum(static_cast<unsigned char>(sql[start + length]))))
            return true;
    }
    return false;
}

SQLiteSession::Hold SQLiteSession::HoldFor(const std::string& sql)
{
    return Hold(*this, !IsReadOnlyStatement(sql));
}

// Returns true or throws; a failure is never reported as false. The hold is declared before the
// statement, so the statement is destroyed while the session is still held.
bool SQLiteSession::Execute(const std::string& sql, const ExtractionPtr& extraction)
{
    const Hold hold = HoldFor(sql);
    Poco::Data::Statement statement(*session);
    statement << sql;
    if (!extraction.isNull())
        statement.addExtract(extraction);
    statement.execute();
    return true;
}

// The caller holds the session, and the pointer is good only until a call with another text
// finalizes it. Alternating between two texts therefore compiles at each call.
sqlite3_stmt* SQLiteSession::KeptStatement(const std::string& sql)
{
    if (keptStatement != nullptr && keptSql == sql)
        return keptStatement;
    // Let go before the new text is compiled: if that fails, nothing is kept and the next call
    // starts afresh.
    FinalizeKeptStatement();
    sqlite3* db = Poco::Data::SQLite::Utility::dbHandle(*session);
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    // SQLite reports success with a null statement for a text that holds no SQL, such as a lone
    // comment; this is thrown as misuse, since there is nothing to step.
    if (rc != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        Poco::Data::SQLite::Utility::throwException(db, rc == SQLITE_OK ? SQLITE_MISUSE : rc, sql);
    }
    keptStatement = statement;
    keptSql = sql;
    return keptStatement;
}

void SQLiteSession::FinalizeKeptStatement()
{
    sqlite3_finalize(keptStatement);
    keptStatement = nullptr;
    keptSql.clear();
}

bool SQLiteSession::ExecuteWithBinding(const std::string& sql, const BindingPtr& binding)
{
    const Hold hold = Lock();
    sqlite3_stmt* statement = KeptStatement(sql);
    // Reset and cleared on every way out: the next call starts from no values, and no
    // statement stays active to hold back a VACUUM or a checkpoint.
    const ScopeGuard reset([statement] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    });
    BindingPtr values = binding;
    values->setBinder(new Poco::Data::SQLite::Binder(statement));
    // One execution per row of the binding (a collection binds one element at a time);
    // SQLite counts parameter positions from 1.
    while (values->canBind()) {
        values->bind(1);
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW && rc != SQLITE_OK)
            Poco::Data::SQLite::Utility::throwException(Poco::Data::SQLite::Utility::dbHandle(*session), rc);
        // SQLite refuses new values on a statement that has been stepped and not reset, so the
        // second row's bind would fail without this.
        sqlite3_reset(statement);
    }
    return true;
}

bool SQLiteSession::SelectStrings(const std::string& sql, std::vector<std::string>& strings)
{
    strings.clear();
    return Execute(sql, Poco::Data::Keywords::into(strings));
}

bool SQLiteSession::SelectInt64(const std::string& sql, int64_t& value)
{
    // Starts from the caller's value, so a query without rows hands the same value back. The
    // destination is assigned only after success and is unchanged when Execute throws.
    Poco::Int64 extracted = value;
    const bool result = Execute(sql, Poco::Data::Keywords::into(extracted));
    value = extracted;
    return result;
}

// The end is exclusive while BETWEEN includes both bounds: begin 5 and end 8 become "BETWEEN 5 AND
// 7". The range must not be empty, and the prefix must have no WHERE clause of its own.
bool SQLiteSession::ExecuteForRange(const std::string& prefix, const ExtractionPtr& extraction, int64_t begin,
                                    int64_t end)
{
    std::string sql = prefix;
    sql += " WHERE rowid BETWEEN ";
    AppendInt64(sql, begin);
    sql += " AND ";
    AppendInt64(sql, end - 1);
    return Execute(sql, extraction);
}

bool SQLiteSession::ExecuteForIds(const std::string& prefix, const ExtractionPtr& extraction,
                                  const std::vector<int64_t>& ids)
{
    std::string sql = prefix;
    sql.reserve(prefix.size() + 24 + ids.size() * 8);
    sql += " WHERE rowid IN (";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i != 0)
            sql += ',';
        AppendInt64(sql, ids[i]);
    }
    sql += ')';
    return Execute(sql, extraction);
}

// With a minimum of 2 and a list size of 50, the rows 1, 4 to 6 and 9 run as BETWEEN 4 AND 6 first
// and IN (1,9) last, so results do not arrive in id order. Outside a transaction each piece of a
// change commits by itself.
bool SQLiteSession::ExecuteForRows(const std::string& prefix, const ExtractionPtr& extraction,
                                   const SparseSet<int64_t>& rows, int rangeMinimum, int listSize)
{
    if (rows.GetNumRanges() == 0)
        return false;
    // One hold for every piece: no other thread's statement comes between them.
    const Hold hold = HoldFor(prefix);
    std::vector<int64_t> ids;
    for (size_t r = 0; r < rows.GetNumRanges(); ++r) {
        const int64_t begin = rows.GetRangeBegin(r);
        const int64_t end = rows.GetRangeEnd(r);
        // In 64 unsigned bits: a range from a negative id to a large one overflows int64,
        // and would then be walked id by id.
        const uint64_t length = static_cast<uint64_t>(end) - static_cast<uint64_t>(begin);
        if (length >= static_cast<uint64_t>(std::max(rangeMinimum, 1))) {
            if (!ExecuteForRange(prefix, extraction, begin, end))
                return false;
            continue;
        }
        for (int64_t id = begin; id < end; ++id)
            ids.push_back(id);
        // Tested after a whole short run has been added, so a list can pass the size a little:
        // with a minimum of 4, 49 gathered ids and a run of 3 give one list of 52.
        if (static_cast<int>(ids.size()) >= listSize) {
            if (!ExecuteForIds(prefix, extraction, ids))
                return false;
            ids.clear();
        }
    }
    if (!ids.empty())
        return ExecuteForIds(prefix, extraction, ids);
    return true;
}

int64_t SQLiteSession::GetLastInsertRowId()
{
    const Hold hold = Lock();
    return sqlite3_last_insert_rowid(Poco::Data::SQLite::Utility::dbHandle(*session));
}

void SQLiteSession::ListTables(std::vector<std::string>& tables)
{
    // Besides the tables the program made, SQLite lists its own sqlite_sequence, which it creates
    // for AUTOINCREMENT columns; that one is taken out below.
    SelectStrings("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", tables);
    const auto sequence = std::find(tables.begin(), tables.end(), "sqlite_sequence");
    if (sequence != tables.end())
        tables.erase(sequence);
}

// Not for use inside a transaction: SQLite refuses VACUUM there, and the call would throw after
// the drop has run.
void SQLiteSession::DropTable(const std::string& table)
{
    const Hold hold = Lock();
    Execute("DROP TABLE IF EXISTS " + table);
    Vacuum();
}

// Returns the name the table really has now, which can differ from the one asked for because it is
// cleaned first.
std::string SQLiteSession::RenameTable(const std::string& oldName, const std::string& newName)
{
    const std::string target = CleanIdentifier(newName);
    std::string source = oldName;
    const Hold hold = Lock();
    // SQLite refuses a rename that changes only the letter case: go through a temporary name.
    if (Poco::icompare(oldName, target) == 0)
        source = RenameTable(oldName, "Temp_" + MakeUuidSuffix());
    Execute("ALTER TABLE " + source + " RENAME TO " + target);
    return target;
}

int SQLiteSession::CountColumns(const std::string& table)
{
    const Hold hold = ReadLock();
    Poco::Data::Statement statement(*session);
    statement << "SELECT * FROM " + CleanIdentifier(table) + " LIMIT 1";
    statement.execute();
    return static_cast<int>(Poco::Data::RecordSet(statement).columnCount());
}

void SQLiteSession::Vacuum()
{
    Execute("VACUUM");
}

void SQLiteSession::BeginTransaction()
{
    // Stays locked after a successful return, while the statement hold below ends with its block;
    // other threads can thus read between the transaction's statements but not write.
    writeMutex.lock();
    try {
        const Hold hold = Lock();
        session->begin();
    } catch (...) {
        // Gives back only the level taken here. Had this thread already opened a transaction, the
        // outer one would keep its own.
        writeMutex.unlock();
        throw;
    }
}

void SQLiteSession::EndTransaction(bool commit)
{
    // Takes over the lock left by BeginTransaction, so every way out, a throw included, releases
    // it. The calling thread must own that lock.
    std::unique_lock<std::recursive_mutex> release(writeMutex, std::adopt_lock);
    const Hold hold = Lock();
    if (!commit) {
        session->rollback();
        return;
    }
    try {
        session->commit();
    } catch (...) {
        // A failed commit may leave the transaction open (SQLite ends it itself on a full
        // disk); nothing of it may stay.
        try {
            // Autocommit reads 0 only while a transaction is open; if SQLite has already ended it,
            // a rollback would itself fail.
            if (sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(*session)) == 0)
                session->rollback();
        } catch (const Poco::Exception& e) {
            std::cerr << "Cannot roll back after a failed commit: " << e.displayText() << std::endl;
        }
        // Passes on the commit's own error; a failed rollback has only been printed.
        throw;
    }
}

std::string SQLiteSession::ExplainQueryPlan(const std::string& sql)
{
    std::string text;
    // Works for a change too: EXPLAIN QUERY PLAN describes the statement without running it, and
    // its first word makes it take only the read hold.
    QueryToText("EXPLAIN QUERY PLAN " + sql, text);
    return text;
}

// Appends to the text without clearing it: a row holding 1 and abc adds "1|abc" and a line end. A
// bar inside a value is not escaped, so the result is for reading, not for parsing.
void SQLiteSession::QueryToText(const std::string& sql, std::string& text)
{
    const Hold hold = HoldFor(sql);
    Poco::Data::Statement statement(*session);
    statement << sql;
    statement.execute();
    Poco::Data::RecordSet records(statement);
    const std::size_t columns = records.columnCount();
    const std::size_t rows = records.rowCount();
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            if (column != 0)
                text += '|';
            text += records.value(column, row).convert<std::string>();
        }
        text += '\n';
    }
}

} // namespace Corvane
