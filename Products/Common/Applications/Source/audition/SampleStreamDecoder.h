#pragma once

#include "LaneVector4.h"

#include <cstdint>

namespace Corvane
{

constexpr int kSampleLaneCount = 4;
constexpr int kSampleLaneBlockFrames = 64;
// Per frame: four left values, then four right values, in lane order.
constexpr int kSampleLaneOutputFloats = kSampleLaneBlockFrames * 2 * kSampleLaneCount;

// What the owner of a lane group tells the renderer about each of its four lanes.
struct LaneParameters
{
    int16_t coefficients[kSampleLaneCount][4] = {};   // coded: Q15 a1 left, a1 right, a2 left, a2 right
    int16_t initialHistory[kSampleLaneCount][4] = {}; // coded: y1 left, y1 right, y2 left, y2 right
    const void* sampleData[kSampleLaneCount] = {};    // frame 0; null switches the lane off
    int32_t framesFromStart[kSampleLaneCount] = {};   // frames held before the stream buffer takes over
    int32_t loopStart[kSampleLaneCount] = {};
    int32_t end[kSampleLaneCount] = {};             // last frame that plays
    int32_t loopLength[kSampleLaneCount] = {};      // end - loop start + 1; 0 for one-shot lanes
    int32_t targetIncrement[kSampleLaneCount] = {}; // 6.26 source frames per output frame
    int32_t startIncrement[kSampleLaneCount] = {};
    int32_t directPitch[kSampleLaneCount] = {}; // all bits set: target replaces current after a block
    float loopTuneFactor[kSampleLaneCount] = {1.0f, 1.0f, 1.0f, 1.0f};
    float leftGain[kSampleLaneCount] = {};
    float rightGain[kSampleLaneCount] = {};
    int32_t bytesPerSample[kSampleLaneCount] = {2, 2, 2, 2}; // 2 for PCM, 1 for coded lanes
    int32_t channelSelect[kSampleLaneCount] = {};            // 0 whole frame, 1 left, 2 right of two channels
    const void* streamBuffer[kSampleLaneCount] = {};         // 128 KiB ring that follows framesFromStart
    int16_t sampleWordMask[kSampleLaneCount] = {};           // XORed into every source word
    uint8_t oneShot[kSampleLaneCount] = {};
    uint8_t coded[kSampleLaneCount] = {};
    uint8_t stereoOutput[kSampleLaneCount] = {};
};

// History and loop bookkeeping of the second-order predictive decoder of one coded lane.
struct LaneDecoderState
{
    int32_t y1[2] = {};
    int32_t y2[2] = {};
    int32_t savedY1[2] = {};
    int32_t savedY2[2] = {};
    bool capturePending = false;
    int32_t framesToLoopStart = 0;
    int32_t framesToLoopEnd = 0;
    int32_t loopLength = 0;
};

// The renderer's own state of one lane group.
struct LaneState
{
    // Longest window (8 frames) twice over, at the widest source stride (8 bytes).
    static constexpr int kRegionBytes = 128;
    // 64 frames at just under 16 source frames each, the pre-roll look-ahead and one spare.
    static constexpr int kDecodeFrames = 1040;

    int64_t position[kSampleLaneCount] = {}; // frame index relative to frame 0; negative in the pre-roll
    int32_t fraction[kSampleLaneCount] = {}; // 26 fractional bits of the position
    int32_t currentIncrement[kSampleLaneCount] = {};
    int32_t incrementDifference[kSampleLaneCount] = {}; // target - current, stored by the owner
    int32_t tailStart[kSampleLaneCount] = {};
    int32_t filterSet[kSampleLaneCount] = {};
    alignas(16) uint8_t head[kSampleLaneCount][kRegionBytes] = {};
    alignas(16) uint8_t tail[kSampleLaneCount][kRegionBytes] = {};
    LaneDecoderState decoder[kSampleLaneCount];
    int16_t decodeBuffer[kSampleLaneCount][kDecodeFrames * 2] = {};
};

// Renders four sample lanes together, 64 frames per call. Vector is one of the LaneVector4
// implementations; the two instantiations give identical output.
template <typename Vector>
class BasicSampleStreamDecoder
{
public:
    static constexpr int kPolyphaseMode = 1;
    static constexpr int kLinearMode = 0;

    // Starts the lanes whose mask lane is set; mode 1 pre-rolls 8 frames, any other mode 1.
    static void StartLanes(LaneState& state, const LaneParameters& parameters, int mode, const Vector& laneMask);

    // Writes kSampleLaneOutputFloats values; lanes outside the mask or without data give 0.
    static void RenderLanes(LaneState& state, const LaneParameters& parameters, float* output, const Vector& laneMask,
                            int mode);

    struct Cursor;
    struct Strides;
    struct WindowPlan;

private:
    static Strides ComputeFrameStrides(const LaneParameters& parameters);
    static Vector AdvanceLanes(Cursor& cursor, const Vector& mask);
    // Layout: how all lanes' windows are read when they share one way, else a value that makes
    // every lane decide for itself.
    template <int Layout>
    static void InterpolatePolyphase(const LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                     const WindowPlan& plan, const Cursor& cursor, Vector& left, Vector& right);
    static void InterpolateLinear(const LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                  const Cursor& cursor, const Vector& mask, Vector& left, Vector& right);
    template <int Layout>
    static void RenderFramesPolyphase(const LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                      const WindowPlan& plan, Cursor& cursor, float* output, const Vector& mask);
    static void RenderBlockPolyphase(LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                     Cursor& cursor, float* output, const Vector& mask);
    static void RenderBlockLinear(LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                  Cursor& cursor, float* output, const Vector& mask);
    static void FillCompressedLanes(LaneState& state, const LaneParameters& parameters, const Strides& strides,
                                    const Cursor& cursor, const Vector& mask, int preRoll);
    static int64_t FetchAndDecode(LaneState& state, const LaneParameters& parameters, const Strides& strides, int lane,
                                  int64_t fetchPosition, int frames, int16_t* destination);
    static void DecodeMono(LaneDecoderState& decoder, const int16_t* coefficients, const int8_t* codes,
                           int16_t* destination);
    static void DecodeStereo(LaneDecoderState& decoder, const int16_t* coefficients, const int8_t* codes,
                             int16_t* destination);
};

extern template class BasicSampleStreamDecoder<LaneVector4Portable>;
#if CORVANE_LANE_VECTOR_SSE2
extern template class BasicSampleStreamDecoder<LaneVector4Sse2>;
#endif

using SampleStreamDecoder = BasicSampleStreamDecoder<LaneVector4>;

namespace SampleStreamTables
{
// 16 filter sets (by playback ratio) x 5 rows (quarter-frame phases) x 8 taps.
extern const float PolyphaseBank[16][5][8];
// Step of the predictive decoder for each 8-bit code, indexed by code + 128.
int32_t Delta(int code);
} // namespace SampleStreamTables

} // namespace Corvane
