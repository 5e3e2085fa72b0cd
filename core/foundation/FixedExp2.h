#pragma once

#include <cstdint>

namespace Corvane
{

// Pitch offsets of sample playback are 16.16 fixed-point semitones. Both lookups run per voice
// update on the audio threads, so they are table lookups with linear interpolation: no
// division, no floating point.

// Entry i + 128 holds floor(2^24 * 2^(i/12)) for i = -128..69.
extern const uint32_t kSemitoneRatioTable[198];
// Entry i + 128 holds floor(440 * 2^32 / 48000 * 2^(i/12)) for i = -128..69.
extern const uint32_t kSemitoneIncrementTable[198];
// Entry j holds floor((2^(j/3072) - 1) * 2^20) for j = 0..256: the fractional semitone in 1/256 steps.
extern const uint16_t kSemitoneFractionTable[257];

// 2^(x/12) as an 8.24 fixed-point ratio; x is clamped to -128.0..69.0 semitones.
uint32_t FixedExp2(int32_t semitones16_16);

// The 32-bit phase increment per sample at 48000 Hz of 440 Hz * 2^(x/12); never above 0x7FFFFFFF.
int32_t FixedExp2Saturated(int32_t semitones16_16);

} // namespace Corvane
