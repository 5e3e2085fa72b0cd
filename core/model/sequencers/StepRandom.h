#pragma once

#include <cmath>
#include <cstdint>

namespace Corvane {

// The random numbers of the step generators: one 32-bit state per voice.
struct StepRandom
{
    static constexpr uint32_t kMultiplier = 196314165u;
    static constexpr uint32_t kIncrement = 907633515u;
    static constexpr float kScale = 4.656612873077393e-10f; // 2^-31

    // The state advances once; the result lies in [-1, 1).
    static float Next(uint32_t& state)
    {
        state = state * kMultiplier + kIncrement;
        return float(int32_t(state)) * kScale;
    }

    // The probability test of a step: p percent (0 to 100) against one draw.
    static bool Passes(uint32_t& state, int32_t percent)
    {
        const float r = Next(state);
        const long threshold = std::lroundf((r + 1.0f) * 4999.9f);
        return percent != 0 && long(100 * percent) >= threshold;
    }
};

} // namespace Corvane
