// Arbitrary requests to every method of the file-system service of a running engine, with
// client paths and file bytes: the first byte picks the method, the rest is the request.
// Paths that do not begin at "/" begin at the root, so that most of them name entries inside
// it. Whatever arrives, the handler answers exactly once, and nothing outside the root is
// read into an answer, written or deleted: the root holds a link to a folder beside it, whose
// file must stay as it was.
#include <fstream>
#include <iterator>
#include <set>

#include "API/Message/FileSystemMessages.rpcz.h"
#include "FileSystemServiceImpl.h"
#include "FuzzSeeds.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

// Bytes no request is likely to carry itself.
constexpr uint64_t kFullResetInterval = 1024;

const std::string kSecret = "outside the root " + std::to_string(::getpid()) + " 7f3a9c0e5b2d41e8";

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Fixture
{
    Fixture() : folder(MakeRunFolder("fssvc-fuzz")), engine(folder / "root"), service(engine.server)
    {
        WriteWhole(folder / "outside" / "secret", kSecret);
        // Whatever the engine made below the root is the state every input starts from.
        for (const auto& entry : fs::recursive_directory_iterator(engine.root))
            if (entry.is_directory())
                baseFolders.insert(entry.path());
            else
                baseFiles.insert(entry.path());
    }

    // The root as every input finds it: the engine's own entries, and a few files, folders
    // and links of the client's part. What a request left elsewhere below the root goes
    // every kFullResetInterval inputs, which keeps the walk over the engine's folders rare.
    void Reset()
    {
        if (++inputs % kFullResetInterval == 0)
            RemoveAdditions();
        const fs::path external = engine.root / "External";
        fs::remove_all(external);
        for (const fs::path& path : baseFolders)
            if (path.string().rfind(external.string(), 0) == 0)
                fs::create_directories(path);
        WriteWhole(external / "a.txt", "a text file");
        WriteWhole(external / "Folder" / "b.bin", std::string(300, '\x5a'));
        WriteWhole(external / "Folder" / "Deeper" / "c", "");
        fs::create_directory_symlink("../../outside", external / "out");
        fs::create_symlink("../../outside/secret", external / "secret-link");
        fs::create_directory_symlink("Folder", external / "in");
        fs::create_symlink("missing", external / "dangling");
    }

    void RemoveAdditions()
    {
        std::vector<fs::path> extra;
        for (auto it = fs::recursive_directory_iterator(engine.root); it != fs::recursive_directory_iterator(); ++it)
            if (baseFolders.count(it->path()) == 0 && baseFiles.count(it->path()) == 0) {
                extra.push_back(it->path());
                it.disable_recursion_pending();
            }
        for (const fs::path& path : extra)
            fs::remove_all(path);
        for (const fs::path& path : baseFolders)
            fs::create_directories(path);
    }

    // Nothing beside the root changed: the one file there, with its bytes.
    void CheckOutside()
    {
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder / "outside")) {
            Require(entry.path().filename() == "secret");
            ++entries;
        }
        Require(entries == 1 && ReadWhole(folder / "outside" / "secret") == kSecret);
    }

    fs::path folder;
    FuzzProduct product;
    RunningEngine engine;
    FileSystemServiceImpl service;
    std::set<fs::path> baseFolders;
    std::set<fs::path> baseFiles;
    uint64_t inputs = 0;
};

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::FileSystemService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    Msg::GetFileListRequest list;
    list.set_folder_path("External");
    list.set_recurse_directories(true);
    seeds.emplace_back("list-external", SeedOf(service, "GetFileList", list));
    list.set_folder_path("External/../..");
    seeds.emplace_back("list-above-root", SeedOf(service, "GetFileList", list));
    Msg::WriteFileRequest write;
    write.set_file_path("External/New/n.bin");
    write.set_buffer("chunk of bytes");
    seeds.emplace_back("write-new", SeedOf(service, "WriteFile", write));
    write.set_file_path("External/out/secret");
    write.set_file_offset_bytes(4);
    seeds.emplace_back("write-through-link", SeedOf(service, "WriteFile", write));
    write.set_file_path("External\\Folder\\b.bin");
    write.set_file_offset_bytes(131072);
    seeds.emplace_back("write-at-offset", SeedOf(service, "WriteFile", write));
    Msg::ReadFileRequest read;
    read.set_file_path("External/Folder/b.bin");
    read.set_file_offset_bytes(100);
    read.set_read_bytes(200);
    seeds.emplace_back("read-part", SeedOf(service, "ReadFile", read));
    read.set_file_path("External/secret-link");
    read.set_file_offset_bytes(0);
    read.set_read_bytes(4);
    seeds.emplace_back("read-through-link", SeedOf(service, "ReadFile", read));
    Msg::DeleteFileRequest erase;
    erase.set_file_path("External/Folder");
    erase.set_recursive(true);
    seeds.emplace_back("delete-folder", SeedOf(service, "DeleteFile", erase));
    erase.set_file_path("External/out");
    seeds.emplace_back("delete-link", SeedOf(service, "DeleteFile", erase));
    Msg::GetFolderSizeRequest folderSize;
    folderSize.set_folder_path("External/./in/..");
    folderSize.set_recurse(true);
    seeds.emplace_back("folder-size", SeedOf(service, "GetFolderSize", folderSize));
    Msg::GetFileSizeRequest fileSize;
    fileSize.set_file_path("External/dangling");
    seeds.emplace_back("file-size", SeedOf(service, "GetFileSize", fileSize));
    Msg::SetCalibrationDataRequest calibration;
    calibration.set_calibration_data(std::string("\0\1\2", 3));
    seeds.emplace_back("set-calibration", SeedOf(service, "SetCalibrationData", calibration));
    Msg::GetAvailableUserStorageSpaceRequest space;
    space.set_device_index(-1);
    seeds.emplace_back("storage-space", SeedOf(service, "GetAvailableUserStorageSpace", space));
    for (const char* method : {"GetRootPath", "GetExternalRootPath", "Synchronize", "WriteGlobalSettings",
                               "StartSystemUpdate", "GetCalibrationData"}) {
        const auto* found = service->FindMethodByName(method);
        seeds.emplace_back(std::string("plain-") + method, std::string(1, char(found->index())));
    }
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
    fixture->Reset();
    const auto paths = BelowRoot(fixture->engine.root);
    const Call call = CallMethod(fixture->service, data, size,
                                 [&](const google::protobuf::MethodDescriptor&, google::protobuf::Message& request) {
                                     MapStringFields(request, "file_path", paths);
                                     MapStringFields(request, "folder_path", paths);
                                 });
    if (call.method == nullptr)
        return 0;
    fixture->CheckOutside();
    // No answer carries the bytes of the file beside the root.
    Require(call.response.find(kSecret) == std::string::npos);
    return 0;
}
