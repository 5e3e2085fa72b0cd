// The bank compiler: a bank of generated multisamples becomes a precache file, PCM files
// and a metadata file whose names, layout and tables follow the compiled-bank format.
#include "BankCompiler.h"
#include "BankTestSupport.h"
#include "CompiledBankFormat.h"
#include "MonolithicPcmFile.h"
#include "ObjectFile.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace Corvane::Common
{
namespace
{
using BankTest::ReadBytes;
using BankTest::ReadLittleEndian32;
using BankTest::ZoneShape;

constexpr uint64_t kTable = BankCompiler::kTableProgressBytes;

// Two multisamples: mono and stereo audio, starts past frame 0, ranges longer and shorter
// than the start cache and every per-zone setting the compiled form carries.
const std::vector<ZoneShape> kKeys = {
    {2, 20000, 1000, 18999, 5000, 10, 40, 30, -125, -255, 0, 2, false, false, true, 55, 44100.0},
    {1, 5000, 0, 4999, 4999, 41, 60, 50, 30, 100, -50, 0, true, true, false, -20, 48000.0},
    {1, 300, 10, 99, 20, 61, 127, 80, 0, 0, 0, 1, false, false, false, 0, 96000.0},
};
const std::vector<ZoneShape> kPad = {
    {2, 9000, 100, 8500, 200, 0, 63, 60, 0, 0, 40, 0, false, false, false, 0, 48000.0},
    {1, 600, 0, 599, 0, 64, 127, 70, 0, 0, 0, 0, false, true, false, 0, 48000.0},
};

struct CompilerFixture : ::testing::Test
{
    CompilerFixture()
    {
        output = folder.Child("compiled");
        output.createDirectory();
        job.pausesEnabled = false;
        job.onAlert = [this](const juce::String& title, const juce::String& text) { alerts.push_back({title, text}); };
    }

    void AddBank()
    {
        documents.push_back(maker.Make("Keys", kKeys));
        documents.push_back(maker.Make("Pad", kPad, ""));
        zones = {kKeys[0], kKeys[1], kKeys[2], kPad[0], kPad[1]};
    }

    std::vector<MultiSample*> Bank() const
    {
        std::vector<MultiSample*> bank;
        for (const auto& document : documents)
            bank.push_back(document.get());
        return bank;
    }

    std::vector<int16_t> ZoneAudio(int index) const
    {
        int counter = 0;
        for (const auto& document : documents)
            for (auto* zone : document->GetKeyZones())
                if (counter++ == index)
                {
                    SampleAudioData audio;
                    EXPECT_TRUE(audio.ReadAudioFile(zone->GetSample().GetFilePath(), true));
                    return audio.frames;
                }
        return {};
    }

    juce::File FileOf(uint8_t type, int32_t index) const
    {
        return output.getChildFile(juce::String(ObjectId(kVendorUser, type, 0, index).ToText()));
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    BankTest::MultiSampleMaker maker{folder.Get(), undo};
    std::vector<std::unique_ptr<MultiSample>> documents;
    std::vector<ZoneShape> zones;
    juce::File output;
    TransferJob job;
    std::vector<TestDialogs::Shown> alerts;
};

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    EXPECT_LE(offset + count, bytes.size());
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset + count, bytes.size())));
}

// The audio loader dithers every read to 16 bits, so two reads of one file may differ by
// two steps in any value.
::testing::AssertionResult SameAudio(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& expected)
{
    if (bytes.size() != expected.size())
        return ::testing::AssertionFailure() << bytes.size() << " bytes instead of " << expected.size();
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        const int value = int16_t(bytes[i] | (bytes[i + 1] << 8));
        const int wanted = int16_t(expected[i] | (expected[i + 1] << 8));
        if (std::abs(value - wanted) > 2)
            return ::testing::AssertionFailure() << "value " << i / 2 << " is " << value << ", not " << wanted;
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> AsBytes(const std::vector<int16_t>& frames, int channels, int first, int count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * channels * 2, 0);
    const size_t available = frames.size() * 2 - std::min(frames.size() * 2, static_cast<size_t>(first) * channels * 2);
    std::memcpy(bytes.data(),
                reinterpret_cast<const uint8_t*>(frames.data()) + static_cast<size_t>(first) * channels * 2,
                std::min(bytes.size(), available));
    return bytes;
}

