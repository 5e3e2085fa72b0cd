/*
 * Exercises a session on real database files in a temporary folder. The fixture opens one file and
 * creates a table T. Tests change it through the session and judge the result by the rows read
 * back, by the statements a StatementLog recorded, or by the exception that came out. Transactions
 * are opened through a TestTable on the same file and take in what the session executes. Lifetimes
 * matter throughout: a file closes only when its last holder lets go, so several tests release the
 * session before they look at the folder, reopen the file or change the layer beneath it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

#include <Poco/Data/Binding.h>
#include <Poco/Data/DataException.h>
#include <Poco/Exception.h>

#include "FifoInPlace.h"
#include "LibraryTestSupport.h"
#include "SQLiteDatabase.h"
#include "SQLiteFaultVfs.h"

using namespace Corvane;
using LibraryTest::StatementLog;

namespace {

// The base class sets up first and tears down last, so the session's whole life lies inside that
// of the folder holding its file.
class SQLiteSessionTest : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TestFiles::TempFolder::SetUp();
        session = SQLiteSession::GetSession(Poco::Path(PathOf("session.db")));
        session->Execute("CREATE TABLE T(ID INTEGER PRIMARY KEY AUTOINCREMENT,Name VARCHAR)");
    }
    void TearDown() override
    {
        // Drops the fixture's share so that the file can close before the folder is cleared. A
        // test that has already reset the session loses nothing here, as resetting an empty
        // pointer does nothing.
        session.reset();
        TestFiles::TempFolder::TearDown();
    }

    // Reads the names in the order of insertion: the ids are handed out by AUTOINCREMENT and so
    // only grow. Tests of rollbacks and of waiting threads compare this whole list, which shows
    // lost rows, surplus rows and a wrong order alike.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        session->SelectStrings("SELECT Name FROM T ORDER BY ID", names);
        return names;
    }

    // Tests that need the file closed rely on this being its last share; a table opened on the
    // same file has to go first.
    std::shared_ptr<SQLiteSession> session;
};

// Builds a set from single ids. Neighbouring ids end up in one range: 5, 6, 7, 10, 12 is later
// executed as the run 5 to 7 and two lone ids.
SparseSet<int64_t> SetOf(std::initializer_list<int64_t> ids)
{
    SparseSet<int64_t> set;
    for (const int64_t id : ids)
        set.Insert(id);
    return set;
}

// A table whose declaration the test chooses.
class TestTable : public SQLiteDatabase
{
public:
    explicit TestTable(const std::string& name) : SQLiteDatabase(name) {}
    int GetColumnCount() const override { return 2; }
    const ColumnDescription* GetColumn(int index) const override
    {
        // Static, so the pointers handed out stay valid after the call and are shared by all
        // tables of this class.
        static const ColumnDescription columns[] = {{"ID", kInteger, kPrimaryKey | kAutoIncrement},
                                                    {"Name", kVarchar, kKeywordText}};
        return index >= 0 && index < 2 ? &columns[index] : nullptr;
    }
};

} // namespace

TEST_F(SQLiteSessionTest, OneSessionPerFileWhileItIsHeld)
{
    // The second pointer is a temporary that dies with this statement, so the fixture's share is
    // the only one left for the check below.
    EXPECT_EQ(SQLiteSession::GetSession(Poco::Path(PathOf("session.db"))), session);
    SQLiteSession* first = session.get();
    std::weak_ptr<SQLiteSession> watch = session;
    session.reset();
    // One reset is enough to end the session, so whatever lets GetSession find it again holds no
    // share of its own.
    EXPECT_TRUE(watch.expired());
    session = SQLiteSession::GetSession(Poco::Path(PathOf("session.db")));
    EXPECT_NE(session.get(), nullptr);
    // The table made by the first session is in the file the second one opened.
    EXPECT_EQ(session->CountColumns("T"), 2);
    (void)first;
}

TEST_F(SQLiteSessionTest, TheFileIsInWriteAheadLogMode)
{
    std::vector<std::string> mode;
    session->SelectStrings("PRAGMA journal_mode", mode);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode.front(), "wal");
}

// SQLite's in-memory name is no file: opened from the test's folder, nothing appears there,
// and once the last holder lets go the next open starts empty.
TEST_F(SQLiteSessionTest, AnInMemoryDatabaseLeavesNoFileAndStartsEmptyAgain)
{
    const std::filesystem::path folder = std::filesystem::path(PathOf("session.db")).parent_path();
    const std::filesystem::path before = std::filesystem::current_path();
    // A relative file name would now land in the test's folder, where the loop at the end can see
    // it. The working folder belongs to the whole process, so it is put back before the checks.
    std::filesystem::current_path(folder);
    {
        std::shared_ptr<SQLiteSession> memory = SQLiteSession::GetSession(Poco::Path(SQLiteSession::kInMemory));
        memory->Execute("CREATE TABLE M(ID INTEGER PRIMARY KEY)");
        memory->Execute("INSERT INTO M VALUES (1)");
        int64_t rows = 0;
        EXPECT_TRUE(memory->SelectInt64("SELECT count(*) FROM M", rows));
        EXPECT_EQ(rows, 1);
    }
    std::vector<std::string> tables;
    // The first in-memory session ended with its block. This one is a temporary that lives until
    // the statement ends, long enough to list its tables.
    SQLiteSession::GetSession(Poco::Path(SQLiteSession::kInMemory))->ListTables(tables);
    std::filesystem::current_path(before);
    EXPECT_EQ(tables, std::vector<std::string>());
    // Searching backwards from position 0 can match only at the start of the name, so a file with
    // the in-memory name plus a suffix such as a log's would be caught too.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().rfind(SQLiteSession::kInMemory, 0), std::string::npos)
            << entry.path();
}

TEST_F(SQLiteSessionTest, ThePageCacheHoldsALibraryOfSixtyFourMebibytes)
{
    int64_t size = 0;
    session->SelectInt64("PRAGMA cache_size", size);
    // Negative: KiB, not pages.
    EXPECT_EQ(size, -64 * 1024);
}

TEST_F(SQLiteSessionTest, AFileThatCannotBeOpenedFailsAndLeavesTheConnectorUsable)
{
    const Poco::Path missing(PathOf("no/such/folder/x.db"));
    // One second instead of the 60 the registry waits.
    EXPECT_THROW(SQLiteSession(missing, 1), Poco::Exception);
    // Without the fixture's session, the open below has to work with no other session held by this
    // test.
    session.reset();
    std::filesystem::create_directories(PathOf("no/such/folder"));
    // The same path that just failed opens once its folder exists, so the failure is not
    // remembered against it.
    EXPECT_NE(SQLiteSession::GetSession(missing), nullptr);
}

// Anything but a regular file at the path fails before SQLite opens it, and of the files
// that do not open only a busy one is tried again: a folder or a pipe, tried until the
// time-out, held the instrument's start for a minute.
TEST_F(SQLiteSessionTest, OnlyABusyDatabaseIsOpenedAgain)
{
    std::filesystem::create_directories(PathOf("folder.db"));
    Corvane::Testing::FifoInPlace fifo(PathOf("fifo.db"));
    ASSERT_TRUE(fifo.IsMade());
    // One path with the outcome expected of it. For a path that fails, the number of opens must
    // match exactly; for one that opens, it is a lower bound.
    struct Case
    {
        const char* path;
        const char* error; // empty: the session opens
        int busyAnswers;
        int opens; // of the database file, at least
    };
    const Case cases[] = {
        {"folder.db", "folder.db is not a regular file", 0, 0},
        {"fifo.db", "fifo.db is not a regular file", 0, 0},
        // Its folder is looked up before SQLite is asked.
        {"no/such/folder/x.db", "unable to open database file", 0, 0},
        {"busy.db", "", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new layer for each case starts its counters at zero. The sessions below are
        // temporaries and close before it goes, and the fixture's own session was opened earlier,
        // so it does not count.
        LibraryTest::SQLiteFaultVfs vfs;
        vfs.AnswerBusy(c.busyAnswers);
        const Poco::Path path(PathOf(c.path));
        if (*c.error == '\0') {
            EXPECT_NO_THROW(SQLiteSession(path, 60));
            // Two busy answers need a third open to succeed, hence at least 3.
            EXPECT_GE(vfs.CountDatabaseOpens(), c.opens);
            continue;
        }
        try {
            // A retry of every failure would end only after the two seconds.
            SQLiteSession(path, 2);
            ADD_FAILURE() << "opened";
        } catch (const Poco::Exception& e) {
            EXPECT_NE(e.displayText().find(c.error), std::string::npos) << e.displayText();
        }
        // Zero opens shows that the failure came before SQLite reached the database file, not
        // after a quick refusal by it.
        EXPECT_EQ(vfs.CountDatabaseOpens(), c.opens);
    }
    EXPECT_FALSE(fifo.Stop());
}

TEST_F(SQLiteSessionTest, AJournalModeThatFailsIsReportedAndTheSessionGoesOn)
{
    std::ostringstream captured;
    // The report goes to standard output, so its buffer is swapped for the duration of the call
    // and put back before the checks, whose own messages need the real one.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    session->SetJournalMode("WAL WAL");
    std::cout.rdbuf(old);
    const std::string text = captured.str();
    EXPECT_EQ(text.rfind("Failed to set WAL journal mode: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\tThe filesystem may not be compatible.\n\tSee also: "), std::string::npos) << text;
    EXPECT_TRUE(session->Execute("INSERT INTO T(Name) VALUES('still usable')"));
}

// The statement of a bound change is kept between calls: a failed execution must not
// leave it holding the last values or blocking a VACUUM, a new text must get its own
// statement, and closing the session must close the file (its log goes with it).
TEST_F(SQLiteSessionTest, AKeptInsertStatementRunsAgainAfterAFailureAndLetsTheFileClose)
{
    // The UNIQUE column gives an insert that can be made to fail while it runs, after its text has
    // been prepared successfully.
    session->Execute("CREATE TABLE U(Name VARCHAR UNIQUE)");
    const std::string intoT = "INSERT INTO T(Name) VALUES(?)";
    const std::string intoU = "INSERT INTO U(Name) VALUES(?)";
    // CopyBinding keeps its own copy of the value, so nothing refers to the parameter once the
    // lambda has returned. It takes a non-const reference, which is why the name comes in by
    // value.
    auto insert = [this](const std::string& sql, std::string name) {
        return session->ExecuteWithBinding(sql, new Poco::Data::CopyBinding<std::string>(name));
    };
    EXPECT_TRUE(insert(intoT, "a"));
    EXPECT_TRUE(insert(intoT, "b"));
    EXPECT_TRUE(insert(intoU, "u"));
    // The duplicate fails in the middle of the kept statement. The next call has the same text and
    // must bind "v" afresh, and the one after it switches back to the text for T.
    EXPECT_THROW(insert(intoU, "u"), Poco::Data::DataException);
    EXPECT_TRUE(insert(intoU, "v"));
    EXPECT_TRUE(insert(intoT, "c"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<std::string> unique;
    session->SelectStrings("SELECT Name FROM U ORDER BY Name", unique);
    EXPECT_EQ(unique, (std::vector<std::string>{"u", "v"}));

    // Here the failure comes earlier: the table does not exist, so the text cannot even be
    // prepared.
    EXPECT_THROW(insert("INSERT INTO Missing VALUES(?)", "x"), Poco::Data::DataException);
    // SQLite refuses to drop a table while a statement on the connection is still running, so this
    // passes only if the failed insert was reset.
    EXPECT_NO_THROW(session->DropTable("U"));
    EXPECT_TRUE(insert(intoT, "d"));
    session.reset();
    // SQLite removes the log when the last connection closes properly. A statement left
    // unfinalized would keep the connection, and with it the log.
    EXPECT_FALSE(std::filesystem::exists(PathOf("session.db-wal")));
    session = SQLiteSession::GetSession(Poco::Path(PathOf("session.db")));
    // With the log gone, all four rows have to come from the main file.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(SQLiteSessionTest, RowSetsRunAsRangesAndInListsOf50)
{
    StatementLog log(*session);
    // The neighbours 5, 6 and 7 become one BETWEEN, while 10 and 12 have gaps around them and
    // share an IN list. The null pointer stands where a SELECT would pass its extraction.
    EXPECT_TRUE(session->ExecuteForRows("DELETE FROM T", nullptr, SetOf({5, 6, 7, 10, 12}), 2, 50));
    ASSERT_EQ(log.statements.size(), 2u);
    EXPECT_EQ(log.statements[0], "DELETE FROM T WHERE rowid BETWEEN 5 AND 7");
    EXPECT_EQ(log.statements[1], "DELETE FROM T WHERE rowid IN (10,12)");

    log.statements.clear();
    SparseSet<int64_t> isolated;
    // The ids 1000, 1002 up to 1238 leave a gap after each one, so no two form a range and all 120
    // must go into lists: 50, 50 and 20.
    for (int64_t i = 0; i < 120; ++i)
        isolated.Insert(1000 + 2 * i);
    EXPECT_TRUE(session->ExecuteForRows("DELETE FROM T", nullptr, isolated, 2, 50));
    ASSERT_EQ(log.statements.size(), 3u);
    const size_t counts[] = {50, 50, 20};
    // The only commas in such a statement separate ids, so their number plus one is the length of
    // the list.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<size_t>(std::count(log.statements[i].begin(), log.statements[i].end(), ',')) + 1,
                  counts[i]);

    log.statements.clear();
    // An empty set runs nothing and answers false. Had the text run without its WHERE clause, it
    // would have emptied the table.
    EXPECT_FALSE(session->ExecuteForRows("DELETE FROM T", nullptr, SparseSet<int64_t>(), 2, 50));
    EXPECT_TRUE(log.statements.empty());
}

TEST_F(SQLiteSessionTest, ARangeLongerThanInt64CanCountRunsAsOneStatement)
{
    for (int i = 1; i <= 3; ++i)
        session->Execute("INSERT INTO T(Name) VALUES('n" + std::to_string(i) + "')");
    SparseSet<int64_t> overlong;
    // The second argument is the end and is not itself included, so the last id is
    // 9223372036854775806. The length, 9223372036854775807 + 5, does not fit in an int64_t, so any
    // size computed as end minus start would overflow.
    overlong.Insert(-5, std::numeric_limits<int64_t>::max());
    // The lowest id alone, as the end is one above the start: the opposite edge of the number
    // range.
    overlong.Insert(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1);
    StatementLog log(*session);
    EXPECT_TRUE(session->ExecuteForRows("DELETE FROM T", nullptr, overlong, 2, 50));
    // The single id waits for its IN list; the long range goes at once.
    EXPECT_EQ(log.statements, (std::vector<std::string>{"DELETE FROM T WHERE rowid BETWEEN -5 AND 9223372036854775806",
                                                        "DELETE FROM T WHERE rowid IN (-9223372036854775808)"}));
    // The rows 1 to 3 lie inside the long range, so both statements were accepted by SQLite and
    // the first did its work.
    EXPECT_TRUE(Names().empty());
}

TEST_F(SQLiteSessionTest, OneExtractionCollectsTheRowsOfEveryPiece)
{
    for (int i = 1; i <= 8; ++i)
        session->Execute("INSERT INTO T(Name) VALUES('n" + std::to_string(i) + "')");
    std::vector<std::string> names;
    // The set is read in two statements, a range for 2 to 4 and a list for 6 and 8. The second
    // must append to the vector the first one filled, not replace its contents.
    EXPECT_TRUE(session->ExecuteForRows("SELECT Name FROM T", Poco::Data::Keywords::into(names), SetOf({2, 3, 4, 6, 8}),
                                        2, 50));
    EXPECT_EQ(names, (std::vector<std::string>{"n2", "n3", "n4", "n6", "n8"}));
}

TEST_F(SQLiteSessionTest, RenamesThatChangeOnlyTheLetterCaseGoThroughATemporaryName)
{
    session->Execute("CREATE TABLE Sounds(ID INTEGER)");
    StatementLog log(*session);
    // SQLite compares table names without regard to letter case, so a direct rename would collide
    // with the table itself.
    EXPECT_EQ(session->RenameTable("Sounds", "sounds"), "sounds");
    ASSERT_EQ(log.statements.size(), 2u);
    // The temporary name ends in 32 hexadecimal digits that the test cannot know, so only its
    // pattern is checked. The second statement is compared by its first and last 17 characters for
    // the same reason.
    EXPECT_TRUE(std::regex_match(log.statements[0], std::regex("ALTER TABLE Sounds RENAME TO Temp_[0-9a-f]{32}")))
        << log.statements[0];
    EXPECT_EQ(log.statements[1].substr(0, 17), "ALTER TABLE Temp_");
    EXPECT_EQ(log.statements[1].substr(log.statements[1].size() - 17), " RENAME TO sounds");

    log.statements.clear();
    // The space is taken out of the new name, and the caller gets back the name the table really
    // has. The names differ in more than case, so one statement is enough.
    EXPECT_EQ(session->RenameTable("sounds", "My Sounds"), "MySounds");
    EXPECT_EQ(log.statements, (std::vector<std::string>{"ALTER TABLE sounds RENAME TO MySounds"}));

    std::vector<std::string> tables;
    session->ListTables(tables);
    // The AUTOINCREMENT column of T makes SQLite keep an internal table, sqlite_sequence, in the
    // same file; the list must leave it out.
    EXPECT_EQ(tables, (std::vector<std::string>{"MySounds", "T"}));
}

TEST_F(SQLiteSessionTest, SingleValuesKeepTheirValueWithoutARowAndRefuseASecondRow)
{
    int64_t value = 77;
    // No row matches, so the variable is not written: a caller can set a default beforehand and
    // find it intact.
    session->SelectInt64("SELECT ID FROM T WHERE Name='none'", value);
    EXPECT_EQ(value, 77);
    session->Execute("INSERT INTO T(Name) VALUES('a')");
    session->Execute("INSERT INTO T(Name) VALUES('b')");
    EXPECT_THROW(session->SelectInt64("SELECT ID FROM T", value), Poco::Data::ExtractException);
}

TEST_F(SQLiteSessionTest, QueryTextsAndColumnCounts)
{
    session->Execute("INSERT INTO T(Name) VALUES('a|b')");
    std::string text;
    session->QueryToText("SELECT ID, Name FROM T", text);
    // Columns are joined by a bar and rows end with a newline, without any escaping. The bar
    // inside the name therefore looks just like a separator.
    EXPECT_EQ(text, "1|a|b\n");
    EXPECT_FALSE(session->ExplainQueryPlan("SELECT * FROM T WHERE ID=1").empty());
    EXPECT_EQ(session->CountColumns("\"T\""), 2);
}

TEST_F(SQLiteSessionTest, ATransactionLeftByAnExceptionRollsBack)
{
    TestTable table("T");
    table.Open(PathOf("session.db"), false, false);
    try {
        // Left without SetCommit(true), the transaction rolls back in its destructor while the
        // exception passes through. The insert made through the session is undone with it, so
        // table and session work on one connection.
        SQLiteDatabase::ScopedTransaction transaction(table);
        session->Execute("INSERT INTO T(Name) VALUES('lost')");
        throw std::runtime_error("import failed");
    } catch (const std::runtime_error&) {
    }
    {
        // SQLite does not nest transactions, so beginning another one also shows that the first
        // was really ended.
        SQLiteDatabase::ScopedTransaction transaction(table);
        session->Execute("INSERT INTO T(Name) VALUES('kept')");
        transaction.SetCommit(true);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
}

// SQLite itself ends a transaction whose commit meets a full disk: nothing of it stays, no
// rollback is tried after it (which only failed and said so), and the session goes on once
// there is room.
TEST_F(SQLiteSessionTest, ACommitOnAFullDiskLeavesNothingAndTheSessionGoesOn)
{
    // A connection keeps the file layer it was opened with. The fixture's session has to go before
    // the faulty layer is installed, so that the reopened one runs through it.
    session.reset();
    LibraryTest::SQLiteFaultVfs disk;
    session = SQLiteSession::GetSession(Poco::Path(PathOf("session.db")));
    {
        // The table shares the session, so it lives in a block of its own; otherwise the reset at
        // the end would not close the connection.
        TestTable table("T");
        table.Open(PathOf("session.db"), false, false);
        std::ostringstream errors;
        std::streambuf* old = std::cerr.rdbuf(errors.rdbuf());
        disk.SetDiskFull(true);
        // In write-ahead mode the insert changes pages in memory and the log is written at the
        // commit, so the exception comes out of the transaction's destructor when the inner block
        // ends.
        EXPECT_THROW(
            {
                SQLiteDatabase::ScopedTransaction transaction(table);
                session->Execute("INSERT INTO T(Name) VALUES('lost')");
                transaction.SetCommit(true);
            },
            Poco::Exception);
        disk.SetDiskFull(false);
        std::cerr.rdbuf(old);
        // A rollback tried after the failed commit would have reported its own failure here.
        EXPECT_EQ(errors.str(), "");
        {
            SQLiteDatabase::ScopedTransaction transaction(table);
            session->Execute("INSERT INTO T(Name) VALUES('kept')");
            transaction.SetCommit(true);
        }
        EXPECT_EQ(Names(), (std::vector<std::string>{"kept"}));
    }
    // Closed before its file layer goes.
    session.reset();
}

TEST_F(SQLiteSessionTest, AnotherThreadsStatementWaitsForTheTransactionAndSurvivesItsRollback)
{
    TestTable table("T");
    table.Open(PathOf("session.db"), false, false);
    // Declared outside the try block because it can be joined only after the transaction has
    // ended: joined inside, the two would wait for each other for ever.
    std::thread other;
    try {
        SQLiteDatabase::ScopedTransaction transaction(table);
        session->Execute("INSERT INTO T(Name) VALUES('import')");
        other = std::thread([&] { session->Execute("INSERT INTO T(Name) VALUES('other thread')"); });
        // Gives the other thread the chance to run into the open transaction.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw std::runtime_error("import failed");
    } catch (const std::runtime_error&) {
    }
    other.join();
    // On the shared connection, an insert that slipped into the open transaction would have
    // vanished with 'import'. Its survival shows that it ran afterwards.
    EXPECT_EQ(Names(), (std::vector<std::string>{"other thread"}));
}

TEST_F(SQLiteSessionTest, AnotherThreadsReadRunsWhileTheTransactionIsOpen)
{
    session->Execute("INSERT INTO T(Name) VALUES('committed')");
    TestTable table("T");
    table.Open(PathOf("session.db"), false, false);
    std::future<std::vector<std::string>> read;
    bool readInside = false;
    {
        SQLiteDatabase::ScopedTransaction transaction(table);
        session->Execute("INSERT INTO T(Name) VALUES('open')");
        // The async policy forces a thread of its own; a deferred call would run only at get(),
        // after the commit.
        read = std::async(std::launch::async, [&] {
            std::vector<std::string> names;
            // The leading blanks and the small letters are deliberate input: the text must still
            // be recognised as a read, or it would wait for the transaction like a write.
            session->SelectStrings("  select Name FROM T ORDER BY ID", names);
            return names;
        });
        // Only a safeguard against waiting for ever: the read needs no time to speak of.
        readInside = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        transaction.SetCommit(true);
    }
    EXPECT_TRUE(readInside);
    // One connection: the read sees what the open transaction has done.
    EXPECT_EQ(read.get(), (std::vector<std::string>{"committed", "open"}));
}

TEST_F(SQLiteSessionTest, OnlySelectAndExplainCountAsReads)
{
    // Leading white space and letter case do not matter, and the keyword ends at the first
    // character that cannot belong to it: "Select(1)" is a read, "SELECTED" below is not.
    for (const char* read : {"SELECT 1", " \n select * FROM T", "EXPLAIN QUERY PLAN SELECT 1", "Select(1)"})
        EXPECT_TRUE(SQLiteSession::IsReadOnlyStatement(read)) << read;
    // Only the first word decides, so a SELECT further on does not make an INSERT a read. Empty
    // text counts as a write.
    for (const char* write : {"INSERT INTO T(Name) SELECT 'x'", "SELECTED", "DELETE FROM T", "PRAGMA journal_mode=WAL",
                              "VACUUM", "", "UPDATE T SET Name='SELECT'"})
        EXPECT_FALSE(SQLiteSession::IsReadOnlyStatement(write)) << write;
}

TEST_F(SQLiteSessionTest, AWriteWaitsForAnotherConnectionsLock)
{
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(PathOf("session.db").c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, before the insert, so the session is certain to meet
    // it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO T(Name) VALUES('first');", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // Without the busy time-out this would fail at once with "database is locked".
    EXPECT_NO_THROW(session->Execute("INSERT INTO T(Name) VALUES('second')"));
    // The thread uses the handle, so it must be finished before the connection is closed.
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second"}));
}
