#pragma once

#include "FixedPointArithmetic.h"

#include <cstdint>

namespace Corvane
{
// Sample-rate converters of the sample library over signed 32-bit values with 31
// fractional bits. Positions are 19.13 fixed point (8192 = one input sample); inputs
// past the end of the block read as 0. The routines that allocate answer -1 when memory
// runs out, else 0.

constexpr int32_t kResampleUnit = 8192;

enum ResampleType : int
{
    kResampleLinear = 0,
    kResampleQuadratic = 1,
    kResamplePolyphase = 2,
};

// A symmetric low-pass for four-times oversampling, used as four phases of 7 taps (phase
// i takes coefficients i, i + 4, ..., i + 24). Each coefficient is a 16-bit value shifted
// left by 16.
constexpr int kPrototypeTaps = 28;
constexpr int kPolyphasePhases = 4;
constexpr int kPhaseTaps = 7;

struct PolyphasePrototype
{
    int32_t coefficient[kPrototypeTaps];
};

using PolyphasePhases = int32_t[kPolyphasePhases][kPhaseTaps];

// Family 0 holds 9 prototypes from the widest pass band to the narrowest, families 1 to 9
// hold 16. Steps below 1.0 take prototype 0, each further eighth of a step the next one.
const PolyphasePrototype& PrototypeForStep(int32_t step, int family);
// For transposing by cents: prototype 1 to 8 of family 0 by the interval, prototype 0
// below 0 or above 2400 cents.
const PolyphasePrototype& PrototypeForCents(int32_t cents);
void SplitPrototype(const PolyphasePrototype& prototype, PolyphasePhases phases);
// The phase's 7 taps over input[index], input[index - 1], ..., input[index - 6] (terms
// outside the block are 0), shifted down by 31.
int32_t PolyphaseTap(const int32_t phase[kPhaseTaps], const int32_t* input, int count, int64_t index);

// From position state (its 13-bit fraction) on, every output advances by step. state then
// holds, from the last output, its fraction (linear), its quadratic weight (quadratic) or
// its 13-bit phase fraction (polyphase).
int ResampleFixedStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, int32_t step,
                      int32_t& state, int type, int family);
// steps[j] is applied before output j (not before the first); the position never passes
// the input count, and the prototype follows each output's step.
int ResampleVariableStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, const int32_t* steps,
                         int32_t& state, int type, int family);
// The steps of a ramp (RampFill), then ResampleVariableStep.
int ResampleRampedStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, const Ramp& ramp,
                       int32_t& state, int type, int family);
// Transposes by cents (ratio 2^(cents / 1200)) with the prototype's four phases computed
// once for every input position. phaseState is the position's fraction carried between
// blocks.
int ResampleByCents(const int32_t* input, int32_t* output, int inputCount, int outputCount, double cents,
                    double& phaseState, const PolyphasePrototype& prototype);
} // namespace Corvane
