#pragma once

#include "samplebank/CompiledBank_generated.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{
class MultiSampleKeyZoneOstvari;
class SampleBankOstvari;
class SampleOstvari;

// The compiled-bank form of an uploaded legacy image: the PCM files already lie in the
// bank's folder; these write the precache file and build the metadata.

// The precache file (index -2) in the bank's folder: for every sample with data of its
// own, in bank order, each start-cache range's bytes and the 32 that follow, the range's
// precache offset recorded for its SampleData. Bytes past the end of a PCM file's data
// read as zeros; a range whose own bytes are not all there fails, as does a write error.
bool WriteLegacyPrecacheFile(SampleBankOstvari& bank, const std::string& bankName);

// The finished metadata buffer: identifier "TBnk", no size prefix, defaults not written.
std::vector<uint8_t> BuildLegacyBankMetadata(SampleBankOstvari& bank, int32_t bankNumber);

// The tables of single objects, for the bank builder and its tests.
flatbuffers::Offset<KeyZone> WriteLegacyKeyZone(flatbuffers::FlatBufferBuilder& builder,
                                                const MultiSampleKeyZoneOstvari& zone);
flatbuffers::Offset<Sample> WriteLegacySample(flatbuffers::FlatBufferBuilder& builder, SampleOstvari& sample);
// Start offsets 1 to 6 as written: each at most end - 1, cut after the last non-zero
// value and after the first of a trailing run of equal values.
std::vector<uint32_t> LegacyAdditionalStartOffsets(const SampleOstvari& sample);
} // namespace Corvane
