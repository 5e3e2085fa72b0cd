#pragma once

#include <sqlite3.h>

#include <atomic>
#include <string>

namespace LibraryTest {

// The machine's own SQLite file layer with two faults a test can switch on, made the
// process's default layer while the object lives: every connection opened meanwhile goes
// through it (close them before it goes). A full disk fails every write to a database, its
// log or its journal as SQLite's own layer fails on ENOSPC; a busy database answers the
// first opens of a database file with SQLITE_BUSY.
class SQLiteFaultVfs
{
public:
    SQLiteFaultVfs();
    ~SQLiteFaultVfs();
    SQLiteFaultVfs(const SQLiteFaultVfs&) = delete;
    SQLiteFaultVfs& operator=(const SQLiteFaultVfs&) = delete;

    void SetDiskFull(bool full) { diskFull = full; }
    bool IsDiskFull() const { return diskFull; }
    // The next count opens of a main database file answer busy.
    void AnswerBusy(int count) { busyOpens = count; }
    // Every open of a main database file so far, those that answered busy included.
    int CountDatabaseOpens() const { return databaseOpens; }

private:
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
    static SQLiteFaultVfs& Of(sqlite3_vfs* vfs);

    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    std::atomic<bool> diskFull{false};
    std::atomic<int> busyOpens{0};
    std::atomic<int> databaseOpens{0};

    friend struct FaultFile;
};

} // namespace LibraryTest
