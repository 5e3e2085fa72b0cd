#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

// Damage made in a closed sound-database file, for the tests and the fuzz target of the
// library's open; the index names are those the library declares.
namespace LibraryTest {

// The first column of every row the statements give, on a connection of their own (with
// keepLog one that leaves its log as it is when it closes); a statement that fails throws
// std::runtime_error with SQLite's message.
inline std::vector<std::string> RunOnFile(const std::string& path, const std::string& sql, bool keepLog = false)
{
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    char* error = nullptr;
    const auto collect = [](void* into, int columns, char** values, char**) {
        if (columns > 0)
            static_cast<std::vector<std::string>*>(into)->push_back(values[0] != nullptr ? values[0] : "");
        return 0;
    };
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK && keepLog)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &error);
    const std::string message = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(path + ": " + sql + ": " + message);
    return rows;
}

// The name the file holds the declared index by (the table adds a suffix of its own), and
// its statement.
inline std::vector<std::string> StoredIndex(const std::string& path, const std::string& declared)
{
    const std::string where = "type='index' AND name LIKE '" + declared + "\\_%' ESCAPE '\\'";
    const std::vector<std::string> names = RunOnFile(path, "SELECT name FROM sqlite_master WHERE " + where);
    if (names.size() != 1)
        throw std::runtime_error(path + " holds no one index " + declared);
    return {names.front(), RunOnFile(path, "SELECT sql FROM sqlite_master WHERE " + where).front()};
}

// Changes the table while the index is declared to hold no row, so that the index keeps
// what it held: the file of an index whose pages were written and its table's lost, or the
// other way round, which SQLite opens without complaint and answers by the path a query
// takes.
inline void ChangeBehindIndex(const std::string& path, const std::string& declared, const std::string& change)
{
    const std::vector<std::string> index = StoredIndex(path, declared);
    const auto declare = [&](const std::string& sql) {
        RunOnFile(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='" + sql + "' WHERE name='" + index[0]
                            + "'");
    };
    declare(index[1] + " WHERE 0");
    RunOnFile(path, change);
    declare(index[1]);
}

// Bytes at the start of the index's first page that no b-tree page starts with.
inline void OverwriteIndexRootPage(const std::string& path, const std::string& declared)
{
    const std::string name = StoredIndex(path, declared)[0];
    const long long root =
        std::stoll(RunOnFile(path, "SELECT rootpage FROM sqlite_master WHERE name='" + name + "'")[0]);
    const long long pageSize = std::stoll(RunOnFile(path, "PRAGMA page_size")[0]);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((root - 1) * pageSize);
    file.write("\x07\x07\x07\x07\x07\x07\x07\x07", 8);
    if (!file.flush())
        throw std::runtime_error("Cannot write " + path);
}

} // namespace LibraryTest
