/*
 * Renders one block of audio for four sample lanes at once, each with its own position, step, loop
 * and gains. StartLanes must run before a lane is first rendered: it places the lane a few silent
 * frames before its start and copies the sample's edges, so that a window can cross them.
 * RenderLanes loads the lanes into a Cursor, has coded lanes decoded, interpolates and advances
 * frame by frame, then writes the positions and steps back to LaneState for the next block. Both
 * calls need the same mode, because its pre-roll sizes the edge copies.
 */
#include "SampleStreamDecoder.h"

#include "Int16Table128.h"
#include "SampleScrambleWord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvane
{

namespace SampleStreamTables
{

// Each row is a 7-tap low-pass interpolator whose centre lies at 2.625 + row / 4 frames into the
// window; row 4 is row 0 one tap later, rows 0/3 and 1/2 are mirror images. Set 0 serves ratios
// below 1.0, set s the ratio 1 + (s - 1) / 8, set 15 ratios of 2.75 and above; the higher the
// ratio, the lower the cut-off, so transposing up does not alias.
const float PolyphaseBank[16][5][8] = {
    {
        // set 0
        {0.019500f, -0.099800f, 0.435710f, 0.748370f, -0.126770f, 0.022340f, 0.000610f, 0.000000f},
        {0.010350f, -0.040770f, 0.134620f, 0.948510f, -0.061100f, 0.004880f, 0.003510f, 0.000000f},
        {0.003510f, 0.004880f, -0.061100f, 0.948510f, 0.134620f, -0.040770f, 0.010350f, 0.000000f},
        {0.000610f, 0.022340f, -0.126770f, 0.748370f, 0.435710f, -0.099800f, 0.019500f, 0.000000f},
        {0.000000f, 0.019500f, -0.099800f, 0.435710f, 0.748370f, -0.126770f, 0.022340f, 0.000610f},
    },
    {
        // set 1
        {0.039473f, -0.133998f, 0.453161f, 0.749455f, -0.149756f, 0.046652f, -0.004988f, 0.000000f},
        {0.036526f, -0.090021f, 0.193679f, 0.879709f, -0.019480f, -0.018937f, 0.018523f, 0.000000f},
        {0.018523f, -0.018937f, -0.019480f, 0.879709f, 0.193679f, -0.090021f, 0.036526f, 0.000000f},
        {-0.004988f, 0.046652f, -0.149756f, 0.749455f, 0.453161f, -0.133998f, 0.039473f, 0.000000f},
        {0.000000f, 0.039473f, -0.133998f, 0.453161f, 0.749455f, -0.149756f, 0.046652f, -0.004988f},
    },
    {
        // set 2
        {0.010597f, -0.092439f, 0.469198f, 0.678228f, -0.044984f, -0.047894f, 0.027295f, 0.000000f},
        {0.028948f, -0.110609f, 0.279900f, 0.758646f, 0.100009f, -0.091199f, 0.034305f, 0.000000f},
        {0.034305f, -0.091199f, 0.100009f, 0.758646f, 0.279900f, -0.110609f, 0.028948f, 0.000000f},
        {0.027295f, -0.047894f, -0.044984f, 0.678228f, 0.469198f, -0.092439f, 0.010597f, 0.000000f},
        {0.000000f, 0.010597f, -0.092439f, 0.469198f, 0.678228f, -0.044984f, -0.047894f, 0.027295f},
    },
    {
        // set 3
        {-0.015279f, -0.054819f, 0.466538f, 0.639387f, 0.019563f, -0.082669f, 0.027280f, 0.000000f},
        {0.005308f, -0.095848f, 0.313137f, 0.702733f, 0.157355f, -0.103063f, 0.020379f, 0.000000f},
        {0.020379f, -0.103063f, 0.157355f, 0.702733f, 0.313137f, -0.095848f, 0.005308f, 0.000000f},
        {0.027280f, -0.082669f, 0.019563f, 0.639387f, 0.466538f, -0.054819f, -0.015279f, 0.000000f},
        {0.000000f, -0.015279f, -0.054819f, 0.466538f, 0.639387f, 0.019563f, -0.082669f, 0.027280f},
    },
    {
        // set 4
        {-0.036028f, -0.017683f, 0.455009f, 0.600502f, 0.075933f, -0.093827f, 0.016093f, 0.000000f},
        {-0.018231f, -0.069716f, 0.331580f, 0.650277f, 0.200150f, -0.094486f, 0.000425f, 0.000000f},
        {0.000425f, -0.094486f, 0.200150f, 0.650277f, 0.331580f, -0.069716f, -0.018231f, 0.000000f},
        {0.016093f, -0.093827f, 0.075933f, 0.600502f, 0.455009f, -0.017683f, -0.036028f, 0.000000f},
        {0.000000f, -0.036028f, -0.017683f, 0.455009f, 0.600502f, 0.075933f, -0.093827f, 0.016093f},
    },
    {
        // set 5
        {-0.047256f, 0.014063f, 0.437652f, 0.562518f, 0.118955f, -0.087851f, 0.001918f, 0.000000f},
        {-0.034132f, -0.040780f, 0.337379f, 0.601273f, 0.227578f, -0.074798f, -0.016520f, 0.000000f},
        {-0.016520f, -0.074798f, 0.227578f, 0.601273f, 0.337379f, -0.040780f, -0.034132f, 0.000000f},
        {0.001918f, -0.087851f, 0.118955f, 0.562518f, 0.437652f, 0.014063f, -0.047256f, 0.000000f},
        {0.000000f, -0.047256f, 0.014063f, 0.437652f, 0.562518f, 0.118955f, -0.087851f, 0.001918f},
    },
    {
        // set 6
        {-0.050209f, 0.039952f, 0.417713f, 0.526365f, 0.149880f, -0.073216f, -0.010486f, 0.000000f},
        {-0.041942f, -0.013593f, 0.335117f, 0.556292f, 0.243428f, -0.051584f, -0.027719f, 0.000000f},
        {-0.027719f, -0.051584f, 0.243428f, 0.556292f, 0.335117f, -0.013593f, -0.041942f, 0.000000f},
        {-0.010486f, -0.073216f, 0.149880f, 0.526365f, 0.417713f, 0.039952f, -0.050209f, 0.000000f},
        {0.000000f, -0.050209f, 0.039952f, 0.417713f, 0.526365f, 0.149880f, -0.073216f, -0.010486f},
    },
    {
        // set 7
        {-0.047100f, 0.061795f, 0.396267f, 0.491076f, 0.172327f, -0.054325f, -0.020040f, 0.000000f},
        {-0.043519f, 0.011444f, 0.327926f, 0.513761f, 0.251732f, -0.027556f, -0.033788f, 0.000000f},
        {-0.033788f, -0.027556f, 0.251732f, 0.513761f, 0.327926f, 0.011444f, -0.043519f, 0.000000f},
        {-0.020040f, -0.054325f, 0.172327f, 0.491076f, 0.396267f, 0.061795f, -0.047100f, 0.000000f},
        {0.000000f, -0.047100f, 0.061795f, 0.396267f, 0.491076f, 0.172327f, -0.054325f, -0.020040f},
    },
    {
        // set 8
        {-0.040445f, 0.078442f, 0.376659f, 0.460517f, 0.186624f, -0.035976f, -0.025822f, 0.000000f},
        {-0.040782f, 0.031644f, 0.318852f, 0.477924f, 0.254514f, -0.006739f, -0.035414f, 0.000000f},
        {-0.035414f, -0.006739f, 0.254514f, 0.477924f, 0.318852f, 0.031644f, -0.040782f, 0.000000f},
        {-0.025822f, -0.035976f, 0.186624f, 0.460517f, 0.376659f, 0.078442f, -0.040445f, 0.000000f},
        {0.000000f, -0.040445f, 0.078442f, 0.376659f, 0.460517f, 0.186624f, -0.035976f, -0.025822f},
    },
    {
        // set 9
        {-0.032114f, 0.091427f, 0.359108f, 0.434014f, 0.195682f, -0.019292f, -0.028825f, 0.000000f},
        {-0.035732f, 0.048004f, 0.309350f, 0.447526f, 0.254238f, 0.010915f, -0.034302f, 0.000000f},
        {-0.034302f, 0.010915f, 0.254238f, 0.447526f, 0.309350f, 0.048004f, -0.035732f, 0.000000f},
        {-0.028825f, -0.019292f, 0.195682f, 0.434014f, 0.359108f, 0.091427f, -0.032114f, 0.000000f},
        {0.000000f, -0.032114f, 0.091427f, 0.359108f, 0.434014f, 0.195682f, -0.019292f, -0.028825f},
    },
    {
        // set 10
        {-0.022794f, 0.102107f, 0.342977f, 0.410141f, 0.201451f, -0.004007f, -0.029876f, 0.000000f},
        {-0.029276f, 0.061821f, 0.299739f, 0.420646f, 0.252164f, 0.026323f, -0.031419f, 0.000000f},
        {-0.031419f, 0.026323f, 0.252164f, 0.420646f, 0.299739f, 0.061821f, -0.029276f, 0.000000f},
        {-0.029876f, -0.004007f, 0.201451f, 0.410141f, 0.342977f, 0.102107f, -0.022794f, 0.000000f},
        {0.000000f, -0.022794f, 0.102107f, 0.342977f, 0.410141f, 0.201451f, -0.004007f, -0.029876f},
    },
    {
        // set 11
        {-0.014022f, 0.110168f, 0.329650f, 0.390672f, 0.204602f, 0.008472f, -0.029542f, 0.000000f},
        {-0.022777f, 0.072451f, 0.291275f, 0.399056f, 0.249336f, 0.038466f, -0.027808f, 0.000000f},
        {-0.027808f, 0.038466f, 0.249336f, 0.399056f, 0.291275f, 0.072451f, -0.022777f, 0.000000f},
        {-0.029542f, 0.008472f, 0.204602f, 0.390672f, 0.329650f, 0.110168f, -0.014022f, 0.000000f},
        {0.000000f, -0.014022f, 0.110168f, 0.329650f, 0.390672f, 0.204602f, 0.008472f, -0.029542f},
    },
    {
        // set 12
        {-0.004597f, 0.117451f, 0.316643f, 0.371841f, 0.206395f, 0.020447f, -0.028179f, 0.000000f},
        {-0.015498f, 0.082193f, 0.282617f, 0.378439f, 0.245714f, 0.049807f, -0.023272f, 0.000000f},
        {-0.023272f, 0.049807f, 0.245714f, 0.378439f, 0.282617f, 0.082193f, -0.015498f, 0.000000f},
        {-0.028179f, 0.020447f, 0.206395f, 0.371841f, 0.316643f, 0.117451f, -0.004597f, 0.000000f},
        {0.000000f, -0.004597f, 0.117451f, 0.316643f, 0.371841f, 0.206395f, 0.020447f, -0.028179f},
    },
    {
        // set 13
        {0.003576f, 0.122933f, 0.306173f, 0.356780f, 0.206973f, 0.029901f, -0.026336f, 0.000000f},
        {-0.009002f, 0.089609f, 0.275389f, 0.362128f, 0.242229f, 0.058567f, -0.018921f, 0.000000f},
        {-0.018921f, 0.058567f, 0.242229f, 0.362128f, 0.275389f, 0.089609f, -0.009002f, 0.000000f},
        {-0.026336f, 0.029901f, 0.206973f, 0.356780f, 0.306173f, 0.122933f, 0.003576f, 0.000000f},
        {0.000000f, 0.003576f, 0.122933f, 0.306173f, 0.356780f, 0.206973f, 0.029901f, -0.026336f},
    },
    {
        // set 14
        {0.011229f, 0.127522f, 0.296910f, 0.343512f, 0.206870f, 0.038103f, -0.024145f, 0.000000f},
        {-0.002797f, 0.095866f, 0.268816f, 0.347883f, 0.238749f, 0.066044f, -0.014560f, 0.000000f},
        {-0.014560f, 0.066044f, 0.238749f, 0.347883f, 0.268816f, 0.095866f, -0.002797f, 0.000000f},
        {-0.024145f, 0.038103f, 0.206870f, 0.343512f, 0.296910f, 0.127522f, 0.011229f, 0.000000f},
        {0.000000f, 0.011229f, 0.127522f, 0.296910f, 0.343512f, 0.206870f, 0.038103f, -0.024145f},
    },
    {
        // set 15
        {0.017580f, 0.126710f, 0.309460f, 0.340130f, 0.172190f, 0.033080f, 0.000850f, 0.000000f},
        {0.003872f, 0.101885f, 0.262039f, 0.333704f, 0.234885f, 0.073307f, -0.009691f, 0.000000f},
        {-0.009691f, 0.073307f, 0.234885f, 0.333704f, 0.262039f, 0.101885f, 0.003872f, 0.000000f},
        {0.000850f, 0.033080f, 0.172190f, 0.340130f, 0.309460f, 0.126710f, 0.017580f, 0.000000f},
        {0.000000f, 0.017580f, 0.126710f, 0.309460f, 0.340130f, 0.172190f, 0.033080f, 0.000850f},
    },
};

namespace
{

// Maps an 8-bit code to the 32-bit step that DecodeStep adds to its prediction. The steps grow
// exponentially, so small codes are fine and large ones coarse: code 16 gives 2^31 * (2 - 1) / 255
// = 8421505, about 128.5 units of a 16-bit sample, and code 32 about three times that.
struct DeltaTableFiller
{
    int32_t entries[256];

    DeltaTableFiller()
    {
        entries[0] = -2147483643; // code -128: just above the most negative 32-bit value
        for (int code = -127; code <= 127; ++code)
        {
            // 255 is 2^(128 / 16) - 1, so a magnitude of 128 would give exactly 2^31, one more
            // than int32_t holds; the loop ends at 127 and stays in range. The sign is applied to
            // the finished magnitude, which makes the entries of code and -code exact negatives.
            const double magnitude = 2147483648.0 * (std::pow(2.0, std::abs(code) / 16.0) - 1.0) / 255.0;
            const double value = code < 0 ? -magnitude : magnitude;
            entries[code + 128] = static_cast<int32_t>(std::llround(value));
        }
    }
};

// Filled once during static initialisation and only read afterwards, so decoders on several
// threads share it without a lock.
const DeltaTableFiller deltaTable;

} // namespace

// code must lie in -128..127, as an int8_t does; the index is not checked.
int32_t Delta(int code)
{
    return deltaTable.entries[code + 128];
}

} // namespace SampleStreamTables

namespace
{

// Row 0 is silence for plain samples, row 1 the stored form of silence for scrambled ones.
struct SilenceRowsFiller
{
    // Readers XOR what they load with the lane's word mask, so silence has to be stored in the
    // form that this XOR turns into zero: 0 for a mask of 0, the scramble word for a mask equal to
    // it.
    Int16Table128 rows[2];

    SilenceRowsFiller()
    {
        Int16Table128::Fill(rows[0], 0);
        Int16Table128::Fill(rows[1], static_cast<int16_t>(kSampleScrambleWord));
    }
};

const SilenceRowsFiller silenceRows;

// Steps and fractions are 6.26 fixed point: 1 << 26 (67108864) is one source frame per output
// frame, and these 26 low bits are the place between two frames.
constexpr int32_t kFractionMask = 0x3FFFFFF;
constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr float kFractionScale = 1.0f / 67108864.0f;  // 2^-26
// The top two bits of the fraction choose the filter row, which leaves 24 bits for the blend
// between that row and the next.
constexpr float kRowWeightScale = 1.0f / 16777216.0f; // 2^-24
// Applied by both interpolators ahead of the lane gains.
constexpr float kLaneScale = 0.25f;
// Largest float below 16 frames in 6.26: the loop tune factor must not push a step past the
// silence the windows are laid out for, nor overflow the fraction into a negative advance.
constexpr float kLargestStep = 1073741760.0f;
// Distances to the loop start and the end are clamped to this many frames before they enter 32-bit
// lanes. They are only compared with the position, never added to it, so clamping a far distance
// does not change the outcome.
constexpr int32_t kRelativeLimit = 1 << 30;
constexpr int kMaxWindow = 8;

// Fully unrolled, the small per-lane and per-tap loops keep their vectors in registers.
#if defined(__GNUC__)
#define CORVANE_UNROLL _Pragma("GCC unroll 8")
#else
#define CORVANE_UNROLL
#endif

// How the polyphase interpolator reads one lane's 8-frame window in a block.
enum class WindowLayout : uint8_t
{
    Empty,       // outside the mask: zeros
    Words,       // one word per frame
    Pairs,       // two words per frame, left then right
    FirstWords,  // two words per frame, only the first one used
    SecondWords, // two words per frame, only the second one used
    Other,       // any other frame size, read word by word
    Mixed,       // for a whole block: the lanes differ, each is read by its own layout
};

// The number of silent frames a lane starts with and half the length of its head and tail copies.
// Mode 1 reads windows of 8 frames; the linear interpolator of the other modes reads two, so one
// frame on either side of an edge is enough.
int PreRollFrames(int mode)
{
    return mode == 1 ? 8 : 1;
}

int32_t SaturateRelative(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kRelativeLimit, kRelativeLimit));
}

