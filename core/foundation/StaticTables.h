#pragma once

#include <array>
#include <string>
#include <vector>

namespace Corvane {

// Tables that the synthesis code reads and never writes, built before the program's entry
// point runs.
namespace StaticTables {

constexpr int kSilentBlockSize = 128;
// One block of silence for an input that is absent (a bypassed effect, an unused mixer
// input).
const std::array<float, kSilentBlockSize>& GetSilentBlock();

constexpr int kWaveCycleSize = 128;
// One cycle and two guard entries, so that a reader interpolating from entry 127 stays
// inside the table.
constexpr int kWaveTableSize = kWaveCycleSize + 2;
using WaveTable = std::array<float, kWaveTableSize>;

enum LfoWave
{
    kRisingCurve = 0,
    kFallingCurve = 1,
    kUpDownCurve = 2,
    kBump = 3,
    kSine = 4,
    kNumLfoWaves = 5,
};
const WaveTable& GetLfoWaveTable(LfoWave wave);

// The convex rising source curve of the first three tables, -1 to 1.
const std::array<float, kWaveCycleSize>& GetSourceCurve();

// The gap between 1 and the next smaller float (2^-24).
float GetUnitRoundingGap();

// Empty values that the synthesis code hands out by reference.
const std::string& GetEmptyString();
const std::vector<std::string>& GetEmptyStringList();

} // namespace StaticTables
} // namespace Corvane
