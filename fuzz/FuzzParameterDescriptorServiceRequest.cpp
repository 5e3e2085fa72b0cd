// Arbitrary requests to every method of the parameter-descriptor service of a running
// engine: the first byte picks the method, the rest is the request. Descriptor ids name the
// descriptors the engine registered, object ids the objects of its tree. Whatever arrives,
// the handler answers exactly once.
#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "FuzzSeeds.h"
#include "ParameterDescriptorServiceImpl.h"
#include "ServerParameterDescriptor.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;

// Descriptor ids are handed out in order from the map's first; a run of this many free ids
// ends them.
constexpr int64_t kIdGap = 4096;

// Scans upward and collects each id that Find knows. The count of misses starts again at every
// hit, so a gap of up to 4095 free ids is crossed and the scan goes on behind it, while the 4096th
// miss in a row ends it. With no hit at all the result is empty.
std::vector<int64_t> RegisteredDescriptorIds()
{
    std::vector<int64_t> ids;
    ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance();
    for (int64_t id = ObjectMap<ServerParameterDescriptor>::kFirstId, misses = 0; misses < kIdGap; ++id)
        if (map->Find(id) != nullptr) {
            ids.push_back(id);
            misses = 0;
        } else {
            ++misses;
        }
    return ids;
}

struct Fixture
{
    // The order of the members matters: the service takes the engine's server, and the scan for
    // descriptors must come after the engine has started, as it finds only what is registered by
    // then.
    Fixture() : engine(MakeRunFolder("descsvc-fuzz")), service(engine.server), descriptors(RegisteredDescriptorIds())
    {
        // Requests get their descriptor ids from this list, so an empty one would leave nothing to
        // aim at.
        Require(!descriptors.empty());
    }

    RunningEngine engine;
    ParameterDescriptorServiceImpl service;
    std::vector<int64_t> descriptors;
};

// Runs before any engine exists, so the ids here are plain small numbers; they are mapped to
// registered ones only when a seed is run as an input.
fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::ParameterDescriptorService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    Msg::Value number;
    number.set_int_value(57);
    Msg::Value text;
    text.set_string_value("12.5 dB");
    for (int64_t id : {0, 1, 5, 40}) {
        // Each seed's name becomes a file name, and the suffix keeps one id's seeds from
        // overwriting another's: four ids with five requests each give 20 files.
        const std::string suffix = "-" + std::to_string(id);
        Msg::GetParameterDescriptorDigestRequest digest;
        digest.set_value_descriptor_id(id);
        seeds.emplace_back("digest" + suffix, SeedOf(service, "GetDigest", digest));
        Msg::ConvertValueToTextRequest toText;
        toText.set_value_descriptor_id(id);
        *toText.mutable_value() = number;
        seeds.emplace_back("to-text" + suffix, SeedOf(service, "ConvertValueToText", toText));
        Msg::ConvertTextToValueRequest fromText;
        fromText.set_value_descriptor_id(id);
        fromText.set_text("-3.5 %");
        seeds.emplace_back("from-text" + suffix, SeedOf(service, "ConvertTextToValue", fromText));
        Msg::ClipValueRequest clip;
        clip.set_value_descriptor_id(id);
        *clip.mutable_value() = text;
        seeds.emplace_back("clip" + suffix, SeedOf(service, "ClipValue", clip));
        Msg::ConvertValueToStorageRequest storage;
        storage.set_value_descriptor_id(id);
        *storage.mutable_value() = number;
        seeds.emplace_back("to-storage" + suffix, SeedOf(service, "ConvertValueToStorage", storage));
    }
    Msg::GetParameterDescriptorMultipleDigestsRequest multiple;
    for (int64_t id = 0; id < 12; ++id)
        multiple.add_value_descriptor_id(id * 7);
    seeds.emplace_back("multiple-digests", SeedOf(service, "GetMultipleDigests", multiple));
    Msg::IsAssociatedLeafObjectRequest leaf;
    leaf.set_value_descriptor_id(3);
    leaf.set_object_id(2);
    seeds.emplace_back("leaf-object", SeedOf(service, "IsAssociatedLeafObject", leaf));
    Msg::GetModulationSourceObjectRequest source;
    source.set_value_descriptor_id(9);
    source.set_source_id(4);
    seeds.emplace_back("modulation-source", SeedOf(service, "GetModulationSourceObject", source));
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Does not return when seeds were asked for, so the fixture below is never built in that run.
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    // Asked for again on each input, unlike the descriptors, which are listed once when the
    // fixture is built.
    const std::vector<int64_t> objects = fixture->engine.LiveIds();
    CallMethod(fixture->service, data, size,
               [&](const google::protobuf::MethodDescriptor&, google::protobuf::Message& request) {
                   // Fields are picked by name, so others, such as source_id, keep the value the
                   // input gave them.
                   MapIntegerFields(request, "value_descriptor_id", AimAt(fixture->descriptors));
                   MapIntegerFields(request, "object_id", AimAt(objects));
               });
    return 0;
}
