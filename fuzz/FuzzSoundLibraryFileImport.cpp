// Arbitrary bytes as a file that the sound library of a running engine imports or rebuilds
// from. The first byte says where the file lies and under which name: a stored object named
// by its name or by a UUID, a sample bank's metadata or a collection file named by a bank id,
// a defaults file, or a stored object inside the library that a rebuild reads again; and how
// the import goes (single file or folder walk, unique names, ratings kept, dry run). Whatever
// the file holds, the library keeps working: a view over the whole database counts its rows.
#include <fstream>

#include "CodedStreamOutput.h"
#include "FuzzSeeds.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "ObjectId.h"
#include "ServiceFuzzSupport.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestBanks.h"
#include "UuidConversions.h"

#include "Bank/Program.pb.h"

namespace {

using namespace service_fuzz;
namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

// The library is emptied when it holds more rows than this.
constexpr size_t kMaxRows = 48;

// The low three bits of an input's first byte, so the order of the names is part of the input
// format: moving one gives existing seeds another meaning. The eight values fill the mask, and
// kPlainFile, the last at 7, is the one PathFor leaves to its default branch.
enum Placement : uint8_t
{
    kNamedObject,
    kUuidNamedObject,
    kSampleBankMetadata,
    kCollectionFile,
    kDefaultsFile,
    kStoredObject,
    kStoredCollection,
    kPlainFile,
};
// The flags start at bit 3, above the mask. A first byte of 0x51, for example, is 64 + 16 + 1: a
// UUID-named object, ratings ignored, found by walking the folder.
constexpr uint8_t kPlacementMask = 7;
constexpr uint8_t kMakeUnique = 1 << 3;
constexpr uint8_t kIgnoreRating = 1 << 4;
constexpr uint8_t kDryRun = 1 << 5;
constexpr uint8_t kWalkFolder = 1 << 6;

const char* const kStoredUuidText = "0000002a-0000-1000-8000-00000000002a";
// MakeSeeds gives the bank it builds the same number 7, so the seed's metadata lies under a name
// that fits it.
const ObjectId kSampleBank(kVendorUser, kDataTypeSample, 7, kBankIndex);
const ObjectId kCollection(kVendorTavu, kDataTypeProgram, 3, kBankIndex);

std::string UuidBytes(const char* text)
{
    std::string bytes;
    UuidToBytes(Poco::UUID(text), bytes);
    return bytes;
}

// One running engine for the whole run. Imported rows stay from one input to the next until Empty
// runs, while the last input's own file goes each time PathFor is called.
struct Fixture
{
    Fixture() : engine(MakeRunFolder("libimport-fuzz") / "root") {}

    SoundLibrary& Library() { return *SoundLibrary::GetExisting(); }
    fs::path Incoming() const { return engine.root / "External" / "In"; }

    // Type 0 is left out and kLastDataType is included. A type beyond that constant would escape
    // both CountRows and Empty.
    std::vector<int32_t> AllTypes() const
    {
        std::vector<int32_t> types;
        for (int32_t type = 1; type <= SoundLibraryBase::kLastDataType; ++type)
            types.push_back(type);
        return types;
    }

    // Counts by data type and not through a view, which is what gives the comparison in
    // CheckLibrary its worth.
    size_t CountRows()
    {
        RowIdSet ids;
        Library().GetIdsMatchingDataTypes(AllTypes(), ids);
        return size_t(ids.Count());
    }

    void Empty()
    {
        // Held until the function returns, so the whole deletion runs under the context's write
        // lock.
        ContextWriteLock lock(engine.context);
        Library().DeleteAllSoundsForType(AllTypes());
    }

    // Where the placement puts the file, the folders on its way made and the last input's
    // file gone.
    fs::path PathFor(uint8_t placement)
    {
        std::error_code ignored;
        fs::remove_all(engine.root / "External", ignored);
        // A stored placement lies where GetFilePath says, which clearing External need not reach,
        // so it has a removal of its own. The path is empty until an input has used such a
        // placement; the error code keeps a failed removal from throwing.
        fs::remove(storedPath, ignored);
        fs::create_directories(Incoming());
        fs::path path;
        switch (placement) {
        case kNamedObject:
            path = Incoming() / "Fuzzed.program";
            break;
        case kUuidNamedObject:
            path = Incoming() / (std::string(kStoredUuidText) + ".program");
            break;
        case kSampleBankMetadata:
            path = MakeObjectIdFilePath(Incoming().string(), kSampleBank);
            break;
        case kCollectionFile:
            path = Incoming() / kCollection.ToText();
            break;
        case kDefaultsFile:
            path = Incoming() / "Fuzzed.defaults";
            break;
        case kStoredObject:
            path = Library().GetFilePath(Poco::UUID(kStoredUuidText));
            break;
        case kStoredCollection:
            path = Library().GetFilePath(kCollection);
            break;
        default:
            path = Incoming() / "fuzzed";
            break;
        }
        // The paths made from ids may lead through folders that do not exist yet, and an ofstream
        // makes none: without this the write would fail without a word.
        fs::create_directories(path.parent_path());
        if (placement == kStoredObject || placement == kStoredCollection)
            storedPath = path;
        return path;
    }

    // A view over the whole library counts every row it has.
    void CheckLibrary()
    {
        const size_t rows = CountRows();
        std::unique_ptr<SoundDatabaseViewBase> view = Library().CreateDefaultView();
        // Equal, not just at least as many: a row of a type outside AllTypes would be in the view
        // but not in the count, and would fail here.
        Require(view != nullptr && size_t(view->CountResults()) == rows);
    }

