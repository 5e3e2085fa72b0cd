/*
 * Computes the coefficients of the shelves and the mid band and runs stereo blocks through them.
 * The formulas keep nothing between calls; filter history, trim ramp and crossfade position live
 * in the ThreeBandEQState passed in. Each channel therefore needs a state of its own, and its
 * blocks have to be processed in order.
 */
#include "ThreeBandEQDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SynthLimits.h"

namespace Corvane {

namespace {
constexpr float kEqHalfPi = 1.5707963f;
constexpr float kEqPi = 3.1415927f;
} // namespace

// Leaves trimNow, mix and the peaks as they are.
void ThreeBandEQState::ClearFilters()
{
    for (int side = 0; side < 2; ++side) {
        lowX1[side] = lowY1[side] = 0.0f;
        highX1[side] = highY1[side] = 0.0f;
        midX1[side] = midX2[side] = midY1[side] = midY2[side] = 0.0f;
    }
}

void ThreeBandEQState::ClearPeaks()
{
    inputPeak[0] = inputPeak[1] = 0.0f;
    outputPeak[0] = outputPeak[1] = 0.0f;
}

namespace ThreeBandEQMath {

// For 3200 Hz and q 1, w is about 0.4189, t about 0.2126 and c about 0.9135. At q 1 the angle
// limit takes effect from 22800 Hz; the cosine is not limited.
Prewarp PeakingPrewarp(float hz, float q)
{
    const float w = hz * kRadiansPerHz;
    Prewarp result;
    result.t = std::tan(std::min(0.5f / q * w, kMaxPrewarpAngle));
    result.c = std::cos(w);
    return result;
}

// Boost puts the gain in the numerator and cut puts it in the denominator, so a cut exactly undoes
// a boost of the same size. At gain 1 the feedback terms cancel the others and the band is flat.
// The a terms carry their sign already, so the filter adds them. The gain must be above zero, as
// it is divided by.
Peaking PeakingCoefficients(const Prewarp& prewarp, float gain)
{
    const float t = prewarp.t;
    const float c = prewarp.c;
    Peaking p;
    if (gain >= 1.0f) {
        const float k = 1.0f / (1.0f + t);
        p.b0 = (1.0f + t * gain) * k;
        p.b1 = -2.0f * c * k;
        p.b2 = (1.0f - t * gain) * k;
        p.a1 = 2.0f * c * k;
        p.a2 = -(1.0f - t) * k;
    } else {
        const float k = 1.0f / (1.0f + t / gain);
        p.b0 = (1.0f + t) * k;
        p.b1 = -2.0f * c * k;
        p.b2 = (1.0f - t) * k;
        p.a1 = 2.0f * c * k;
        p.a2 = -(1.0f - t / gain) * k;
    }
    return p;
}

Shelf ShelfCoefficients(float a, float gain)
{
    Shelf s;
    if (gain >= 1.0f) {
        const float k = 1.0f / (1.0f + a);
        s.b0 = (1.0f + a * gain) * k;
        s.b1 = (1.0f - a * gain) * k;
        s.a1 = (1.0f - a) * k;
    } else {
        const float k = 1.0f / (1.0f + a / gain);
        s.b0 = (1.0f + a) * k;
        s.b1 = (1.0f - a) * k;
        s.a1 = (1.0f - a / gain) * k;
    }
    return s;
}

// With b1 negated, (b0 + b1) / (1 - a1) equals the gain at 0 Hz, while the response at 24 kHz is
// 1.
Shelf LowShelf(float a, float gain)
{
    Shelf s = ShelfCoefficients(a, gain);
    s.b1 = -s.b1;
    return s;
}

// Negating a1 instead swaps the ends: 1 at 0 Hz and the full gain at 24 kHz.
Shelf HighShelf(float a, float gain)
{
    Shelf s = ShelfCoefficients(a, gain);
    s.a1 = -s.a1;
    return s;
}

float LowShelfFactor(float hz)
{
    return std::tan(hz * kEqPi / 48000.0f);
}

// The complementary angle makes this the reciprocal of the low shelf's formula: 10000 Hz gives
// about 1.303, where LowShelfFactor would give about 0.767.
float HighShelfFactor(float hz)
{
    return std::tan(kEqHalfPi - hz * kEqPi / 48000.0f);
}

float GainOfTenthsDb(float tenths)
{
    return std::exp(tenths * kTenthsDbToExponent);
}

} // namespace ThreeBandEQMath

void ProcessThreeBandEQ(ThreeBandEQState& state, const ThreeBandEQSettings& settings, const float* input, float* output)
{
    const bool enabled = settings.enabled != 0;
    // The plain copy waits until the fade-out has brought mix down to exactly 0.
    if (!enabled && state.mix == 0.0f) {
        std::memcpy(output, input, sizeof(float) * 2 * SynthLimits::kFramesPerBlock);
    } else {
        // Reached only when an EQ starts from fully dry. Trim jumps to its target and the old
        // history is dropped, so nothing left from the last use is heard.
        if (state.mix == 0.0f) {
            state.trimNow = double(settings.trim);
            state.ClearFilters();
        }
        const double trimTarget = double(settings.trim);
        const float target = enabled ? 1.0f : 0.0f;
        const bool fading = state.mix != target;
        const float step = enabled ? ThreeBandEQMath::kMixStep : -ThreeBandEQMath::kMixStep;
        for (int frame = 0; frame < SynthLimits::kFramesPerBlock; ++frame) {
            // After one 64-frame block about 78% of the difference to the target remains.
            state.trimNow += (trimTarget - state.trimNow) * ThreeBandEQMath::kTrimSmoothing;
            const float trim = float(state.trimNow);
            // The clamp makes mix land exactly on 0 or 1 despite rounding in the steps; the
            // equality tests above rely on that.
            if (fading)
                state.mix = std::min(std::max(state.mix + step, 0.0f), 1.0f);
            for (int side = 0; side < 2; ++side) {
                const float in = input[2 * frame + side];
                const float x = trim * in;
                const float low =
                    settings.lowB0 * x + settings.lowB1 * state.lowX1[side] + settings.lowA1 * state.lowY1[side];
                state.lowX1[side] = x;
                state.lowY1[side] = low;
                const float high =
                    settings.highB0 * low + settings.highB1 * state.highX1[side] + settings.highA1 * state.highY1[side];
                state.highX1[side] = low;
                state.highY1[side] = high;
                const float mid = settings.midB0 * high + settings.midB1 * state.midX1[side]
                                  + settings.midB2 * state.midX2[side] + settings.midA1 * state.midY1[side]
                                  + settings.midA2 * state.midY2[side];
                // The older sample is saved before the newer one overwrites it, so this order must
                // stay.
                state.midX2[side] = state.midX1[side];
                state.midX1[side] = high;
                state.midY2[side] = state.midY1[side];
                state.midY1[side] = mid;
                // Blends against the untrimmed input, so that mix 0 matches the bypass copy.
                output[2 * frame + side] = fading ? in + state.mix * (mid - in) : mid;
            }
        }
    }
    // Measures the input before trim and the output after the crossfade, in the bypass case too.
    // Each block replaces the last peaks.
    float peaks[4] = {};
    for (int frame = 0; frame < SynthLimits::kFramesPerBlock; ++frame)
        for (int side = 0; side < 2; ++side) {
            peaks[side] = std::max(peaks[side], std::fabs(input[2 * frame + side]));
            peaks[2 + side] = std::max(peaks[2 + side], std::fabs(output[2 * frame + side]));
        }
    state.inputPeak[0] = peaks[0];
    state.inputPeak[1] = peaks[1];
    state.outputPeak[0] = peaks[2];
    state.outputPeak[1] = peaks[3];
}

} // namespace Corvane
