#pragma once

#include <array>
#include <cstdint>

#include "MultiSampleSet.h"
#include "Parameter.h"
#include "PoolObject.h"
#include "SampleBankBase.h"
#include "StorableServerObject.h"

#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"

namespace Corvane {

class MultiSampleKeyZoneBase;
class StreamingBuffer;
class Voice;

// The first step of a wave sequence as the sequencer hands it to a sample lane.
struct WaveSequenceStep
{
    MultiSampleBase* multiSample = nullptr;
    float gain = 1.0f;
    int32_t octave = 0;
    int32_t transpose = 0;
    float tuneCents = 0.0f;
    float furtherPitch = 0.0f;
    int32_t startOffset = 0;
    bool reverse = false;
    int32_t channelSelect = 0;
    // 0 the key zone's, 1 off, 2 and 3 on.
    int32_t fixedPitchSelect = 0;
};

// The oscillator's part of the voice state of a voice vector: one entry per lane.
struct PcmOscLaneState
{
    std::array<uint8_t, 4> zoneIndex{};
    std::array<uint8_t, 4> velocity{};
    std::array<float, 4> notePitch{};
    std::array<float, 4> lastPitch{};
    std::array<float, 4> pitchFactor{};
    // 16.16 semitones.
    std::array<int32_t, 4> basePitch{};
    std::array<int32_t, 4> stepPitch{};
    std::array<int32_t, 4> detune{};
    std::array<uint8_t, 4> originalKey{};
    std::array<bool, 4> fixedPitch{};
    std::array<int32_t, 4> increment{};
    std::array<int32_t, 4> slope{};
    std::array<SampleDataSourceBase*, 4> dataSource{};
    std::array<int64_t, 4> startPosition{};
    std::array<int64_t, 4> consumedPosition{};
    std::array<uint32_t, 4> startCounter{};
    std::array<bool, 4> startDataHeld{};
    // The soft pedal was down when the lane started: an oscillator with an una corda set
    // plays from it.
    std::array<bool, 4> unaCorda{};
};

// What the mixing loop reads per lane. Increments are Q26: 1.0 plays one source frame per
// output frame.
struct PcmOscRenderState
{
    std::array<const uint8_t*, 4> startData{};
    std::array<int32_t, 4> startFrames{};
    std::array<int32_t, 4> end{};       // the last frame, relative to the start
    std::array<int32_t, 4> loopStart{}; // relative to the start
    std::array<int32_t, 4> loopLength{};
    std::array<StreamingBuffer*, 4> stream{};
    std::array<int32_t, 4> increment{};
    std::array<int32_t, 4> previousIncrement{};
    std::array<uint32_t, 4> incrementUpdateMask{};
    std::array<float, 4> loopPitchFactor{};
    std::array<float, 4> leftGain{};
    std::array<float, 4> rightGain{};
    std::array<uint32_t, 4> sampleRateWord{};
    std::array<int32_t, 4> channelSelect{};
    std::array<uint16_t, 4> descrambleWord{};
    std::array<bool, 4> oneShot{};
    std::array<bool, 4> waveSequence{};
    std::array<bool, 4> encoding1{};
    std::array<bool, 4> stereo{};
    std::array<std::array<DecoderPair, 2>, 4> startDecoder{};
    std::array<std::array<DecoderState, 2>, 4> offsetDecoder{};
    // Frames played from the start, kept by the mixing loop.
    std::array<int64_t, 4> position{};
};

// The sample-playing oscillator of a voice model: a multisample set and two playing
// parameters, and on the audio side the start, pitch and level of each lane's sample.
// Start-cache references are taken and given back by posted edit transactions; the audio
// side allocates nothing and takes no lock.
class PcmOsc : public TypedStorableObjectBase<TavuProtocolMessage::PcmOsc, ServerObject>
{
public:
    explicit PcmOsc(const char* name = "PCM Osc");
    ~PcmOsc() override;

    void WriteToMessage(TavuProtocolMessage::PcmOsc& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PcmOsc& message) override;
    virtual void AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force);
    virtual void ReleaseSampleData();
    virtual DynamicMultiSampleSetVelocityZone* GetVelocityZone(const PcmOscLaneState& state, int lane) const;

    // ---- audio side ----

    bool StartLane(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note, float gain) noexcept;
    bool StartLaneStep(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note,
                       const WaveSequenceStep& step) noexcept;
    // The first step of a wave-sequence voice: the lane plays its wave-sequence layer,
    // no sample starts yet. False when the lane's layer is no wave sequence.
    bool SelectZoneForVoice(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note,
                            MultiSampleBase* multiSample, float trimGain) noexcept;
    void UpdateLaneGains(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note,
                         MultiSampleBase* multiSample, float gain) noexcept;
    bool StartSample(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note, float gain,
                     MultiSampleBase* multiSample, MultiSampleSetVelocityZoneBase& zone,
                     const WaveSequenceStep* step) noexcept;
    void UpdateLaneIncrement(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, bool force) noexcept;
    // (increment, slope) of a lane; fixed is the fixed-pitch correction in 16.16 semitones.
    static std::array<int32_t, 2> ComputeIncrement(const PcmOscLaneState& state, int lane, int32_t fixed) noexcept;
    bool IsLanePlaying(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render) noexcept;
    // Bit set per lane of the mask that is still playing.
    uint32_t AreLanesPlaying(Voice* const* voices, PcmOscLaneState& state, PcmOscRenderState& render,
                             uint32_t laneMask) noexcept;
    static bool IsLaneAtEnd(const PcmOscRenderState& render, int lane) noexcept;
    void StopLane(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render) noexcept;
    static void ClearLane(PcmOscLaneState& state, PcmOscRenderState& render, int lane) noexcept;
    static void ResetLane(PcmOscLaneState& state, PcmOscRenderState& render, int lane) noexcept;
    // The voice's wave-sequence block, when it holds one, goes back to the engine's pool:
    // both of the block's voices let go of it.
    static void ReturnWaveSequenceBlock(Voice& voice) noexcept;

    // The key zone that holds the note: a guess from the note, then scans.
    static MultiSampleKeyZoneBase* FindKeyZone(MultiSampleBase* multiSample, int32_t note) noexcept;

    MultiSampleSet& GetMultiSampleSet() { return multiSampleSet; }
    IntParameter& GetFrequencyOffset() { return frequencyOffset; }
    BoolParameter& GetUseAlternateOffset() { return useAlternateOffset; }
    bool IsSampleDataAcquired() const noexcept { return sampleDataAcquired; }
    // The engine's sample counter: blocks of 64 frames.
    uint32_t GetSampleCounter() const noexcept;

    static const ParameterDescriptor& GetFrequencyOffsetDescriptor();

protected:
    // The start data of a set's zones that reference it (every zone when forced), when
    // the set is in use or forced; release gives back what the zones that reference it hold.
    static void AcquireSetSampleData(MultiSampleSet& set, PoolObject::LoadStatusListener* listener, bool force);
    static void ReleaseSetSampleData(MultiSampleSet& set);

private:
    void ApplyLevelCorrections(const SampleBase& sample, const SampleDataSourceBase& source, PcmOscRenderState& render,
                               int lane) const noexcept;
    void PostStartCacheEdit(SampleDataSourceBase* source, int64_t frame, bool acquire) noexcept;

    MultiSampleSet multiSampleSet;
    IntParameter frequencyOffset;
    BoolParameter useAlternateOffset;
    bool sampleDataAcquired = false;
};

} // namespace Corvane