int32_t Saturate32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The choice depends on whether the mask is zero, not on its value, so a nonzero mask has to be
// the scramble word for the row to read as zeros.
const uint8_t* SilenceRow(int16_t sampleWordMask)
{
    return reinterpret_cast<const uint8_t*>(silenceRows.rows[sampleWordMask == 0 ? 0 : 1].values);
}

int16_t ReadWord(const uint8_t* frame, int word)
{
    // memcpy allows a frame to start at an address that is not aligned for int16_t.
    int16_t value;
    std::memcpy(&value, frame + 2 * word, sizeof value);
    return value;
}

// One step of the second-order predictive decoder; the history holds the sample in its upper
// 16 bits.
int16_t DecodeStep(int32_t& y1, int32_t& y2, int16_t a1, int16_t a2, int8_t code)
{
    // The products are rounded Q15, but the prediction is doubled below, so a coefficient of 16384
    // stands for 1.0. With a1 = 16384, a2 = 0 and a previous sample of 1000, h is again 1000 in
    // its upper half; code 0 returns 1000, and code 16 adds 8421505 and returns 1128.
    const int32_t p2 = static_cast<int32_t>((static_cast<int64_t>(a2) * y2 + 0x4000) >> 15);
    const int32_t p1 = static_cast<int32_t>((static_cast<int64_t>(a1) * y1 + 0x4000) >> 15);
    // The addition wraps modulo 2^32 in unsigned arithmetic, where a signed overflow would be
    // undefined.
    const int32_t prediction = static_cast<int32_t>(static_cast<uint32_t>(p2) + static_cast<uint32_t>(p1));
    const int32_t h = Saturate32(2 * static_cast<int64_t>(prediction));
    const int64_t sum = static_cast<int64_t>(h) + SampleStreamTables::Delta(code);
    // The sum can leave the 32-bit range only when h and the step have the same sign, so the sign
    // of h tells which limit to clip to.
    const int32_t y =
        (sum > INT32_MAX || sum < INT32_MIN) ? (h < 0 ? INT32_MIN : INT32_MAX) : static_cast<int32_t>(sum);
    // The history keeps the full 32 bits after clipping, so the next prediction also uses the 16
    // bits that the returned sample drops.
    y2 = y1;
    y1 = y;
    return static_cast<int16_t>(y >> 16);
}

} // namespace

