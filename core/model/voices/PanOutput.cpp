/*
 * Computes the four gains that place a mono or stereo voice in the stereo field, from level, pan,
 * mute and solo. StartVoicePan stores a voice's random value and alternate place in its lane, then
 * runs ComputePanGains, which can be repeated on that state as modulations move.
 * ComputeSingleGains does the same for one lane without voice state. Both end in ApplyPanLaw,
 * which turns position and gain into the matrix.
 */
#include "PanOutput.h"

#include <algorithm>

#include "GainDecibelParameterDescriptor.h"
#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"
#include "VectorFunctions.h"

namespace Corvane {

// Without a random pan the parameter is still initialised, though not added as a child, because
// ComputePanGains reads it in either case and 0 selects the normal pan.
PanOutput::PanOutput(const char* name, bool randomPanFlag) : StorableServerObject(name), withRandomPan(randomPanFlag)
{
    AddParameter(&level, "Level", &PanOutputLevelDescriptor, IntValue(0), 1);
    if (withRandomPan)
        AddParameter(&randomPan, "Random Pan", &BoolModulatableDescriptor, IntValue(0), 1);
    else
        randomPan.Init("Pan random (unused)", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&pan, "Pan", &PanModulatableDescriptor, IntValue(0), 1);
    AddParameter(&mute, "Mute", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&solo, "Solo", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

// Four voices give -1, +1, -1, +1; five give -1, +1, 0, -1, +1. Flipping the parity above the
// middle keeps both sides equal in number: three voices give -1, 0, +1, where plain parity would
// put both outer voices on the left. A single voice stays in the centre.
float AlternatePanPosition(int32_t index, int32_t count)
{
    if (count < 2)
        return 0.0f;
    bool odd = (index & 1) != 0;
    if ((count & 1) != 0) {
        const int32_t middle = count / 2;
        if (index == middle)
            return 0.0f;
        // Above the middle the alternation runs on from the voice below it.
        if (index > middle)
            odd = !odd;
    }
    return odd ? 1.0f : -1.0f;
}

PanOutput::~PanOutput()
{
    NotifyDeletedOnce();
}

void PanOutput::WriteToMessage(TavuProtocolMessage::PanOutput& message) const
{
    // Without a random pan the field is left unset in the message, and ReadFromMessage skips it
    // likewise.
    if (withRandomPan)
        BoolParameter::WriteToMessage(randomPan, *message.mutable_pan()->mutable_random());
    FloatParameter::WriteToMessage(pan, *message.mutable_pan()->mutable_pan_signed_percent());
    FloatParameter::WriteToMessage(level, *message.mutable_level_db());
    BoolParameter::WriteToMessage(mute, *message.mutable_mute());
    BoolParameter::WriteToMessage(solo, *message.mutable_solo());
}

void PanOutput::ReadFromMessage(const TavuProtocolMessage::PanOutput& message)
{
    if (withRandomPan)
        BoolParameter::ReadFromMessage(randomPan, message.pan().random());
    FloatParameter::ReadFromMessage(pan, message.pan().pan_signed_percent());
    FloatParameter::ReadFromMessage(level, message.level_db());
    BoolParameter::ReadFromMessage(mute, message.mute());
    BoolParameter::ReadFromMessage(solo, message.solo());
}

void PanOutput::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    // The fixed pan has no effect on per-voice gains while random pan is on, so it is disabled for
    // that time.
    if (child == &randomPan)
        pan.SetEnabled(randomPan.GetStoredValue() == 0);
}

void PanOutput::ClearModulations()
{
    for (ParameterBase* parameter :
         {static_cast<ParameterBase*>(&level), static_cast<ParameterBase*>(&randomPan),
          static_cast<ParameterBase*>(&pan), static_cast<ParameterBase*>(&mute), static_cast<ParameterBase*>(&solo)})
        parameter->DeleteAllChildObjects();
}

// Mono sources use an equal-power law: at the centre the angle is half a quarter turn, and both
// sides get about 0.707 of the gain. Stereo sources keep the channel on the side panned towards at
// full gain and fold the other one over: at 0.5 the right stays whole while the left is split,
// about 0.707 to each side. At 0 a stereo signal passes straight through.
void PanOutput::ApplyPanLaw(const LaneFloats& p, const LaneFloats& t, bool stereoSource, PanGains& gains,
                            const LaneInts& laneMask)
{
    LaneFloats angle;
    // For stereo, positions up to 0 use p + 1, so the centre gives a full quarter turn: cosine 0,
    // sine 1, and right stays right.
    for (size_t lane = 0; lane < 4; ++lane)
        angle[lane] = !stereoSource ? (p[lane] + 1.0f) * 0.5f : (p[lane] > 0.0f ? p[lane] : p[lane] + 1.0f);
    const LaneFloats sine = SinQuarterTurnsVector(angle);
    const LaneFloats cosine = CosQuarterTurnsVector(angle);
    for (size_t lane = 0; lane < 4; ++lane) {
        // Lanes outside the mask keep the gains they had.
        if (laneMask[lane] == 0)
            continue;
        const float g = t[lane];
        if (!stereoSource) {
            gains.leftToLeft[lane] = g * cosine[lane];
            gains.leftToRight[lane] = g * sine[lane];
            gains.rightToLeft[lane] = 0.0f;
            gains.rightToRight[lane] = 0.0f;
        } else if (p[lane] > 0.0f) {
            gains.leftToLeft[lane] = g * cosine[lane];
            gains.leftToRight[lane] = g * sine[lane];
            gains.rightToLeft[lane] = 0.0f;
            gains.rightToRight[lane] = g;
        } else {
            gains.leftToLeft[lane] = g;
            gains.leftToRight[lane] = 0.0f;
            gains.rightToLeft[lane] = g * cosine[lane];
            gains.rightToRight[lane] = g * sine[lane];
        }
    }
}

void PanOutput::ComputePanGains(const SoundingVoiceVector& vector, PanVoiceState& state, PanGains& gains,
                                const PanInputs& inputs, bool gate, bool soloActive, bool stereoSource,
                                const LaneInts& laneMask) const
{
    const ModulationSourceData* data = &vector;
    const LaneInts random = randomPan.GetModulatedValue(data);
    const LaneInts position = pan.GetModulatedValue(data);
    const LaneInts muted = mute.GetModulatedValue(data);
    const LaneFloats level = MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(this->level, data);
    LaneFloats p;
    LaneFloats t;
    for (size_t lane = 0; lane < 4; ++lane) {
        // Pan is stored in hundredths, whereas the random value is used directly as a position.
        const float place = random[lane] == 0 ? float(position[lane]) / 100.0f : state.random[lane];
        // Spread is added to the voice's own place and may overshoot, so the sum is clamped: pan
        // 80 with spread 0.5 on the right gives 1.3, held at 1.
        p[lane] = std::min(std::max(place + inputs.spread * state.alternatePan[lane], -1.0f), 1.0f);
        t[lane] = level[lane] * inputs.outputScale[lane];
        // While some output is soloed, only this output's solo switch counts, so one that is both
        // muted and soloed still sounds. With gate off neither applies.
        if (gate && (soloActive ? !IsSoloOn() : muted[lane] != 0))
            t[lane] = 0.0f;
    }
    ApplyPanLaw(p, t, stereoSource, gains, laneMask);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            state.gain[lane] = t[lane];
}

void PanOutput::StartVoicePan(const SoundingVoiceVector& vector, PanVoiceState& state, PanGains& gains,
                              const PanInputs& inputs, int32_t lane, float alternatePan, float random, bool gate,
                              bool soloActive, bool stereoSource) const
{
    const auto l = size_t(lane);
    state.gain[l] = 0.0f;
    // These must be in place before the gains are computed, since ComputePanGains reads them from
    // the state.
    state.alternatePan[l] = alternatePan;
    state.random[l] = random;
    LaneInts mask{};
    mask[l] = SoundingVoiceVector::kAllOnes;
    ComputePanGains(vector, state, gains, inputs, gate, soloActive, stereoSource, mask);
}

// Only lane 0 of the gains is written; the other three lanes keep their contents.
float PanOutput::ComputeSingleGains(const ModulationSourceData* data, PanGains& gains, bool gate, bool soloActive,
                                    bool stereoSource) const
{
    float t = MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(level, data)[0];
    if (gate && (soloActive ? !IsSoloOn() : mute.GetModulatedValue(data)[0] != 0))
        t = 0.0f;
    const LaneFloats p{float(pan.GetModulatedValue(data)[0]) / 100.0f, 0.0f, 0.0f, 0.0f};
    const LaneFloats g{t, 0.0f, 0.0f, 0.0f};
    static constexpr LaneInts kFirstLane{-1, 0, 0, 0};
    ApplyPanLaw(p, g, stereoSource, gains, kFirstLane);
    return t;
}

} // namespace Corvane
