// The bytes of a compiled bank stay those of a reference compile: WAV, AIFF and FLAC files of
// 8, 16, 24 and (floating) 32 bits, mono and stereo, at five rates, with start offsets, loops,
// ranges shorter and longer than the start cache and than a read block, and ends at the
// file's last frame. The expected sizes and hashes were taken from a compile before the
// loading was made faster; a change of any byte of any file shows here.
#include "BankCompiler.h"
#include "BankTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Corvane::Common
{
namespace
{
using BankTest::ZoneShape;

// Values over the whole range at 24-bit resolution, full scale now and then, from a hash of
// the position: every 16-bit value and both ends of the dither's range come up.
float NoiseValue(int file, int channel, int frame)
{
    if (frame % 1000 == 999)
        return channel == 0 ? 1.0f : -1.0f;
    uint32_t h = static_cast<uint32_t>(file * 7919 + channel * 104729) ^ static_cast<uint32_t>(frame) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(static_cast<int>(h & 0xFFFFFF) - 0x800000) / 8388608.0f;
}

// One zone of the reference bank and how its audio file is written.
struct ReferenceZone
{
    int channels;
    int frames;
    int start;
    int end;
    int loopStart; // below 0: a one-shot zone
    double sampleRate;
    int bitsPerSample; // 32: floating point
    const char* extension;
};

void AddZones(const std::vector<ReferenceZone>& table, int firstFile, std::vector<ZoneShape>& zones,
              std::vector<BankTest::FileShape>& files)
{
    for (const ReferenceZone& row : table)
    {
        const int file = firstFile + static_cast<int>(zones.size());
        ZoneShape zone;
        zone.channels = row.channels;
        zone.frames = row.frames;
        zone.start = row.start;
        zone.end = row.end;
        zone.loopStart = std::max(0, row.loopStart);
        zone.oneShot = row.loopStart < 0;
        zone.sampleRate = row.sampleRate;
        zone.bottomKey = file * 10;
        zone.topKey = file * 10 + 9;
        zones.push_back(zone);
        // The floating-point file goes past full scale now and then.
        const bool floating = row.bitsPerSample == 32;
        files.push_back({row.bitsPerSample, row.extension, [file, floating](int c, int i) {
                             return floating && i % 777 == 0 ? 1.5f : NoiseValue(file, c, i);
                         }});
    }
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (const uint8_t byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

struct ExpectedFile
{
    int kind;
    const char* name;
    size_t size;
    uint64_t hash;
};
} // namespace

TEST(CompiledBytes, AreThoseOfTheReferenceCompile)
{
    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    BankTest::MultiSampleMaker maker{folder.Get(), undo};

    // Read blocks are 16384 frames, start caches 8192.
    const std::vector<ReferenceZone> keys = {
        {2, 40000, 1000, 38999, 5000, 44100.0, 16, "wav"},
        {1, 3000, 0, 2999, -1, 22050.0, 8, "wav"},
        {2, 20000, 17, 19990, 100, 48000.0, 24, "wav"},
        {1, 17000, 0, 16999, 40, 96000.0, 32, "wav"},
    };
    const std::vector<ReferenceZone> pads = {
        {1, 9000, 100, 8999, 300, 48000.0, 16, "aiff"},      {2, 5000, 0, 4990, -1, 44100.0, 24, "aiff"},
        {2, 33000, 500, 32000, 700, 48000.0, 16, "flac"},    {1, 16385, 0, 16384, 16000, 44100.0, 24, "flac"},
        {2, 32768, 16383, 32767, 20000, 32000.0, 16, "wav"},
    };
    std::vector<ZoneShape> zones[2];
    std::vector<BankTest::FileShape> files[2];
    AddZones(keys, 0, zones[0], files[0]);
    AddZones(pads, 10, zones[1], files[1]);
    std::unique_ptr<MultiSample> first = maker.Make("Keys", zones[0], "Pads", files[0]);
    std::unique_ptr<MultiSample> second = maker.Make("Pads", zones[1], "", files[1]);
    first->SetUuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    second->SetUuid({16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});

    const ExpectedFile expected[] = {
        {TransferFile::kPrecache, "54617675-0200-0000-0004-0000feffffff", 206580, 8337975149586213837ull},
        {TransferFile::kPcm, "54617675-0200-0000-0004-000000000000", 534078, 9669401927904611343ull},
        {TransferFile::kMetadata, "54617675-0200-0000-0001-0000ffffffff", 1576, 1682534964120685497ull},
    };
    // Loaded ahead on the threads, beside one thread by the writing as well, and by the
    // writing alone.
    for (const int threads : {SampleFramesLoader::kMaxThreads, 1, 0})
    {
        SCOPED_TRACE(threads);
        const juce::File output = folder.Child("compiled" + std::to_string(threads));
        output.createDirectory();
        TransferJob job;
        job.pausesEnabled = false;
        BankCompiler compiler(job, output, threads);
        ASSERT_TRUE(compiler.Compile({first.get(), second.get()}, "Reference"));

        const std::vector<TransferFile>& written = compiler.GetFiles();
        ASSERT_EQ(written.size(), std::size(expected));
        for (size_t i = 0; i < written.size(); ++i)
        {
            const std::vector<uint8_t> bytes = BankTest::ReadBytes(written[i].path);
            const std::string name = written[i].path.getFileName().toStdString();
            EXPECT_EQ(written[i].kind, expected[i].kind) << i;
            EXPECT_EQ(name, expected[i].name) << i;
            EXPECT_EQ(bytes.size(), expected[i].size) << name;
            EXPECT_EQ(Fnv1a(bytes), expected[i].hash) << name << ": {" << written[i].kind << ", \"" << name << "\", "
                                                      << bytes.size() << ", " << Fnv1a(bytes) << "ull},";
        }
    }
}
} // namespace Corvane::Common