// A WAV file whose header announces the given bytes of 16-bit frames; the data are a hole
// in a sparse file, so that huge banks can be planned without writing them.
juce::File WriteSparseWav(const juce::File& file, int channels, uint32_t dataBytes)
{
    juce::MemoryOutputStream header;
    const auto word = [&](uint32_t value) { header.writeInt(static_cast<int>(value)); };
    const auto half = [&](uint16_t value) { header.writeShort(static_cast<short>(value)); };
    header.write("RIFF", 4);
    word(36 + dataBytes);
    header.write("WAVEfmt ", 8);
    word(16);
    half(1);
    half(static_cast<uint16_t>(channels));
    word(48000);
    word(48000u * static_cast<uint32_t>(channels) * 2);
    half(static_cast<uint16_t>(channels * 2));
    half(16);
    header.write("data", 4);
    word(dataBytes);
    EXPECT_TRUE(file.replaceWithData(header.getData(), header.getDataSize()));
    EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(44 + uint64_t(dataBytes))), 0);
    return file;
}
} // namespace

TEST_F(CompilerFixture, CompiledFilesFollowTheFormat)
{
    AddBank();
    BankCompiler compiler(job, output);
    ASSERT_TRUE(compiler.Compile(Bank(), "My Bank"));
    EXPECT_TRUE(alerts.empty());

    // Creation order, each file named by its id: precache, PCM 0, metadata.
    const juce::File precachePath = FileOf(kDataTypeMonolithicPcm, kPrecacheIndex);
    const juce::File pcmPath = FileOf(kDataTypeMonolithicPcm, 0);
    const juce::File metadataPath = FileOf(kDataTypeSample, kBankIndex);
    const auto& files = compiler.GetFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].kind, TransferFile::kPrecache);
    EXPECT_EQ(files[0].path, precachePath);
    EXPECT_EQ(files[1].kind, TransferFile::kPcm);
    EXPECT_EQ(files[1].path, pcmPath);
    EXPECT_EQ(files[2].kind, TransferFile::kMetadata);
    EXPECT_EQ(files[2].path, metadataPath);
    EXPECT_EQ(metadataPath.getFileName(), juce::String(MakeUserBankId().ToText()));
    EXPECT_TRUE(metadataPath.getFileName().endsWith("-0200-0000-0001-0000ffffffff"));
    EXPECT_EQ(output.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);

    // The PCM file: the container, the data size at 60, the frames from 64 zone after zone.
    const std::vector<uint8_t> pcm = ReadBytes(pcmPath);
    const std::vector<uint8_t> precache = ReadBytes(precachePath);
    ASSERT_GE(pcm.size(), 64u);
    EXPECT_EQ(std::memcmp(pcm.data(), "Tavu", 4), 0);
    EXPECT_EQ(std::memcmp(precache.data(), "Tavu", 4), 0);
    size_t pcmOffset = 0;
    size_t precacheOffset = 0;
    std::vector<size_t> pcmOffsets;
    std::vector<size_t> precacheOffsets;
    for (size_t z = 0; z < zones.size(); ++z)
    {
        SCOPED_TRACE("zone " + std::to_string(z));
        const ZoneShape& shape = zones[z];
        const std::vector<int16_t> audio = ZoneAudio(static_cast<int>(z));
        const int length = shape.end - shape.start + 1;
        pcmOffsets.push_back(pcmOffset);
        const size_t frameBytes = size_t(length) * shape.channels * 2;
        EXPECT_TRUE(
            SameAudio(Slice(pcm, 64 + pcmOffset, frameBytes), AsBytes(audio, shape.channels, shape.start, length)));

        // One start-cache block: up to 8192 frames, the very bytes of the PCM file, and the
        // 32 bytes of audio after them (zeros past the audio's end).
        const int cached = std::min(length, 8192);
        const size_t cachedBytes = size_t(cached) * shape.channels * 2;
        precacheOffsets.push_back(precacheOffset);
        EXPECT_TRUE(Slice(precache, 64 + precacheOffset, cachedBytes) == Slice(pcm, 64 + pcmOffset, cachedBytes));
        const std::vector<uint8_t> tail = AsBytes(audio, shape.channels, shape.start + cached, 16 / shape.channels);
        EXPECT_TRUE(SameAudio(Slice(precache, 64 + precacheOffset + cachedBytes, 32), tail));
        if (shape.start + cached >= shape.frames)
        {
            EXPECT_EQ(Slice(precache, 64 + precacheOffset + cachedBytes, 32), std::vector<uint8_t>(32, 0));
        }
        pcmOffset += frameBytes;
        precacheOffset += cachedBytes + 32;
    }
    EXPECT_EQ(ReadLittleEndian32(pcm, MonolithicPcmFile::kDataLengthOffset), pcmOffset);
    EXPECT_EQ(ReadLittleEndian32(precache, MonolithicPcmFile::kDataLengthOffset), precacheOffset);

    // Both carry their id and the bank's name in the ObjectInfo after the data.
    for (const int32_t index : {0, kPrecacheIndex})
    {
        TavuProtocolMessage::ObjectInfo info;
        ASSERT_TRUE(
            ReadObjectFileInfo(FileOf(kDataTypeMonolithicPcm, index).getFullPathName().toStdString(), info, nullptr));
        EXPECT_EQ(info.collection_name(), "My Bank");
        EXPECT_EQ(info.author(), "Tavu");
        EXPECT_EQ(info.uuid(), ObjectId(kVendorUser, kDataTypeMonolithicPcm, 0, index).ToBytes());
    }

    // The metadata: a verified buffer without size prefix, read back field by field.
    const std::vector<uint8_t> metadata = ReadBytes(metadataPath);
    ASSERT_TRUE(VerifyBankBuffer(metadata.data(), metadata.size()));
    EXPECT_EQ(std::memcmp(metadata.data() + 4, "TBnk", 4), 0);
    const Corvane::Bank* bank = Corvane::GetBank(metadata.data());
    EXPECT_EQ(bank->bankNumber(), 0);
    ASSERT_NE(bank->vendorName(), nullptr);
    EXPECT_EQ(bank->vendorName()->str(), "User");
    EXPECT_EQ(bank->name()->str(), "My Bank");
    ASSERT_EQ(bank->multiSamples()->size(), 2u);
    ASSERT_EQ(bank->samples()->size(), 5u);

    size_t zoneIndex = 0;
    for (size_t m = 0; m < documents.size(); ++m)
    {
        const Corvane::MultiSample* multiSample = bank->multiSamples()->Get(static_cast<flatbuffers::uoffset_t>(m));
        const MultiSample& document = *documents[m];
        EXPECT_EQ(multiSample->name()->str(), document.name.get().toStdString());
        EXPECT_EQ(multiSample->author()->str(), "Ann");
        EXPECT_EQ(multiSample->mode(), 0);
        ASSERT_EQ(multiSample->uuid()->size(), 16u);
        EXPECT_EQ(std::memcmp(multiSample->uuid()->data(), document.GetUuid().data(), 16), 0);
        // "User", then the category when there is one.
        std::vector<std::string> categories;
        for (const auto* text : *multiSample->categories())
            categories.push_back(text->str());
        const std::vector<std::string> expectedCategories =
            m == 0 ? std::vector<std::string>{"User", "Pads"} : std::vector<std::string>{"User"};
        EXPECT_EQ(categories, expectedCategories);

        ASSERT_EQ(multiSample->keyZones()->size(), static_cast<size_t>(document.GetNumKeyZones()));
        for (const Corvane::KeyZone* zone : *multiSample->keyZones())
        {
            SCOPED_TRACE("zone " + std::to_string(zoneIndex));
            const ZoneShape& shape = zones[zoneIndex];
            EXPECT_EQ(zone->sample()->index(), zoneIndex);
            EXPECT_EQ(zone->sample()->channel(), shape.channelSelect);
            EXPECT_EQ(zone->bottomKey(), shape.bottomKey);
            EXPECT_EQ(zone->topKey(), shape.topKey);
            EXPECT_EQ(zone->originalKey(), shape.originalKey);
            EXPECT_EQ(zone->fixedPitch(), shape.fixedPitch);
            EXPECT_FLOAT_EQ(zone->tuneCents(), shape.tune / 10.0f);
            // Left out when both are 0, only the left one when the right one is 0.
            std::vector<float> levels;
            if (zone->levels() != nullptr)
                levels.assign(zone->levels()->begin(), zone->levels()->end());
            std::vector<float> expectedLevels;
            if (shape.right != 0)
                expectedLevels = {shape.left / 10.0f, shape.right / 10.0f};
            else if (shape.left != 0)
                expectedLevels = {shape.left / 10.0f};
            EXPECT_EQ(levels, expectedLevels);

            const Corvane::Sample* sample = bank->samples()->Get(static_cast<flatbuffers::uoffset_t>(zoneIndex));
            ASSERT_EQ(sample->data_type(), Corvane::SampleSource_SampleData);
            const Corvane::SampleData* data = sample->data_as_SampleData();
            ASSERT_NE(data, nullptr);
            const int length = shape.end - shape.start + 1;
            EXPECT_EQ(sample->length(), static_cast<uint32_t>(length));
            EXPECT_EQ(sample->loopStart(), static_cast<uint32_t>(std::min(shape.loopStart - shape.start, length - 1)));
            EXPECT_EQ(sample->startOffset(), 0u);
            EXPECT_FLOAT_EQ(sample->loopTuneCents(), shape.loopTune / 10.0f);
            EXPECT_EQ(sample->oneShot(), shape.oneShot);
            EXPECT_EQ(sample->boost12dB(), shape.boost);
            EXPECT_EQ(data->pcmFile(), 0);
            EXPECT_EQ(data->pcmOffset(), pcmOffsets[zoneIndex]);
            EXPECT_EQ(data->frameCount(), static_cast<uint32_t>(shape.frames));
            EXPECT_EQ(data->sampleRate(), static_cast<uint32_t>(shape.sampleRate));
            EXPECT_EQ(data->bytesPerSample(), 2);
            EXPECT_EQ(data->channels(), shape.channels);
            EXPECT_EQ(data->coded(), 0);
            EXPECT_NEAR(data->pitchOffset(), 12.0 * std::log2(shape.sampleRate / 48000.0), 1e-4);
            ASSERT_NE(data->channelParams(), nullptr);
            EXPECT_EQ(data->channelParams()->size(), 0u);
            ASSERT_NE(data->spareRanges(), nullptr);
            EXPECT_EQ(data->spareRanges()->size(), 0u);
            ASSERT_EQ(data->startRanges()->size(), 1u);
            const Corvane::StartRange* range = data->startRanges()->Get(0);
            EXPECT_EQ(range->precacheOffset(), precacheOffsets[zoneIndex]);
            EXPECT_EQ(range->firstByte(), pcmOffsets[zoneIndex]);
            EXPECT_EQ(range->endByte(), pcmOffsets[zoneIndex] + size_t(std::min(length, 8192)) * shape.channels * 2);
            ++zoneIndex;
        }
    }

    // Progress: 128 per multisample and zone, every byte of frames and start caches, and
    // the 16-bit frames of every file loaded.
    uint64_t loaded = 0;
    for (const ZoneShape& shape : zones)
        loaded += uint64_t(shape.frames) * shape.channels * 2;
    EXPECT_EQ(job.GetDone(), 2 * kTable + 5 * kTable + pcmOffset + precacheOffset + loaded);
}

