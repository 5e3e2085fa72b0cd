/*
 * Plays the velocity layer chosen for a voice on one of four parallel lanes, either from a
 * multisample or from a wave sequence whose steps restart the lane. Starting a lane goes from
 * layer to key zone to sample, then fills two structures: the lane state keeps pitch and ownership
 * between blocks, the render state holds what rendering reads. The per-block query then refreshes
 * the pitch increment and hands back stream data already played. The object side loads and saves
 * the parameters and acquires sample data, while the audio side posts its start cache holds and
 * releases as edit transactions.
 */
#include "PcmOsc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AudioThreadManager.h"
#include "EngineContext.h"
#include "FixedExp2.h"
#include "Performance.h"
#include "SampleScrambleWord.h"
#include "SoundingVoiceVector.h"
#include "StreamingManager.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3WaveSequencer.h"
#include "PerformanceDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
int32_t SaturateToInt32(double value)
{
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value); // toward zero
}

std::array<float, 4> KeyZoneLevels(const MultiSampleKeyZoneBase& keyZone)
{
    const ZoneLevels levels = keyZone.GetLevels();
    return {levels.left, levels.right, 0.0f, 0.0f};
}

// The mask keeps the index in 0 to 3, the range of every per-lane array.
int LaneOf(const Voice& voice)
{
    return voice.GetLaneId() & 3;
}

// Picks the key used for the key zone lookup, not the sounding pitch. Note 60 with octave 1,
// transpose -2, 50 cents and no further pitch is 60 + 0.5 + 12 - 2 = 70.5, so key 70.
int32_t StepKeyOffset(const WaveSequenceStep& step, double note)
{
    return SaturateToInt32(note + step.furtherPitch + step.tuneCents / 100.0 + step.octave * 12 + step.transpose);
}

// Pitch of the step in semitones with 16 fraction bits. Octave 1, transpose -2 and 50 cents give
// 10.5 * 65536 = 688128. The step's further pitch counts in StepKeyOffset but is left out here.
int32_t StepPitch(const WaveSequenceStep& step)
{
    return SaturateToInt32((double(step.octave) * 12.0 + step.transpose + step.tuneCents * 0.01) * 65536.0);
}
} // namespace

const ParameterDescriptor& PcmOsc::GetFrequencyOffsetDescriptor()
{
    return ZR3FrequencyOffsetDescriptor;
}

PcmOsc::PcmOsc(const char* name) : TypedStorableObjectBase(name), multiSampleSet("MultiSample Set")
{
    AddChild(&multiSampleSet);
    AddParameter(&frequencyOffset, "Frequency Offset", &ZR3FrequencyOffsetDescriptor, IntValue(0), 1);
    AddParameter(&useAlternateOffset, "Use Alternate Offset", &BoolModulatableDescriptor, IntValue(0), 1);
}

PcmOsc::~PcmOsc()
{
    NotifyDeletedOnce();
}

// ---- object side ----

void PcmOsc::WriteToMessage(TavuProtocolMessage::PcmOsc& message) const
{
    multiSampleSet.WriteToMessage(*message.mutable_multi_sample_set());
    FloatParameter::WriteToMessage(frequencyOffset, *message.mutable_frequency_offset_hz());
    BoolParameter::WriteToMessage(useAlternateOffset, *message.mutable_use_alternate_offset());
}

void PcmOsc::ReadFromMessage(const TavuProtocolMessage::PcmOsc& message)
{
    multiSampleSet.ReadFromMessage(message.multi_sample_set());
    FloatParameter::ReadFromMessage(frequencyOffset, message.frequency_offset_hz());
    BoolParameter::ReadFromMessage(useAlternateOffset, message.use_alternate_offset());
}

// Repeated calls do nothing until ReleaseSampleData clears the flag, so a second acquire cannot
// stack another hold on the zones, even with force set.
void PcmOsc::AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force)
{
    if (sampleDataAcquired)
        return;
    AcquireSetSampleData(multiSampleSet, listener, force);
    sampleDataAcquired = true;
}

