#pragma once

#include <vector>

namespace Corvane::Common
{

// Converts the audition's stereo mix from its internal 48000 Hz to the device's rate: a polyphase
// resampler of 16 phases x 48 taps (Kaiser-windowed sinc), blending linearly between neighbouring
// phases. Takes exactly 64 input frames per call and returns what those make possible.
class SampleRateConverter
{
public:
    static constexpr int kPhases = 16;
    static constexpr int kTapsPerPhase = 48;
    static constexpr int kCoefficients = kPhases * kTapsPerPhase;
    static constexpr int kHistoryMargin = 385;
    static constexpr int kInputFrames = 64;
    static constexpr double kInputRate = 48000.0;
    static constexpr double kCutoffFactor = 0.85;
    static constexpr double kKaiserBeta = 8.0;

    // Set up for 48000 -> 48000 Hz (ratio 1.0).
    SampleRateConverter();

    static double BesselI0(double x);
    static void BuildKaiserWindow(float* window, double beta, int taps);

    // Takes the device's rate: rebuilds the filter when the ratio changes and clears all history.
    // Allocates; never called on the audio thread.
    void Prepare(double outputRate);

    void BuildFilter();
    void Reset();

    // 64 frames in; returns the number of frames written to each output, at most GetMaxOutputFrames().
    int Process(const float* inputLeft, const float* inputRight, float* outputLeft, float* outputRight);

    float GetRatio() const { return ratio; }
    double GetStep() const { return step; }
    // The most one call can yield at the current ratio: trunc(65 * ratio) + 1.
    int GetMaxOutputFrames() const;

private:
    void AllocateHistory(int frames);

    int fill = 0;
    float ratio = 0.0f;
    double step = 0.0;
    double inputRate = kInputRate;
    double outputRate = kInputRate;
    double cutoffFactor = kCutoffFactor;
    double position = 0.0;
    float window[kCoefficients] = {};
    float coefficients[kCoefficients] = {};
    // Per phase k and tap t: coefficient k + 16t, that of the next phase, and both again, so one
    // four-lane product serves left and right at both phases.
    alignas(16) float phaseTaps[kPhases][kTapsPerPhase][4] = {};
    std::vector<float> historyLeft;
    std::vector<float> historyRight;
    // The histories again, four lanes per frame j: left j, left j + 1, right j, right j + 1, and
    // left j, left j, right j, right j; whichever matches the frame the second phase reads from.
    std::vector<float> historyNext;
    std::vector<float> historySame;
};

} // namespace Corvane::Common
