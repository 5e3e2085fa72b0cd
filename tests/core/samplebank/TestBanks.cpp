/*
 * Builds small sample banks on disk for tests and predicts the audio they contain. SampleValue is
 * the single source of that audio: WriteFolderBank stores it through FrameBytes, and
 * ExpectedFrames recomputes it for comparison. WriteFolderBank turns a BankShape into PCM files,
 * an optional precache file and a flatbuffer metadata file, and returns their paths and offsets in
 * a BuiltBank. WriteBankFile then packs that result into one file by reading the pieces back from
 * disk, so the folder bank has to be written first and still exist.
 */
#include "TestBanks.h"

#include "CodedStreamOutput.h"
#include "MonolithicPcmFile.h"
#include "ObjectFileHeader.h"

#include "Storage/ObjectInfo.pb.h"

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace TestBanks
{
TempFolder::TempFolder()
{
    // An unset and an empty TMPDIR both fall back to /tmp; without the empty check the folder
    // would be created at the filesystem root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/samplebank-XXXXXX";
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path = name.data();
}

TempFolder::~TempFolder()
{
    // Removal is recursive. A destructor is noexcept by default, so an exception leaving it would
    // end the whole test run; a failed clean-up is therefore ignored.
    try
    {
        Poco::File(path).remove(true);
    }
    catch (const std::exception&)
    {
    }
}

// For non-negative arguments the result lies in -30000 to 29999, so the cast to int16_t loses
// nothing. Sample 1, frame 2, channel 1 gives 7919 + 62 + 1013 = 8994, hence -21006. Changing a
// factor changes both the written and the expected audio.
int16_t SampleValue(int sample, int frame, int channel)
{
    return static_cast<int16_t>((sample * 7919 + frame * 31 + channel * 1013) % 60000 - 30000);
}

uint8_t BankShape::VendorKind() const
{
    return vendorName ? Corvane::ParseVendorName(*vendorName) : uint8_t(Corvane::kVendorUnknown);
}

// The number is narrowed to 16 bits here, while the metadata receives shape.bankNumber itself. The
// text form of this id names the metadata file.
Corvane::ObjectId BankShape::BankId() const
{
    return Corvane::ObjectId(VendorKind(), Corvane::kDataTypeSample, static_cast<uint16_t>(bankNumber),
                             Corvane::kBankIndex);
}

namespace
{
// Produces interleaved 16-bit samples, low byte first: -30000 is 0x8AD0 and is stored as D0 8A.
// Frames at or beyond totalFrames become zeros, so a caller may ask for more than the sample holds
// and still get count frames.
std::vector<uint8_t> FrameBytes(int sample, int channels, int first, int count, int totalFrames)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(count) * channels * 2);
    for (int frame = first; frame < first + count; ++frame)
        for (int c = 0; c < channels; ++c)
        {
            const int16_t value = frame < totalFrames ? SampleValue(sample, frame, c) : 0;
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    return bytes;
}
} // namespace

// The values depend on the index passed in, so the audio behind a reference is found under the
// index of the sample it refers to. The index must be within shape.samples.
std::vector<uint8_t> ExpectedFrames(const BankShape& shape, int sample, int first, int count)
{
    const SampleShape& s = shape.samples[static_cast<size_t>(sample)];
    return FrameBytes(sample, s.channels, first, count, s.frames);
}

