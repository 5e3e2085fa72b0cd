// Inserts 10,000, 100,000 and 250,000 sound records in one transaction through the sound
// database's table layer (InsertOrReplaceRecord), and the same rows through one raw sqlite3
// prepared statement on a connection with the layer's journal mode and page cache, each into a
// fresh file with the table's schema and indexes; prints both rates and the ratio of the layer
// to raw at each size (the aim is at least 0.5 at 100,000).

#include "BenchTiming.h"
#include "SoundDatabaseBench.h"
#include "SQLiteText.h"
#include "SoundDatabase.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Corvane::SoundDatabase;
using Record = SoundDatabase::Record;

constexpr int kMostRecords = 250000;

// Rows like those of an imported library: a UUID, a name, a few list items, numbers.
const std::vector<Record>& Records()
{
    static const std::vector<Record> records = [] {
        std::vector<Record> all(kMostRecords);
        for (int i = 0; i < kMostRecords; ++i) {
            Record& r = all[static_cast<size_t>(i)];
            r.set_data_type(static_cast<TavuProtocolMessage::SoundDatabase::DataType>(1 + i % 19));
            auto& info = *r.mutable_info();
            info.set_name("Sound " + std::to_string(i) + " O'Brien");
            Tessary::Bench::FillSoundInfo(i, info);
            info.set_collection_name("Bank " + std::to_string(i % 20));
            info.set_index_in_collection(static_cast<uint32_t>(i));
        }
        return all;
    }();
    return records;
}

using Tessary::Bench::FreshDatabaseFile;
using Tessary::Bench::SecondsSince;

// A file with the table and its indexes, made by the layer, so both sides insert into
// the same schema.
void CreateSchema(const std::string& path)
{
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
}

double InsertThroughTable(const std::string& path, size_t count)
{
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
    const auto start = std::chrono::steady_clock::now();
    {
        SoundDatabase::ScopedTransaction transaction(table);
        for (size_t i = 0; i < count; ++i)
            table.InsertOrReplaceRecord(Records()[i]);
        transaction.SetCommit(true);
    }
    return SecondsSince(start);
}

void Check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void BindText(sqlite3_stmt* statement, int position, const std::string& text)
{
    sqlite3_bind_text(statement, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The same 29 values as the column handlers write, bound by hand.
void BindRecord(sqlite3_stmt* s, const Record& r)
{
    const auto& info = r.info();
    std::string uuid;
    Corvane::EncodeBase64(reinterpret_cast<const unsigned char*>(info.uuid().data()), 16, uuid);
    int p = 1;
    sqlite3_bind_null(s, p++);
    BindText(s, p++, uuid);
    sqlite3_bind_int(s, p++, r.data_type());
    BindText(s, p++, info.name());
    BindText(s, p++, info.original_file_path());
    BindText(s, p++, std::string());
    BindText(s, p++, Corvane::JoinRepeatedText(info.genre()));
    BindText(s, p++, Corvane::JoinRepeatedText(info.instrument_main_category()));
    BindText(s, p++, Corvane::JoinRepeatedText(info.instrument_sub_category()));
    BindText(s, p++, info.author());
    BindText(s, p++, Corvane::JoinRepeatedText(info.song_title()));
    BindText(s, p++, Corvane::JoinRepeatedText(info.song_artist()));
    sqlite3_bind_int64(s, p++, static_cast<sqlite3_int64>(info.created_unix_time()));
    sqlite3_bind_int64(s, p++, static_cast<sqlite3_int64>(info.last_modified_unix_time()));
    sqlite3_bind_int64(s, p++, static_cast<sqlite3_int64>(info.last_accessed_unix_time()));
    sqlite3_bind_int64(s, p++, info.total_play_second());
    BindText(s, p++, Corvane::JoinRepeatedText(info.tag()));
    sqlite3_bind_int64(s, p++, info.rating());
    BindText(s, p++, info.collection_name());
    sqlite3_bind_int64(s, p++, info.index_in_collection());
    sqlite3_bind_int64(s, p++, info.pcm_memory_size());
    sqlite3_bind_int64(s, p++, info.system_memory_size());
    sqlite3_bind_int64(s, p++, info.color_ahsv());
    BindText(s, p++, info.note());
    sqlite3_bind_int(s, p++, info.is_in_program_bank() ? 1 : 0);
    sqlite3_bind_int(s, p++, static_cast<int>(info.bank_and_program()));
    BindText(s, p++, info.product());
    BindText(s, p++, Corvane::JoinRepeatedText(info.additional_type()));
    sqlite3_bind_int64(s, p++, info.write_protected() ? 1 : 0);
}

double InsertThroughRawStatements(const std::string& path, size_t count)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db, "open");
    Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "journal mode");
    // The layer's page cache, so that the two differ only in what the layer adds.
    const std::string cacheSize = "PRAGMA cache_size=" + std::to_string(-Corvane::SQLiteSession::kPageCacheKiB);
    Check(sqlite3_exec(db, cacheSize.c_str(), nullptr, nullptr, nullptr), db, "cache size");
    std::string sql = "INSERT OR REPLACE INTO SoundDatabase VALUES(?";
    for (int i = 1; i < SoundDatabase::kNumColumns; ++i)
        sql += ",?";
    sql += ")";
    const auto start = std::chrono::steady_clock::now();
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), db, "prepare");
    sqlite3_int64 lastRowId = 0;
    for (size_t i = 0; i < count; ++i) {
        BindRecord(statement, Records()[i]);
        Check(sqlite3_step(statement), db, "insert");
        sqlite3_reset(statement);
        lastRowId = sqlite3_last_insert_rowid(db);
    }
    sqlite3_finalize(statement);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double seconds = SecondsSince(start);
    sqlite3_close(db);
    benchmark::DoNotOptimize(lastRowId);
    return seconds;
}

// The two sides take turns, the first side changing from round to round, so that neither
// always runs on a warmer cache or a fuller disk.
void BM_InsertRecords(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    Records();
    double layer = 0.0;
    double raw = 0.0;
    bool layerFirst = true;
    for (auto _ : state) {
        const auto runLayer = [&] { layer += InsertThroughTable(FreshDatabaseFile("layer.db"), count); };
        const auto runRaw = [&] {
            const std::string rawPath = FreshDatabaseFile("raw.db");
            CreateSchema(rawPath);
            raw += InsertThroughRawStatements(rawPath, count);
        };
        if (layerFirst) {
            runLayer();
            runRaw();
        } else {
            runRaw();
            runLayer();
        }
        layerFirst = !layerFirst;
    }
    const double records = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["layer_records_per_s"] = records / layer;
    state.counters["raw_records_per_s"] = records / raw;
    state.counters["layer_over_raw"] = raw / layer;
    std::printf("%zu records: table layer %.0f records/s, raw sqlite3 %.0f records/s, ratio %.3f (aim >= 0.5)\n", count,
                records / layer, records / raw, raw / layer);
}
BENCHMARK(BM_InsertRecords)->Arg(10000)->Arg(100000)->Arg(kMostRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Tessary::Bench::DatabaseFolder());
    return 0;
}