// Force overrides both the set's and the zones' own answer about needing start data, and is passed
// on as the zone's rebind argument. Layers without a zone are skipped.
void PcmOsc::AcquireSetSampleData(MultiSampleSet& set, PoolObject::LoadStatusListener* listener, bool force)
{
    if (!set.NeedsStartData() && !force)
        return;
    for (int i = 0; i < set.GetNumLayers(); ++i) {
        DynamicMultiSampleSetVelocityZone* layer = set.GetLayer(i);
        MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
        if (zone != nullptr && (force || zone->NeedsStartData()))
            zone->AcquireStartData(listener, force);
    }
}

void PcmOsc::ReleaseSetSampleData(MultiSampleSet& set)
{
    if (!set.NeedsStartData())
        return;
    for (int i = 0; i < set.GetNumLayers(); ++i) {
        DynamicMultiSampleSetVelocityZone* layer = set.GetLayer(i);
        MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
        if (zone != nullptr && zone->NeedsStartData())
            zone->ReleaseStartData();
    }
}

void PcmOsc::ReleaseSampleData()
{
    if (!sampleDataAcquired)
        return;
    ReleaseSetSampleData(multiSampleSet);
    sampleDataAcquired = false;
}

// The result can be null when the lane's zone index names no layer, so callers test it before use.
DynamicMultiSampleSetVelocityZone* PcmOsc::GetVelocityZone(const PcmOscLaneState& state, int lane) const
{
    return multiSampleSet.GetLayer(state.zoneIndex[size_t(lane)]);
}

// Time in frames at 64 per block, as an unsigned value that may wrap. Compare two readings by
// their signed difference, as IsLanePlaying does, not by size.
uint32_t PcmOsc::GetSampleCounter() const noexcept
{
    EngineContext* context = GetContext();
    return context != nullptr ? context->GetBlockCounter() * 64u : 0u;
}

// ---- audio side ----

MultiSampleKeyZoneBase* PcmOsc::FindKeyZone(MultiSampleBase* multiSample, int32_t note) noexcept
{
    const int n = multiSample != nullptr ? multiSample->GetNumKeyZones() : 0;
    if (n == 0 || note < 0)
        return nullptr;
    const auto holds = [&](int i) {
        MultiSampleKeyZoneBase* zone = multiSample->GetKeyZone(i);
        return zone != nullptr && zone->GetBottomKey() <= note && note <= zone->GetTopKey() ? zone : nullptr;
    };
    const auto scanDown = [&](int from) -> MultiSampleKeyZoneBase* {
        for (int i = from; i >= 0; --i)
            if (MultiSampleKeyZoneBase* zone = holds(i))
                return zone;
        return nullptr;
    };
    const auto scanUp = [&](int from) -> MultiSampleKeyZoneBase* {
        for (int i = from; i < n; ++i)
            if (MultiSampleKeyZoneBase* zone = holds(i))
                return zone;
        return nullptr;
    };
    // Assumes zones spread evenly over 128 keys: with 88 zones, note 60 gives 60 * 87 / 128 = 40.
    // The minimum keeps notes above 127 inside the list.
    const int guess = std::min(n - 1, int(int64_t(note) * (n - 1) / 128));
    MultiSampleKeyZoneBase* guessed = multiSample->GetKeyZone(guess);
    // The likelier side is searched first. The other side is still tried, so a list whose zones
    // are not in key order also yields its match.
    if (note < guessed->GetBottomKey()) {
        MultiSampleKeyZoneBase* found = scanDown(guess - 1);
        return found != nullptr ? found : scanUp(guess + 1);
    }
    if (note > guessed->GetTopKey()) {
        MultiSampleKeyZoneBase* found = scanUp(guess + 1);
        return found != nullptr ? found : scanDown(guess - 1);
    }
    return guessed;
}

