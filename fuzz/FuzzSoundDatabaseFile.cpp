// Arbitrary bytes as the sound database file that the sound library of a running engine finds
// when it opens: the bytes after the first are the file, the first byte picks what is done
// with the opened library (its rows read through a view, a search, tags added, a row
// deleted, a stored program imported, the database rebuilt from the stored files). The
// library beside it holds a few stored programs. Whatever the file holds, the library opens
// or refuses it, and an opened library keeps working: a view over it counts its rows. A file
// that SQLite finds damaged is kept aside and the library made again from the stored
// programs, so that what it opens is sound.
#include <fstream>

#include "DamagedDatabase.h"
#include "FuzzSeeds.h"
#include "ObjectFile.h"
#include "ServiceFuzzSupport.h"
#include "SoundDatabase.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

#include "Bank/Program.pb.h"

namespace {

using namespace service_fuzz;
namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

constexpr uint8_t kReadRows = 1 << 0;
constexpr uint8_t kSearch = 1 << 1;
constexpr uint8_t kAddTag = 1 << 2;
constexpr uint8_t kDeleteRow = 1 << 3;
constexpr uint8_t kImport = 1 << 4;
constexpr uint8_t kRebuild = 1 << 5;
constexpr int32_t kMaxRecordsRead = 64;

std::string UuidBytes(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    std::string bytes;
    UuidToBytes(Poco::UUID(text), bytes);
    return bytes;
}

std::string ProgramFile(int n, const std::string& name)
{
    Msg::Program program;
    program.set_name(name);
    Msg::ObjectInfo info;
    info.set_uuid(UuidBytes(n));
    info.set_name(name);
    info.set_rating(n % 5);
    info.add_tag("Fuzz");
    std::string bytes;
    Require(WriteMessageToString(bytes, program, "Program", 2, &info));
    return bytes;
}

std::vector<int32_t> AllTypes()
{
    std::vector<int32_t> types;
    for (int32_t type = 1; type <= SoundLibraryBase::kLastDataType; ++type)
        types.push_back(type);
    return types;
}

struct Fixture
{
    Fixture() : engine(MakeRunFolder("dbfile-fuzz") / "root")
    {
        // The stored objects beside the database: what a rebuild and the recovery of
        // interrupted imports read.
        SoundLibrary::ImportOptions options;
        options.context = engine.context;
        SoundLibrary::ImportResult result;
        Require(Library().ImportFromBuffer({ProgramFile(1, "Pad"), ProgramFile(2, "Lead"), ProgramFile(3, "Bass")},
                                           options, result, 1));
        Require(CountRows() == 3);
    }

    // The stored programs are where the library keeps them, as they were stored, whatever
    // the last input deleted or wrote into them from its rows: a rebuild finds each.
    void RestoreStoredFiles()
    {
        const char* const names[] = {"Pad", "Lead", "Bass"};
        for (int n = 1; n <= 3; ++n) {
            Poco::UUID uuid;
            UuidFromBytes(UuidBytes(n), uuid);
            const std::string path = Library().GetFilePath(uuid);
            const std::string bytes = ProgramFile(n, names[n - 1]);
            std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
    }

    SoundLibrary& Library() { return *SoundLibrary::GetExisting(); }

    size_t CountRows()
    {
        RowIdSet ids;
        Library().GetIdsMatchingDataTypes(AllTypes(), ids);
        return size_t(ids.Count());
    }

    // Where the library keeps a damaged file: each input's goes with it.
    static fs::path KeptFile(const fs::path& file) { return file.string() + ".corrupt-1"; }

    // The file closes once the library lets go of its session.
    fs::path CloseDatabase()
    {
        SoundLibrary& library = Library();
        if (SoundDatabase* database = library.GetDatabase())
            database->ReleaseSession();
        const fs::path file = library.GetDatabaseFilePath().toString();
        Require(!fs::exists(file.string() + "-wal"));
        return file;
    }

    FuzzProduct product;
    RunningEngine engine;
};

fuzz_seeds::Seeds MakeSeeds()
{
    Fixture fixture;
    SoundLibrary& library = fixture.Library();
    {
        ContextWriteLock lock(fixture.engine.context);
        RowIdSet ids;
        ids.Insert(1, 3);
        library.AddTag(ids, {"Warm", "Bright"});
    }
    const fs::path file = fixture.CloseDatabase();
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string bytes = read();
    fuzz_seeds::Seeds seeds;
    seeds.emplace_back("read", std::string(1, char(kReadRows | kSearch)) + bytes);
    seeds.emplace_back("edit", std::string(1, char(kAddTag | kDeleteRow | kImport)) + bytes);
    seeds.emplace_back("rebuild", std::string(1, char(kRebuild | kReadRows)) + bytes);
    // Two rows gone from the table and still in the index of the data types.
    LibraryTest::ChangeBehindIndex(file.string(), "DataType", "DELETE FROM SoundDatabase WHERE ID > 1");
    Require(!fs::exists(file.string() + "-wal"));
    seeds.emplace_back("damaged", std::string(1, char(kReadRows | kAddTag)) + read());
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size == 0)
        return 0;
    const uint8_t actions = data[0];
    const fs::path file = fixture->CloseDatabase();
    fixture->RestoreStoredFiles();
    std::error_code ignored;
    fs::remove(file.string() + "-shm", ignored);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    // What this file made the library hold goes with this input: left to the next input, it
    // would make that one look like a leak, which the fuzzer then runs again to check.
    struct ClosesAtTheEnd
    {
        Fixture& fixture;
        ~ClosesAtTheEnd()
        {
            const fs::path kept = Fixture::KeptFile(fixture.CloseDatabase());
            std::error_code ignored;
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(kept.string() + suffix, ignored);
        }
    } closes{*fixture};

