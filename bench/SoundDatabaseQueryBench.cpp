// Times the sound library's queries through SoundDatabase on libraries of 1,000, 10,000 and
// 100,000 records, each a fresh file filled through the table layer in one transaction and
// then opened again as the library opens it at start. Every query runs in bursts, the queries
// taking turns burst by burst (so that a machine whose load changes slows all alike); each
// figure is the median over the rounds of a burst's time per call. Prints the plan SQLite
// chose for each query at the largest size, then the times with the number of rows each call
// returns and, from 1,000 to 10,000 and from 10,000 to 100,000 records, the growth of the
// time beside the growth of the results and of the rows. Aims at 100,000 records: a one-row
// lookup at most 1 ms, GetCollectionNames at most 10 ms, and no time growing faster than its
// results: a distinct list whose values stay as the rows grow ten times must not take ten
// times as long.
//
// The library: sounds of 19 data types in groups of four names ("Sound 17", "Sound 17_1",
// "Sound 17_2", "Sound 17_3", as repeated imports name them), collections of 500 sounds, of
// which a library from 10,000 sounds on has 20 (the later sounds join them again), 16
// colours, 50 authors.

#include "BenchTiming.h"
#include "SoundDatabaseBench.h"
#include "SoundDatabase.h"

#include <Poco/Data/SQLite/Utility.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Corvane::SoundDatabase;
using Record = SoundDatabase::Record;
using Column = TavuProtocolMessage::SoundDatabase::Column;
using Tessary::Bench::Median;
using Tessary::Bench::SecondsSince;

constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kNamesPerGroup = 4;
constexpr int kSoundsPerCollection = 500;
constexpr int kCollections = 20;
constexpr int kDataTypes = 19;
constexpr int kRounds = 9;
// A burst lasts about this long, so that the clock's resolution and a single preemption
// weigh little.
constexpr double kBurstSeconds = 0.004;
constexpr int kMostCallsPerBurst = 2000;

int DataTypeOf(int i)
{
    return 1 + (i / kNamesPerGroup) % kDataTypes;
}

std::string NameOf(int i)
{
    std::string name = "Sound " + std::to_string(i / kNamesPerGroup);
    if (i % kNamesPerGroup != 0)
        name += "_" + std::to_string(i % kNamesPerGroup);
    return name;
}

Record MakeRecord(int i)
{
    Record r;
    r.set_data_type(static_cast<TavuProtocolMessage::SoundDatabase::DataType>(DataTypeOf(i)));
    auto& info = *r.mutable_info();
    info.set_name(NameOf(i));
    Tessary::Bench::FillSoundInfo(i, info);
    info.set_collection_name("Bank " + std::to_string(i / kSoundsPerCollection % kCollections));
    info.set_index_in_collection(static_cast<uint32_t>(i % kSoundsPerCollection));
    return r;
}

std::string MakeLibrary(int records)
{
    const std::string path = Tessary::Bench::FreshDatabaseFile("library-" + std::to_string(records) + ".db");
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
    SoundDatabase::ScopedTransaction transaction(table);
    for (int i = 0; i < records; ++i)
        table.InsertOrReplaceRecord(MakeRecord(i));
    transaction.SetCommit(true);
    return path;
}

struct Query
{
    std::string name;
    // Runs the query once and answers the number of rows it gave.
    std::function<size_t(SoundDatabase&)> run;
};

std::vector<Query> MakeQueries(int records)
{
    const int middle = records / 2 / kNamesPerGroup * kNamesPerGroup;
    const int32_t dataType = DataTypeOf(middle);
    const std::string name = NameOf(middle);
    const uint32_t colour = SoundDatabase::ColorCodes[3];
    std::string pattern = name + "$_%";
    return {
        {"FindIdByName (one row)",
         [=](SoundDatabase& t) { return size_t(t.FindIdByName(dataType, NameOf(middle + 1)) != 0); }},
        {"FindIdByName (no row)",
         [=](SoundDatabase& t) { return size_t(t.FindIdByName(dataType, name + " (none)") != 0); }},
        {"GetCollectionNames (one type)",
         [=](SoundDatabase& t) {
             std::vector<std::string> names;
             t.GetCollectionNames({dataType}, names);
             return names.size();
         }},
        {"GetCollectionNames (all types)",
         [](SoundDatabase& t) {
             std::vector<std::string> names;
             t.GetCollectionNames({}, names);
             return names.size();
         }},
        // As the rpc service passes a client's list of every type.
        {"GetCollectionNames (19 types listed)",
         [](SoundDatabase& t) {
             std::vector<int32_t> types;
             for (int32_t type = 1; type <= kDataTypes; ++type)
                 types.push_back(type);
             std::vector<std::string> names;
             t.GetCollectionNames(types, names);
             return names.size();
         }},
        {"SelectRowIdsWhereEquals (Color)",
         [=](SoundDatabase& t) {
             Corvane::SparseSet<int64_t> ids;
             t.SelectRowIdsWhereEquals(ids, Column::COLUMN_COLOR, colour, 0);
             return static_cast<size_t>(ids.Count());
         }},
        {"SelectNamesLike (name_%)",
         [=](SoundDatabase& t) {
             std::vector<std::string> names;
             t.SelectNamesLike(dataType, "", pattern, '$', names);
             return names.size();
         }},
        {"SelectDistinctStrings (UUID)",
         [](SoundDatabase& t) {
             std::set<std::string> values;
             t.SelectDistinctStrings(Column::COLUMN_UUID, values);
             return values.size();
         }},
        {"SelectDistinctStrings (Author)",
         [](SoundDatabase& t) {
             std::set<std::string> values;
             t.SelectDistinctStrings(Column::COLUMN_AUTHOR, values);
             return values.size();
         }},
        {"SelectDistinctStringsWhere (Author)",
         [=](SoundDatabase& t) {
             std::set<std::string> values;
             t.SelectDistinctStringsWhere(Column::COLUMN_DATA_TYPE, dataType, Column::COLUMN_AUTHOR, values);
             return values.size();
         }},
        // The library's check of its file at every open, beside the cheaper one that passes
        // indexes which disagree with their table.
        {"PRAGMA integrity_check(8) (each open)",
         [](SoundDatabase& t) {
             std::vector<std::string> lines;
             t.RequireSession().SelectStrings("PRAGMA integrity_check(8)", lines);
             return lines.size();
         }},
        {"PRAGMA quick_check",
         [](SoundDatabase& t) {
             std::vector<std::string> lines;
             t.RequireSession().SelectStrings("PRAGMA quick_check", lines);
             return lines.size();
         }},
    };
}

