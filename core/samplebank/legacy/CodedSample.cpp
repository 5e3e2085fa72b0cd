/*
 * Decodes 8-bit codes into 32-bit samples, each the sum of a prediction from earlier output and an
 * expanded residual. CodedSampleDecodeProbed drives the per-frame step over a buffer, and the step
 * feeds each result back through a ring of three values. Frames must run in order from a zeroed
 * ring, since a result depends on the two before it. Probe offers run alongside and do not change
 * the samples.
 */
#include "CodedSample.h"

#include <cmath>
#include <cstdlib>

namespace Corvane
{
namespace
{
// T for codes 0 to 127; the negative codes mirror it, and -128 has its own value.
constexpr int16_t kExpansion[128] = {
    0,     6,     12,    18,    25,    32,    39,    46,    54,    62,    70,    79,    88,    98,    108,   118,
    129,   140,   152,   165,   178,   191,   205,   220,   235,   252,   268,   286,   304,   323,   343,   364,
    386,   409,   433,   457,   483,   510,   539,   568,   599,   631,   665,   700,   736,   775,   815,   856,
    900,   946,   993,   1043,  1095,  1149,  1205,  1264,  1326,  1390,  1457,  1528,  1601,  1678,  1757,  1841,
    1928,  2019,  2114,  2214,  2317,  2425,  2539,  2657,  2780,  2909,  3043,  3183,  3330,  3483,  3643,  3810,
    3984,  4166,  4357,  4555,  4762,  4979,  5205,  5441,  5688,  5945,  6214,  6495,  6788,  7094,  7414,  7748,
    8097,  8461,  8841,  9238,  9653,  10086, 10538, 11011, 11504, 12019, 12557, 13118, 13705, 14317, 14957, 15625,
    16322, 17051, 17811, 18605, 19435, 20301, 21205, 22150, 23136, 24166, 25242, 26365, 27538, 28763, 30042, 31378,
};
constexpr int16_t kExpansionOfMinus128 = -32763;

// (2^31 - 1) / 255 and (2^31 - 1) / ln 256 inverted: the constants of the curve.
constexpr double kCompandInputScale = 1.1874362831876782e-07;
constexpr double kCompandOutputScale = 387270500.98963064;
// 1 / (2^46 - 1): a prediction as a fraction of full scale.
constexpr double kPredictionScale = 1.4210854715202206e-14;

// Slots run backwards with the frame: offset 2 is where frame n is written, offset 3 holds y[n-1]
// and offset 4 y[n-2]. For frame 4 these are slots 1, 2 and 0. Offsets from 2 up keep the result
// in 0 to 2 for frames from 0 up.
int RingSlot(int64_t frame, int offset)
{
    return static_cast<int>((offset - frame % kCodedRingSize) % kCodedRingSize);
}
} // namespace

int16_t ExpandCode(int32_t code)
{
    const int byte = code & 0xFF;
    if (byte < 128)
        return kExpansion[byte];
    // Mirroring would read entry 256 - 128 = 128, one past the table. Code -1, byte 255, mirrors
    // to -6.
    if (byte == 128)
        return kExpansionOfMinus128;
    return static_cast<int16_t>(-kExpansion[256 - byte]);
}

int32_t CompandSample(int32_t x, int mode)
{
    if (mode == 1)
        return int32_t(ExpandCode(x >> 24)) * 65536;
    if (mode != 0)
        return 0;
    const double magnitude = std::fabs(static_cast<double>(x));
    const double curve = std::trunc(std::log(1.0 + magnitude * kCompandInputScale) * kCompandOutputScale);
    return static_cast<int32_t>(x < 0 ? -curve : curve);
}

int64_t PredictCodedSample(const int32_t ring[kCodedRingSize], int16_t c0, int16_t c1, int64_t frame)
{
    const int64_t previous = ring[RingSlot(frame, 3)];
    const int64_t beforePrevious = ring[RingSlot(frame, 4)];
    return 2 * (int64_t(c0) * previous + int64_t(c1) * beforePrevious);
}

double CodedSampleDecodeStep(int32_t& value, int16_t c0, int16_t c1, int order, int32_t ring[kCodedRingSize],
                             bool decode, int64_t frame, ProbeRecord* probe)
{
    if (order != 2)
        return 0.0;
    const int64_t first = int64_t(c0) * ring[RingSlot(frame, 3)];
    const int64_t second = int64_t(c1) * ring[RingSlot(frame, 4)];
    const int64_t prediction = 2 * (first + second);
    if (probe != nullptr)
    {
        probe->Offer(6, ExtendedMake(first, 0));
        probe->Offer(7, ExtendedMake(2 * first, 0));
        probe->Offer(8, ExtendedMake(second, 0));
        probe->Offer(9, ExtendedMake(2 * second, 0));
    }
    if (!decode)
    {
        value = SaturatingShift(prediction, 15);
        return static_cast<double>(prediction) * kPredictionScale;
    }

    const int32_t code = value;
    // The shift puts the low eight bits of code where mode 1 reads them, so higher bits drop out.
    // From a zero ring, code 1 gives 6 x 65536 = 393216; the factor 2^15 applied next lines it up
    // with the prediction and is undone by the final shift.
    const int64_t expanded = CompandSample(static_cast<int32_t>(static_cast<uint32_t>(code) << 24), 1);
    const int64_t residual = expanded * 32768;
    const int64_t sum = prediction + residual;
    const int32_t decoded = SaturatingShift(sum, 15);
    if (probe != nullptr)
    {
        probe->Offer(1, ExtendedMake(code, 0));
        probe->Offer(2, ExtendedMake(expanded, 0));
        probe->Offer(3, ExtendedMake(residual, 0));
        probe->Offer(4, ExtendedMake(sum, 0));
        probe->Offer(5, ExtendedMake(decoded, 0));
    }
    value = decoded;
    // Overwrites y[n-3], which the predictor no longer needs. The saturated value goes in, so
    // later predictions build on what the caller receives.
    ring[RingSlot(frame, 2)] = decoded;
    return 0.0;
}

void CodedSampleDecodeProbed(int32_t* values, int count, int16_t c0, int16_t c1, int32_t selector, int32_t* words0,
                             int32_t* words1, int32_t* words2, int32_t* words3)
{
    int32_t ring[kCodedRingSize] = {};
    for (int i = 0; i < count; ++i)
    {
        ProbeRecord probe;
        probe.selector = selector;
        CodedSampleDecodeStep(values[i], c0, c1, 2, ring, true, i, &probe);
        // The sample is already decoded here, so with selector 0 or a null array only the words
        // are skipped.
        if (selector == 0 || words0 == nullptr || words1 == nullptr || words2 == nullptr || words3 == nullptr)
            continue;
        int32_t words[4] = {};
        ProbeReadout(probe, words);
        words0[i] = words[0];
        words1[i] = words[1];
        words2[i] = words[2];
        words3[i] = words[3];
    }
}
} // namespace Corvane
