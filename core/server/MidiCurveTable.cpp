/*
 * Fills eight curves of 128 entries once, in the constructor, and answers lookups from them. The
 * hard curve is completed first because curves 1, 4 and 5 are derived from its entries. Get hands
 * out one shared constant table, and Map clamps both indices, so out-of-range input reads an edge
 * entry.
 */
#include "MidiCurveTable.h"

#include <algorithm>
#include <cmath>

namespace Corvane {

namespace {
// The hard curve's fixed ends; between them it bends with the square of the position.
constexpr uint8_t kHardHead[] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr uint8_t kHardTail[] = {119, 122, 125, 127};
constexpr int32_t kHardTailStart = 124;

uint8_t ClampValue(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 127));
}
} // namespace

MidiCurveTable::MidiCurveTable()
{
    auto& hard = curves[0];
    constexpr int32_t headEnd = int32_t(sizeof(kHardHead)) - 1;
    for (int32_t x = 0; x <= headEnd; ++x)
        hard[size_t(x)] = kHardHead[x];
    for (int32_t x = 0; x < int32_t(sizeof(kHardTail)); ++x)
        hard[size_t(kHardTailStart + x)] = kHardTail[x];
    const int32_t from = kHardHead[headEnd];
    const int32_t to = kHardTail[0];
    const int32_t span = kHardTailStart - headEnd;
    // Multiplying before dividing matters, since t * t / (span * span) alone would be 0 in
    // integers. With span 115, x = 66 gives t = 57 and 3 + 116 * 3249 / 13225 = 31.
    for (int32_t x = headEnd + 1; x < kHardTailStart; ++x) {
        const int32_t t = x - headEnd;
        hard[size_t(x)] = ClampValue(from + (to - from) * t * t / (span * span));
    }
    for (int32_t x = 0; x < kNumValues; ++x) {
        const int32_t straight = x;
        // Mirrors the hard curve through its centre. The added 1 makes up for the hard curve
        // starting at 1, so x = 0 gives 1 and x = 127 gives 127.
        const int32_t soft = 127 - hard[size_t(127 - x)] + 1;
        // 1: between hard and straight; 2: straight; 3: straight with a floor of 1;
        // 4: between straight and soft; 5: soft; 6: fixed middle; 7: fixed full.
        curves[1][size_t(x)] = ClampValue((hard[size_t(x)] + straight + 1) / 2);
        curves[2][size_t(x)] = ClampValue(straight);
        curves[3][size_t(x)] = ClampValue(std::max(straight, 1));
        curves[4][size_t(x)] = ClampValue(std::max((straight + soft + 1) / 2, 1));
        curves[5][size_t(x)] = ClampValue(std::max(soft, 1));
        curves[6][size_t(x)] = 64;
        curves[7][size_t(x)] = 127;
    }
}

const MidiCurveTable& MidiCurveTable::Get()
{
    static const MidiCurveTable table;
    return table;
}

int32_t MidiCurveTable::ClampCurve(int32_t curve)
{
    return std::clamp(curve, 0, kNumCurves - 1);
}

// Map(9, 200) reads curve 7 at input 127.
uint8_t MidiCurveTable::Map(int32_t curve, int32_t input) const
{
    return curves[size_t(ClampCurve(curve))][size_t(std::clamp(input, 0, kNumValues - 1))];
}

} // namespace Corvane