// The text of every statement a call starts, for its plan.
class StatementTrace
{
public:
    explicit StatementTrace(Corvane::SQLiteSession& session)
        : db(Poco::Data::SQLite::Utility::dbHandle(session.GetDatabaseSession()))
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementTrace::Traced, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    std::vector<std::string> statements;

private:
    static int Traced(unsigned, void* context, void* statement, void*)
    {
        static_cast<StatementTrace*>(context)->statements.emplace_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    sqlite3* db;
};

struct Figure
{
    double seconds = 0.0; // median per call
    size_t rows = 0;
};
// By query name, then by size.
std::map<std::string, std::map<int, Figure>> figures;
std::vector<std::string> order;
std::string plans;

void BM_Queries(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const std::string path = MakeLibrary(records);
    SoundDatabase table("SoundDatabase");
    table.Open(path, false, true);
    const std::vector<Query> queries = MakeQueries(records);

    std::vector<int> calls;
    std::vector<size_t> rows;
    for (const Query& query : queries) {
        StatementTrace trace(table.RequireSession());
        const auto start = std::chrono::steady_clock::now();
        rows.push_back(query.run(table));
        const double once = std::max(SecondsSince(start), 1e-7);
        calls.push_back(std::clamp(static_cast<int>(kBurstSeconds / once), 1, kMostCallsPerBurst));
        if (records == kSizes[std::size(kSizes) - 1] && !trace.statements.empty()) {
            const std::string& sql = trace.statements.back();
            plans += query.name + ": " + sql + "\n";
            std::string plan = table.RequireSession().ExplainQueryPlan(sql);
            plans += "    " + plan;
        }
    }

    std::vector<std::vector<double>> times(queries.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (size_t q = 0; q < queries.size(); ++q) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < calls[q]; ++i)
                    benchmark::DoNotOptimize(queries[q].run(table));
                times[q].push_back(SecondsSince(start) / calls[q]);
            }
        }
    }
    for (size_t q = 0; q < queries.size(); ++q) {
        if (figures.count(queries[q].name) == 0)
            order.push_back(queries[q].name);
        figures[queries[q].name][records] = {Median(times[q]), rows[q]};
    }
}
BENCHMARK(BM_Queries)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond)->Iterations(1);

std::string Milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.001 ? "%.4f" : "%.2f", seconds * 1e3);
    return text;
}

// "time x, rows returned x" from one size to the next, "-" where a size is missing.
std::string Growth(const std::map<int, Figure>& bySize, int from, int to)
{
    const auto small = bySize.find(from);
    const auto large = bySize.find(to);
    if (small == bySize.end() || large == bySize.end() || small->second.seconds <= 0)
        return "-";
    const double rowsGrowth = small->second.rows > 0 ? double(large->second.rows) / double(small->second.rows)
                                                     : (large->second.rows > 0 ? 0.0 : 1.0);
    char text[48];
    std::snprintf(text, sizeof text, "x%.1f, x%.1f", large->second.seconds / small->second.seconds, rowsGrowth);
    return text;
}

void PrintTable()
{
    std::printf("\nPlans at %d records:\n%s\n", kSizes[2], plans.c_str());
    std::printf(
        "Medians of %d rounds, ms per call (rows per call); growth as time x, rows returned x, for x10 records:\n",
        kRounds);
    std::printf("%-38s %18s %18s %18s   %-16s %-16s\n", "query", "1k", "10k", "100k", "1k->10k", "10k->100k");
    for (const std::string& name : order) {
        const std::map<int, Figure>& bySize = figures[name];
        std::printf("%-38s", name.c_str());
        for (const int size : kSizes) {
            const auto found = bySize.find(size);
            if (found == bySize.end()) {
                std::printf(" %18s", "-");
                continue;
            }
            const std::string cell =
                Milliseconds(found->second.seconds) + " (" + std::to_string(found->second.rows) + ")";
            std::printf(" %18s", cell.c_str());
        }
        std::printf("   %-16s %-16s\n", Growth(bySize, kSizes[0], kSizes[1]).c_str(),
                    Growth(bySize, kSizes[1], kSizes[2]).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    std::filesystem::remove_all(Tessary::Bench::DatabaseFolder());
    return 0;
}