// Uses EXPECT rather than ASSERT because ASSERT needs a void function; after a failed check the
// work goes on and a BuiltBank is still returned.
BuiltBank WriteFolderBank(const std::string& folder, const BankShape& shape)
{
    BuiltBank built;
    const uint8_t vendorKind = shape.VendorKind();
    const auto bankNumber = static_cast<uint16_t>(shape.bankNumber);
    // Starting at 0 means at least one PCM file is created, even when no sample has audio.
    // References and samples without data are skipped because they append nothing.
    int highestFile = 0;
    for (const SampleShape& s : shape.samples)
        if (s.referenceTo < 0 && !s.noData)
            highestFile = std::max(highestFile, s.pcmFile);

    std::vector<std::unique_ptr<Corvane::MonolithicPcmFile>> pcm;
    // Files are created for every number up to the highest, gaps included, so that pcmFile can
    // index this vector directly.
    for (int i = 0; i <= highestFile; ++i)
    {
        pcm.push_back(std::make_unique<Corvane::MonolithicPcmFile>(folder, shape.name, vendorKind, bankNumber, i, 0));
        EXPECT_TRUE(pcm.back()->WriteHeader(true));
        built.pcmFiles.push_back(pcm.back()->GetPath());
    }
    Corvane::MonolithicPcmFile precache(folder, shape.name, vendorKind, bankNumber, Corvane::kPrecacheIndex, 0);
    if (shape.writePrecache)
    {
        EXPECT_TRUE(precache.WriteHeader(true));
        built.precacheFile = precache.GetPath();
    }

    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<Corvane::Sample>> samples;
    for (size_t i = 0; i < shape.samples.size(); ++i)
    {
        const SampleShape& s = shape.samples[i];
        const int index = static_cast<int>(i);
        const uint32_t length = s.lengthOverride.value_or(static_cast<uint32_t>(s.frames));
        // One entry is pushed per sample, before the early continues, so pcmOffsets stays aligned
        // with shape.samples. Samples without audio of their own keep 0.
        built.pcmOffsets.push_back(0);
        if (s.noData)
        {
            samples.push_back(Corvane::CreateSample(builder));
            continue;
        }
        if (s.referenceTo >= 0)
        {
            const auto ref = Corvane::CreateSampleRef(builder, static_cast<uint16_t>(s.referenceTo));
            samples.push_back(
                Corvane::CreateSample(builder, Corvane::SampleSource_SampleRef, ref.Union(), 0, s.loopStart, length));
            continue;
        }
        Corvane::MonolithicPcmFile& file = *pcm[static_cast<size_t>(s.pcmFile)];
        // Has to be read before AppendData, since the length so far is where this sample begins.
        const uint32_t pcmOffset = file.GetDataLength();
        built.pcmOffsets.back() = pcmOffset;
        const std::vector<uint8_t> frames = FrameBytes(index, s.channels, 0, s.frames, s.frames);
        file.AppendData(frames.data(), frames.size());

        // A short sample is cached whole: with cacheFrames 256, 1000 frames give 256 and 100
        // frames give 100.
        const int cached = std::min(s.frames, s.cacheFrames);
        const uint32_t bytesPerFrame = static_cast<uint32_t>(s.channels) * 2;
        const uint32_t precacheOffset = s.precacheOffsetOverride.value_or(precache.GetDataLength());
        if (shape.writePrecache)
        {
            // Ten cached stereo frames make 40 bytes plus the 32 that follow, 72 in total. The
            // tail requests 32 frames, which is at least 64 bytes for one or more channels, so
            // taking 32 bytes stays in bounds.
            std::vector<uint8_t> block = FrameBytes(index, s.channels, 0, cached, s.frames);
            // 32 bytes of the audio that follows, zeros past its end.
            const std::vector<uint8_t> tail = FrameBytes(index, s.channels, cached, 32, s.frames);
            block.insert(block.end(), tail.begin(), tail.begin() + 32);
            precache.AppendData(block.data(), block.size());
        }
        // The end byte is exclusive and leaves out the 32 extra bytes: stereo audio at offset 400
        // with 100 cached frames spans 400 to 800. The overrides alter only the metadata, not the
        // audio written.
        std::vector<flatbuffers::Offset<Corvane::StartRange>> ranges{Corvane::CreateStartRange(
            builder, precacheOffset, s.firstByteOverride.value_or(pcmOffset),
            s.endByteOverride.value_or(pcmOffset + bytesPerFrame * static_cast<uint32_t>(cached)))};
        // Flatbuffers forbids building a child while its parent table is open, so vectors, strings
        // and subtables are created before the table that holds them.
        std::vector<flatbuffers::Offset<Corvane::ChannelParams>> params;
        for (float gain : s.channelGains)
            params.push_back(Corvane::CreateChannelParamsDirect(builder, nullptr, gain));
        const auto data = Corvane::CreateSampleDataDirect(
            builder, static_cast<uint8_t>(s.pcmFile), pcmOffset, static_cast<uint32_t>(s.frames),
            static_cast<uint32_t>(s.sampleRate), s.bytesPerSampleOverride.value_or(2), static_cast<uint8_t>(s.channels),
            0, s.channelGains.empty() ? nullptr : &params, 0, s.pitchOffset, &ranges);
        // The first two start offsets have fields of their own, the first going to offset8 and the
        // second to offset7; the rest go into a vector. With {10, 20, 30, 40}, offset8 is 10,
        // offset7 is 20 and the vector holds 30 and 40. With two or fewer, the vector is left out.
        const uint32_t offset8 = s.startOffsets.size() > 0 ? s.startOffsets[0] : 0;
        const uint32_t offset7 = s.startOffsets.size() > 1 ? s.startOffsets[1] : 0;
        flatbuffers::Offset<flatbuffers::Vector<uint32_t>> additional;
        if (s.startOffsets.size() > 2)
            additional = builder.CreateVector(std::vector<uint32_t>(s.startOffsets.begin() + 2, s.startOffsets.end()));
        samples.push_back(Corvane::CreateSample(builder, Corvane::SampleSource_SampleData, data.Union(), s.start,
                                                s.loopStart, length, offset7, offset8, additional, 0, 0,
                                                s.loopTuneCents, s.reverse, s.oneShot, s.boost));
    }

    std::vector<flatbuffers::Offset<Corvane::MultiSample>> multiSamples;
    for (size_t m = 0; m < shape.multiSamples.size(); ++m)
    {
        const MultiSampleShape& ms = shape.multiSamples[m];
        std::vector<flatbuffers::Offset<Corvane::KeyZone>> zones;
        for (const ZoneShape& z : ms.zones)
        {
            const auto levels = z.levels.empty() ? 0 : builder.CreateVector(z.levels);
            const auto params =
                z.withParameters ? Corvane::CreateZoneParams(builder, 1.4f, 2.5f, -2.5f, 3.0f, 4.49f, -0.5f, 6.6f) : 0;
            zones.push_back(Corvane::CreateKeyZone(
                builder, Corvane::CreateSampleRef(builder, static_cast<uint16_t>(z.sample), z.channel), z.bottomKey,
                z.topKey, z.originalKey, z.fixedPitch, z.tuneCents, levels, params));
        }
        std::vector<uint8_t> uuid;
        // Gives each multi-sample a predictable, distinct id: index 0 runs from A0 to AF, index 1
        // from A1 to B0.
        for (int j = 0; j < 16; ++j)
            uuid.push_back(static_cast<uint8_t>(0xA0 + m + j));
        std::vector<flatbuffers::Offset<flatbuffers::String>> categories;
        for (const std::string& text : ms.categories)
            categories.push_back(builder.CreateString(text));
        multiSamples.push_back(Corvane::CreateMultiSampleDirect(builder, ms.name.c_str(), &zones, 0,
                                                                ms.author ? ms.author->c_str() : nullptr,
                                                                ms.withUuid ? &uuid : nullptr, &categories));
    }
    builder.Finish(Corvane::CreateBankDirect(builder, 0, shape.bankNumber,
                                             shape.vendorName ? shape.vendorName->c_str() : nullptr, shape.name.c_str(),
                                             &multiSamples, &samples),
                   Corvane::BankIdentifier());
    // Copied out because the builder owns its buffer and releases it on return.
    built.metadata.assign(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());

    // Closing waits until all samples are appended, since several may share one PCM file. Object
    // info is written before Finish.
    for (auto& file : pcm)
    {
        file->WriteObjectInfo();
        EXPECT_TRUE(file->Finish());
    }
    if (shape.writePrecache)
    {
        precache.WriteObjectInfo();
        EXPECT_TRUE(precache.Finish());
    }
    built.metadataFile = folder + "/" + shape.BankId().ToText();
    WriteFile(built.metadataFile, built.metadata);
    return built;
}