    SoundLibrary& library = fixture->Library();
    if (!library.OpenDatabase())
        return 0;
    // What the library opens passes the check by which it judges a file (or is no file
    // SQLite can read, which the library's calls report), and a file it set aside is made
    // again from the stored programs.
    {
        std::vector<std::string> check;
        bool readable = true;
        try {
            library.GetDatabase()->RequireSession().SelectStrings("PRAGMA integrity_check", check);
        } catch (const std::exception&) {
            readable = false;
        }
        Require(!readable || check == std::vector<std::string>{"ok"});
    }
    if (fs::exists(Fixture::KeptFile(file))) {
        for (int n = 1; n <= 3; ++n) {
            Poco::UUID uuid;
            UuidFromBytes(UuidBytes(n), uuid);
            SoundLibrary::Record record;
            Require(library.ReadRecord(uuid, record));
        }
        // Any file set aside leaves the same library, which the seeds already work on: what
        // follows would only slow the run.
        return 0;
    }
    // Opening never throws; the library's calls report a database they cannot read as
    // their callers see it, by an exception, which the sound-library service answers as a
    // failure.
    try {
        EngineContext* context = fixture->engine.context;
        RowIdSet ids;
        library.GetIdsMatchingDataTypes(AllTypes(), ids);
        if ((actions & kReadRows) != 0) {
            std::unique_ptr<SoundDatabaseViewBase> view = library.CreateDefaultView();
            SoundDatabaseViewBase::RecordList records;
            view->ReadRecords(records, kMaxRecordsRead, 0);
            for (int32_t column = 0; column < 8; ++column) {
                std::set<std::string> values;
                library.GetUniqueStringValues(column, values, 0);
            }
            SoundLibrary::Record record;
            if (!ids.IsEmpty())
                library.ReadRecordByRowId(ids.GetRangeBegin(0), record);
        }
        if ((actions & kSearch) != 0) {
            TavuProtocolMessage::SoundDatabase::SearchCondition search;
            search.set_keyword("a");
            search.add_tag_group()->add_tag("Fuzz");
            std::unique_ptr<SoundDatabaseViewBase> view = library.CreateView({}, {}, search);
            if (view != nullptr)
                view->CountResults();
        }
        if ((actions & kAddTag) != 0 && !ids.IsEmpty()) {
            ContextWriteLock lock(context);
            library.AddTag(ids, {"Fuzzed"});
        }
        if ((actions & kDeleteRow) != 0 && !ids.IsEmpty()) {
            RowIdSet first;
            first.Insert(ids.GetRangeBegin(0));
            ContextWriteLock lock(context);
            library.DeleteSound(first);
        }
        if ((actions & kImport) != 0) {
            SoundLibrary::ImportOptions options;
            options.context = context;
            SoundLibrary::ImportResult result;
            library.ImportFromBuffer({ProgramFile(9, "Imported")}, options, result, 1);
        }
        if ((actions & kRebuild) != 0) {
            SoundLibrary::ImportOptions options;
            options.context = context;
            SoundLibrary::ImportResult result;
            library.RebuildDatabase(options, result);
        }
        // The file may hold rows of types the library never writes: a view over all rows
        // counts at least the rows of the known types.
        std::unique_ptr<SoundDatabaseViewBase> view = library.CreateDefaultView();
        Require(view != nullptr && size_t(view->CountResults()) >= fixture->CountRows());
    } catch (const std::exception&) {
    }
    return 0;
}
