#pragma once

#include "FixedPointArithmetic.h"

#include <cstdint>

namespace Corvane
{
// The coded sample form of legacy banks: one signed 8-bit code per sample value,
// decoded by a second-order predictor plus a companded residual:
//   y[n] = (c0 y[n-1] + c1 y[n-2]) / 16384 + T[code] x 65536
// rounded toward zero and saturated. Coefficients are signed 16-bit with 14 fractional
// bits. The decoder keeps y[n-1] and y[n-2] in a ring of three values; frame n writes
// slot 2 - n mod 3.

constexpr int kCodedRingSize = 3;

// T[code & 0xFF]: the expansion of a code, the inverse of the companding curve.
int16_t ExpandCode(int32_t code);

// Mode 1 expands the code in the top byte of x: T[(x >> 24) & 0xFF] x 65536. Mode 0
// compresses: sign(x) x trunc(ln(1 + |x| x 255 / (2^31 - 1)) x (2^31 - 1) / ln 256), whose
// top byte is the code. Any other mode gives 0.
int32_t CompandSample(int32_t x, int mode);

// The prediction 2 (c0 y[n-1] + c1 y[n-2]) of frame n from the ring, in 64 bits.
int64_t PredictCodedSample(const int32_t ring[kCodedRingSize], int16_t c0, int16_t c1, int64_t frame);

// One frame of one channel. With decode set, value holds the code on entry and y[n] on
// return, the ring takes y[n], and the result is 0.0. Without it, value becomes the
// prediction alone, the ring is left, and the result is the prediction x 2^-46.
// Probe selectors: 1 the code, 2 the expanded code, 3 that x 2^15, 4 the sum before the
// final shift, 5 the decoded value, 6 and 8 the products c0 y[n-1] and c1 y[n-2], 7 and 9
// the same doubled. order must be 2, the only order of the form.
double CodedSampleDecodeStep(int32_t& value, int16_t c0, int16_t c1, int order, int32_t ring[kCodedRingSize],
                             bool decode, int64_t frame, ProbeRecord* probe);

// Decodes count codes in place from a zero state. With a selector, the captured value of
// every frame goes as four words into the arrays at the frame's index.
void CodedSampleDecodeProbed(int32_t* values, int count, int16_t c0, int16_t c1, int32_t selector, int32_t* words0,
                             int32_t* words1, int32_t* words2, int32_t* words3);
} // namespace Corvane