// Frame sizes and word choices derived from the parameters, worked out anew at each start and for
// each block instead of being kept with the lane. source and interpolator can differ only for
// coded lanes, whose codes become 16-bit words before they are interpolated.
template <typename Vector>
struct BasicSampleStreamDecoder<Vector>::Strides
{
    int source[kSampleLaneCount] = {};       // bytes per source frame
    int interpolator[kSampleLaneCount] = {}; // bytes per frame the interpolator reads
    int leftWord[kSampleLaneCount] = {};     // word of a frame that gives the left value
    bool rightWord[kSampleLaneCount] = {};   // the second word gives the right value
    bool anyStereo = false;
    bool anyCoded = false;
};

// What stays constant while one block is rendered. A plan holds for that block alone, since the
// mask, filter sets and gains it is built from may differ in the next RenderLanes call.
template <typename Vector>
struct BasicSampleStreamDecoder<Vector>::WindowPlan
{
    WindowLayout layout[kSampleLaneCount];
    WindowLayout uniform; // the layout of every lane that is not empty, or Mixed
    int32_t wordMask[kSampleLaneCount];
    const float* filterRows[kSampleLaneCount]; // row 0 of the lane's filter set, pre-scaled
    Vector leftGain;
    Vector rightGain;
};

// Positions inside one block are kept relative to the position at the block's start, so that all
// four lanes fit 32-bit vector arithmetic; thresholds are saturated far outside one block's reach.
template <typename Vector>
struct BasicSampleStreamDecoder<Vector>::Cursor
{
    // Absolute frame at the block's start, in 64 bits; it stays put while relative moves.
    int64_t base[kSampleLaneCount] = {};
    // Frames from base, less the loop length after a wrap. Uncoded lanes read at base + relative;
    // coded lanes index the decode buffer with advanced instead, because decoded frames lie there
    // one after another straight through a wrap.
    Vector relative;
    Vector fraction;
    Vector advanced; // frames advanced since the block's start, loop wraps not counted
    Vector increment;
    Vector relativeLoopStart;
    Vector relativeEnd;
    Vector loopLength;
    Vector wraps; // lanes that loop in memory
    Vector loopTune;

    void Lanes(int64_t* positions, int32_t* advancedFrames) const
    {
        alignas(16) int32_t offsets[kSampleLaneCount];
        relative.StoreInts(offsets);
        advanced.StoreInts(advancedFrames);
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
            positions[lane] = base[lane] + offsets[lane];
    }
};

