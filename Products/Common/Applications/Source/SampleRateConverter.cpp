/*
 * Converts stereo blocks of kInputFrames between two rates with a windowed-sinc filter split into
 * kPhases phases. Prepare sets the rate, rebuilds the filter if the ratio changed and clears the
 * history; Process then appends a block, interpolates as many outputs as the input allows and
 * carries the rest over. The state between calls is the history, its fill and a fractional read
 * position, so one stream's blocks must arrive in order.
 */
#include "SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvane::Common
{

namespace
{

// 836 frames serve every ratio down to about 1/387; lower ratios leave more input over per call.
int HistoryFramesFor(double step)
{
    const int needed = SampleRateConverter::kHistoryMargin + SampleRateConverter::kInputFrames
                       + static_cast<int>(std::ceil(step)) + 2;
    return std::max(836, needed);
}

float Dot(const float* coefficients, const float* newest)
{
    // Walks back in time from newest, so kTapsPerPhase - 1 earlier samples must lie before it. The
    // coefficients of one phase are kPhases apart.
    float sum = 0.0f;
    for (int t = 0; t < SampleRateConverter::kTapsPerPhase; ++t)
        sum += coefficients[SampleRateConverter::kPhases * t] * newest[-t];
    return sum;
}

} // namespace

SampleRateConverter::SampleRateConverter()
{
    historyLeft.assign(HistoryFramesFor(1.0), 0.0f);
    historyRight.assign(historyLeft.size(), 0.0f);
    Reset();
    // Must come before BuildFilter, which multiplies by the window.
    BuildKaiserWindow(window, kKaiserBeta, kCoefficients);
    ratio = 1.0f;
    step = 1.0;
    BuildFilter();
}

// Power series of the modified Bessel function, cut after nine terms; term holds (x/2)^k / k!. For
// x = 2 the first steps add 1, 0.25 and 0.028 to the starting 1, about 2.28.
double SampleRateConverter::BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 9; ++k)
    {
        term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

void SampleRateConverter::BuildKaiserWindow(float* w, double beta, int taps)
{
    const double denominator = BesselI0(beta);
    const double span = static_cast<double>(taps - 1) * (taps - 1);
    for (int i = 0; i < taps / 2; ++i)
    {
        // Both halves are mirrored around the middle, so taps must be even. At the last i, i + 0.5
        // equals (taps - 1) / 2 and u reaches 0, so the root never sees a negative number.
        const double u = 1.0 - 4.0 * (i + 0.5) * (i + 0.5) / span;
        const auto value = static_cast<float>(BesselI0(beta * std::sqrt(u)) / denominator);
        w[taps / 2 + i] = value;
        w[taps / 2 - 1 - i] = value;
    }
}

void SampleRateConverter::Prepare(double rate)
{
    outputRate = rate;
    const auto newRatio = static_cast<float>(outputRate / inputRate);
    if (newRatio != ratio)
    {
        ratio = newRatio;
        step = 1.0 / ratio;
        BuildFilter();
    }
    const size_t frames = static_cast<size_t>(HistoryFramesFor(step));
    historyLeft.assign(frames, 0.0f);
    historyRight.assign(frames, 0.0f);
    Reset();
}

void SampleRateConverter::BuildFilter()
{
    // The lower rate sets the cutoff, so going from 96000 to 48000 halves it and keeps out what
    // the output rate cannot carry.
    const double lowerRate = std::min(inputRate, outputRate);
    const double w = static_cast<float>(lowerRate * cutoffFactor / (inputRate * kPhases)) * 3.1415927f;
    float sum = 0.0f;
    for (int i = 0; i < kCoefficients; ++i)
    {
        // The half step keeps t away from zero, where sin(t) / t could not be computed.
        const double t = (i + 0.5 - kCoefficients / 2) * w;
        coefficients[i] = static_cast<float>(std::sin(t) / t) * window[i];
        sum += coefficients[i];
    }
    // Each phase then sums to about 15.2 / 16 = 0.95, the converter's gain.
    const float scale = 15.2f / sum;
    for (float& c : coefficients)
        c *= scale;
}

void SampleRateConverter::Reset()
{
    fill = kHistoryMargin;
    position = 0.0;
    std::fill(historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill(historyRight.begin(), historyRight.end(), 0.0f);
}

int SampleRateConverter::GetMaxOutputFrames() const
{
    // Depends on the ratio, so ask again after Prepare; at ratio 2 it gives 131. Process does not
    // check the room in its output buffers.
    return static_cast<int>(65.0f * ratio) + 1;
}

int SampleRateConverter::Process(const float* inputLeft, const float* inputRight, float* outputLeft,
                                 float* outputRight)
{
    std::memcpy(historyLeft.data() + fill, inputLeft, kInputFrames * sizeof(float));
    std::memcpy(historyRight.data() + fill, inputRight, kInputFrames * sizeof(float));
    fill += kInputFrames;

    const int available = fill - static_cast<int>(position) - kHistoryMargin;
    if (available <= 0)
        return 0;
    // Rounds down, and the unused input waits for the next call. With 64 frames available at ratio
    // 0.3 it makes 19 outputs, which advance the position by 63.33; 63 frames are dropped and 0.33
    // stays in position.
    const int count = static_cast<int>(static_cast<float>(available) * ratio);

    double x = position + kHistoryMargin;
    for (int i = 0; i < count; ++i)
    {
        const double phase = x * kPhases;
        const int whole = static_cast<int>(phase);
        // The mask works as a remainder only because kPhases is a power of two. With 16 phases, x
        // = 10.95 gives phase 175.2: k is 15, l wraps to 0 and j1 moves on to sample 11 while j0
        // stays at 10. The outputs then mix the two with weights 0.8 and 0.2.
        const int k = whole & (kPhases - 1);
        const int l = (whole + 1) & (kPhases - 1);
        const double frac = phase - whole;
        const int j0 = static_cast<int>(x);
        const int j1 = static_cast<int>(x + 1.0 / kPhases);

        const float leftA = Dot(coefficients + k, historyLeft.data() + j0);
        const float leftB = Dot(coefficients + l, historyLeft.data() + j1);
        const float rightA = Dot(coefficients + k, historyRight.data() + j0);
        const float rightB = Dot(coefficients + l, historyRight.data() + j1);
        outputLeft[i] = static_cast<float>(leftA * (1.0 - frac) + leftB * frac);
        outputRight[i] = static_cast<float>(rightA * (1.0 - frac) + rightB * frac);
        x += step;
    }

    position += count * step;
    const int consumed = static_cast<int>(position);
    if (consumed > 0)
    {
        const size_t keep = static_cast<size_t>(fill - consumed);
        // The ranges may overlap, hence memmove. Only whole frames go, and the margin before the
        // read position stays for the filter to look back on.
        std::memmove(historyLeft.data(), historyLeft.data() + consumed, keep * sizeof(float));
        std::memmove(historyRight.data(), historyRight.data() + consumed, keep * sizeof(float));
        fill -= consumed;
        position -= consumed;
    }
    return count;
}

} // namespace Corvane::Common
