#include "SampleRateConverter.h"

#include "LaneVector4.h"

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
    const int needed =
        SampleRateConverter::kHistoryMargin + SampleRateConverter::kInputFrames + static_cast<int>(std::ceil(step)) + 2;
    return std::max(836, needed);
}

using Lanes = Corvane::LaneVector4;

// Where one output frame reads: the phase row of its taps, its newest history frame, and the
// blend between its two phases.
struct Tap
{
    const float* taps;
    const float* history;
    double fraction;
};

// Left and right at both phases of one output frame: lane by lane, in tap order from 0.0f, the
// same float sums as four separate 48-tap dot products.
Lanes Sums(const Tap& f)
{
    Lanes sum = Lanes::Zero();
    for (int t = 0; t < SampleRateConverter::kTapsPerPhase; ++t)
        sum = Lanes::AddFloat(sum,
                              Lanes::MulFloat(Lanes::LoadFloats(f.taps + 4 * t), Lanes::LoadFloats(f.history - 4 * t)));
    return sum;
}

} // namespace

SampleRateConverter::SampleRateConverter()
{
    AllocateHistory(HistoryFramesFor(1.0));
    Reset();
    BuildKaiserWindow(window, kKaiserBeta, kCoefficients);
    ratio = 1.0f;
    step = 1.0;
    BuildFilter();
}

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
    AllocateHistory(HistoryFramesFor(step));
    Reset();
}

void SampleRateConverter::AllocateHistory(int frames)
{
    historyLeft.assign(static_cast<size_t>(frames), 0.0f);
    historyRight.assign(historyLeft.size(), 0.0f);
    historyNext.assign(historyLeft.size() * 4, 0.0f);
    historySame.assign(historyNext.size(), 0.0f);
}

void SampleRateConverter::BuildFilter()
{
    const double lowerRate = std::min(inputRate, outputRate);
    const double w = static_cast<float>(lowerRate * cutoffFactor / (inputRate * kPhases)) * 3.1415927f;
    float sum = 0.0f;
    for (int i = 0; i < kCoefficients; ++i)
    {
        const double t = (i + 0.5 - kCoefficients / 2) * w;
        coefficients[i] = static_cast<float>(std::sin(t) / t) * window[i];
        sum += coefficients[i];
    }
    // Each phase then sums to about 15.2 / 16 = 0.95, the converter's gain.
    const float scale = 15.2f / sum;
    for (float& c : coefficients)
        c *= scale;
    for (int k = 0; k < kPhases; ++k)
        for (int t = 0; t < kTapsPerPhase; ++t)
        {
            const float at = coefficients[k + kPhases * t];
            const float next = coefficients[((k + 1) & (kPhases - 1)) + kPhases * t];
            float* lanes = phaseTaps[k][t];
            lanes[0] = at;
            lanes[1] = next;
            lanes[2] = at;
            lanes[3] = next;
        }
}

