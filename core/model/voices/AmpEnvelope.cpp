/*
 * Adapts the general envelope to amplitude: it stretches the release by the damper position and
 * lets the program's attack macro reshape the start and attack levels. GeneralAmpEGBase asks
 * GeneralEG for the plain segment times and levels and then adjusts them. VylAmpEG builds on that,
 * giving voices its oscillator calls alternate a fixed opening, ending some released voices at
 * once and using a steeper damper curve. Levels are computed with 1.0 standing for a stored 100,
 * separately for each lane of a voice vector.
 */
#include "AmpEnvelope.h"

#include <algorithm>
#include <cmath>

#include "ChannelValues.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "ProductBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "VoiceModelBase.h"
#include "VoiceOscillatorGains.h"

namespace Corvane {

namespace {

// The lane's level modulation sum in level units (1.0 = 100).
float LevelModulationSum(const IntParameter& parameter, const ModulationSourceData& vector, int32_t lane)
{
    // Without modulation children the sum is zero, so the descriptor lookup and the summing are
    // skipped.
    if (parameter.GetNumChildren() == 0)
        return 0.0f;
    // A descriptor of another kind gives a span of 0 and so no modulation. With a span of 100, a
    // lane sum of 0.5 becomes 0.5 in level units.
    auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(
        parameter.GetParameterDescriptor()->GetModulationIntensityDescriptor());
    const float span = intensity != nullptr ? float(intensity->GetSpan()) : 0.0f;
    return parameter.SumModulations(&vector)[size_t(lane)] * span * 0.01f;
}

// The descriptor's limits are in stored units, so they are scaled by 0.01 to match the level: a
// maximum of 100 becomes 1.0.
float ClampToDescriptor(float level, const IntParameter& parameter)
{
    const ParameterDescriptor& descriptor = *parameter.GetParameterDescriptor();
    return std::min(std::max(level, float(descriptor.GetMinimumInt()) * 0.01f),
                    float(descriptor.GetMaximumInt()) * 0.01f);
}

} // namespace

// While GeneralEG is being constructed only its own refresh can run, so the three levels are set
// again here. Keep the list the same as in RefreshParameters.
GeneralAmpEGBase::GeneralAmpEGBase(ModulationContext* owner, int32_t subRateMultiple, const char* name)
    : GeneralEG(owner, subRateMultiple, true, name, false, false)
{
    // The base constructor refreshed as a general envelope.
    Reset(attackLevel, 100);
    Reset(breakLevel, 100);
    Reset(sustainLevel, 100);
}

GeneralAmpEGBase::~GeneralAmpEGBase() = default;

// The general refresh comes first, so that these three levels are the last ones applied.
void GeneralAmpEGBase::RefreshParameters()
{
    GeneralEG::RefreshParameters();
    Reset(attackLevel, 100);
    Reset(breakLevel, 100);
    Reset(sustainLevel, 100);
}

int32_t GeneralAmpEGBase::GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                                         int32_t lane) const noexcept
{
    const int32_t ticks = GeneralEG::GetSegmentTime(segment, vector, block, lane);
    return segment == kRelease ? ScaleReleaseTime(ticks, vector, lane) : ticks;
}

// Answers 0, which leaves the release unscaled, when the lanes have no patch, the patch has no
// half damper or there are no channel values.
int32_t GeneralAmpEGBase::DamperValue(const ModulationSourceData& vector) noexcept
{
    const SoundingVoiceVector* voices = vector.GetVoiceVector();
    const ProgramPatchBase* patch = voices != nullptr ? voices->GetPatch() : nullptr;
    const ChannelValuesBase* channel = vector.GetChannelValues();
    if (patch == nullptr || !patch->HasHalfDamper() || channel == nullptr)
        return 0;
    return channel->GetController(kDamperController).value;
}

// The factor that multiplies the release time. The plain curve rises to 3.2 at a damper of 64 and
// stays there. With the product capability and a zero sustain level it goes on rising, in pieces
// that meet at their ends: 3.2 at 64, 5.9 at 80 and about 53.98 at 127.
double GeneralAmpEGBase::DamperReleaseFactor(int32_t d, bool productCapability, bool sustainIsZero) noexcept
{
    if (!productCapability || !sustainIsZero)
        return 1.0 + 0.034375 * std::min(d, 64);
    if (d < 64)
        return 1.0 + 0.034375 * d;
    if (d < 80)
        return 3.2 + 0.16875 * (d - 64);
    return 5.9 + 1.0229166666666667 * (d - 80);
}

int32_t GeneralAmpEGBase::ScaleReleaseTime(int32_t ticks, const ModulationSourceData& vector,
                                           int32_t lane) const noexcept
{
    const int32_t d = DamperValue(vector);
    if (d == 0)
        return ticks;
    ProductBase* product = ProductBase::GetProduct();
    const bool capability = product != nullptr && product->UsesAlternateAmpEgVelocityCurve();
    const bool sustainIsZero = GetSegmentLevel(kSustain, vector, lane) == 0.0f;
    // The product is truncated to whole ticks: 101 ticks at a damper of 40 are multiplied by 2.375
    // and give 239.
    return int32_t(double(ticks) * DamperReleaseFactor(d, capability, sustainIsZero));
}

// Fades the start level and its modulation towards zero as r nears 0.25. A start of 0.5 with
// modulation 0.2 and r = 0.125 gives 0.25 + 0.1 = 0.35. Beyond 0.25 the result can be negative,
// and MacroLevel clamps it.
float GeneralAmpEGBase::RaisedStartLevel(float start, float modulationSum, float r) noexcept
{
    float level = start * (1.0f - 4.0f * r);
    if (r < 0.25f)
        level += (1.0f - 4.0f * r) * modulationSum;
    return level;
}

