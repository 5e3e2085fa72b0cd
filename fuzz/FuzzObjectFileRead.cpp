// Arbitrary bytes as an object file on disk, read as the type that the first byte picks (one
// of the stored types with its file version, or the information block alone): the message
// file, its type name and its information block. The reads from the file and from the same
// bytes in memory agree; a message that was read writes a file that reads back the same; a
// new information block written into the bytes is the one read back, and the payload stays.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "CodedStreamInput.h"
#include "ObjectFileHeader.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Scale.pb.h"
#include "Database/SoundList.pb.h"
#include "FuzzRunFolder.h"
#include "FuzzSeeds.h"
#include "ObjectFile.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

namespace {

using namespace Corvane;
namespace Msg = TavuProtocolMessage;

// A broken expectation ends the run and names the line that expected it.
void Require(bool condition, int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "Expectation of line %d failed\n", line);
    std::abort();
}

// A stored type as the library reads it: a fresh message of it, its type name and version.
struct StoredType
{
    std::unique_ptr<google::protobuf::Message> (*make)();
    int version;
};

template <typename Message>
std::unique_ptr<google::protobuf::Message> Make()
{
    return std::make_unique<Message>();
}

const StoredType kTypes[] = {
    {&Make<Msg::MultiSampleSet>, 1},
    {&Make<Msg::Program>, 2},
    {&Make<Msg::Performance>, 2},
    {&Make<Msg::Scale>, 0},
    {&Make<Msg::WaveSequencer>, 0},
    {&Make<Msg::StepSequencer>, 1},
    {&Make<Msg::ClassicVectorEG>, 0},
    {&Make<Msg::Effect>, 0},
    {&Make<Msg::RhythmicStepGeneratorMasterControl>, 0},
    {&Make<Msg::TimingLane>, 0},
    {&Make<Msg::RhythmicStepGeneratorLane>, 0},
    {&Make<Msg::SoundList>, 0},
    {&Make<Msg::MultiLaneStepSequencer>, 0},
    {&Make<Msg::TumbraPhysics>, 0},
    {&Make<Msg::ObjectInfo>, 0},
};
constexpr size_t kNumTypes = sizeof kTypes / sizeof kTypes[0];

std::string TypeNameOf(const google::protobuf::Message& message)
{
    return message.GetDescriptor()->name();
}

std::string Folder()
{
    static const std::string folder = service_fuzz::MakeRunFolder("objfile-fuzz").string();
    return folder;
}

bool SameInfo(const Msg::ObjectInfo& a, const Msg::ObjectInfo& b)
{
    return a.SerializeAsString() == b.SerializeAsString();
}

// The stored form that the information rewrites assume: one block per entry, and the one
// information entry last, after the object's own.
bool IsPlainObjectFile(const std::string& bytes)
{
    CodedStreamInput input;
    ObjectFileHeader header;
    if (!input.OpenBuffer(bytes.data(), int(bytes.size())) || !header.Read(input) || header.payload_info_size() < 2)
        return false;
    for (int i = 0; i < header.payload_info_size(); ++i) {
        const bool last = i + 1 == header.payload_info_size();
        if (header.payload_info(i).num_items() != 1 || (header.payload_info(i).type() == kObjectInfoEntry) != last)
            return false;
    }
    return true;
}

fuzz_seeds::Seeds MakeSeeds()
{
    fuzz_seeds::Seeds seeds;
    Msg::ObjectInfo info;
    info.set_uuid(std::string("\x12\x34\x56\x78\x9a\xbc\x1d\xef\x80\x00\x00\x00\x00\x00\x00\x01", 16));
    info.set_name("Seed");
    info.add_tag("Warm");
    info.set_rating(3);
    for (size_t i = 0; i < kNumTypes; ++i) {
        std::unique_ptr<google::protobuf::Message> message = kTypes[i].make();
        const std::string typeName = TypeNameOf(*message);
        if (const auto* name = message->GetDescriptor()->FindFieldByName("name"))
            if (name->type() == google::protobuf::FieldDescriptor::TYPE_STRING && !name->is_repeated())
                message->GetReflection()->SetString(message.get(), name, "Seed " + typeName);
        for (const bool withInfo : {true, false}) {
            std::string bytes;
            Require(WriteMessageToString(bytes, *message, typeName, kTypes[i].version, withInfo ? &info : nullptr));
            seeds.emplace_back(typeName + (withInfo ? "-with-info" : ""), std::string(1, char(i)) + bytes);
        }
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
    if (size == 0 || size > size_t(INT32_MAX))
        return 0;
    const StoredType& type = kTypes[data[0] % kNumTypes];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = Folder() + "/object";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        Require(bool(out));
    }

    std::unique_ptr<google::protobuf::Message> message = type.make();
    const std::string typeName = TypeNameOf(*message);
    Msg::ObjectInfo info;
    const bool read = ReadMessageFile(path, *message, typeName, type.version, &info);
    std::unique_ptr<google::protobuf::Message> fromMemory = type.make();
    Msg::ObjectInfo memoryInfo;
    Require(ReadMessageFromString(bytes, *fromMemory, typeName, type.version, &memoryInfo) == read);
    if (read)
        Require(message->SerializeAsString() == fromMemory->SerializeAsString() && SameInfo(info, memoryInfo));

    std::string fileType;
    std::string memoryType;
    const bool named = ReadObjectFileTypeName(path, fileType);
    Require(ReadObjectFileTypeName(bytes.data(), int(bytes.size()), memoryType) == named);
    if (named)
        Require(fileType == memoryType);

    Msg::ObjectInfo fileBlock;
    Msg::ObjectInfo memoryBlock;
    std::string blockType;
    const bool hasInfo = ReadObjectFileInfo(path, fileBlock, &blockType);
    Require(ReadObjectFileInfo(bytes.data(), int(bytes.size()), memoryBlock, nullptr) == hasInfo);
    if (hasInfo)
        Require(SameInfo(fileBlock, memoryBlock) && named && blockType == fileType);

    if (read) {
        // What was read writes again, and that file reads as the same message and information.
        const std::string copy = Folder() + "/copy";
        Require(WriteMessageFile(copy, *message, typeName, type.version, &info, false));
        std::unique_ptr<google::protobuf::Message> again = type.make();
        Msg::ObjectInfo againInfo;
        Require(ReadMessageFile(copy, *again, typeName, type.version, &againInfo));
        Require(again->SerializeAsString() == message->SerializeAsString() && SameInfo(againInfo, info));
    }

    if (hasInfo && IsPlainObjectFile(bytes)) {
        // In an object file of the stored form a new information block replaces the last
        // entry and leaves the payload alone.
        Msg::ObjectInfo replaced = fileBlock;
        replaced.set_name(replaced.name() + " renamed");
        std::string rewritten;
        if (RewriteObjectInfoInBuffer(rewritten, bytes, replaced)) {
            Msg::ObjectInfo back;
            Require(ReadObjectFileInfo(rewritten.data(), int(rewritten.size()), back, nullptr)
                    && SameInfo(back, replaced));
            if (read) {
                std::unique_ptr<google::protobuf::Message> payload = type.make();
                Require(ReadMessageFromString(rewritten, *payload, typeName, type.version, nullptr)
                        && payload->SerializeAsString() == message->SerializeAsString());
            }
        }
    }
    return 0;
}
