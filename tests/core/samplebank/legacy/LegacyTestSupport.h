#pragma once

// Records of the legacy upload's sections, a file-system root of the test's own, and PCM
// files written where a legacy bank looks for them.

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane::LegacyTesting
{
// A fresh folder made the file system's root; removed afterwards.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& Path() const { return path; }

private:
    std::string path;
};

struct SampleRecordShape
{
    uint32_t rate = 48000;
    int8_t loopTuneCents = 0;
    int8_t loopTuneTenths = 0;
    uint8_t flags = 0;
    uint8_t channels = 1;
    uint8_t bytesPerSample = 2;
    uint32_t start[9] = {};
    uint32_t loopStart = 0;
    uint32_t end = 100;
    uint32_t reverseStart = 0;
    uint32_t reverseEnd = 0;
    uint32_t pcmOffset = 0;
    uint16_t pcmFile = 0;
    uint16_t predictor[2][2] = {};
    uint32_t gain[2] = {};
    uint16_t linked = 65535;

    std::vector<uint8_t> Bytes() const;
};

struct KeyZoneRecordShape
{
    uint16_t sample = 0;
    uint8_t channel = 0;
    uint8_t topKey = 127;
    uint8_t originalKey = 60;
    uint8_t flags = 0;
    int16_t tuneCents = 0;
    int8_t tuneTenths = 0;
    int8_t levelA = 0;
    int8_t levelB = 0;
    uint8_t parameter0 = 64;
    int8_t parameters[6] = {};

    std::vector<uint8_t> Bytes() const;
};

// Names are padded with spaces to 24 bytes.
std::vector<uint8_t> MultiSampleRecord(uint16_t firstZone, uint8_t zones, uint8_t kind, const std::string& name);
std::vector<uint8_t> DrumRecord(uint16_t sample, uint8_t kind, const std::string& name);

// Several records of one section back to back.
std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& records);

// A PCM file of the compiled-bank form with the given data, in folder.
void WritePcmFile(const std::string& folder, uint16_t bankNumber, int index, const std::vector<uint8_t>& data);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
} // namespace Corvane::LegacyTesting