// Moves the attack level towards 1.0 while its modulation fades. An attack of 0.5 with modulation
// 0.2 and r = 0.125 gives 0.75 + 0.1 = 0.85. Beyond 0.25 an attack below 1.0 overshoots it, which
// MacroLevel's clamp limits.
float GeneralAmpEGBase::RaisedAttackLevel(float attack, float modulationSum, float r) noexcept
{
    float level = attack + (1.0f - attack) * 4.0f * r;
    if (r < 0.25f)
        level += (1.0f - 4.0f * r) * modulationSum;
    return level;
}

// Answers 0 when the patch, its program or the attack macro is absent, which makes MacroLevel use
// the ordinary level.
float GeneralAmpEGBase::GetAttackModifier(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    const SoundingVoiceVector* voices = vector.GetVoiceVector();
    const ProgramPatchBase* patch = voices != nullptr ? voices->GetPatch() : nullptr;
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    if (program == nullptr || !program->GetMacroModifiers().IsPresent(ProgramMacroModifiers::kAttack))
        return 0.0f;
    // The macro source answers the value of the set the vector's alternate flag selects.
    FourFloats value;
    program->GetMacroModifiers().GetFixed(ProgramMacroModifiers::kAttack).GetSource().GetValue(value, &vector, 0);
    return value[size_t(lane)];
}

float GeneralAmpEGBase::MacroLevel(const IntParameter& parameter, const ModulationSourceData& vector, int32_t lane,
                                   bool start) const noexcept
{
    const float r = GetAttackModifier(vector, lane);
    if (r <= 0.0f)
        return LevelOf(parameter, vector, lane);
    // The stored level and the modulation are fetched separately because the macro fades the
    // modulation on its own. The clamp comes last, as either formula can leave the parameter's
    // range.
    const float stored = float(parameter.GetStoredValue()) * 0.01f;
    const float sum = LevelModulationSum(parameter, vector, lane);
    return ClampToDescriptor(start ? RaisedStartLevel(stored, sum, r) : RaisedAttackLevel(stored, sum, r), parameter);
}

float GeneralAmpEGBase::GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return MacroLevel(startLevel, vector, lane, true);
}

float GeneralAmpEGBase::GetAttackLevel(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return MacroLevel(attackLevel, vector, lane, false);
}

// The oscillator pointer is kept, not owned, so it must stay valid as long as the envelope uses
// it. Null means that no voice is alternate.
VylAmpEG::VylAmpEG(ModulationContext* owner, int32_t subRateMultiple, const char* name,
                   const VoiceOscillatorGains* gains)
    : GeneralAmpEGBase(owner, subRateMultiple, name), oscillator(gains)
{
}

VylAmpEG::~VylAmpEG() = default;

bool VylAmpEG::IsAlternate(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return oscillator != nullptr && oscillator->IsAlternateVoice(vector, lane);
}

int32_t VylAmpEG::GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                                 int32_t lane) const noexcept
{
    if (IsAlternate(vector, lane)) {
        if (segment == kAttack)
            return kAlternateAttackTicks;
        if (segment == kDecay)
            return kAlternateDecayTicks;
    }
    return GeneralAmpEGBase::GetSegmentTime(segment, vector, block, lane);
}

// For an alternate voice the attack level is 0, like its start level, and decay and slope are at
// full level. Sustain and the other segments still follow the parameters.
float VylAmpEG::GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept
{
    if (IsAlternate(vector, lane)) {
        if (segment == kAttack)
            return 0.0f;
        if (segment == kDecay || segment == kSlope)
            return 1.0f;
    }
    return GeneralAmpEGBase::GetSegmentLevel(segment, vector, lane);
}

float VylAmpEG::GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return IsAlternate(vector, lane) ? 0.0f : GeneralAmpEGBase::GetStartLevel(vector, lane);
}

// A released voice with a zero sustain level skips its release and finishes at once if either
// owner setting is 0 and no voice model reports it active. Otherwise the ordinary release runs.
void VylAmpEG::HandleVoiceRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    const SoundingVoiceVector* voices = vector.GetVoiceVector();
    const Voice* voice = voices != nullptr ? voices->GetVoice(lane) : nullptr;
    if (voice != nullptr && GetSegmentLevel(kSustain, vector, lane) == 0.0f) {
        // Both start at 1, so without an oscillator the early finish is never chosen.
        int32_t first = 1;
        int32_t second = 1;
        if (oscillator != nullptr)
            oscillator->GetOwnerSettings(vector, lane, first, second);
        const ProgramPatchBase* patch = voice->GetPatch();
        const VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
        if ((first == 0 || second == 0) && (model == nullptr || !model->ReportsVoiceActive(*voice))) {
            FinishEnvelope(vector, block, lane);
            return;
        }
    }
    GeneralAmpEGBase::HandleVoiceRelease(vector, block, lane);
}

// Matches the general extended curve up to 80, then climbs far faster, reaching about 979.3 at
// 127.
double VylAmpEG::DamperReleaseFactor(int32_t d) noexcept
{
    if (d <= 63)
        return 1.0 + 0.034375 * d;
    if (d <= 79)
        return 3.2 + 0.16875 * (d - 64);
    return 5.9 + 20.710416666666667 * (d - 80);
}

// Unlike the general version, this depends on neither the product nor the sustain level, so the
// lane is unused.
int32_t VylAmpEG::ScaleReleaseTime(int32_t ticks, const ModulationSourceData& vector, int32_t) const noexcept
{
    const int32_t d = DamperValue(vector);
    if (d == 0)
        return ticks;
    return int32_t(double(ticks) * DamperReleaseFactor(d));
}

} // namespace Corvane
