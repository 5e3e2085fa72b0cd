// Arbitrary requests to both methods of the loopback instrument's content-installation
// service, with the files of the bank it installs: the first byte picks the method, the next
// says how long the request is, then come the request and the bank's files, each a slot
// byte (0 the metadata, 1 the precache, 2 and up the PCM files), a two-byte length and its
// bytes, written into the collection folder of the user bank the request names (or of user
// bank 0). Whatever arrives, the handler answers exactly once, and an installed bank is
// removed again by the uninstall that follows.
#include <fstream>

#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "FileSystem.h"
#include "FuzzSeeds.h"
#include "LoopbackProduct.h"
#include "ObjectId.h"
#include "SampleBankManager.h"
#include "ServiceFuzzSupport.h"
#include "TestBanks.h"

namespace {

using namespace service_fuzz;
namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

// Limits the disk writes of one input; what follows the sixteenth file is ignored.
constexpr int kMaxFiles = 16;

ObjectId UserBank(uint16_t number)
{
    return ObjectId(kVendorUser, kDataTypeSample, number, kBankIndex);
}

// The user bank a feature id names, else bank 0.
ObjectId BankOf(const std::string& bytes)
{
    // copyFrom takes no length and reads a whole UUID from the pointer, so an id of another size
    // must be turned away first.
    if (bytes.size() == ObjectId::kSize) {
        Poco::UUID uuid;
        uuid.copyFrom(bytes.data());
        const ObjectId id(uuid);
        if (SampleBankManager::IsUserBankId(id))
            return id;
    }
    return UserBank(0);
}

// Slot 0 is named by the bank's own id. The others take the PCM data type with the bank's number:
// slot 1 the precache index, slot 2 index 0, slot 3 index 1, up to slot 255 with index 253.
std::string FileNameOfSlot(const ObjectId& bank, uint8_t slot)
{
    if (slot == 0)
        return bank.ToText();
    const int32_t index = slot == 1 ? kPrecacheIndex : int32_t(slot - 2);
    return ObjectId(kVendorUser, kDataTypeMonolithicPcm, bank.GetBankNumber(), index).ToText();
}

// The member order matters: the service is made from the product and the engine's server, so both
// must be declared, and thus built, before it.
struct Fixture
{
    Fixture()
        : engine(MakeRunFolder("installsvc-fuzz") / "root"),
          service(ProductServiceOf(product, engine.server, Msg::ContentInstallationService::service_descriptor()))
    {
    }

    fs::path Collections() const { return FileSystem::GetInstance()->GetCollectionsPath().toString(); }