// The frames are loaded on several threads ahead of the writing: each zone's are still
// exactly those of a load of its file alone, in the bank's order, and none stay loaded.
TEST_F(CompilerFixture, EveryZoneHoldsExactlyTheFramesOfItsOwnLoad)
{
    AddBank();
    const std::vector<ZoneShape> more(12, ZoneShape{2, 20000});
    documents.push_back(maker.Make("More", more));
    zones.insert(zones.end(), more.begin(), more.end());
    BankCompiler compiler(job, output);
    ASSERT_TRUE(compiler.Compile(Bank(), "My Bank"));
    ASSERT_EQ(compiler.GetFiles().size(), 3u);
    const std::vector<uint8_t> pcm = ReadBytes(compiler.GetFiles()[1].path);
    size_t offset = MonolithicPcmFile::kDataOffset;
    for (size_t z = 0; z < zones.size(); ++z)
    {
        const ZoneShape& shape = zones[z];
        const int length = (shape.end < 0 ? shape.frames - 1 : shape.end) - shape.start + 1;
        const size_t bytes = size_t(length) * shape.channels * 2;
        EXPECT_TRUE(Slice(pcm, offset, bytes)
                    == AsBytes(ZoneAudio(static_cast<int>(z)), shape.channels, shape.start, length))
            << "zone " << z;
        offset += bytes;
    }
    for (const auto& document : documents)
        for (KeyZone* zone : document->GetKeyZones())
            EXPECT_FALSE(zone->GetSample().GetAudioData()->HasFrames());
}