namespace
{

// The first byte of frame x of an uncoded source, or of the codes of frame x of a coded one.
const uint8_t* SourceAddress(const LaneState& state, const LaneParameters& p, int lane, int stride, int preRoll,
                             int64_t x)
{
    // The head holds preRoll silent frames followed by the sample's first preRoll frames. With a
    // pre-roll of 8, x = -8 is its first frame, and a window from x = -1 runs from one silent
    // frame into frames 0 to 6.
    if (x < 0)
        return state.head[lane] + (x + preRoll) * stride;
    // Up to here a whole window lies inside the sample. For a sample in memory with end = 999 and
    // a pre-roll of 8, tailStart is 992, and the last direct position, 991, reads no further than
    // frame 998.
    if (x < state.tailStart[lane])
        return static_cast<const uint8_t*>(p.sampleData[lane]) + x * stride;
    if (p.streamBuffer[lane] != nullptr)
    {
        // Past the end only a one-shot stream turns silent. A looping stream reads on through its
        // buffer, since the positions of streamed lanes do not wrap at the loop.
        if (p.oneShot[lane] && x > p.end[lane])
            return SilenceRow(p.sampleWordMask[lane]);
        // The buffer is a ring of 131072 bytes: 40000 frames of 4 bytes past tailStart are byte
        // 160000, which lands at 28928. The mask wraps just the first frame's address; a window's
        // other frames are read straight on from there, so the buffer has to continue beyond the
        // ring's size.
        return static_cast<const uint8_t*>(p.streamBuffer[lane]) + (((x - state.tailStart[lane]) * stride) & 0x1FFFF);
    }
    // Lanes that loop in memory are taken back at the end by AdvanceLanes or FetchAndDecode, so
    // this serves the time after a one-shot's last frame.
    if (x > p.end[lane])
        return SilenceRow(p.sampleWordMask[lane]);
    // With end = 999 and a pre-roll of 8, x = 999 is frame 7 of the tail, and the window's other
    // seven frames come from its second half: the loop start or silence.
    return state.tail[lane] + (x - state.tailStart[lane]) * stride;
}

// Loads the window of every lane in the mask and turns it tap-major: taps[j] holds tap j of
// all four lanes. Lanes outside the mask read nothing and give zeros. The words are gathered as
// integers and converted four at a time; the conversion is exact, so every lane vector type
// gives the same values.
template <typename Vector, typename Strides>
void LoadWindows(const LaneState& state, const LaneParameters& p, const Strides& strides, const int64_t* positions,
                 const int32_t* advanced, const int32_t* maskLanes, int preRoll, int window, bool wantRight,
                 Vector* leftTaps, Vector* rightTaps)
{
    // Taps are written out in groups of four, so the callers' arrays need room for the window
    // rounded up to a multiple of 4, and only the first window entries carry samples. The linear
    // interpolator asks for 2 taps and passes arrays of 4.
    alignas(16) int32_t left[kSampleLaneCount][kMaxWindow];
    alignas(16) int32_t right[kSampleLaneCount][kMaxWindow];
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        if (maskLanes[lane] == 0)
        {
            std::fill(left[lane], left[lane] + kMaxWindow, 0);
            std::fill(right[lane], right[lane] + kMaxWindow, 0);
            continue;
        }
        const int stride = strides.interpolator[lane];
        const uint8_t* frame;
        int16_t wordMask = p.sampleWordMask[lane];
        if (p.coded[lane])
        {
            // The decode buffer begins with the frame at the block's start, so its index is the
            // number of frames advanced and not the wrapped position.
            frame = reinterpret_cast<const uint8_t*>(state.decodeBuffer[lane]) + advanced[lane] * stride;
            wordMask = 0; // decoded samples are plain
        }
        else
        {
            frame = SourceAddress(state, p, lane, stride, preRoll, positions[lane]);
        }
        const uint8_t* leftWords = frame + 2 * strides.leftWord[lane];
        for (int j = 0; j < window; ++j)
            left[lane][j] = static_cast<int16_t>(ReadWord(leftWords + j * stride, 0) ^ wordMask);
        if (strides.rightWord[lane])
        {
            for (int j = 0; j < window; ++j)
                right[lane][j] = static_cast<int16_t>(ReadWord(frame + j * stride, 1) ^ wordMask);
        }
        else
        {
            std::fill(right[lane], right[lane] + kMaxWindow, 0);
        }
    }
    const Vector scale = Vector::BroadcastFloat(kSampleScale);
    // After the transpose one vector holds the same tap of all four lanes, which is the order the
    // interpolators combine them in.
    auto convert = [&](int32_t(*words)[kMaxWindow], Vector* taps, int group) {
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
            taps[lane] = Vector::LoadInts(words[lane] + group);
        Vector::Transpose(taps[0], taps[1], taps[2], taps[3]);
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
            taps[lane] = Vector::MulFloat(Vector::ToFloat(taps[lane]), scale);
    };
    for (int group = 0; group < window; group += 4)
    {
        convert(left, leftTaps + group, group);
        if (wantRight)
            convert(right, rightTaps + group, group);
    }
}

// The polyphase bank with the 2^-15 of the sample scale folded in. Scaling by a power of two is
// exact, so x * (c * 2^-15) rounds to the same float as (x * 2^-15) * c for every 16-bit x.
struct ScaledBankFiller
{
    float rows[16][5][8];

    ScaledBankFiller()
    {
        for (int set = 0; set < 16; ++set)
            for (int row = 0; row < 5; ++row)
                for (int tap = 0; tap < 8; ++tap)
                    rows[set][row][tap] = SampleStreamTables::PolyphaseBank[set][row][tap] * kSampleScale;
    }
};

// PolyphaseBank is initialised with constants at compile time, so its values are there when this
// constructor runs.
const ScaledBankFiller scaledBank;

// Frames 4 * group .. 4 * group + 3 of one lane's window as integers, left and right (zero
// where the lane has no right value). wordMask is the lane's XOR pattern in the form the
// layout's loads need.
template <typename Vector, WindowLayout Uniform>
void LoadLaneWindow(WindowLayout laneLayout, const uint8_t* frame, int stride, int group, int leftWord, bool rightWord,
                    int32_t wordMask, Vector& left, Vector& right)
{
    // With a layout given at compile time the switch folds to a single case; Mixed leaves the
    // choice to laneLayout at run time.
    const WindowLayout layout = Uniform == WindowLayout::Mixed ? laneLayout : Uniform;
    const Vector mask = Vector::BroadcastInt(wordMask);
    switch (layout)
    {
    case WindowLayout::Words:
        // Four one-word frames are 8 bytes. Loaded words and mask are both sign-extended, and the
        // XOR of two such values is sign-extended again, so the result needs no further step.
        left = Vector::Xor(Vector::LoadInt16x4(frame + 8 * group), mask);
        right = Vector::Zero();
        return;
    case WindowLayout::Pairs:
    case WindowLayout::FirstWords:
    case WindowLayout::SecondWords:
    {
        // Four two-word frames are 16 bytes, one frame to each 32-bit lane. In little-endian order
        // the first word is the low half, so it is shifted up and down again to spread its sign;
        // the second word needs only the shift down.
        const Vector words = Vector::Xor(Vector::LoadBytes(frame + 16 * group), mask);
        const Vector second = Vector::template ShiftRightArithmetic<16>(words);
        left = layout == WindowLayout::SecondWords
                   ? second
                   : Vector::template ShiftRightArithmetic<16>(Vector::template ShiftLeft<16>(words));
        right = layout == WindowLayout::Pairs ? second : Vector::Zero();
        return;
    }
    case WindowLayout::Other:
    {
        // Frames of other sizes are gathered one by one. A 16-bit lane with both a channel
        // selection and stereo output, for instance, has frames of 2 * 2 * 2 = 8 bytes.
        alignas(16) int32_t l[4], r[4];
        for (int j = 0; j < 4; ++j)
        {
            const uint8_t* f = frame + (4 * group + j) * stride;
            l[j] = static_cast<int16_t>(ReadWord(f, leftWord) ^ wordMask);
            r[j] = rightWord ? static_cast<int16_t>(ReadWord(f, 1) ^ wordMask) : 0;
        }
        left = Vector::LoadInts(l);
        right = Vector::LoadInts(r);
        return;
    }
    case WindowLayout::Empty:
    case WindowLayout::Mixed:
        break;
    }
    left = right = Vector::Zero();
}