// pcmItemsOverride changes only the item count announced in the header; a negative value means the
// real number of files. The first three payloads are listed whatever payloadCount is, and the
// blocks below do not depend on it either.
void WriteBankFile(const std::string& path, const BuiltBank& bank, int payloadCount, int pcmItemsOverride)
{
    Corvane::CodedStreamOutput output;
    ASSERT_TRUE(output.OpenFile(path, 0, true, true));
    Corvane::ObjectFileHeader header;
    const int pcmItems = pcmItemsOverride >= 0 ? pcmItemsOverride : static_cast<int>(bank.pcmFiles.size());
    header.AddPayload("Metadata", 0, 1);
    header.AddPayload("Precache", 0, 1);
    header.AddPayload("PCM", 0, pcmItems);
    if (payloadCount >= 4)
        header.AddPayload("ObjectInfo", 0, 1);
    if (payloadCount >= 5)
        header.AddPayload("Extra", 0, 1);
    header.Write(output);
    const auto block = [&output](const std::vector<uint8_t>& bytes) {
        output.WriteBytes(std::string(bytes.begin(), bytes.end()));
    };
    // Blocks follow the order of the header entries: metadata, precache, then the PCM files by
    // number.
    block(bank.metadata);
    block(ReadFile(bank.precacheFile));
    for (const std::string& file : bank.pcmFiles)
        block(ReadFile(file));
    TavuProtocolMessage::ObjectInfo info;
    info.set_name("Test Bank");
    output.WriteMessage(info);
    ASSERT_TRUE(output.Finish());
}

// A file that cannot be opened yields an empty vector rather than an error, so a bank built
// without a precache contributes no bytes here.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed ASSERT leaves only this function; the caller carries on with the test marked as failed.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}
} // namespace TestBanks