// With one loading thread on a long load, the writer loads the zones after it meanwhile:
// the bank is still, byte for byte, the one loaded on the compile's thread alone, and a file
// that cannot be read among those the writer loaded stops the compile at its zone, with its
// alert and with no frames left loaded.
TEST_F(CompilerFixture, TheWritingThreadLoadingBesideTheLoaderWritesTheSameBank)
{
    std::vector<ZoneShape> shapes = {ZoneShape{2, 400000}, ZoneShape{2, 2000000, 700, 1999000}};
    for (int i = 0; i < 8; ++i)
        shapes.push_back(ZoneShape{1 + i % 2, 3000 + 500 * i, 10 * i});
    documents.push_back(maker.Make("Long", shapes));
    std::vector<std::vector<uint8_t>> alone;
    for (const int threads : {0, 1})
    {
        SCOPED_TRACE(threads);
        const juce::File into = folder.Child("compiled" + std::to_string(threads));
        into.createDirectory();
        BankCompiler compiler(job, into, threads);
        ASSERT_TRUE(compiler.Compile(Bank(), "My Bank"));
        ASSERT_EQ(compiler.GetFiles().size(), 3u);
        for (size_t i = 0; i < compiler.GetFiles().size(); ++i)
        {
            const std::vector<uint8_t> bytes = ReadBytes(compiler.GetFiles()[i].path);
            if (threads == 0)
                alone.push_back(bytes);
            else
                EXPECT_TRUE(bytes == alone[i]) << compiler.GetFiles()[i].path.getFileName();
        }
    }

    const juce::File broken = documents[0]->GetKeyZone(5)->GetSample().GetFilePath();
    broken.deleteFile();
    BankCompiler compiler(job, output, 1);
    EXPECT_FALSE(compiler.Compile(Bank(), "My Bank"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].message.contains(broken.getFullPathName()));
    EXPECT_FALSE(FileOf(kDataTypeSample, kBankIndex).exists());
    for (KeyZone* zone : documents[0]->GetKeyZones())
        EXPECT_FALSE(zone->GetSample().GetAudioData()->HasFrames());
}

