/*
 * Shared helpers for tests of the sound database: a recorder of SQL statements, conversions
 * between UUIDs and the 16 raw bytes that records store, a maker of predictable records, and a
 * fixture that owns a database. What MakeRecord builds goes in through the fixture's Insert, and
 * UuidOf reads the UUID back from a record.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/UUID.h>
#include <sqlite3.h>

#include "SQLiteSession.h"
#include "SoundDatabase.h"
#include "TestFiles.h"

namespace LibraryTest {

using Record = Corvane::SoundDatabase::Record;

// Records the text of every statement that SQLite starts on a session.
class StatementLog
{
public:
    explicit StatementLog(Corvane::SQLiteSession& session)
        : db(Poco::Data::SQLite::Utility::dbHandle(session.GetDatabaseSession()))
    {
        // SQLite keeps this address as the callback's context, so the log must stay in place until
        // the destructor turns tracing off. A connection has one trace callback: a second log on
        // the same session takes over from the first.
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::Traced, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    std::vector<std::string> statements;

    // The statements that begin with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& s : statements)
            if (s.compare(0, prefix.size(), prefix) == 0)
                found.push_back(s);
        return found;
    }

private:
    static int Traced(unsigned, void* context, void* statement, void*)
    {
        // For this event the third argument is the prepared statement. Its text comes with the
        // parameters unexpanded, so bound values appear as placeholders.
        static_cast<StatementLog*>(context)->statements.emplace_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    sqlite3* db;
};

inline Poco::UUID Uuid(const std::string& text)
{
    return Poco::UUID(text);
}

inline std::string UuidBytes(const Poco::UUID& uuid)
{
    char bytes[16];
    uuid.copyTo(bytes);
    return std::string(bytes, sizeof bytes);
}

inline Poco::UUID UuidOf(const Record& record)
{
    Poco::UUID uuid;
    // copyFrom reads 16 bytes, so a field of any other size is skipped and the result is the null
    // UUID.
    if (record.info().uuid().size() == 16)
        uuid.copyFrom(record.info().uuid().data());
    return uuid;
}

// A record with a UUID made from n, a name and a data type.
inline Record MakeRecord(int n, const std::string& name, int dataType = 4)
{
    Record record;
    record.set_data_type(static_cast<TavuProtocolMessage::SoundDatabase::DataType>(dataType));
    char text[37];
    // Both ends carry n: 255 gives 000000ff-0000-1000-8000-0000000000ff. The mask keeps the last
    // part to four digits, so the text is 36 characters and fills the buffer with its terminator.
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    record.mutable_info()->set_uuid(UuidBytes(Poco::UUID(text)));
    record.mutable_info()->set_name(name);
    return record;
}

// A sound database opened on a fresh file in the test's own folder.
class SoundDatabaseFixture : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TestFiles::TempFolder::SetUp();
        path = PathOf("sound.db");
        table = std::make_unique<Corvane::SoundDatabase>("SoundDatabase");
        table->Open(path, false, true);
    }
    void TearDown() override
    {
        table.reset();
        TestFiles::TempFolder::TearDown();
    }

    int64_t Insert(const Record& record)
    {
        table->InsertOrReplaceRecord(record);
        return table->LastInsertRowId();
    }

    std::string path;
    std::unique_ptr<Corvane::SoundDatabase> table;
};

} // namespace LibraryTest