// Expects the caller to have set the lane's zone index, velocity, note pitch and pitch factor,
// since all of them are read on the way. It does not let go of an earlier sound's stream or cache
// hold, so a lane still holding either goes through StopLane first. True means a plain zone
// started; a wave sequence lane returns false even when its first step sounds.
bool PcmOsc::StartLane(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note, float gain) noexcept
{
    const int lane = LaneOf(voice);
    DynamicMultiSampleSetVelocityZone* layer = GetVelocityZone(state, lane);
    MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
    const size_t l = size_t(lane);
    if (zone != nullptr && layer->GetZoneType() == ParameterDescriptorVelocityZoneType::kWaveSequence) {
        ZR3WaveSequencer& sequencer = static_cast<WaveSequenceVelocityZone*>(zone)->GetWaveSequencer();
        // AttachVoice comes last so that it is not tried when the vector or the sequencer's sample
        // lane is absent. If one of the three fails, control falls to the reset at the end, which
        // also gives back the voice's parameter block.
        if (voice.GetVector() != nullptr && sequencer.GetSampleLane() != nullptr && sequencer.AttachVoice(voice)) {
            // The sequencer's first step plays at once; its later steps restart the lane.
            WaveSequenceStep step;
            sequencer.StartVoice(voice, step);
            state.stepPitch[l] = StepPitch(step);
            render.waveSequence[l] = true;
            // The step's own gain replaces the gain argument. A first step that cannot start
            // leaves the lane silent but still marked as a wave sequence and with its block, so a
            // later step can start it.
            if (!StartSample(voice, state, render, note, step.gain, step.multiSample, *zone, &step))
                ClearLane(state, render, lane);
            return false;
        }
    } else if (zone != nullptr) {
        state.stepPitch[l] = 0;
        render.waveSequence[l] = false;
        if (StartSample(voice, state, render, note, gain, zone->GetMultiSample(), *zone, nullptr))
            return true;
    }
    ResetLane(state, render, lane);
    ReturnWaveSequenceBlock(voice);
    return false;
}

// Gives the block back to the pool of the engine context recorded in the block itself. Without a
// block, context or pool nothing happens, and a voice without a performance uses slot 0.
void PcmOsc::ReturnWaveSequenceBlock(Voice& voice) noexcept
{
    VoiceRecord* record = voice.GetRecord();
    WaveSequencerSubRateParams* block = record != nullptr ? record->waveSequenceState : nullptr;
    EngineContext* context = block != nullptr ? block->engineContext : nullptr;
    WaveSequencerParamsPool* pool = context != nullptr ? context->GetWaveSequencerParamsPool() : nullptr;
    if (pool == nullptr)
        return;
    const Performance* performance = voice.GetVector() != nullptr ? voice.GetVector()->GetPerformance() : nullptr;
    pool->ReturnBlock(performance != nullptr ? performance->GetSlotIndex() : 0, block);
    // A voice the block never took is no holder of it, yet lets go of it as well.
    if (record->waveSequenceState == block)
        record->waveSequenceState = nullptr;
}

// Moves a running wave sequence lane to its next step. The old hold and stream are let go first,
// because StartSample overwrites the source, start position and stream pointer needed to release
// them.
bool PcmOsc::StartLaneStep(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note,
                           const WaveSequenceStep& step) noexcept
{
    const int lane = LaneOf(voice);
    const size_t l = size_t(lane);
    if (state.dataSource[l] != nullptr && state.startDataHeld[l])
        PostStartCacheEdit(state.dataSource[l], state.startPosition[l], false);
    state.startDataHeld[l] = false;
    state.dataSource[l] = nullptr;
    if (render.stream[l] != nullptr) {
        if (EngineContext* context = GetContext())
            if (StreamingManager* streaming = context->GetStreamingManager())
                streaming->CloseStream(render.stream[l]);
        render.stream[l] = nullptr;
    }
    state.stepPitch[l] = StepPitch(step);
    DynamicMultiSampleSetVelocityZone* layer = GetVelocityZone(state, lane);
    MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
    if (zone != nullptr && StartSample(voice, state, render, note, step.gain, step.multiSample, *zone, &step))
        return true;
    ClearLane(state, render, lane);
    return false;
}

// True marks the lane as driven by a wave sequence, with its step pitch back at zero. Other layer
// types return false and leave the lane untouched.
bool PcmOsc::SelectZoneForVoice(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float,
                                MultiSampleBase*, float) noexcept
{
    const int lane = LaneOf(voice);
    DynamicMultiSampleSetVelocityZone* layer = GetVelocityZone(state, lane);
    if (layer == nullptr || layer->GetZoneType() != ParameterDescriptorVelocityZoneType::kWaveSequence)
        return false;
    state.stepPitch[size_t(lane)] = 0;
    render.waveSequence[size_t(lane)] = true;
    return true;
}