void SampleRateConverter::Reset()
{
    fill = kHistoryMargin;
    position = 0.0;
    std::fill(historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill(historyRight.begin(), historyRight.end(), 0.0f);
    std::fill(historyNext.begin(), historyNext.end(), 0.0f);
    std::fill(historySame.begin(), historySame.end(), 0.0f);
}

int SampleRateConverter::GetMaxOutputFrames() const
{
    return static_cast<int>(65.0f * ratio) + 1;
}

int SampleRateConverter::Process(const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight)
{
    std::memcpy(historyLeft.data() + fill, inputLeft, kInputFrames * sizeof(float));
    std::memcpy(historyRight.data() + fill, inputRight, kInputFrames * sizeof(float));
    fill += kInputFrames;

    // The four-lane frames follow the plain histories from the frame before the new ones on, and
    // one frame past them: the last output frame of a call can reach that far (and then reads what
    // the plain history holds there).
    const float* left = historyLeft.data();
    const float* right = historyRight.data();
    float* next = historyNext.data();
    float* same = historySame.data();
    const int last = std::min(fill, static_cast<int>(historyLeft.size()) - 2);
    for (int j = std::max(0, fill - kInputFrames - 1); j <= last; ++j)
    {
        float* n = next + 4 * j;
        n[0] = left[j];
        n[1] = left[j + 1];
        n[2] = right[j];
        n[3] = right[j + 1];
        float* m = same + 4 * j;
        m[0] = m[1] = left[j];
        m[2] = m[3] = right[j];
    }

    const int available = fill - static_cast<int>(position) - kHistoryMargin;
    if (available <= 0)
        return 0;
    const int count = static_cast<int>(static_cast<float>(available) * ratio);

    double x = position + kHistoryMargin;
    auto locate = [&](double at) {
        const double phase = at * kPhases;
        const int whole = static_cast<int>(phase);
        const int j0 = static_cast<int>(at);
        const int j1 = static_cast<int>(at + 1.0 / kPhases);
        // j1 is j0 or j0 + 1: the second phase reads the same frames or the next ones.
        const float* history = (j1 == j0 ? same : next) + 4 * j0;
        return Tap{phaseTaps[whole & (kPhases - 1)][0], history, phase - whole};
    };
    auto store = [&](int i, const Tap& f, const Lanes& sums) {
        alignas(16) float s[4];
        sums.StoreFloats(s);
        outputLeft[i] = static_cast<float>(s[0] * (1.0 - f.fraction) + s[1] * f.fraction);
        outputRight[i] = static_cast<float>(s[2] * (1.0 - f.fraction) + s[3] * f.fraction);
    };
    // Four output frames at a time keep four independent chains of additions in flight.
    int i = 0;
    for (; i + 3 < count; i += 4)
    {
        Tap f[4];
        for (auto& frame : f)
        {
            frame = locate(x);
            x += step;
        }
        Lanes a0 = Lanes::Zero(), a1 = Lanes::Zero(), a2 = Lanes::Zero(), a3 = Lanes::Zero();
        for (int t = 0; t < kTapsPerPhase; ++t)
        {
            a0 = Lanes::AddFloat(
                a0, Lanes::MulFloat(Lanes::LoadFloats(f[0].taps + 4 * t), Lanes::LoadFloats(f[0].history - 4 * t)));
            a1 = Lanes::AddFloat(
                a1, Lanes::MulFloat(Lanes::LoadFloats(f[1].taps + 4 * t), Lanes::LoadFloats(f[1].history - 4 * t)));
            a2 = Lanes::AddFloat(
                a2, Lanes::MulFloat(Lanes::LoadFloats(f[2].taps + 4 * t), Lanes::LoadFloats(f[2].history - 4 * t)));
            a3 = Lanes::AddFloat(
                a3, Lanes::MulFloat(Lanes::LoadFloats(f[3].taps + 4 * t), Lanes::LoadFloats(f[3].history - 4 * t)));
        }
        store(i, f[0], a0);
        store(i + 1, f[1], a1);
        store(i + 2, f[2], a2);
        store(i + 3, f[3], a3);
    }
    for (; i < count; ++i)
    {
        const Tap f = locate(x);
        x += step;
        store(i, f, Sums(f));
    }

    position += count * step;
    const int consumed = static_cast<int>(position);
    if (consumed > 0)
    {
        const size_t keep = static_cast<size_t>(fill - consumed);
        std::memmove(historyLeft.data(), historyLeft.data() + consumed, keep * sizeof(float));
        std::memmove(historyRight.data(), historyRight.data() + consumed, keep * sizeof(float));
        std::memmove(next, next + 4 * consumed, 4 * keep * sizeof(float));
        std::memmove(same, same + 4 * consumed, 4 * keep * sizeof(float));
        fill -= consumed;
        position -= consumed;
    }
    return count;
}

} // namespace Corvane::Common