    FuzzProduct product;
    RunningEngine engine;
    fs::path storedPath;
};

// The name goes into the program and into its information block alike, the UUID only into the
// block.
std::string ProgramFile(const std::string& uuid, const std::string& name)
{
    Msg::Program program;
    program.set_name(name);
    Msg::ObjectInfo info;
    info.set_uuid(uuid);
    info.set_name(name);
    info.set_rating(2);
    info.add_tag("Fuzz");
    std::string bytes;
    Require(WriteMessageToString(bytes, program, "Program", 2, &info));
    return bytes;
}

// A collection file of two programs with their information blocks.
std::string CollectionFile(const fs::path& path)
{
    // The header names the payloads in the order in which the messages follow, both programs and
    // then both information blocks. Whoever changes one order has to change the other.
    ObjectFileHeader header;
    header.AddPayload("Program", 2, 2);
    header.AddPayload("ObjectInfo", 0, 2);
    CodedStreamOutput output;
    Require(output.OpenFile(path.string(), 0, true, false));
    header.Write(output);
    for (const char* name : {"First", "Second"}) {
        Msg::Program program;
        program.set_name(name);
        output.WriteMessage(program);
    }
    for (int i = 0; i < 2; ++i) {
        Msg::ObjectInfo info;
        // Each block takes the collection's id with an index of its own: 0 for First, 1 for
        // Second, the order in which the loop above wrote the programs.
        ObjectId id = kCollection;
        id.SetIndex(i);
        info.set_uuid(id.ToBytes());
        info.set_name(i == 0 ? "First" : "Second");
        output.WriteMessage(info);
    }
    Require(output.Finish());
    const std::vector<uint8_t> bytes = TestBanks::ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

fuzz_seeds::Seeds MakeSeeds()
{
    fuzz_seeds::Seeds seeds;
    const fs::path folder = MakeRunFolder("libimport-seeds");
    // The same bytes serve several seeds that differ only in the first byte, and so in where the
    // file lies and how it is imported.
    const std::string program = ProgramFile(UuidBytes(kStoredUuidText), "Stored");
    seeds.emplace_back("named-program", std::string(1, char(kNamedObject)) + program);
    seeds.emplace_back("named-program-unique",
                       std::string(1, char(kNamedObject | kMakeUnique | kIgnoreRating)) + program);
    seeds.emplace_back("uuid-named-program", std::string(1, char(kUuidNamedObject)) + program);
    seeds.emplace_back("stored-program-rebuilt", std::string(1, char(kStoredObject)) + program);
    seeds.emplace_back("walked-program", std::string(1, char(kNamedObject | kWalkFolder)) + program);
    // 7 + 32 = 39: the program under a name without an extension, imported as a dry run.
    seeds.emplace_back("dry-program", std::string(1, char(kPlainFile | kDryRun)) + program);
    // Here the information is the main message, with no block beside it, and has the stored
    // program's UUID under another name.
    Msg::ObjectInfo info;
    info.set_uuid(UuidBytes(kStoredUuidText));
    info.set_name("Renamed");
    std::string infoFile;
    Require(WriteMessageToString(infoFile, info, kObjectInfoEntry, 0, nullptr));
    seeds.emplace_back("object-info", std::string(1, char(kNamedObject)) + infoFile);
    const std::string collection = CollectionFile(folder / "collection");
    seeds.emplace_back("collection", std::string(1, char(kCollectionFile)) + collection);
    seeds.emplace_back("stored-collection-rebuilt", std::string(1, char(kStoredCollection)) + collection);
    TestBanks::BankShape shape;
    shape.bankNumber = 7;
    shape.samples.resize(2);
    for (auto& sample : shape.samples)
        sample.frames = 32;
    // Only the metadata goes into the seed, so when it is imported the samples it describes are
    // not beside it.
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.string(), shape);
    seeds.emplace_back("sample-bank-metadata", std::string(1, char(kSampleBankMetadata))
                                                   + std::string(built.metadata.begin(), built.metadata.end()));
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
    // Looked at before the import: 48 rows stay, 49 are emptied. An import may pass the bound, and
    // the next input then clears it.
    if (fixture->CountRows() > kMaxRows)
        fixture->Empty();
    const uint8_t mode = data[0];
    const uint8_t placement = mode & kPlacementMask;
    const fs::path path = fixture->PathFor(placement);
    // The unnamed stream closes at the end of this statement, so the whole file is written before
    // the import opens it. An input of one byte gives an empty file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    SoundLibrary& library = fixture->Library();
    SoundLibrary::ImportOptions options;
    options.context = fixture->engine.context;
    options.make_unique = (mode & kMakeUnique) != 0;
    options.ignore_rating = (mode & kIgnoreRating) != 0;
    options.dry_run = (mode & kDryRun) != 0;
    SoundLibrary::ImportResult result;
    // The file already lies where the library keeps its objects, so a rebuild finds it there. The
    // path stays unset and the folder-walk flag has no effect.
    if (placement == kStoredObject || placement == kStoredCollection) {
        library.RebuildDatabase(options, result);
    } else if ((mode & kWalkFolder) != 0) {
        options.path = Poco::Path(fixture->Incoming().string());
        library.ImportFolder(options, result);
    } else {
        options.path = Poco::Path(path.string());
        library.ImportFile(options, result);
    }
    // What the import returned is not looked at, since a file may well be refused; the library has
    // to pass either way.
    fixture->CheckLibrary();
    return 0;
}