TEST_F(CompilerFixture, PlanCountsTheEstimateAndThePcmFiles)
{
    AddBank();
    const BankPlan plan = PlanBank(Bank());
    EXPECT_EQ(plan.numMultiSamples, 2);
    EXPECT_EQ(plan.numKeyZones, 5);
    EXPECT_EQ(plan.numPcmFiles, 1);
    // Frames, the start cache counted to the end frame, 1 per zone, 128 per multisample, 128.
    uint64_t expected = 128 + 2 * 128;
    for (const ZoneShape& zone : zones)
    {
        const uint64_t frameBytes = uint64_t(zone.channels) * 2;
        const int high = std::min(zone.end, zone.start + 8192);
        expected +=
            uint64_t(zone.end - zone.start + 1) * frameBytes + 1 + uint64_t(high - zone.start) * frameBytes + 32;
    }
    EXPECT_EQ(plan.neededBytes, expected);
    // What the compile loads: the whole of every file whose frames are not in memory.
    uint64_t loads = 0;
    for (const ZoneShape& zone : zones)
        loads += uint64_t(zone.frames) * zone.channels * 2;
    EXPECT_EQ(plan.loadBytes, loads);
    ASSERT_TRUE(documents[0]->GetKeyZones()[0]->GetSample().LoadFramesForCompile());
    EXPECT_EQ(PlanBank(Bank()).loadBytes, loads - uint64_t(zones[0].frames) * zones[0].channels * 2);
}

