// Arbitrary requests to every method of the sound-library service of a running engine whose
// library holds a few stored programs: the first byte picks the method, the rest is the
// request. Whole object files arrive through ImportFromBuffer; paths that do not begin at
// "/" begin at the root, view ids name the views the run has made. Whatever arrives, the
// handler answers exactly once and the library keeps working: a view over the whole
// database still counts what its rows are.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>

#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "Bank/Program.pb.h"
#include "FuzzSeeds.h"
#include "ObjectFile.h"
#include "ServiceFuzzSupport.h"
#include "SoundLibrary.h"
#include "SoundLibraryServiceImpl.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace {

using namespace service_fuzz;
namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

// The library is brought back to its first programs when it holds more rows than this.
constexpr size_t kMaxRows = 48;
// The oldest view goes when a new one would make more.
constexpr size_t kMaxViews = 8;
// The names in kProgramNames, the UUID numbers 1 to 3 and the count that Restore demands all go by
// this.
constexpr int kPrograms = 3;

std::string UuidBytes(int n)
{
    // Room for 36 characters and the closing zero. The mask below keeps the last group at twelve
    // digits: 40 gives 00000028-0000-1000-8000-000000000028.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    std::string bytes;
    UuidToBytes(Poco::UUID(text), bytes);
    return bytes;
}

// A stored program in the library's file form.
std::string ProgramFile(int n, const std::string& name)
{
    // The UUID depends on n alone, whatever the name, so a seed can meet a stored program with 1
    // to 3 or bring a new one with another number.
    Msg::Program program;
    program.set_name(name);
    Msg::ObjectInfo info;
    info.set_uuid(UuidBytes(n));
    info.set_name(name);
    info.add_tag("Fuzz");
    std::string bytes;
    Require(WriteMessageToString(bytes, program, "Program", 2, &info));
    return bytes;
}

const char* const kProgramNames[kPrograms] = {"Pad", "Lead", "Bass"};

// Rows and views outlive an input, the files below External do not: a request can work on what
// earlier ones left in the library.
struct Fixture
{
    // The service takes the engine's server and Restore uses the engine's library, so both need
    // the engine to be up already.
    Fixture() : engine(MakeRunFolder("libsvc-fuzz") / "root"), service(engine.server) { Restore(); }

    SoundLibrary& Library() { return *SoundLibrary::GetExisting(); }
    fs::path External() const { return engine.root / "External"; }

    size_t CountRows()
    {
        RowIdSet ids;
        std::vector<int32_t> types;
        for (int32_t type = 1; type <= SoundLibraryBase::kLastDataType; ++type)
            types.push_back(type);
        Library().GetIdsMatchingDataTypes(types, ids);
        return size_t(ids.Count());
    }

    // The first programs alone, in files below External and in the library.
    void Restore()
    {
        {
            // The lock ends with this block. The import below runs outside it and gets the context
            // through its options.
            ContextWriteLock lock(engine.context);
            std::vector<int32_t> types;
            // The same range as in CountRows. Were it smaller, rows could be counted that are
            // never deleted here, and input after input would restore again.
            for (int32_t type = 1; type <= SoundLibraryBase::kLastDataType; ++type)
                types.push_back(type);
            Library().DeleteAllSoundsForType(types);
        }
        // An earlier request may have changed or removed the files that the import is about to
        // read, so they are written anew first.
        ResetExternal();
        SoundLibrary::ImportOptions options;
        options.context = engine.context;
        options.path = Poco::Path((External() / "In").string());
        SoundLibrary::ImportResult result;
        // Exactly three: a program that is refused or left out stops the run here, before a
        // request could be blamed for it.
        Require(Library().ImportFolder(options, result) && result.num_records_imported == kPrograms);
    }