// Decides once per block how every lane's window is read and which filter rows it uses.
template <typename Vector, typename Strides, typename Plan>
Plan PlanWindows(const LaneState& state, const LaneParameters& p, const Strides& strides, const Vector& mask)
{
    Plan plan;
    alignas(16) int32_t maskLanes[kSampleLaneCount];
    mask.StoreInts(maskLanes);
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        // Decoded samples are plain.
        const auto word = static_cast<uint16_t>(p.coded[lane] ? 0 : p.sampleWordMask[lane]);
        const int stride = strides.interpolator[lane];
        WindowLayout layout = WindowLayout::Other;
        if (maskLanes[lane] == 0)
            layout = WindowLayout::Empty;
        else if (stride == 2)
            layout = WindowLayout::Words;
        else if (stride == 4)
            layout = strides.rightWord[lane]       ? WindowLayout::Pairs
                     : strides.leftWord[lane] == 1 ? WindowLayout::SecondWords
                                                   : WindowLayout::FirstWords;
        plan.layout[lane] = layout;
        // Words are sign-extended before the XOR, pairs XORed as they are stored.
        const bool pairs =
            layout == WindowLayout::Pairs || layout == WindowLayout::FirstWords || layout == WindowLayout::SecondWords;
        // Pairs need the word in both halves of the frame: 0x1234 becomes 0x12341234. The other
        // layouts need it sign-extended: 0x8001 becomes 0xFFFF8001. An empty lane gets 0, so that
        // the plain silence it reads stays zero.
        plan.wordMask[lane] = layout == WindowLayout::Empty ? 0
                              : pairs                       ? static_cast<int32_t>(word * 0x10001u)
                                                            : static_cast<int16_t>(word);
        plan.filterRows[lane] = scaledBank.rows[state.filterSet[lane]][0];
    }
    // One shared fast layout spares every frame the choice; empty lanes then read the zeros of the
    // plain silence row, which every fast layout turns into zeros.
    plan.uniform = WindowLayout::Empty;
    // The first lane that is not empty sets the shared layout, a lane that differs turns it into
    // Mixed, and there it stays. Other becomes Mixed at once, because no specialised loop exists
    // for it. If all lanes are empty the value remains Empty, which RenderBlockPolyphase handles
    // in its default case.
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        const WindowLayout layout = plan.layout[lane];
        if (layout == WindowLayout::Empty || layout == plan.uniform)
            continue;
        plan.uniform =
            plan.uniform == WindowLayout::Empty && layout != WindowLayout::Other ? layout : WindowLayout::Mixed;
    }
    plan.leftGain = Vector::LoadFloats(p.leftGain);
    plan.rightGain = Vector::LoadFloats(p.rightGain);
    return plan;
}

} // namespace

// A 16-bit lane with channelSelect 2 and no stereo output, for example, has frames of 2 * 2 = 4
// bytes, and their second word is the left value. Coded with one byte per sample, the same lane
// has source frames of 2 bytes that decode to pairs of 4 bytes.
template <typename Vector>
typename BasicSampleStreamDecoder<Vector>::Strides BasicSampleStreamDecoder<Vector>::ComputeFrameStrides(
    const LaneParameters& p)
{
    Strides s;
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        const bool stereo = p.stereoOutput[lane] != 0;
        s.source[lane] = p.bytesPerSample[lane] * (p.channelSelect[lane] != 0 ? 2 : 1) * (stereo ? 2 : 1);
        // Decoded frames hold 16-bit samples: one word, or a left/right pair.
        const bool decodesPairs = p.channelSelect[lane] != 0 || stereo;
        s.interpolator[lane] = p.coded[lane] ? (decodesPairs ? 4 : 2) : s.source[lane];
        // Stereo output overrides the channel choice: left is then word 0 and right word 1.
        s.leftWord[lane] = (p.channelSelect[lane] == 2 && !stereo) ? 1 : 0;
        s.rightWord[lane] = stereo;
        s.anyStereo = s.anyStereo || stereo;
        s.anyCoded = s.anyCoded || p.coded[lane] != 0;
    }
    return s;
}

// Prepares the lanes in the mask and leaves the others untouched, so a lane can start while its
// neighbours play. Only the sample's edges are copied; the sample memory itself stays with the
// caller and must remain valid while the lane plays. A sample in memory needs at least preRoll
// frames, because the tail copy begins preRoll - 1 frames before the end.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::StartLanes(LaneState& state, const LaneParameters& p, int mode,
                                                  const Vector& laneMask)
{
    alignas(16) int32_t maskLanes[kSampleLaneCount];
    laneMask.StoreInts(maskLanes);
    const Strides strides = ComputeFrameStrides(p);
    const int preRoll = PreRollFrames(mode);

    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        if (maskLanes[lane] == 0)
            continue;
        // Set ahead of the null check, so that a lane without a sample still has a defined step,
        // which RenderLanes goes on updating.
        state.fraction[lane] = 0;
        state.currentIncrement[lane] = p.startIncrement[lane];
        state.incrementDifference[lane] = 0;
        if (p.sampleData[lane] == nullptr)
            continue;

        const auto* data = static_cast<const uint8_t*>(p.sampleData[lane]);
        const int stride = strides.source[lane];
        const size_t span = static_cast<size_t>(preRoll) * stride;
        // The first window then holds nothing but silence, and the sample enters it from the far
        // end, so the filter's response to frame 0 is complete.
        state.position[lane] = -preRoll;

        if (p.streamBuffer[lane] != nullptr)
        {
            // The frames before framesFromStart are read from sampleData, the later ones from the
            // stream buffer, so a streamed lane needs no tail copy.
            state.tailStart[lane] = p.framesFromStart[lane];
        }
        else
        {
            // end is the index of the last frame, not one past it, so these are the last preRoll
            // frames with end among them.
            state.tailStart[lane] = p.end[lane] - preRoll + 1;
            uint8_t* tail = state.tail[lane];
            std::memcpy(tail, data + static_cast<size_t>(state.tailStart[lane]) * stride, span);
            if (p.oneShot[lane])
            {
                // Written low byte first, this is the pattern that the lane's XOR turns into zeros
                // when the words are read.
                const auto word = static_cast<uint16_t>(p.sampleWordMask[lane]);
                for (size_t b = 0; b < span; ++b)
                    tail[span + b] = static_cast<uint8_t>(b % 2 == 0 ? (word & 0xFF) : (word >> 8));
            }
            else
            {
                // A window that reaches past the end now finds the loop's first frames there, as
                // if they followed in memory. The copy takes preRoll frames in a row from
                // loopStart.
                std::memcpy(tail + span, data + static_cast<size_t>(p.loopStart[lane]) * stride, span);
            }
        }

        if (p.coded[lane])
        {
            LaneDecoderState& d = state.decoder[lane];
            d = LaneDecoderState();
            for (int ch = 0; ch < 2; ++ch)
            {
                // initialHistory lists the latest sample of both channels, then the one before it.
                // They go into the upper 16 bits, where DecodeStep keeps the sample, and are
                // shifted as unsigned values because they may be negative.
                d.y1[ch] = static_cast<int32_t>(static_cast<uint32_t>(p.initialHistory[lane][ch]) << 16);
                d.y2[ch] = static_cast<int32_t>(static_cast<uint32_t>(p.initialHistory[lane][2 + ch]) << 16);
            }
            if (p.loopLength[lane] != 0)
            {
                // The history at the loop start is known only once the frames before it are
                // decoded, so its capture is left pending. With loopStart 100 and loopLength 50,
                // FetchAndDecode saves the history before frame 100 and restores it after frame
                // 149.
                d.capturePending = true;
                d.framesToLoopStart = p.loopStart[lane];
                d.framesToLoopEnd = p.loopStart[lane] + p.loopLength[lane];
                d.loopLength = p.loopLength[lane];
            }
            else
            {
                // Without a loop there is nothing to capture, and the largest 32-bit count puts
                // the restore more than two billion frames away.
                d.capturePending = false;
                d.framesToLoopEnd = 0x7FFFFFFF;
                d.loopLength = 0x7FFFFFFF;
            }
        }
        else
        {
            // Coded lanes get no head: their decoding starts at frame 0, and FillCompressedLanes
            // writes the silent frames before it.
            std::memcpy(state.head[lane], SilenceRow(p.sampleWordMask[lane]), span);
            std::memcpy(state.head[lane] + span, data, span);
        }
    }
}