// Fills the lane for one sample and reports whether it can sound. It may fail after writing part
// of the state, so callers clear the lane on false. At that point nothing needs releasing: the
// failing exits come before a stream is stored or a cache hold is posted.
bool PcmOsc::StartSample(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note, float gain,
                         MultiSampleBase* multiSample, MultiSampleSetVelocityZoneBase& zone,
                         const WaveSequenceStep* step) noexcept
{
    const int lane = LaneOf(voice);
    const size_t l = size_t(lane);
    // Floor, unlike a plain cast, turns a note of -0.5 into -1, which the check below rejects.
    const double floored = std::floor(double(note));
    const int32_t key = step != nullptr ? StepKeyOffset(*step, floored) : int32_t(floored);
    if (key < 0 || multiSample == nullptr)
        return false;
    MultiSampleKeyZoneBase* keyZone = FindKeyZone(multiSample, key);
    SampleBase* sample = keyZone != nullptr ? keyZone->GetSample() : nullptr;
    SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
    if (source == nullptr)
        return false;

    state.dataSource[l] = source;
    render.sampleRateWord[l] = source->GetSampleRate();
    render.encoding1[l] = source->IsEncoded();
    // Written for each sample, zero included, so that the word of the lane's previous sample does
    // not carry over.
    render.descrambleWord[l] = source->IsFactoryBank() && !source->IsEncoded() ? kSampleScrambleWord : 0;

    // Base pitch is relative to key 69, in 1/65536 semitone, with the tune in thousandths of a
    // semitone. Original key 60 and tune 500 give 9 * 65536 + 32768 = 622592 plus the source's
    // offset. ComputeIncrement later adds the note minus 69, so the sum is the distance from the
    // original key.
    state.basePitch[l] = source->GetPitchOffset() + int32_t(int64_t(keyZone->GetTune()) * 65536 / 1000)
                         - keyZone->GetOriginalKey() * 65536 + 69 * 65536;
    state.originalKey[l] = uint8_t(keyZone->GetOriginalKey());
    bool fixedPitch = keyZone->IsFixedPitch();
    // A step's select of 0 keeps the key zone's setting, 1 turns fixed pitch off and 2 or more
    // turns it on.
    if (step != nullptr && step->fixedPitchSelect != 0)
        fixedPitch = step->fixedPitchSelect >= 2;
    state.fixedPitch[l] = fixedPitch;
    state.detune[l] = int32_t(int64_t(zone.GetDetune().GetStoredValue()) * 65536 / 100);

    // Forced, because the last pitch may equal the new note's while base pitch, detune or step
    // pitch have changed. The previous increment is then set equal, so no change from the lane's
    // former sound remains between the two.
    UpdateLaneIncrement(voice, state, render, true);
    render.previousIncrement[l] = render.increment[l];

    if (sample->IsReverse() || (step != nullptr && step->reverse) || zone.IsReverseOneShot())
        return false;

    // A step brings its own offset code; otherwise the modulated switch picks the zone's alternate
    // or normal one for this lane. The same code later selects the decoder state, which has to
    // match the frame where playback starts.
    int32_t code = 0;
    if (step != nullptr)
        code = step->startOffset;
    else if (useAlternateOffset.GetModulatedValue(voice.GetVector())[l] != 0)
        code = zone.GetAlternateStartOffset();
    else
        code = zone.GetStartOffset();

    const int64_t start = sample->GetStartOffset(code);
    const int64_t end = sample->GetEnd();
    const int64_t loopStart = sample->GetLoopStart();
    const bool oneShot = sample->IsOneShot();
    // The audio side does not wait for loading: without its start cache the lane fails to start.
    if (!source->IsStartCacheLoaded(start, false))
        return false;

    // The end frame is inclusive, hence the + 1 in the loop length. Positions in the render state
    // count from the start frame: start 100, loop start 500 and end 1099 give loop start 400,
    // length 600 and end 999.
    render.oneShot[l] = oneShot;
    render.loopLength[l] = oneShot ? 0 : int32_t(end - loopStart + 1);
    render.loopStart[l] = int32_t(loopStart - start);
    state.startPosition[l] = start;
    state.startDataHeld[l] = false;
    int32_t frames = 0;
    render.startData[l] = source->GetStartCacheData(start, frames, false);
    render.startFrames[l] = frames;
    render.stream[l] = nullptr;
    // A stream is opened when the cache falls short of the last frame. With start 0, end 9999 and
    // 4096 cached frames it supplies frames 4096 to 9999; with all 10000 cached there is no
    // stream.
    if (int64_t(frames) < end - start + 1) {
        EngineContext* context = GetContext();
        StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr;
        render.stream[l] = streaming != nullptr ? streaming->OpenStream(source, int32_t(start + frames), int32_t(end),
                                                                        !oneShot, int32_t(loopStart), 0)
                                                : nullptr;
        if (render.stream[l] == nullptr)
            return false;
        state.consumedPosition[l] = 0;
    }
    state.startCounter[l] = GetSampleCounter();
    render.end[l] = int32_t(end - start);
    render.position[l] = 0;
    render.loopPitchFactor[l] =
        oneShot ? 1.0f : float(FixedExp2(int32_t(int64_t(sample->GetLoopTune()) * 65536 / 1000))) / 16777216.0f;

    // Gains.
    std::array<float, 4> v = zone.GetVelocityGain(state.velocity[l], KeyZoneLevels(*keyZone));
    for (float& g : v)
        g *= gain;
    render.leftGain[l] = v[0];
    if (source->GetNumChannels() < 2) {
        render.stereo[l] = false;
        render.channelSelect[l] = 0;
        render.rightGain[l] = 0.0f;
    } else {
        // The key zone's channel wins, and 0 there defers to the step or the zone. A final 0 means
        // stereo; any other value plays one channel on both outputs, both with the left level.
        int32_t selection = keyZone->GetChannel();
        if (selection == 0)
            selection = step != nullptr ? step->channelSelect : zone.GetEffectiveChannelSelect();
        render.channelSelect[l] = selection;
        render.stereo[l] = selection == 0;
        render.rightGain[l] = selection == 0 ? v[1] : v[0];
    }
    if (render.encoding1[l]) {
        const int channels = source->GetNumChannels() < 2 ? 1 : 2;
        for (int c = 0; c < channels; ++c) {
            render.startDecoder[l][size_t(c)] = source->GetDecoderPair(c);
            render.offsetDecoder[l][size_t(c)] = sample->GetDecoderState(code, c);
        }
    }
    ApplyLevelCorrections(*sample, *source, render, lane);

    // The hold is posted last, after each check has passed, so a failed start leaves none behind.
    if (zone.NeedsStartData()) {
        state.startDataHeld[l] = true;
        PostStartCacheEdit(source, start, true);
    }
    return true;
}

