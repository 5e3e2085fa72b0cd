#pragma once

#include <cstdint>

namespace Corvane {

// The coefficients that an EQ's sub-rate step writes for the mixer, per block.
struct ThreeBandEQSettings
{
    uint8_t enabled = 0;
    float trim = 1.0f; // linear gain
    float lowB0 = 1.0f, lowB1 = 0.0f, lowA1 = 0.0f;
    float highB0 = 1.0f, highB1 = 0.0f, highA1 = 0.0f;
    float midB0 = 1.0f, midB1 = 0.0f, midB2 = 0.0f, midA1 = 0.0f, midA2 = 0.0f;
};

// What one mixer channel keeps of its EQ between blocks.
struct ThreeBandEQState
{
    double trimNow = 1.0;
    float mix = 0.0f; // 0 dry .. 1 EQ
    // Per side: the previous input and output of each shelf, two of each for the mid band.
    float lowX1[2] = {}, lowY1[2] = {};
    float highX1[2] = {}, highY1[2] = {};
    float midX1[2] = {}, midX2[2] = {}, midY1[2] = {}, midY2[2] = {};
    float inputPeak[2] = {};
    float outputPeak[2] = {};

    void ClearFilters();
    void ClearPeaks();
};

// The EQ's coefficient formulas, single precision at 48 kHz.
namespace ThreeBandEQMath {

constexpr float kRadiansPerHz = 0.0001308997f;      // 2 pi / 48000
constexpr float kMaxPrewarpAngle = 1.4922565f;      // 85.5 degrees: keeps the tangent finite
constexpr float kTenthsDbToExponent = 0.011512927f; // ln(10) / 200
constexpr double kTrimSmoothing = 0.00390625;       // 1/256 of the remaining difference a frame
constexpr float kMixStep = 0.00086805556f;          // 1/1152: a full crossfade in 18 blocks

struct Prewarp
{
    float t = 0.0f;
    float c = 1.0f;
};
struct Shelf
{
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
};
struct Peaking
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

Prewarp PeakingPrewarp(float hz, float q);
Peaking PeakingCoefficients(const Prewarp& prewarp, float gain);
// Before the sign that tells the low shelf from the high one.
Shelf ShelfCoefficients(float a, float gain);
Shelf LowShelf(float a, float gain);
Shelf HighShelf(float a, float gain);
float LowShelfFactor(float hz);
float HighShelfFactor(float hz);
// exp(tenths x ln(10) / 200), that is 10^(dB / 20).
float GainOfTenthsDb(float tenths);

} // namespace ThreeBandEQMath

// One 64-frame interleaved stereo block through the EQ: trim ramp, low shelf, high shelf,
// mid band, and the crossfade that switches it on and off without a click. Input and
// output must not overlap.
void ProcessThreeBandEQ(ThreeBandEQState& state, const ThreeBandEQSettings& settings, const float* input,
                        float* output);

} // namespace Corvane