    Tessary::Instrument::LoopbackProduct product;
    RunningEngine engine;
    std::shared_ptr<rpcz::service> service;
};

// Writes the form the file loop of the fuzz target reads back, low length byte first: 300 bytes in
// slot 2 become 02 2C 01 and then the data.
std::string Frame(uint8_t slot, const std::string& bytes)
{
    std::string frame(1, char(slot));
    frame += char(bytes.size() & 0xFF);
    frame += char((bytes.size() >> 8) & 0xFF);
    return frame + bytes.substr(0, 0xFFFF);
}

// A file that can't be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::ContentInstallationService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    const fs::path folder = MakeRunFolder("installsvc-seeds");
    for (const bool precache : {true, false}) {
        TestBanks::BankShape shape;
        shape.writePrecache = precache;
        shape.samples.resize(3);
        for (auto& sample : shape.samples) {
            sample.frames = 64;
            sample.cacheFrames = 16;
        }
        // Differing channel counts and PCM file indexes make the seeds cover more than a row of
        // equal samples.
        shape.samples[1].channels = 2;
        shape.samples[2].pcmFile = 1;
        const fs::path bankFolder = folder / (precache ? "with" : "without");
        fs::create_directories(bankFolder);
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(bankFolder.string(), shape);
        std::string files = Frame(0, ReadWhole(built.metadataFile));
        if (!built.precacheFile.empty())
            files += Frame(1, ReadWhole(built.precacheFile));
        for (size_t i = 0; i < built.pcmFiles.size(); ++i)
            files += Frame(uint8_t(2 + i), ReadWhole(built.pcmFiles[i]));
        Msg::InstallFeatureRequest install;
        install.set_feature_uuid(shape.BankId().ToBytes());
        const std::string request = SeedOf(service, "InstallFeature", install);
        const std::string name = precache ? "install-with-precache" : "install";
        // Slips the length byte in between the method byte and the request: a seed of 19 bytes
        // becomes the method, the number 18, the 18 request bytes and then the files. One byte
        // holds the length, so a request here must stay below 256 bytes.
        seeds.emplace_back(name, request.substr(0, 1) + char(request.size() - 1) + request.substr(1) + files);
    }
    Msg::UninstallFeatureRequest uninstall;
    uninstall.set_feature_uuid(UserBank(0).ToBytes());
    const std::string request = SeedOf(service, "UninstallFeature", uninstall);
    seeds.emplace_back("uninstall", request.substr(0, 1) + char(request.size() - 1) + request.substr(1));
    Msg::InstallFeatureRequest other;
    other.set_feature_uuid(ObjectId(1, kDataTypeSample, 3, kBankIndex).ToBytes());
    const std::string refused = SeedOf(service, "InstallFeature", other);
    seeds.emplace_back("factory-bank", refused.substr(0, 1) + char(refused.size() - 1) + refused.substr(1));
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
    // Never deleted, so the engine starts once and no shutdown runs at exit.
    static Fixture* fixture = new Fixture();
    // The size test comes first: it makes data[1] readable and keeps size - 2 from wrapping. An
    // input whose request would run past its end is dropped.
    if (size < 2 || size_t(data[1]) > size - 2)
        return 0;
    const size_t requestSize = data[1];
    // Method byte and request are joined again without the length and the files, so that file
    // bytes are not parsed as part of the request.
    std::string request(1, char(data[0]));
    request.append(reinterpret_cast<const char*>(data + 2), requestSize);
    Msg::InstallFeatureRequest named;
    // Both requests carry the id as their first field.
    named.ParseFromArray(data + 2, int(requestSize));
    // The parse result isn't checked, because an id left empty or malformed just selects bank 0.
    const ObjectId bank = BankOf(named.feature_uuid());

    const fs::path collections = fixture->Collections();
    std::error_code ignored;
    // Clears what earlier inputs left, such as the files of a refused install, so that a finding
    // depends on its own input alone.
    fs::remove_all(collections, ignored);
    const fs::path folder = MakeObjectIdFolder(collections.string(), bank);
    // An ofstream creates no folders, so this one must exist before the files are written.
    fs::create_directories(folder);
    size_t at = 2 + requestSize;
    // A file needs its three header bytes; one or two bytes left at the end are ignored.
    for (int files = 0; at + 3 <= size && files < kMaxFiles; ++files) {
        const uint8_t slot = data[at];
        // A length beyond the input is cut to what remains: 1000 claimed with 10 bytes left writes
        // 10, and the loop then ends.
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | (size_t(data[at + 2]) << 8), size - at - 3);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the handler runs. A repeated slot overwrites the earlier file.
        std::ofstream(folder / FileNameOfSlot(bank, slot), std::ios::binary)
            .write(reinterpret_cast<const char*>(data + at + 3), std::streamsize(length));
        at += 3 + length;
    }

    const Call call = CallMethod(*fixture->service, reinterpret_cast<const uint8_t*>(request.data()), request.size(),
                                 [](const auto&, auto&) {});
    if (call.method == nullptr || call.method->name() != "InstallFeature")
        return 0;
    Msg::InstallFeatureResponse installed;
    Require(installed.ParseFromString(call.response));
    // A refusal is a valid answer to arbitrary files, and there is then nothing to uninstall.
    if (installed.result() != Msg::RESULT_OK)
        return 0;
    Msg::UninstallFeatureRequest uninstall;
    // Sends the id just as the install request carried it, not the bank chosen for the files.
    uninstall.set_feature_uuid(named.feature_uuid());
    const std::string again =
        SeedOf(Msg::ContentInstallationService::service_descriptor(), "UninstallFeature", uninstall);
    const Call removed = CallMethod(*fixture->service, reinterpret_cast<const uint8_t*>(again.data()), again.size(),
                                    [](const auto&, auto&) {});
    Msg::UninstallFeatureResponse answer;
    Require(answer.ParseFromString(removed.response) && answer.result() == Msg::RESULT_OK);
    // The folder was created above for this input, so its absence shows that the uninstall deleted
    // it.
    Require(!fs::exists(folder));
    return 0;
}