    // External as every input finds it: the files of the first programs, nothing else.
    void ResetExternal()
    {
        // A missing folder is no error for remove_all, but any other failure throws, so no input
        // starts with leftovers of the last one.
        fs::remove_all(External());
        fs::create_directories(External() / "In");
        for (int i = 0; i < kPrograms; ++i) {
            // The UUID number is the index plus one: Pad has 1, Lead 2 and Bass 3, which the seeds
            // rely on.
            const std::string bytes = ProgramFile(i + 1, kProgramNames[i]);
            std::ofstream(External() / "In" / (std::string(kProgramNames[i]) + ".program"), std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
        }
    }

    // The response of a view's creation names a view to aim at; the oldest goes beyond the bound.
    void Track(const Call& call)
    {
        // Only a creation that reports success adds an id, so a refused one leaves the list as it
        // was.
        if (call.method->name() == "CreateView") {
            Msg::CreateViewResponse created;
            if (created.ParseFromString(call.response) && created.result() == Msg::RESULT_OK)
                views.push_back(created.view_id());
            // A ninth view makes the size 9, above the bound of 8, and the front one, the oldest,
            // goes.
            while (views.size() > kMaxViews) {
                Msg::DeleteViewRequest request;
                request.set_view_id(views.front());
                views.pop_front();
                // The deletion takes the same way as an input: the method's byte and the request
                // in one string, through CallMethod. The empty function leaves the view id as it
                // is, where the mapping of a real input could turn it into another.
                const std::string bytes = SeedOf(Msg::SoundLibraryService::service_descriptor(), "DeleteView", request);
                CallMethod(service, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           [](const auto&, auto&) {});
            }
        } else if (call.method->name() == "DeleteView") {
            // The cast holds because the method's name was just compared. The request is the one
            // after mapping, so this is the id the service was given; an id that is not in the
            // list removes nothing.
            const int64_t gone = static_cast<const Msg::DeleteViewRequest&>(*call.request).view_id();
            views.erase(std::remove(views.begin(), views.end(), gone), views.end());
        }
    }

    // A view over the whole library counts every row it has.
    void CheckLibrary()
    {
        // The view comes straight from the library and not through the service, so it is not
        // tracked and takes no place among the eight.
        const size_t rows = CountRows();
        std::unique_ptr<SoundDatabaseViewBase> view = Library().CreateDefaultView();
        Require(view != nullptr && size_t(view->CountResults()) == rows);
    }

    // Members are made in this order, whatever the constructor's list says: the engine has to stay
    // above the service, which is built from its server.
    FuzzProduct product;
    RunningEngine engine;
    SoundLibraryServiceImpl service;
    std::deque<int64_t> views;
};

// Needs no engine: it only puts messages together, with row ids and UUIDs that fit the three
// programs of Restore.
fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::SoundLibraryService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    const auto add = [&](const std::string& name, const std::string& method, const google::protobuf::Message& request) {
        seeds.emplace_back(name, SeedOf(service, method, request));
    };
    Msg::ImportFromBufferRequest buffers;
    buffers.add_buffer(ProgramFile(40, "Imported"));
    buffers.add_buffer(ProgramFile(41, "Second"));
    add("import-buffers", "ImportFromBuffer", buffers);
    // The message still holds the two programs from above, so this seed brings three, the last
    // with the UUID of the stored Pad.
    buffers.set_make_unique(true);
    buffers.set_ignore_rating(true);
    buffers.add_buffer(ProgramFile(1, "Pad"));
    add("import-buffers-unique", "ImportFromBuffer", buffers);
    Msg::ImportFromBufferRequest dry;
    dry.add_buffer(ProgramFile(42, "Dry"));
    dry.set_dry_run(true);
    add("import-buffer-dry", "ImportFromBuffer", dry);
    Msg::ImportFolderRequest folder;
    folder.set_path("External/In");
    folder.set_make_unique(true);
    folder.set_sound_list_name_to_create("List");
    add("import-folder", "ImportFolder", folder);
    Msg::ImportFileRequest file;
    file.set_path("External/In/Pad.program");
    add("import-file", "ImportFile", file);
    Msg::CreateViewRequest view;
    view.add_read_column(TavuProtocolMessage::SoundDatabase::Column(1));
    add("create-view", "CreateView", view);
    Msg::CountResultsRequest count;
    // View ids in the seeds are placeholders: the run maps the field to the views it has when the
    // request arrives.
    count.set_view_id(0);
    add("count-results", "CountResults", count);
    Msg::ReadRecordsRequest records;
    records.set_view_id(0);
    records.set_limit(10);
    add("read-records", "ReadRecords", records);
    Msg::GetIndexOfRowIDRequest index;
    index.set_view_id(0);
    index.add_row_id(1);
    index.add_row_id(3);
    add("index-of-rows", "GetIndexOfRowID", index);
    Msg::ReadMultipleRecordsRequest multiple;
    multiple.add_row_id(1);
    multiple.add_row_id(2);
    add("read-multiple", "ReadMultipleRecords", multiple);
    Msg::ReadRecordRequest record;
    record.set_uuid(UuidBytes(2));
    add("read-record-uuid", "ReadRecord", record);
    Msg::AddTagRequest tag;
    tag.add_id_range(1);
    tag.add_id_range(3);
    tag.add_tag("Warm");
    add("add-tag", "AddTag", tag);
    Msg::RemoveTagRequest untag;
    untag.add_id_range(1);
    untag.add_id_range(3);
    untag.add_tag("Fuzz");
    add("remove-tag", "RemoveTag", untag);
    Msg::UpdateMetadataRequest metadata;
    metadata.add_id_range(2);
    metadata.add_id_range(2);
    metadata.add_column_to_update(TavuProtocolMessage::SoundDatabase::Column(2));
    metadata.mutable_example_record()->mutable_info()->set_name("Renamed");
    add("update-metadata", "UpdateMetadata", metadata);
    Msg::UpdateObjectInfoRequest infos;
    Msg::ObjectInfo& info = *infos.add_object_info();
    info.set_uuid(UuidBytes(3));
    info.set_name("Bass Two");
    info.set_rating(4);
    add("update-object-info", "UpdateObjectInfo", infos);
    Msg::DuplicateSoundRequest duplicate;
    duplicate.add_source_id(1);
    duplicate.set_should_rename(true);
    add("duplicate", "DuplicateSound", duplicate);
    Msg::DeleteSoundRequest erase;
    erase.add_id_range(2);
    erase.add_id_range(2);
    add("delete", "DeleteSound", erase);
    Msg::ExportAllRequest exportAll;
    // The space at the end belongs to the folder's name. ResetExternal makes only In, so the
    // folder does not exist yet when the request comes.
    exportAll.set_folder_path("External/Out ");
    add("export-all", "ExportAll", exportAll);
    Msg::ExportLibraryRequest exportLibrary;
    exportLibrary.add_row_id_sparse_set(1);
    exportLibrary.add_row_id_sparse_set(2);
    exportLibrary.set_folder_path("External/Some");
    add("export-library", "ExportLibrary", exportLibrary);
    Msg::ExportToBufferRequest exportBuffer;
    exportBuffer.add_row_id(1);
    exportBuffer.add_row_id(3);
    add("export-buffer", "ExportToBuffer", exportBuffer);
    Msg::GetUniqueStringValuesRequest unique;
    unique.set_column(TavuProtocolMessage::SoundDatabase::Column(2));
    add("unique-values", "GetUniqueStringValues", unique);
    Msg::GetRowIdsForUuidsRequest rows;
    rows.add_uuid(UuidBytes(1));
    // Five bytes, fewer than a UUID has, beside a good one in the same request.
    rows.add_uuid("short");
    add("rows-for-uuids", "GetRowIdsForUuids", rows);
    Msg::GetMultiSampleRemapTableRequest remap;
    Msg::UuidName& source = *remap.add_source_uuid_name();
    // None of the first programs has number 7, so the source is unknown to a freshly restored
    // library.
    source.set_uuid(UuidBytes(7));
    source.set_name("Piano");
    remap.add_target_bank_name("User");
    add("remap-table", "GetMultiSampleRemapTable", remap);
    for (const char* method : {"RebuildDatabase", "GetAllSampleCollectionInfo", "GetTotalFlorrentDataSize",
                               "GenerateReport", "PerformSoundConversionTasks"}) {
        // The name must be one of the service's methods, as FindMethodByName gives null for any
        // other. The seed is the method's byte alone, which leaves the request empty.
        const auto* found = service->FindMethodByName(method);
        seeds.emplace_back(std::string("plain-") + method, std::string(1, char(found->index())));
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Hands over the function and not its result, so the seeds are built only if WriteIfAsked
    // calls it.
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    // Up to 48 rows only the files are put back and the library keeps what earlier requests did to
    // it; from 49 on both start afresh.
    if (fixture->CountRows() > kMaxRows)
        fixture->Restore();
    else
        fixture->ResetExternal();
    const auto paths = BelowRoot(fixture->engine.root);
    // A copy from before the call: a view that this request creates can be aimed at from the next
    // input on.
    const std::vector<int64_t> views(fixture->views.begin(), fixture->views.end());
    const std::vector<int64_t> objects = fixture->engine.LiveIds();
    const Call call = CallMethod(fixture->service, data, size,
                                 [&](const google::protobuf::MethodDescriptor&, google::protobuf::Message& request) {
                                     // Fields are found by name. A request with a path or an id in
                                     // a field of another name would reach the service unmapped,
                                     // so a new one needs its line here.
                                     MapStringFields(request, "path", paths);
                                     MapStringFields(request, "folder_path", paths);
                                     MapStringFields(request, "file_path", paths);
                                     MapIntegerFields(request, "view_id", AimAt(views));
                                     MapIntegerFields(request, "sound_list_object_id", AimAt(objects));
                                 });
    // An input that picks no method ends here, empty ones included; Track reads the method's name
    // and must not run without one.
    if (call.method == nullptr)
        return 0;
    fixture->Track(call);
    fixture->CheckLibrary();
    return 0;
}
