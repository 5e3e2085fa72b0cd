#include "StaticTables.h"

#include <cmath>

namespace Corvane {
namespace StaticTables {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::array<float, kWaveCycleSize> MakeSourceCurve()
{
    std::array<float, kWaveCycleSize> curve{};
    for (int i = 0; i < kWaveCycleSize; ++i) {
        const double x = double(i) / double(kWaveCycleSize - 1);
        curve[size_t(i)] = float(2.0 * x * x - 1.0);
    }
    return curve;
}

const std::array<float, kWaveCycleSize> sourceCurve = MakeSourceCurve();

// The last two entries repeat the cycle's start, so interpolation wraps around.
void SetPeriodicGuards(WaveTable& table)
{
    table[kWaveCycleSize] = table[0];
    table[kWaveCycleSize + 1] = table[1];
}

WaveTable MakeRising()
{
    WaveTable table{};
    for (int i = 0; i < kWaveCycleSize; ++i)
        table[size_t(i)] = sourceCurve[size_t(i)];
    table[kWaveCycleSize] = 1.0f;
    table[kWaveCycleSize + 1] = 1.0f;
    return table;
}

WaveTable MakeFalling()
{
    WaveTable table{};
    for (int i = 0; i < kWaveCycleSize; ++i)
        table[size_t(i)] = sourceCurve[size_t(kWaveCycleSize - 1 - i)];
    table[kWaveCycleSize] = sourceCurve[0];
    table[kWaveCycleSize + 1] = sourceCurve[0];
    return table;
}

WaveTable MakeUpDown()
{
    WaveTable table{};
    for (int i = 0; i < kWaveCycleSize; ++i)
        table[size_t(i)] = i < 64 ? sourceCurve[size_t(2 * i)] : sourceCurve[size_t(255 - 2 * i)];
    SetPeriodicGuards(table);
    return table;
}

// A smooth hump: silent at both ends, up from entry 13 to its top at entry 85 and down
// to silence again at entry 123.
WaveTable MakeBump()
{
    constexpr int kRiseStart = 13;
    constexpr int kTop = 85;
    constexpr int kFallEnd = 123;
    constexpr double kTopValue = 0.988447;
    WaveTable table{};
    for (int i = 0; i < kWaveCycleSize; ++i) {
        double shape = 0.0;
        if (i > kRiseStart && i <= kTop)
            shape = std::sin(0.5 * kPi * double(i - kRiseStart) / double(kTop - kRiseStart));
        else if (i > kTop && i < kFallEnd)
            shape = std::sin(0.5 * kPi * double(kFallEnd - i) / double(kFallEnd - kTop));
        table[size_t(i)] = float(kTopValue * shape * shape);
    }
    SetPeriodicGuards(table);
    return table;
}

WaveTable MakeSine()
{
    WaveTable table{};
    for (int i = 0; i <= 32; ++i)
        table[size_t(i)] = float(std::sin(2.0 * kPi * double(i) / double(kWaveCycleSize)));
    table[32] = 1.0f;
    for (int k = 1; k < 32; ++k)
        table[size_t(32 + k)] = table[size_t(32 - k)];
    for (int k = 0; k < 64; ++k)
        table[size_t(64 + k)] = -table[size_t(k)];
    SetPeriodicGuards(table);
    return table;
}

const std::array<float, kSilentBlockSize> silentBlock{};
const WaveTable lfoWaves[kNumLfoWaves] = {MakeRising(), MakeFalling(), MakeUpDown(), MakeBump(), MakeSine()};
const float unitRoundingGap = 1.0f - std::nextafter(1.0f, 0.0f);
const std::string emptyString;
const std::vector<std::string> emptyStringList;

} // namespace

const std::array<float, kSilentBlockSize>& GetSilentBlock()
{
    return silentBlock;
}

const WaveTable& GetLfoWaveTable(LfoWave wave)
{
    return lfoWaves[wave >= 0 && wave < kNumLfoWaves ? wave : kSine];
}

const std::array<float, kWaveCycleSize>& GetSourceCurve()
{
    return sourceCurve;
}

float GetUnitRoundingGap()
{
    return unitRoundingGap;
}

const std::string& GetEmptyString()
{
    return emptyString;
}

const std::vector<std::string>& GetEmptyStringList()
{
    return emptyStringList;
}

} // namespace StaticTables
} // namespace Corvane
