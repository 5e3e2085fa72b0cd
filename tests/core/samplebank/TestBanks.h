#pragma once

#include "CompiledBankFormat.h"
#include "ObjectId.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TestBanks
{
// A fresh folder below the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path; }
    std::string Child(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

struct ZoneShape
{
    int sample = 0;
    uint8_t bottomKey = 0;
    uint8_t topKey = 127;
    uint8_t originalKey = 60;
    bool fixedPitch = false;
    float tuneCents = 0.0f;
    std::vector<float> levels;
    uint8_t channel = 0;
    bool withParameters = false;
};

struct MultiSampleShape
{
    std::string name = "Multi";
    std::optional<std::string> author = std::string("Ann");
    std::vector<ZoneShape> zones{ZoneShape()};
    std::vector<std::string> categories{"User"};
    bool withUuid = true;
};

// One sample: either its own frames (written to PCM file pcmFile, start data to the
// precache) or a reference to another sample. The overrides write deliberately wrong
// values into the metadata.
struct SampleShape
{
    int channels = 1;
    int frames = 1000;
    int pcmFile = 0;
    uint32_t loopStart = 0;
    float loopTuneCents = 0.0f;
    bool oneShot = false;
    bool boost = false;
    float pitchOffset = 0.0f;
    int cacheFrames = 8192; // start range: the first min(frames, cacheFrames) frames
    int referenceTo = -1;   // >= 0: a reference to that sample, no data of its own
    bool noData = false;    // neither data nor a reference
    std::optional<uint8_t> bytesPerSampleOverride;
    std::optional<uint32_t> lengthOverride;
    std::optional<uint32_t> firstByteOverride;
    std::optional<uint32_t> endByteOverride;
    std::optional<uint32_t> precacheOffsetOverride;
    std::vector<float> channelGains;    // empty: no channel parameters
    uint32_t start = 0;                 // the normal start frame
    std::vector<uint32_t> startOffsets; // frames of the start offsets: code 8, code 7, then 1..6
    bool reverse = false;               // a reverse sample
    int sampleRate = 44100;
};

// The interleaved 16-bit value of a sample's frame and channel: distinct per sample.
int16_t SampleValue(int sample, int frame, int channel);

struct BankShape
{
    std::optional<std::string> vendorName = std::string("User");
    int bankNumber = 0;
    std::string name = "Test Bank";
    std::vector<MultiSampleShape> multiSamples{MultiSampleShape()};
    std::vector<SampleShape> samples{SampleShape()};
    bool writePrecache = true;

    uint8_t VendorKind() const;
    Corvane::ObjectId BankId() const;
};

// What a bank build wrote.
struct BuiltBank
{
    std::vector<uint8_t> metadata;
    std::vector<std::string> pcmFiles; // paths, index = PCM file index
    std::string precacheFile;          // empty when none was written
    std::string metadataFile;
    // Per sample: the byte offset of its frames in its PCM file's data.
    std::vector<uint32_t> pcmOffsets;
};

// Writes the bank in folder mode: metadata, PCM and precache files named by their ids.
BuiltBank WriteFolderBank(const std::string& folder, const BankShape& shape);
// Packs the files of a folder bank into one bank file; payload counts may be forced.
void WriteBankFile(const std::string& path, const BuiltBank& bank, int payloadCount = 4, int pcmItemsOverride = -1);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The little-endian interleaved bytes of frames [first, first + count) of a sample.
std::vector<uint8_t> ExpectedFrames(const BankShape& shape, int sample, int first, int count);
} // namespace TestBanks