// Moves the lanes in the mask by one output frame and returns how many whole source frames each
// moved. A fraction of 0.75 and a step of 1.5 make 2.25: two frames and a new fraction of 0.25.
// FillCompressedLanes runs this on a copy of the cursor to foresee the block, so the result must
// depend on nothing but the cursor and the mask.
template <typename Vector>
Vector BasicSampleStreamDecoder<Vector>::AdvanceLanes(Cursor& c, const Vector& mask)
{
    // The loop tune applies from the loop's first frame on, since a position equal to the loop
    // start no longer counts as before it. The AND makes the factor 0.0f for lanes outside the
    // mask, which therefore stand still.
    const Vector beforeLoop = Vector::GreaterInt(c.relativeLoopStart, c.relative);
    const Vector factor = Vector::And(Vector::Select(beforeLoop, Vector::BroadcastFloat(1.0f), c.loopTune), mask);
    Vector step = Vector::MulFloat(Vector::ToFloat(c.increment), factor);
    // A negative step becomes 0, so no lane runs backwards. With the upper limit, step and
    // leftover fraction add up to at most (2^30 - 64) + (2^26 - 1), which fits a signed 32-bit
    // lane.
    step = Vector::MinFloat(Vector::MaxFloat(step, Vector::Zero()), Vector::BroadcastFloat(kLargestStep));
    c.fraction = Vector::AddInt(c.fraction, Vector::ToInt(step));
    const Vector advance = Vector::template ShiftRightArithmetic<26>(c.fraction);
    c.relative = Vector::AddInt(c.relative, advance);
    c.advanced = Vector::AddInt(c.advanced, advance);
    c.fraction = Vector::And(c.fraction, Vector::BroadcastInt(kFractionMask));
    // A position equal to the end is still played; the wrap comes after it. With end 149 and a
    // loop of 50 frames, 151 becomes 101. The length comes off once per output frame, and advanced
    // is left as it is for the coded lanes.
    const Vector pastEnd = Vector::And(Vector::GreaterInt(c.relative, c.relativeEnd), Vector::And(c.wraps, mask));
    c.relative = Vector::SubInt(c.relative, Vector::And(c.loopLength, pastEnd));
    return Vector::And(advance, mask);
}

// Computes one output frame: each lane's 8-frame window is weighted with two neighbouring filter
// rows, and the two sums are blended by the rest of the fraction. Layout is the plan's shared
// layout as a compile-time value, which keeps that choice out of the work per frame. The words are
// converted to float without scaling, because the plan's rows already contain the sample scale.
template <typename Vector>
template <int Layout>
void BasicSampleStreamDecoder<Vector>::InterpolatePolyphase(const LaneState& state, const LaneParameters& p,
                                                            const Strides& strides, const WindowPlan& plan,
                                                            const Cursor& c, Vector& left, Vector& right)
{
    alignas(16) int32_t relative[kSampleLaneCount];
    alignas(16) int32_t advanced[kSampleLaneCount];
    alignas(16) int32_t fraction[kSampleLaneCount];
    c.relative.StoreInts(relative);
    c.advanced.StoreInts(advanced);
    c.fraction.StoreInts(fraction);

    const uint8_t* frames[kSampleLaneCount];
    // The fraction's top two bits give row 0 to 3. The row after it is read as well, which is why
    // the bank has a row 4.
    const float* rows[kSampleLaneCount];
    CORVANE_UNROLL
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        const int stride = strides.interpolator[lane];
        const int64_t x = c.base[lane] + relative[lane];
        // An empty lane also needs a readable address, because a shared layout loads from all four
        // lanes. The unsigned comparison below makes two tests at once: a negative x turns into a
        // huge number and goes to SourceAddress, just like a position from tailStart on.
        if (plan.layout[lane] == WindowLayout::Empty)
            frames[lane] = SilenceRow(0);
        else if (p.coded[lane])
            frames[lane] = reinterpret_cast<const uint8_t*>(state.decodeBuffer[lane]) + advanced[lane] * stride;
        else if (static_cast<uint64_t>(x) < static_cast<uint64_t>(state.tailStart[lane]))
            frames[lane] = static_cast<const uint8_t*>(p.sampleData[lane]) + x * stride; // the usual case
        else
            frames[lane] = SourceAddress(state, p, lane, stride, PreRollFrames(1), x);
        // Rows follow each other in the bank: row k + 1 starts 8 floats after row k.
        rows[lane] = plan.filterRows[lane] + (fraction[lane] >> 24) * 8;
    }

    // Four taps at a time: each lane's window quarter and filter rows are loaded lane-major and
    // turned tap-major, then added up in tap order like one 8-tap sum.
    Vector sumLeftA, sumLeftB, sumRightA, sumRightB;
    CORVANE_UNROLL
    for (int group = 0; group < 2; ++group)
    {
        Vector a[kSampleLaneCount], b[kSampleLaneCount], l[kSampleLaneCount], r[kSampleLaneCount];
        CORVANE_UNROLL
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
        {
            // a is the row at or below the fraction, b the one above it; both are applied to the
            // same window.
            a[lane] = Vector::LoadFloats(rows[lane] + 4 * group);
            b[lane] = Vector::LoadFloats(rows[lane] + 8 + 4 * group);
            LoadLaneWindow<Vector, static_cast<WindowLayout>(Layout)>(
                plan.layout[lane], frames[lane], strides.interpolator[lane], group, strides.leftWord[lane],
                strides.rightWord[lane], plan.wordMask[lane], l[lane], r[lane]);
        }
        Vector::Transpose(a[0], a[1], a[2], a[3]);
        Vector::Transpose(b[0], b[1], b[2], b[3]);
        Vector::Transpose(l[0], l[1], l[2], l[3]);
        CORVANE_UNROLL
        for (int j = 0; j < 4; ++j)
        {
            const Vector x = Vector::ToFloat(l[j]);
            // The first product starts the sum and the others follow in tap order. Another order
            // could round differently and change the output.
            sumLeftA = group == 0 && j == 0 ? Vector::MulFloat(x, a[j])
                                            : Vector::AddFloat(sumLeftA, Vector::MulFloat(x, a[j]));
            sumLeftB = group == 0 && j == 0 ? Vector::MulFloat(x, b[j])
                                            : Vector::AddFloat(sumLeftB, Vector::MulFloat(x, b[j]));
        }
        // Without a stereo lane the right sums stay unset, and the last line of the method then
        // does not read them.
        if (strides.anyStereo)
        {
            Vector::Transpose(r[0], r[1], r[2], r[3]);
            CORVANE_UNROLL
            for (int j = 0; j < 4; ++j)
            {
                const Vector x = Vector::ToFloat(r[j]);
                sumRightA = group == 0 && j == 0 ? Vector::MulFloat(x, a[j])
                                                 : Vector::AddFloat(sumRightA, Vector::MulFloat(x, a[j]));
                sumRightB = group == 0 && j == 0 ? Vector::MulFloat(x, b[j])
                                                 : Vector::AddFloat(sumRightB, Vector::MulFloat(x, b[j]));
            }
        }
    }

    // The low 24 bits are the way from one row to the next. A fraction of 0.3125 is 20971520: its
    // top bits give row 1, at 0.25, and the remaining 4194304 give a weight of 0.25 towards row 2.
    // A 24-bit number converts to float exactly.
    const Vector weight = Vector::MulFloat(Vector::ToFloat(Vector::And(c.fraction, Vector::BroadcastInt(0xFFFFFF))),
                                           Vector::BroadcastFloat(kRowWeightScale));
    const Vector scale = Vector::BroadcastFloat(kLaneScale);
    auto blend = [&](const Vector& sumA, const Vector& sumB) {
        return Vector::MulFloat(Vector::AddFloat(sumA, Vector::MulFloat(Vector::SubFloat(sumB, sumA), weight)), scale);
    };
    left = Vector::MulFloat(blend(sumLeftA, sumLeftB), plan.leftGain);
    right = strides.anyStereo ? Vector::MulFloat(blend(sumRightA, sumRightB), plan.rightGain) : Vector::Zero();
}