// Multiplies the gains in place, so it must run once on freshly computed gains; a second pass
// would apply the factors twice. The boost takes precedence over the channel gains of encoded
// sources: a factor of 4 is about 12 dB.
void PcmOsc::ApplyLevelCorrections(const SampleBase& sample, const SampleDataSourceBase& source,
                                   PcmOscRenderState& render, int lane) const noexcept
{
    const size_t l = size_t(lane);
    if (sample.IsBoost12dB()) {
        render.leftGain[l] *= 4.0f;
        render.rightGain[l] *= 4.0f;
    } else if (render.encoding1[l]) {
        if (render.stereo[l]) {
            render.leftGain[l] *= source.GetChannelGain(0);
            render.rightGain[l] *= source.GetChannelGain(1);
        } else {
            const float factor = source.GetChannelGain(render.channelSelect[l] == 2 ? 1 : 0);
            render.leftGain[l] *= factor;
            render.rightGain[l] *= factor;
        }
    }
}

// Acquire and release have to come in pairs with the same source and frame, which is why the lane
// keeps both until it lets go. The closure carries a bare pointer, so the source must live until
// the transaction has run.
void PcmOsc::PostStartCacheEdit(SampleDataSourceBase* source, int64_t frame, bool acquire) noexcept
{
    EngineContext* context = GetContext();
    if (context == nullptr)
        return;
    // Two words of capture: the closure stays inside the function object, so posting
    // allocates nothing.
    if (acquire)
        context->GetAudioThreadManager().PostEditTransaction(
            this, [source, frame] { source->AcquireStartCacheBlock(frame, false, kLoadModeNow, nullptr); });
    else
        context->GetAudioThreadManager().PostEditTransaction(
            this, [source, frame] { source->ReleaseStartCacheBlock(frame, false, false); });
}

