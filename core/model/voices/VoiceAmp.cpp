/*
 * Works out how loud each of the four lanes of a voice vector is, and fades a lane after its
 * release. The moving values live in a VoiceLevelState that the caller owns, so one amplifier can
 * serve many vectors. A lane must first go through StartVoiceLevel, which resets its ramp and
 * captures its start values. ProcessLevel then runs once per block, multiplying the result of
 * ComputeLevel by the ramp that ReleaseLevel sets going, and IsLaneFinished reads the end time it
 * stamps. ComputeModulatedValue follows a similar chain for display, without the ramp and the
 * captured values.
 */
#include "VoiceAmp.h"

#include <algorithm>
#include <cmath>

#include "EngineContext.h"
#include "ModulationSource.h"
#include "ProgramPatchBase.h"
#include "SharedDescriptors.h"
#include "VoiceOscillatorGains.h"

namespace Corvane {

namespace {

// The headroom up to 2 lets one factor boost a level that a later factor lowers again;
// ProcessLevel cuts the final output to 1.
float ClampLevel(float x)
{
    return std::min(std::max(x, 0.0f), 2.0f);
}

// This is 2^-24, the spacing of floats just below 1, so even the smallest release step still moves
// a level of 1.
constexpr float kSmallestLevelStep = 1.0f / 16777216.0f;

} // namespace

// n / 65535 for velocities 0..127, the last entry repeated so that 127 interpolates inside.
// clang-format off
const std::array<uint16_t, VoiceAmp::kVelocityTableSize> VoiceAmp::kVelocityGainTable{
    240,   240,   240,   241,   242,   245,   248,   253,   259,   267,   276,   287,   301,   317,   336,   357,
    381,   408,   439,   473,   511,   553,   598,   648,   703,   762,   826,   895,   969,   1048,  1133,  1224,
    1321,  1424,  1533,  1649,  1771,  1901,  2037,  2181,  2332,  2491,  2658,  2833,  3016,  3207,  3407,  3616,
    3833,  4060,  4297,  4542,  4798,  5064,  5339,  5625,  5921,  6228,  6546,  6875,  7216,  7567,  7931,  8306,
    8693,  9092,  9504,  9928,  10365, 10815, 11278, 11755, 12245, 12748, 13266, 13797, 14343, 14904, 15479, 16068,
    16673, 17293, 17929, 18580, 19247, 19930, 20629, 21344, 22076, 22824, 23590, 24373, 25173, 25990, 26825, 27678,
    28549, 29438, 30346, 31272, 32217, 33181, 34165, 35167, 36189, 37231, 38293, 39375, 40478, 41601, 42744, 43909,
    45094, 46301, 47529, 48779, 50051, 51344, 52660, 53999, 55360, 56743, 58150, 59580, 61033, 62510, 64010, 65535,
    65535};
// clang-format on

VoiceAmp::VoiceAmp(ModulationContext* ownerContext, const char* name, int32_t defaultLevel, bool velocityIntensityFlag)
    : StorableServerObject(name), context(ownerContext), withVelocityIntensity(velocityIntensityFlag)
{
    AddParameter(&level, "Level", &PercentUnsignedModulatableDescriptor, IntValue(defaultLevel), 1);
    // Without the flag the parameter is initialised but not added, and the message and level code
    // below skip it.
    if (withVelocityIntensity)
        AddParameter(&velocityIntensity, "Velocity Intensity", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    else
        velocityIntensity.Init("Velocity Intensity", &PercentSignedModulatableDescriptor, IntValue(0), 1);
    // Both modulations take the level parameter as their target, so it has to be set up before
    // they are built.
    keyTrack =
        std::make_unique<BuiltInModulation>("Level Key Track Modulation", level, GetModulationContext(), 3, true);
    lfo = std::make_unique<BuiltInModulation>("Level LFO Modulation", level, GetModulationContext(), 2, true);
    ServerObject* modulations[] = {keyTrack.get(), lfo.get()};
    InsertChildren(modulations, 2, -1);
}

VoiceAmp::~VoiceAmp()
{
    // The notice goes out while both modulations still exist; they are then freed in reverse order
    // of creation.
    NotifyDeletedOnce();
    lfo.reset();
    keyTrack.reset();
}

ModulationContext* VoiceAmp::GetModulationContext() const
{
    // The constructor already calls this while building the modulations, which works because the
    // context is set in the initialiser list.
    return context != nullptr ? context : ServerObject::GetModulationContext();
}

void VoiceAmp::WriteToMessage(TavuProtocolMessage::VoiceAmp& message) const
{
    FloatParameter::WriteToMessage(level, *message.mutable_level_percent());
    if (withVelocityIntensity)
        FloatParameter::WriteToMessage(velocityIntensity, *message.mutable_velocity_intensity_percent());
    keyTrack->WriteBuiltInModulation(*message.mutable_level_key_track_modulation());
    lfo->WriteBuiltInModulation(*message.mutable_level_lfo_modulation());
}

void VoiceAmp::ReadFromMessage(const TavuProtocolMessage::VoiceAmp& message)
{
    FloatParameter::ReadFromMessage(level, message.level_percent());
    // An intensity found in the message is ignored when this amplifier has none, matching what
    // WriteToMessage leaves out.
    if (withVelocityIntensity)
        FloatParameter::ReadFromMessage(velocityIntensity, message.velocity_intensity_percent());
    keyTrack->ReadBuiltInModulation(message.level_key_track_modulation());
    lfo->ReadBuiltInModulation(message.level_lfo_modulation());
}

// The result is a control position for the level's descriptor, not a gain. Other parameters and
// lanes outside 0..3 go to the base class. Velocity intensity is read live here, while
// ComputeLevel uses the value captured at voice start, so the two can differ for a sounding voice.
float VoiceAmp::ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices, int lane) const
{
    if (&parameter != &level || lane < 0 || lane > 3)
        return StorableServerObject::ComputeModulatedValue(parameter, voices, lane);
    const auto l = size_t(lane);
    static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    float a = ClampLevel(level.GetNormalizedValue());
    const int count = level.GetNumChildren();
    for (int m = 0; m < count; ++m)
        if (auto* modulation = dynamic_cast<ModulationBase*>(level.GetServerChild(m))) {
            FourFloats amount;
            modulation->ComputeModulation(amount, level, voices, kUnit);
            // An amount of 0 changes nothing, 1 doubles and -1 silences. Since each product is
            // clamped, order matters: from 1, amounts of 1, 1 and -0.5 give 2, 2 and 1, where
            // unclamped products would end at 2.
            a = ClampLevel((1.0f + amount[l]) * a);
        }
    FourFloats keyTracked;
    FourFloats lfoDepth;
    keyTrack->ComputeModulation(keyTracked, level, voices, kUnit);
    lfo->ComputeModulation(lfoDepth, level, voices, kUnit);
    a = ClampLevel((1.0f + keyTracked[l]) * a);
    a = ClampLevel((1.0f + lfoDepth[l]) * a);
    // Velocity and envelope need a voice in the lane; with no vector or an empty lane the value
    // stops at the modulated parameter.
    const SoundingVoiceVector* vector = voices != nullptr ? voices->GetVoiceVector() : nullptr;
    if (vector != nullptr && vector->GetVoice(lane) != nullptr) {
        if (withVelocityIntensity) {
            const float intensity = float(velocityIntensity.GetModulatedValue(voices)[l]) / 100.0f;
            a = ClampLevel(a * VelocityGain(VelocityTablePosition(vector->velocity[l], intensity)));
        }
        // A voice's level goes through the envelope its patch selects; without one, through
        // the "Off" source, which gives 0.
        const ProgramPatchBase* patch = vector->GetPatch();
        const ModulationSource* envelope = patch != nullptr ? patch->GetSelectedEnvelopeSource() : nullptr;
        float factor = 0.0f;
        if (envelope != nullptr) {
            FourFloats value;
            envelope->GetValue(value, voices, 0);
            factor = value[l];
        }
        a = ClampLevel(a * factor);
    }
    // The descriptor takes whole percents, so 0.756 becomes 76 before the conversion.
    const auto percent = int32_t(std::lround(100.0f * a));
    return level.GetParameterDescriptor()->ValueToControlPosition(IntValue(percent));
}

// A factor of 1 leaves the level as it is; derived amplifiers override this, and StartVoiceLevel
// stores the answer.
float VoiceAmp::GetVoiceLevelFactor(const SoundingVoiceVector&, int32_t) const
{
    return 1.0f;
}

float VoiceAmp::VelocityGain(float x)
{
    const float clamped = std::min(std::max(x, 0.0f), 127.0f);
    const auto i = size_t(std::floor(clamped));
    const float a = float(kVelocityGainTable[i]);
    // For x = 127 this reads entry 128, which exists just for that case. For x = 126.5 the entries
    // 64010 and 65535 average to 64772.5, a gain of about 0.988.
    const float b = float(kVelocityGainTable[i + 1]);
    return (a + (b - a) * (clamped - float(i))) / 65535.0f;
}

float VoiceAmp::VelocityTablePosition(int32_t velocity, float intensity)
{
    // Positive intensity measures from velocity 127 and negative from 0, so either sign can only
    // lower the position from 127. Velocity 64 gives 64 at intensity 1, 95.5 at 0.5, and 63 at -1.
    const float x = (float(velocity) - (intensity > 0.0f ? 127.0f : 0.0f)) * intensity + 127.0f;
    return std::min(std::max(x, 0.0f), 127.0f);
}

// Touches one lane, because the other lanes of the vector may be sounding; rate and holdCount are
// shared by the lanes and stay as they are. With floor at 1 and step at 0 the ramp holds still
// until a release. Factor and intensity are frozen here, so later parameter changes do not reach
// them.
void VoiceAmp::StartVoiceLevel(const SoundingVoiceVector& vector, VoiceLevelState& state, int32_t lane) const
{
    const auto l = size_t(lane);
    state.level[l] = 1.0f;
    state.floor[l] = 1.0f;
    state.step[l] = 0.0f;
    state.endTime[l] = 0;
    state.levelFactor[l] = GetVoiceLevelFactor(vector, lane);
    state.velocityIntensity[l] =
        withVelocityIntensity ? float(velocityIntensity.GetModulatedValue(&vector)[l]) / 100.0f : 0.0f;
}

float VoiceAmp::StartVoiceLevel(const SoundingVoiceVector& vector, VoiceLevelState& state, int32_t lane,
                                float adjustment, float extra) const
{
    StartVoiceLevel(vector, state, lane);
    const auto l = size_t(lane);
    float& i = state.velocityIntensity[l];
    // A positive adjustment moves the intensity toward 1 and a negative one shrinks it toward 0:
    // from 0.5, an adjustment of 0.5 gives 0.75 and -0.5 gives 0.25. The reference writes into the
    // state, so the following ComputeLevel and later blocks use the new value.
    i = adjustment > 0.0f ? i + adjustment * (1.0f - i) : i * (1.0f + adjustment);
    VoiceLevelInputs inputs;
    // The extra modulation is not kept in the state; a caller that wants it in later blocks must
    // pass it in their inputs too. No envelope is set, so the first level leaves it out.
    inputs.extra.fill(extra);
    return ComputeLevel(vector, state, inputs)[l];
}

void VoiceAmp::ReleaseLevel(VoiceLevelState& state, int32_t lane, int32_t velocity)
{
    const auto l = size_t(lane);
    const float v = float(std::min(std::max(velocity, 0), 127)) / 127.0f;
    // From level 1, velocity 0 gives a target of 0.666 and velocity 127 gives 1, which means no
    // fall.
    const float target = ((1.0f - v) * 0.666f + v) * state.level[l];
    // Taking the smaller value keeps a repeated release from raising a floor that is already
    // lower.
    state.floor[l] = std::min(state.floor[l], target);
    // The step is fixed at release, so the ramp is linear: from 1 to 0.666 at a rate of 1/16 it is
    // 0.020875 and takes about 16 blocks. The minimum keeps the ramp moving when the distance is
    // tiny.
    state.step[l] = std::max((state.level[l] - state.floor[l]) * state.rate, kSmallestLevelStep);
}

// Computes all four lanes, running or not, and changes no state, which lets StartVoiceLevel call
// it for a first value without advancing a ramp.
LaneFloats VoiceAmp::ComputeLevel(const SoundingVoiceVector& vector, const VoiceLevelState& state,
                                  const VoiceLevelInputs& inputs) const
{
    const ModulationSourceData* data = &vector;
    static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    LaneFloats a;
    a.fill(ClampLevel(level.GetNormalizedValue()));
    const int count = level.GetNumChildren();
    for (int m = 0; m < count; ++m) {
        auto* modulation = dynamic_cast<ModulationBase*>(level.GetServerChild(m));
        // Children of the level that are not modulations are passed over.
        if (modulation == nullptr)
            continue;
        FourFloats amount;
        modulation->ComputeModulation(amount, level, data, kUnit);
        for (size_t lane = 0; lane < 4; ++lane)
            a[lane] = ClampLevel((1.0f + amount[lane]) * a[lane]);
    }
    FourFloats keyTracked;
    FourFloats lfoDepth;
    keyTrack->ComputeModulation(keyTracked, level, data, kUnit);
    lfo->ComputeModulation(lfoDepth, level, data, kUnit);
    for (size_t lane = 0; lane < 4; ++lane) {
        float x = ClampLevel(a[lane] * state.levelFactor[lane]);
        if (inputs.envelope != nullptr)
            x = ClampLevel(x * (*inputs.envelope)[lane]);
        if (withVelocityIntensity)
            x = ClampLevel(x
                           * VelocityGain(VelocityTablePosition(vector.velocity[lane], state.velocityIntensity[lane])));
        // The inner clamp comes before the extra modulation: a gain of 3 on 1 is held to 2, and an
        // extra of -0.5 then gives 1 rather than 1.5.
        x = ClampLevel((1.0f + inputs.extra[lane]) * ClampLevel(inputs.voiceGain[lane] * x));
        x = ClampLevel((1.0f + keyTracked[lane]) * x);
        x = ClampLevel((1.0f + lfoDepth[lane]) * x);
        a[lane] = x;
    }
    return a;
}

// Each call moves the ramps one step, so a second call in the same block would fade released lanes
// twice as fast. The output uses the level after the step.
LaneFloats VoiceAmp::ProcessLevel(const SoundingVoiceVector& vector, VoiceLevelState& state,
                                  const VoiceLevelInputs& inputs, int32_t blockCounter) const
{
    const LaneFloats a = ComputeLevel(vector, state, inputs);
    LaneFloats out;
    for (size_t lane = 0; lane < 4; ++lane) {
        const float before = state.level[lane];
        state.level[lane] = std::max(before - state.step[lane], state.floor[lane]);
        // The end time is stamped just on the block where the level reaches 0; stamping it on
        // every silent block would keep pushing the end away.
        if (before > 0.0f && state.level[lane] <= 0.0f)
            state.endTime[lane] = blockCounter + state.holdCount;
        out[lane] = std::min(std::max(a[lane] * state.level[lane], 0.0f), 1.0f);
    }
    return out;
}

bool VoiceAmp::IsLaneFinished(const VoiceLevelState& state, int32_t lane, int32_t blockCounter)
{
    const auto l = size_t(lane);
    // The unsigned difference stays right when the block counter wraps. A lane that reaches 0 in
    // block 10 with a holdCount of 2 has end time 12 and counts as finished from block 13.
    return state.level[l] <= 0.0f && int32_t(uint32_t(blockCounter) - uint32_t(state.endTime[l])) >= 1;
}

// The gains object is borrowed, not owned, and has to outlive this amplifier; null selects the
// neutral factor of the base class.
VylVoiceAmp::VylVoiceAmp(ModulationContext* context, const char* name, int32_t defaultLevel, bool withVelocityIntensity,
                         const VoiceOscillatorGains* gains)
    : VoiceAmp(context, name, defaultLevel, withVelocityIntensity), oscillator(gains)
{
}

float VylVoiceAmp::GetVoiceLevelFactor(const SoundingVoiceVector& vector, int32_t lane) const
{
    if (oscillator == nullptr)
        return VoiceAmp::GetVoiceLevelFactor(vector, lane);
    // The product is not clamped here, since ComputeLevel clamps it together with the level. A
    // gain of 0.5 and trim of 0.8 give 0.4, and a second trim of 0.5 makes that 0.2.
    float factor = oscillator->GetGain(vector, lane) * oscillator->GetTrim(vector, lane);
    if (oscillator->IsAlternateVoice(vector, lane))
        factor *= oscillator->GetSecondTrim(vector, lane);
    return factor;
}

} // namespace Corvane
