#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane {

// The velocity and aftertouch curves: entry [curve][input] is the output value, 0..127.
// Curve 3 is the straight line (with input 0 giving 1), curve 2 the straight line itself.
class MidiCurveTable
{
public:
    static constexpr int32_t kNumCurves = 8;
    static constexpr int32_t kNumValues = 128;
    static constexpr int32_t kLinearVelocityCurve = 3;
    static constexpr int32_t kLinearAftertouchCurve = 2;

    // Built once, before the first engine runs.
    static const MidiCurveTable& Get();
    uint8_t Map(int32_t curve, int32_t input) const;
    const std::array<uint8_t, kNumValues>& Curve(int32_t curve) const { return curves[size_t(ClampCurve(curve))]; }
    static int32_t ClampCurve(int32_t curve);

private:
    MidiCurveTable();
    std::array<std::array<uint8_t, kNumValues>, kNumCurves> curves{};
};

} // namespace Corvane