// Computes one output frame on a straight line between the frame at the position and the one after
// it. There is no window plan here: LoadWindows works out each lane's source for every frame, and
// its taps arrive already scaled by 2^-15.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::InterpolateLinear(const LaneState& state, const LaneParameters& p,
                                                         const Strides& strides, const Cursor& c, const Vector& mask,
                                                         Vector& left, Vector& right)
{
    int64_t positions[kSampleLaneCount];
    alignas(16) int32_t advanced[kSampleLaneCount];
    alignas(16) int32_t maskLanes[kSampleLaneCount];
    c.Lanes(positions, advanced);
    mask.StoreInts(maskLanes);

    Vector xl[4], xr[4];
    LoadWindows<Vector>(state, p, strides, positions, advanced, maskLanes, PreRollFrames(0), 2, strides.anyStereo, xl,
                        xr);
    // A fraction of 16777216 gives t = 0.25, so the result is three quarters of x[0] and one
    // quarter of x[1].
    const Vector t = Vector::MulFloat(Vector::ToFloat(c.fraction), Vector::BroadcastFloat(kFractionScale));
    const Vector scale = Vector::BroadcastFloat(kLaneScale);
    auto blend = [&](const Vector* x) {
        return Vector::AddFloat(x[0], Vector::MulFloat(Vector::SubFloat(x[1], x[0]), t));
    };
    left = Vector::MulFloat(Vector::MulFloat(blend(xl), scale), Vector::LoadFloats(p.leftGain));
    right = strides.anyStereo ? Vector::MulFloat(Vector::MulFloat(blend(xr), scale), Vector::LoadFloats(p.rightGain))
                              : Vector::Zero();
}

// Writes 8 floats per frame to output: the left values of the four lanes, then their four right
// values. Each frame is interpolated before the cursor moves, so the first one belongs to the
// position the block starts at.
template <typename Vector>
template <int Layout>
void BasicSampleStreamDecoder<Vector>::RenderFramesPolyphase(const LaneState& state, const LaneParameters& p,
                                                             const Strides& strides, const WindowPlan& plan, Cursor& c,
                                                             float* output, const Vector& mask)
{
    for (int frame = 0; frame < kSampleLaneBlockFrames; ++frame)
    {
        Vector left, right;
        InterpolatePolyphase<Layout>(state, p, strides, plan, c, left, right);
        // Lanes outside the mask are written as zeros rather than skipped, so nothing from an
        // earlier block stays in output.
        Vector::And(left, mask).StoreFloats(output + frame * 8);
        Vector::And(right, mask).StoreFloats(output + frame * 8 + 4);
        AdvanceLanes(c, mask);
    }
}

// Coded lanes must be decoded first, while the cursor still stands at the block's start, because
// the interpolator finds their frames only in the decode buffer. The plan needs the filter sets
// that RenderLanes has chosen just before this call.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::RenderBlockPolyphase(LaneState& state, const LaneParameters& p,
                                                            const Strides& strides, Cursor& c, float* output,
                                                            const Vector& mask)
{
    if (strides.anyCoded)
        FillCompressedLanes(state, p, strides, c, mask, PreRollFrames(1));
    const WindowPlan plan = PlanWindows<Vector, Strides, WindowPlan>(state, p, strides, mask);
    // Turns the layout found at run time into a template argument, once per block instead of once
    // per frame. The default case also takes blocks without a sounding lane.
    switch (plan.uniform)
    {
    case WindowLayout::Words:
        RenderFramesPolyphase<int(WindowLayout::Words)>(state, p, strides, plan, c, output, mask);
        break;
    case WindowLayout::Pairs:
        RenderFramesPolyphase<int(WindowLayout::Pairs)>(state, p, strides, plan, c, output, mask);
        break;
    case WindowLayout::FirstWords:
        RenderFramesPolyphase<int(WindowLayout::FirstWords)>(state, p, strides, plan, c, output, mask);
        break;
    case WindowLayout::SecondWords:
        RenderFramesPolyphase<int(WindowLayout::SecondWords)>(state, p, strides, plan, c, output, mask);
        break;
    default:
        RenderFramesPolyphase<int(WindowLayout::Mixed)>(state, p, strides, plan, c, output, mask);
        break;
    }
}

// The counterpart for the linear modes: the same order of decoding, interpolating and advancing,
// with a pre-roll of one frame.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::RenderBlockLinear(LaneState& state, const LaneParameters& p,
                                                         const Strides& strides, Cursor& c, float* output,
                                                         const Vector& mask)
{
    if (strides.anyCoded)
        FillCompressedLanes(state, p, strides, c, mask, PreRollFrames(0));
    for (int frame = 0; frame < kSampleLaneBlockFrames; ++frame)
    {
        Vector left, right;
        InterpolateLinear(state, p, strides, c, mask, left, right);
        Vector::And(left, mask).StoreFloats(output + frame * 8);
        Vector::And(right, mask).StoreFloats(output + frame * 8 + 4);
        AdvanceLanes(c, mask);
    }
}

// Uses channel 0 of the history. Coefficients 0 and 1 weight the latest sample of the two
// channels, 2 and 3 the one before it, so a single channel takes 0 and 2.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::DecodeMono(LaneDecoderState& d, const int16_t* coefficients, const int8_t* codes,
                                                  int16_t* destination)
{
    destination[0] = DecodeStep(d.y1[0], d.y2[0], coefficients[0], coefficients[2], codes[0]);
}

// The channels share nothing but the frame: each has its own history, coefficient pair and code,
// and the words come out as left, then right.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::DecodeStereo(LaneDecoderState& d, const int16_t* coefficients,
                                                    const int8_t* codes, int16_t* destination)
{
    destination[0] = DecodeStep(d.y1[0], d.y2[0], coefficients[0], coefficients[2], codes[0]);
    destination[1] = DecodeStep(d.y1[1], d.y2[1], coefficients[1], coefficients[3], codes[1]);
}