// Rebuilds the gains of a lane from the layer, key zone and velocity, keeping the channel
// selection made at the start. If the zone or source cannot be found, the old gains stay.
void PcmOsc::UpdateLaneGains(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, float note,
                             MultiSampleBase* multiSample, float gain) noexcept
{
    const int lane = LaneOf(voice);
    const size_t l = size_t(lane);
    DynamicMultiSampleSetVelocityZone* layer = GetVelocityZone(state, lane);
    MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
    MultiSampleKeyZoneBase* keyZone = FindKeyZone(multiSample, int32_t(std::floor(note)));
    SampleBase* sample = keyZone != nullptr ? keyZone->GetSample() : nullptr;
    SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
    if (zone == nullptr || source == nullptr)
        return;
    std::array<float, 4> v = zone->GetVelocityGain(state.velocity[l], KeyZoneLevels(*keyZone));
    for (float& g : v)
        g *= gain;
    render.leftGain[l] = v[0];
    if (source->GetNumChannels() >= 2)
        render.rightGain[l] = render.channelSelect[l] == 0 ? v[1] : v[0];
    ApplyLevelCorrections(*sample, *source, render, lane);
}

// Returns the increment and its slope, which is scaled by the lane's pitch factor. The pitch parts
// are summed in 64 bits and then clamped, so extreme tunings saturate instead of wrapping.
std::array<int32_t, 2> PcmOsc::ComputeIncrement(const PcmOscLaneState& state, int lane, int32_t fixed) noexcept
{
    const size_t l = size_t(lane);
    const int64_t p = SaturateToInt32((double(state.notePitch[l]) - 69.0) * 65536.0);
    const int64_t x = int64_t(state.stepPitch[l]) + state.detune[l] + state.basePitch[l] + p + fixed;
    const int32_t clamped = int32_t(std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                                      std::min<int64_t>(std::numeric_limits<int32_t>::max(), x)));
    // The cap leaves room for the shift: 0x0FFFFFFF << 2 is 0x3FFFFFFC, still positive as int32_t.
    const uint32_t r = std::min<uint32_t>(FixedExp2(clamped), 0x0FFFFFFFu);
    const int32_t increment = int32_t(r << 2);
    const int64_t factor = SaturateToInt32(double(state.pitchFactor[l]) * 65536.0);
    // 128 bits are needed: a value below 2^28 times a factor up to 2^31, shifted down by 16,
    // reaches 2^43, and the constant just under 2^26 brings it to about 2^69.
    const __int128 scaled = (__int128(int64_t(r) * factor) >> 16) * 62021759;
    // A division, not a shift: a negative pitch factor rounds toward zero like a positive one.
    const __int128 slope = scaled / (__int128(1) << 30) * 4;
    const int32_t saturated =
        int32_t(std::clamp<__int128>(slope, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    return {increment, saturated};
}

// Recomputes the increment when the note pitch has moved or the caller forces it, and otherwise
// reuses the stored one. The update mask is set for an unforced change with a non-zero slope.
void PcmOsc::UpdateLaneIncrement(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render, bool force) noexcept
{
    const size_t l = size_t(LaneOf(voice));
    if (state.notePitch[l] != state.lastPitch[l] || force) {
        // Cancels the played key but not bends. With original key 60 and note 72 this is -12
        // semitones, so a note pitch of 72.5 sounds half a semitone above the sample's own pitch.
        const int32_t fixed = state.fixedPitch[l] ? (int32_t(state.originalKey[l]) - voice.GetNote()) * 65536 : 0;
        const std::array<int32_t, 2> computed = ComputeIncrement(state, int(l), fixed);
        state.increment[l] = computed[0];
        state.slope[l] = computed[1];
        state.lastPitch[l] = state.notePitch[l];
        render.incrementUpdateMask[l] = computed[1] != 0 && !force ? 0xFFFFFFFFu : 0u;
        render.increment[l] = computed[0];
    } else {
        render.increment[l] = state.increment[l];
        render.incrementUpdateMask[l] = 0;
    }
    // Added to the render increment alone, so the stored increment stays clean and the offset does
    // not pile up over blocks. With base pitch 0, an offset of 10 (1 Hz) adds 10 / 4400 *
    // 67108864, about 152520.
    const int32_t offset = frequencyOffset.GetModulatedValue(voice.GetVector())[l];
    if (offset != 0) {
        // The offset's tenths of a hertz against the original key's 440 Hz, whatever note plays.
        const double added = std::exp2(double(state.basePitch[l]) / (12.0 * 65536.0)) * offset / 4400.0 * 67108864.0;
        render.increment[l] = SaturateToInt32(double(render.increment[l]) + added);
    }
}

// More than a query: it updates the increment and hands played stream data back. A second call at
// the same position consumes nothing more, but it finds the pitch unchanged and clears the update
// mask set by the first.
bool PcmOsc::IsLanePlaying(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render) noexcept
{
    const size_t l = size_t(LaneOf(voice));
    if (render.startData[l] == nullptr)
        return false;
    UpdateLaneIncrement(voice, state, render, false);
    // In the block where the lane started, its position says nothing yet. The signed difference
    // survives wrapping: a start at 0xFFFFFFC0 and a counter of 0 differ by 64.
    if (int32_t(GetSampleCounter() - state.startCounter[l]) <= 0)
        return true;
    const int64_t position = render.position[l];
    if (StreamingBuffer* stream = render.stream[l]) {
        const int64_t available = render.startFrames[l];
        const bool pastOneShotEnd = render.oneShot[l] && position > int64_t(render.end[l]) + 1;
        if (position > available && !pastOneShotEnd && state.dataSource[l] != nullptr) {
            // Only frames past the start cache came from the stream.
            const int64_t from = std::max(state.consumedPosition[l], available);
            // Consumption is counted in bytes. With 1000 cached frames and 4 bytes per frame,
            // position 1064 hands back 64 * 4 = 256 bytes, and position 1128 in the next block
            // another 256.
            const int64_t frameBytes =
                int64_t(state.dataSource[l]->GetNumChannels()) * state.dataSource[l]->GetBytesPerSample();
            if (position > from) {
                if (EngineContext* context = GetContext())
                    if (StreamingManager* streaming = context->GetStreamingManager())
                        streaming->Consume(stream, int32_t((position - from) * frameBytes));
            }
            state.consumedPosition[l] = position;
        }
    }
    return !IsLaneAtEnd(render, int(l));
}

// Bit n of the mask and of the result stands for lane n. Each voice must sit at the index of its
// own lane, because IsLanePlaying takes the lane from the voice.
uint32_t PcmOsc::AreLanesPlaying(Voice* const* voices, PcmOscLaneState& state, PcmOscRenderState& render,
                                 uint32_t laneMask) noexcept
{
    uint32_t playing = 0;
    for (int lane = 0; lane < 4; ++lane)
        if ((laneMask & (1u << lane)) != 0 && voices[lane] != nullptr && IsLanePlaying(*voices[lane], state, render))
            playing |= 1u << lane;
    return playing;
}

// Looped sounds do not end here, and neither does a wave sequence lane, which waits at the end of
// a one-shot for its next step.
bool PcmOsc::IsLaneAtEnd(const PcmOscRenderState& render, int lane) noexcept
{
    const size_t l = size_t(lane);
    return render.oneShot[l] && render.position[l] >= render.end[l] && !render.waveSequence[l];
}

// Lets go of the cache hold and the stream. Both are cleared here, so calling it again releases
// nothing twice.
void PcmOsc::StopLane(Voice& voice, PcmOscLaneState& state, PcmOscRenderState& render) noexcept
{
    const int lane = LaneOf(voice);
    const size_t l = size_t(lane);
    if (state.dataSource[l] != nullptr && state.startDataHeld[l])
        PostStartCacheEdit(state.dataSource[l], state.startPosition[l], false);
    state.startDataHeld[l] = false;
    state.dataSource[l] = nullptr;
    if (render.stream[l] != nullptr) {
        if (EngineContext* context = GetContext())
            if (StreamingManager* streaming = context->GetStreamingManager())
                streaming->CloseStream(render.stream[l]);
        render.stream[l] = nullptr;
    }
}

// Forgets the pointers without closing the stream or releasing a hold, so it suits lanes that own
// neither. The null start data is what makes IsLanePlaying report the lane as silent.
void PcmOsc::ClearLane(PcmOscLaneState& state, PcmOscRenderState& render, int lane) noexcept
{
    const size_t l = size_t(lane);
    state.dataSource[l] = nullptr;
    render.stream[l] = nullptr;
    render.startData[l] = nullptr;
}

void PcmOsc::ResetLane(PcmOscLaneState& state, PcmOscRenderState& render, int lane) noexcept
{
    ClearLane(state, render, lane);
}

} // namespace Corvane