// The bar moves with the work: block by block while a file loads, piece by piece while it
// is written, never back, and it ends at the plan's total. Loaded on the compile's own
// thread, every update comes in a known order; on the loading threads, the updates of the
// loads may come together.
TEST_F(CompilerFixture, ProgressMovesWithEveryLoadedBlockAndWrittenPieceAndNeverBack)
{
    // Three blocks of 16384 frames to load each, and frames of several 32768-byte pieces.
    const std::vector<ZoneShape> shapes = {{2, 40000, 100, 39999}, {1, 33000, 0, 32999}, {2, 16384 * 2 + 1, 0, 20000}};
    documents.push_back(maker.Make("First", {shapes[0]}));
    documents.push_back(maker.Make("Second", {shapes[1], shapes[2]}));
    const BankPlan plan = PlanBank(Bank());

    for (int threads : {0, SampleFramesLoader::kMaxThreads})
    {
        SCOPED_TRACE(threads);
        std::vector<uint64_t> steps;
        bool elsewhere = false;
        // The last round's listener is gone with its round.
        job.onProgress = nullptr;
        job.StartPhase(plan.neededBytes + plan.loadBytes);
        // The compile runs here; the loading threads never report themselves.
        const auto compiling = std::this_thread::get_id();
        job.onProgress = [&](double) {
            elsewhere = elsewhere || std::this_thread::get_id() != compiling;
            steps.push_back(job.GetDone());
        };
        BankCompiler compiler(job, folder.Child("compiled" + std::to_string(threads)), threads);
        folder.Child("compiled" + std::to_string(threads)).createDirectory();
        ASSERT_TRUE(compiler.Compile(Bank(), "My Bank"));
        ASSERT_FALSE(steps.empty());
        EXPECT_FALSE(elsewhere);
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        EXPECT_EQ(std::adjacent_find(steps.begin(), steps.end()), steps.end()) << "an update that moved nothing";

        uint64_t loads = 0, pieces = 0, doneAtTheEnd = 0;
        for (const ZoneShape& shape : shapes)
        {
            const uint64_t frameBytes = uint64_t(shape.end - shape.start + 1) * shape.channels * 2;
            loads += (uint64_t(shape.frames) + 16383) / 16384;
            pieces += (frameBytes + 32767) / 32768;
            doneAtTheEnd += uint64_t(shape.frames) * shape.channels * 2 + frameBytes + kTable
                            + uint64_t(std::min(shape.end + 1, shape.start + 8192) - shape.start) * shape.channels * 2
                            + 32;
        }
        doneAtTheEnd += 2 * kTable;
        EXPECT_EQ(steps.back(), doneAtTheEnd);
        EXPECT_EQ(job.GetDone(), doneAtTheEnd);
        // The plan's total is the work done, less what the estimate leaves out per zone.
        EXPECT_EQ(plan.neededBytes + plan.loadBytes, doneAtTheEnd - 3 * kTable + 3 + kTable);
        // 2 multisample tables; per zone its load blocks, its pieces, its start cache and its table.
        const uint64_t writeUpdates = 2 + pieces + 3 + 3;
        if (threads == 0)
            EXPECT_EQ(steps.size(), writeUpdates + loads);
        else
            EXPECT_GT(steps.size(), writeUpdates);
    }
}

TEST_F(CompilerFixture, ZonesThatWouldPassTheDataLimitStartTheNextPcmFile)
{
    // Five zones of 500,000,000 bytes: four fill PCM file 0 to 2,000,000,000, the fifth
    // goes to PCM file 1.
    const juce::File big = WriteSparseWav(folder.Child("big.wav"), 2, 500000000);
    juce::UndoManager scratch;
    auto multiSample = std::make_unique<MultiSample>(scratch);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(multiSample->CreateAndAddKeyZone()->LoadSampleFile(big, false));
    EXPECT_EQ(PlanBank({multiSample.get()}).numPcmFiles, 2);
    for (int i = 0; i < 4; ++i)
        multiSample->CreateAndAddKeyZone()->LoadSampleFile(big, false);
    EXPECT_EQ(PlanBank({multiSample.get()}).numPcmFiles, 3);
}

TEST(BankLimits, BanksPastTheAddressableLimitsAreRefused)
{
    struct Case
    {
        int zones;
        int pcmFiles;
        bool refused;
    };
    for (const Case& c : {Case{65536, 256, false}, Case{65537, 1, true}, Case{10, 257, true}, Case{0, 0, false}})
    {
        BankPlan plan;
        plan.numKeyZones = c.zones;
        plan.numPcmFiles = c.pcmFiles;
        EXPECT_EQ(DescribeBankLimitProblem(plan).isNotEmpty(), c.refused) << c.zones << " zones, " << c.pcmFiles;
    }
}