// Decodes frames one after another from source frame fetch and returns the source frame that
// follows them. The decoder's history must be the one left by the frame before fetch, since every
// sample is predicted from the two before it; a jump to another place would need that place's
// history.
template <typename Vector>
int64_t BasicSampleStreamDecoder<Vector>::FetchAndDecode(LaneState& state, const LaneParameters& p,
                                                         const Strides& strides, int lane, int64_t fetch, int frames,
                                                         int16_t* destination)
{
    LaneDecoderState& d = state.decoder[lane];
    const int16_t* coefficients = p.coefficients[lane];
    // A lane with a channel selection is decoded as pairs too, although just one word is used
    // later; leftWord picks it when the window is read.
    const bool pairs = strides.interpolator[lane] == 4;
    const int stride = strides.source[lane];
    // Streamed lanes do not wrap, so fetch runs on through the stream buffer.
    const bool wraps = !p.oneShot[lane] && p.streamBuffer[lane] == nullptr;
    for (int i = 0; i < frames; ++i)
    {
        // Checked before the frame is decoded, so the saved history is the one the loop's first
        // frame is predicted from.
        if (d.capturePending && d.framesToLoopStart <= 0)
        {
            std::copy(d.y1, d.y1 + 2, d.savedY1);
            std::copy(d.y2, d.y2 + 2, d.savedY2);
            d.capturePending = false;
        }
        // The pre-roll of 0 has no effect, because fetch is not negative here: FillCompressedLanes
        // begins decoding at frame 0 at the earliest.
        const auto* codes = reinterpret_cast<const int8_t*>(SourceAddress(state, p, lane, stride, 0, fetch));
        if (pairs)
        {
            DecodeStereo(d, coefficients, codes, destination);
            destination += 2;
        }
        else
        {
            DecodeMono(d, coefficients, codes, destination);
            destination += 1;
        }
        --d.framesToLoopStart;
        // Counting frames, instead of comparing fetch with the end, also finds the seam in a
        // streamed loop, where fetch does not wrap.
        if (--d.framesToLoopEnd <= 0)
        {
            // The codes come again from the loop start, so the history does too.
            std::copy(d.savedY1, d.savedY1 + 2, d.y1);
            std::copy(d.savedY2, d.savedY2 + 2, d.y2);
            d.framesToLoopEnd += d.loopLength;
        }
        // For a loop in memory this wrap and the restore above fall on the same frame only if end
        // is loopStart + loopLength - 1.
        ++fetch;
        if (wraps && fetch > p.end[lane])
            fetch -= p.loopLength[lane];
    }
    return fetch;
}

// Decodes what one block will read of each coded lane, so that buffer frame 0 is the frame at the
// block's start. It has to run before the cursor moves, and once per block, because it carries the
// decoder's history forward by the frames the block advances.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::FillCompressedLanes(LaneState& state, const LaneParameters& p,
                                                           const Strides& strides, const Cursor& c, const Vector& mask,
                                                           int preRoll)
{
    // How far each lane moves in this block decides how many frames it needs decoded.
    Cursor trial = c;
    // The trial uses the same steps, loop tune and limits as the rendering that follows, so its
    // count matches the real advance exactly.
    for (int frame = 0; frame < kSampleLaneBlockFrames; ++frame)
        AdvanceLanes(trial, mask);
    alignas(16) int32_t advance[kSampleLaneCount];
    alignas(16) int32_t maskLanes[kSampleLaneCount];
    trial.advanced.StoreInts(advance);
    mask.StoreInts(maskLanes);

    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        if (maskLanes[lane] == 0 || !p.coded[lane])
            continue;
        const int words = strides.interpolator[lane] / 2;
        int16_t* buffer = state.decodeBuffer[lane];
        int64_t fetch = c.base[lane];
        int start = 0;
        int count = advance[lane];
        // Frames before the sample's start are silence and use up no codes. With a pre-roll of 8,
        // a base of -8 and an advance of 32, buffer frames 0 to 7 are zeros and 24 frames are
        // decoded after them; the next block then starts at frame 24, where the decoder stands.
        if (fetch < 0)
        {
            start = static_cast<int>(std::min<int64_t>(-fetch, preRoll));
            std::fill(buffer, buffer + start * words, int16_t(0));
            count -= start;
            fetch = 0;
        }
        // The lower limit covers a block that ends before the sample's start: an advance of 3 from
        // -8 gives -5, so nothing is decoded for good. The upper limit keeps silence, decoded
        // frames and look-ahead together within kDecodeFrames.
        count = std::clamp(count, 0, LaneState::kDecodeFrames - start - preRoll - 1);
        fetch = FetchAndDecode(state, p, strides, lane, fetch, count, buffer + start * words);

        // Look-ahead for the window's last frames, decoded again for good in the next block.
        const LaneDecoderState saved = state.decoder[lane];
        // The look-ahead may run over a loop seam and so change the captured history and the
        // counters as well. The whole decoder state is put back afterwards, not just the last two
        // samples.
        FetchAndDecode(state, p, strides, lane, fetch, preRoll + 1, buffer + (start + count) * words);
        state.decoder[lane] = saved;
    }
}

// Renders one block into output, replacing what was there, and carries the lanes' state on to the
// next block. Lanes outside the mask or without a sample give zeros and keep their position. The
// cursor works on copies, so positions and fractions in LaneState change only at the end.
template <typename Vector>
void BasicSampleStreamDecoder<Vector>::RenderLanes(LaneState& state, const LaneParameters& p, float* output,
                                                   const Vector& laneMask, int mode)
{
    alignas(16) int32_t present[kSampleLaneCount];
    alignas(16) int32_t wraps[kSampleLaneCount];
    alignas(16) int32_t relativeLoopStart[kSampleLaneCount];
    alignas(16) int32_t relativeEnd[kSampleLaneCount];
    Cursor c;
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        // -1 has all bits set, which makes these values usable as lane masks.
        present[lane] = p.sampleData[lane] != nullptr ? -1 : 0;
        wraps[lane] = (!p.oneShot[lane] && p.streamBuffer[lane] == nullptr) ? -1 : 0;
        c.base[lane] = state.position[lane];
        // The subtraction is done in 64 bits, where it cannot overflow, and then clamped to fit a
        // 32-bit lane.
        relativeLoopStart[lane] = SaturateRelative(int64_t(p.loopStart[lane]) - state.position[lane]);
        relativeEnd[lane] = SaturateRelative(int64_t(p.end[lane]) - state.position[lane]);
    }
    const Vector mask = Vector::And(laneMask, Vector::LoadInts(present));
    c.relative = Vector::Zero();
    c.advanced = Vector::Zero();
    c.fraction = Vector::LoadInts(state.fraction);
    c.increment = Vector::LoadInts(state.currentIncrement);
    c.relativeLoopStart = Vector::LoadInts(relativeLoopStart);
    c.relativeEnd = Vector::LoadInts(relativeEnd);
    c.loopLength = Vector::LoadInts(p.loopLength);
    c.wraps = Vector::LoadInts(wraps);
    c.loopTune = Vector::LoadFloats(p.loopTuneFactor);

    const Strides strides = ComputeFrameStrides(p);
    if (mode == 1)
    {
        // The set follows the step at the block's start, without the loop tune, and serves the
        // whole block. A step of 1.0 is 1 << 26, and shifted right by 23 it is 8, so set 1; 1.5
        // gives 12 - 7 = 5, 2.75 gives 15, and 0.5 gives -3, which is raised to 0.
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
            state.filterSet[lane] = std::clamp((state.currentIncrement[lane] >> 23) - 7, 0, 15);
        RenderBlockPolyphase(state, p, strides, c, output, mask);
    }
    else
    {
        RenderBlockLinear(state, p, strides, c, output, mask);
    }

    // relative already contains the loop wraps, so the stored position is again one that the next
    // block can start from.
    int64_t positions[kSampleLaneCount];
    alignas(16) int32_t advanced[kSampleLaneCount];
    c.Lanes(positions, advanced);
    c.fraction.StoreInts(state.fraction);
    for (int lane = 0; lane < kSampleLaneCount; ++lane)
    {
        state.position[lane] = positions[lane];
        // The step changes between blocks and not inside one. With directPitch the next block
        // plays at the target at once and a running slide is dropped; otherwise the step moves on
        // by its difference. This applies to lanes outside the mask as well.
        if (p.directPitch[lane] != 0)
        {
            state.currentIncrement[lane] = p.targetIncrement[lane];
            state.incrementDifference[lane] = 0;
        }
        else
        {
            state.currentIncrement[lane] += state.incrementDifference[lane];
        }
    }
}

// The member templates are defined in this source file, so other files can link only against the
// lane vector types instantiated here; a new type needs its own line.
template class BasicSampleStreamDecoder<LaneVector4Portable>;
#if CORVANE_LANE_VECTOR_SSE2
template class BasicSampleStreamDecoder<LaneVector4Sse2>;
#endif

} // namespace Corvane