TEST_F(CompilerFixture, CancelBeforeTheStartWritesOnlyThePrecacheFile)
{
    AddBank();
    job.RequestCancel();
    BankCompiler compiler(job, output);
    EXPECT_FALSE(compiler.Compile(Bank(), "My Bank"));
    ASSERT_EQ(compiler.GetFiles().size(), 1u);
    EXPECT_EQ(compiler.GetFiles()[0].kind, TransferFile::kPrecache);
    EXPECT_FALSE(FileOf(kDataTypeSample, kBankIndex).exists());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(CompilerFixture, CancelDuringTheFramesStopsAtTheNextPieceWithoutMetadata)
{
    documents.push_back(maker.Make("Long", {ZoneShape{2, 100000}, ZoneShape{1, 1000}}));
    // Loaded on the compile's thread, the first zone's 400,000 bytes of frames are all in
    // before its first piece is written: cancelled there.
    constexpr uint64_t kLoaded = 400000;
    job.onProgress = [&](double) {
        if (job.GetDone() > kTable + kLoaded)
            job.RequestCancel();
    };
    BankCompiler compiler(job, output, 0);
    EXPECT_FALSE(compiler.Compile(Bank(), "My Bank"));
    EXPECT_FALSE(FileOf(kDataTypeSample, kBankIndex).exists());
    // The first zone's copying stopped well before its 400,000 bytes.
    EXPECT_LT(job.GetDone(), kTable + kLoaded + 200000u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(CompilerFixture, AFullDiskUnderAnyFileFailsWithTheWriteAlert)
{
    // /dev/full takes the open and refuses every byte, as a full disk does.
    struct Case
    {
        uint8_t type;
        int32_t index;
    };
    for (const Case& c : {Case{kDataTypeMonolithicPcm, kPrecacheIndex}, Case{kDataTypeMonolithicPcm, 0},
                          Case{kDataTypeSample, kBankIndex}})
    {
        SCOPED_TRACE(std::to_string(c.index));
        documents.clear();
        alerts.clear();
        output.deleteRecursively();
        output.createDirectory();
        AddBank();
        const juce::File full = FileOf(c.type, c.index);
        ASSERT_TRUE(juce::File("/dev/full").createSymbolicLink(full, true));
        BankCompiler compiler(job, output);
        const uint64_t doneBefore = job.GetDone();
        EXPECT_FALSE(compiler.Compile(Bank(), "My Bank"));
        if (c.index == 0)
        {
            // Stopped at the first refused piece, not after the other zones.
            EXPECT_LT(job.GetDone() - doneBefore, 200000u);
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, "File Error");
        EXPECT_EQ(alerts[0].message, "Error writing bank file:\n'" + full.getFullPathName() + "'");
        if (c.type != kDataTypeSample)
        {
            EXPECT_FALSE(FileOf(kDataTypeSample, kBankIndex).exists());
        }
    }
}

TEST_F(CompilerFixture, AudioThatCannotBeReadStopsTheCompileWithAnAlert)
{
    AddBank();
    documents[1]->GetKeyZone(0)->GetSample().GetFilePath().deleteFile();
    BankCompiler compiler(job, output);
    EXPECT_FALSE(compiler.Compile(Bank(), "My Bank"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "File Error");
    EXPECT_TRUE(alerts[0].message.contains(documents[1]->GetKeyZone(0)->GetSample().GetFilePath().getFullPathName()));
    EXPECT_FALSE(FileOf(kDataTypeSample, kBankIndex).exists());
}

TEST_F(CompilerFixture, AnEmptyBankNameIsWrittenEmpty)
{
    documents.push_back(maker.Make("One", {ZoneShape{}}));
    BankCompiler compiler(job, output);
    ASSERT_TRUE(compiler.Compile(Bank(), ""));
    const std::vector<uint8_t> metadata = ReadBytes(FileOf(kDataTypeSample, kBankIndex));
    ASSERT_TRUE(VerifyBankBuffer(metadata.data(), metadata.size()));
    ASSERT_NE(Corvane::GetBank(metadata.data())->name(), nullptr);
    EXPECT_EQ(Corvane::GetBank(metadata.data())->name()->str(), "");
    TavuProtocolMessage::ObjectInfo info;
    ASSERT_TRUE(ReadObjectFileInfo(FileOf(kDataTypeMonolithicPcm, 0).getFullPathName().toStdString(), info, nullptr));
    EXPECT_EQ(info.collection_name(), "");
}
} // namespace Corvane::Common
