#include "EGBase.h"

#include <algorithm>
#include <cmath>

#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "ProgramMacroModifiers.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {

constexpr int32_t kAllOnesMask = ModulatorBaseSubRateParams::kAllOnes;

struct CurveRows
{
    CurveRows()
    {
        for (int32_t c = 0; c < EGCurveTable::kNumCurves; ++c) {
            const double b = c == 0 ? 1.5 : std::ldexp(1.0, c);
            for (int32_t i = 0; i < EGCurveTable::kNumEntries; ++i) {
                const double x = double(std::min(i, 1024)) / 1024.0;
                rows[c][i] = float((1.0 - std::pow(b, -x)) / (1.0 - 1.0 / b));
            }
            rows[c][0] = 0.0f;
            rows[c][1024] = rows[c][1025] = 1.0f;
        }
    }
    float rows[EGCurveTable::kNumCurves][EGCurveTable::kNumEntries];
};

// Built with the program, before any envelope runs.
const CurveRows curveRows;

float Clamp1(float x)
{
    return std::min(std::max(x, -1.0f), 1.0f);
}

uint32_t IncrementOf(int32_t ticks)
{
    return EGBase::kPhaseEnd / uint32_t(std::max(ticks, 1));
}

} // namespace

float EGCurveTable::Entry(int32_t curve, int32_t index) noexcept
{
    return curveRows.rows[curve][index];
}

float EGCurveTable::Evaluate(int32_t curve, uint32_t phase) noexcept
{
    const float* row = curveRows.rows[std::min(std::max(curve, 0), kNumCurves - 1)];
    const uint32_t i = std::min(phase, EGBase::kPhaseEnd) >> 21;
    const float f = float(phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
    return row[i] + f * (row[i + 1] - row[i]);
}

// ---------------------------------------------------------------------------------------

void EGSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto& other = static_cast<const EGSubRateParams&>(source);
    const size_t d = size_t(destinationLane);
    const size_t s = size_t(sourceLane);
    target[d] = other.target[s];
    configuredTime[d] = other.configuredTime[s];
    length[d] = other.length[s];
    elapsed[d] = other.elapsed[s];
    increment[d] = other.increment[s];
    phase[d] = other.phase[s];
    startLevel[d] = other.startLevel[s];
    delta[d] = other.delta[s];
    curve[d] = other.curve[s];
    segment[d] = other.segment[s];
    zeroLength[d] = other.zeroLength[s] != 0 ? kAllOnes : 0;
}

void EGSubRateParams::ClearEnvelopeLane(int32_t lane) noexcept
{
    const size_t l = size_t(lane);
    target[l] = 0.0f;
    configuredTime[l] = length[l] = elapsed[l] = 0;
    increment[l] = phase[l] = 0;
    startLevel[l] = delta[l] = 0.0f;
    curve[l] = segment[l] = zeroLength[l] = 0;
}

// ---------------------------------------------------------------------------------------

EGBase::EGBase(const char* name, ModulationContext* owner, int32_t subRateMultiple, bool bipolar, bool triggerAtNoteOn)
    : ModulatorWithTriggerBase(name, owner, subRateMultiple, triggerAtNoteOn),
      ownerContext(owner),
      segmentTimeDescriptor(90.0f, 90.0f, subRateMultiple),
      releaseTimeDescriptor(90.0f, 11.0f, subRateMultiple)
{
    ParameterDescriptor* level = bipolar ? static_cast<ParameterDescriptor*>(&EGLevelBipolarDescriptor)
                                         : static_cast<ParameterDescriptor*>(&EGLevelUnipolarExtendedDescriptor);
    ParameterDescriptor* curve = &EGCurveIntegerDescriptor;
    startLevel.Init("Start Level", level, IntValue(0), 1);
    attackTime.Init("Attack Time", &segmentTimeDescriptor, IntValue(0), 1);
    attackCurve.Init("Attack Curve", curve, IntValue(0), 1);
    attackLevel.Init("Attack Level", level, IntValue(100), 1);
    decayTime.Init("Decay Time", &segmentTimeDescriptor, IntValue(OneSecond()), 1);
    decayCurve.Init("Decay Curve", curve, IntValue(0), 1);
    breakLevel.Init("Break Level", level, IntValue(100), 1);
    slopeTime.Init("Slope Time", &segmentTimeDescriptor, IntValue(OneSecond()), 1);
    slopeCurve.Init("Slope Curve", curve, IntValue(0), 1);
    sustainLevel.Init("Sustain Level", level, IntValue(100), 1);
    releaseTime.Init("Release Time", &releaseTimeDescriptor, IntValue(FiftyMilliseconds()), 1);
    releaseCurve.Init("Release Curve", curve, IntValue(0), 1);
    releaseLevel.Init("Release Level", level, IntValue(0), 1);
}

EGBase::~EGBase()
{
    // The parameters go before the base would detach them.
    RemoveChildren(0, GetNumChildren(), false);
}

int32_t EGBase::OneSecond() const
{
    return int32_t(std::lround(double(EGTimeParameterDescriptor::TicksPerSecond(GetSubRateMultiple()))));
}

int32_t EGBase::FiftyMilliseconds() const
{
    return int32_t(std::lround(double(EGTimeParameterDescriptor::TicksPerSecond(GetSubRateMultiple())) * 0.05));
}

void EGBase::Reset(ParameterBase& parameter, int32_t value)
{
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

void EGBase::RefreshParameters()
{
    trigger.ResetToDefaults();
    Reset(startLevel, 0);
    Reset(attackTime, 0);
    Reset(decayTime, OneSecond());
    Reset(slopeTime, OneSecond());
    Reset(releaseTime, FiftyMilliseconds());
    Reset(attackCurve, 0);
    Reset(decayCurve, 6);
    Reset(slopeCurve, 6);
    Reset(releaseCurve, 6);
}

void EGBase::ChangeMacroUsers(int32_t change)
{
    const auto apply = [this, change] {
        const int32_t users = macroUsers.load(std::memory_order_relaxed);
        if (change > 0)
            macroUsers.store(users + 1, std::memory_order_relaxed);
        else if (users > 0)
            macroUsers.store(users - 1, std::memory_order_relaxed);
    };
    RunOnEngine(ownerContext != nullptr ? ownerContext->GetEngineContext() : nullptr, apply);
}

void EGBase::AddMacroUser()
{
    ChangeMacroUsers(1);
}

void EGBase::RemoveMacroUser()
{
    ChangeMacroUsers(-1);
}

int32_t EGBase::ModulatedLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData& vector,
                              int32_t lane) noexcept
{
    return parameter.GetModulatedValue(&vector)[size_t(lane)];
}

const IntParameter& EGBase::CurveOf(const EGTimeParameter& time) const noexcept
{
    if (&time == &attackTime)
        return attackCurve;
    if (&time == &decayTime)
        return decayCurve;
    if (&time == &slopeTime)
        return slopeCurve;
    return releaseCurve;
}

int32_t EGBase::GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                               int32_t lane) const noexcept
{
    const EGTimeParameter& time = segment == kAttack                         ? attackTime
                                  : segment == kDecay                        ? decayTime
                                  : segment == kSlope || segment == kSustain ? slopeTime
                                                                             : releaseTime;
    const auto& descriptor = static_cast<const EGTimeParameterDescriptor&>(*time.GetParameterDescriptor());
    // The program's macros move the time while a macro uses the envelope: attack by the
    // attack macro, decay and slope by the decay macro, release by the release macro.
    float amount = 0.0f;
    bool reduce = false;
    if (const ProgramMacroModifiers* macros = vector.GetProgramMacros(); macros != nullptr && HasMacroUsers()) {
        const bool second = vector.UsesAlternateMacroSet();
        if (segment == kAttack) {
            amount = macros->GetEnvelopeMacro(ProgramMacroModifiers::kAttack, second);
            reduce = ScalesAttackModulationByMacro();
        } else if (segment == kDecay || segment == kSlope) {
            amount = macros->GetEnvelopeMacro(ProgramMacroModifiers::kDecay, second);
        } else {
            amount = std::clamp(macros->GetEnvelopeMacro(ProgramMacroModifiers::kRelease, second), -1.0f, 1.0f);
        }
    }
    const int32_t ticks = descriptor.GetModulatedTimeScaled(time, &vector, lane, amount, reduce);
    if (segment == kAttack || segment == kDecay || segment == kSlope)
        return ticks;
    return AdjustSegmentTime(vector, block, ticks, lane);
}

float EGBase::GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept
{
    const IntParameter& level = segment == kAttack                         ? attackLevel
                                : segment == kDecay                        ? breakLevel
                                : segment == kSlope || segment == kSustain ? sustainLevel
                                                                           : releaseLevel;
    const ProgramMacroModifiers* macros = vector.GetProgramMacros();
    if (macros == nullptr || !HasMacroUsers())
        return LevelOf(level, vector, lane);
    if (segment == kAttack)
        return GetAttackLevel(vector, lane);
    // The sustain level moves by the sustain macro toward the end of its range.
    const float amount = segment == kSlope || segment == kSustain
                             ? macros->GetEnvelopeMacro(ProgramMacroModifiers::kSustain, vector.UsesAlternateMacroSet())
                             : 0.0f;
    const auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(
        level.GetParameterDescriptor()->GetModulationIntensityDescriptor());
    if (intensity == nullptr)
        return LevelOf(level, vector, lane);
    const float moved = level.ApplyRelativeModulation(&vector, amount)[size_t(lane)];
    return std::floor(moved * float(intensity->GetSpan()) + 0.5f) * 0.01f;
}

float EGBase::GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return LevelOf(startLevel, vector, lane);
}

float EGBase::GetAttackLevel(const ModulationSourceData& vector, int32_t lane) const noexcept
{
    return LevelOf(attackLevel, vector, lane);
}

bool EGBase::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                            int32_t lane) noexcept
{
    Of(block).ClearEnvelopeLane(lane);
    return ModulatorWithTriggerBase::StartVoiceLane(vector, block, lane);
}

void EGBase::RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane) noexcept
{
    StartEnvelope(vector, Of(block), lane);
}

void EGBase::SetRun(EGSubRateParams& block, int32_t lane, int32_t ticks, float target, int32_t curve) noexcept
{
    const size_t l = size_t(lane);
    block.elapsed[l] = 0;
    block.length[l] = ticks;
    block.increment[l] = IncrementOf(ticks);
    block.zeroLength[l] = ticks == 0 ? kAllOnesMask : 0;
    block.phase[l] = 0;
    block.startLevel[l] = block.outputs[0].values[l];
    block.delta[l] = target - block.startLevel[l];
    block.target[l] = target;
    block.configuredTime[l] = ticks;
    block.curve[l] = std::min(std::max(curve, 0), EGCurveTable::kNumCurves - 1);
}

void EGBase::Retarget(EGSubRateParams& block, int32_t lane, float target) noexcept
{
    const size_t l = size_t(lane);
    const int32_t remaining = block.length[l] - block.elapsed[l];
    block.length[l] = remaining;
    block.elapsed[l] = 0;
    block.increment[l] = IncrementOf(remaining);
    block.zeroLength[l] = block.configuredTime[l] == 0 ? kAllOnesMask : 0;
    block.phase[l] = 0;
    block.startLevel[l] = block.outputs[0].values[l];
    block.delta[l] = target - block.startLevel[l];
    block.target[l] = target;
}

void EGBase::StartEnvelope(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    const size_t l = size_t(lane);
    block.trigger.fired[l] = kAllOnesMask;
    int32_t ticks = 0;
    int32_t segment = kAttack;
    for (; segment <= kSlope; ++segment) {
        block.segment[l] = segment;
        ticks = GetSegmentTime(segment, vector, block, lane);
        if (ticks != 0)
            break;
    }
    if (segment > kSlope) {
        segment = kSustain;
        ticks = 0;
    }
    block.segment[l] = segment;
    const float start = segment == kAttack ? GetStartLevel(vector, lane) : GetSegmentLevel(segment - 1, vector, lane);
    block.outputs[0].values[l] = Clamp1(start);
    block.outputs[0].steps[l] = 0.0f;
    if (segment == kSustain) {
        HandleVoiceRelease(vector, block, lane);
        return;
    }
    const IntParameter& curve = segment == kAttack ? attackCurve : segment == kDecay ? decayCurve : slopeCurve;
    const int32_t curveNumber = ModulatedLane(curve, vector, lane);
    SetRun(block, lane, ticks, GetSegmentLevel(segment, vector, lane), curveNumber);
}

void EGBase::StartSegment(const ModulationSourceData& vector, EGSubRateParams& block, const EGTimeParameter& time,
                          int32_t lane) noexcept
{
    const int32_t segment = block.segment[size_t(lane)];
    const float target = GetSegmentLevel(segment, vector, lane);
    const int32_t ticks = GetSegmentTime(segment, vector, block, lane);
    SetRun(block, lane, ticks, target, ModulatedLane(CurveOf(time), vector, lane));
}

void EGBase::StartRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    int32_t& segment = block.segment[size_t(lane)];
    if (segment == kRelease || segment == kFinished)
        return;
    segment = kRelease;
    StartSegment(vector, block, releaseTime, lane);
}

void EGBase::FinishEnvelope(const ModulationSourceData&, EGSubRateParams& block, int32_t lane) noexcept
{
    block.segment[size_t(lane)] = kFinished;
    block.trigger.fired[size_t(lane)] = 0;
}

void EGBase::AdvanceSegment(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    const size_t l = size_t(lane);
    block.outputs[0].values[l] = Clamp1(block.startLevel[l] + block.delta[l]);
    switch (block.segment[l]) {
    case kAttack:
        block.segment[l] = kDecay;
        StartSegment(vector, block, decayTime, lane);
        break;
    case kDecay:
        block.segment[l] = kSlope;
        StartSegment(vector, block, slopeTime, lane);
        break;
    case kSlope:
        HandleVoiceRelease(vector, block, lane);
        break;
    case kRelease:
        FinishEnvelope(vector, block, lane);
        break;
    default:
        break;
    }
}

void EGBase::HandleVoiceRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept
{
    const SoundingVoiceVector* voices = vector.GetVoiceVector();
    const Voice* voice = voices != nullptr ? voices->GetVoice(lane) : nullptr;
    // A voice that the damper holds outside the patch's range, and a source-triggered
    // envelope that ignores its note, release here.
    BoolParameter* atNoteOn = const_cast<ModulatorTrigger&>(trigger).GetTriggerAtNoteOn();
    const bool releaseNow =
        voice != nullptr
        && (voice->IsDamperHeldOutsideRange() || (atNoteOn != nullptr && atNoteOn->GetStoredValue() == 0));
    int32_t& segment = block.segment[size_t(lane)];
    if (!releaseNow) {
        segment = kSustain;
        return;
    }
    if (segment == kRelease || segment == kFinished)
        return;
    segment = kRelease;
    StartSegment(vector, block, releaseTime, lane);
}

void EGBase::ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept
{
    BoolParameter* atNoteOn = trigger.GetTriggerAtNoteOn();
    if (atNoteOn != nullptr && atNoteOn->GetStoredValue() == 0)
        return;
    StartRelease(*voice.GetVector(), Of(block), voice.GetLane());
}

void EGBase::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                            const FourInts& laneMask) noexcept
{
    EGSubRateParams& block = Of(base);
    FourInts fired{};
    FourInts released{};
    trigger.DetectTriggerEdges(&vector, block.trigger, fired, released, laneMask);
    const bool sounding = vector.GetVoiceVector() != nullptr;
    const bool retriggersInRelease = RetriggersInRelease();

    std::array<bool, 4> work{};
    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        const bool start = fired[l] != 0 && (block.segment[l] < kRelease || retriggersInRelease);
        if (start) {
            StartEnvelope(vector, block, lane);
            continue;
        }
        if (released[l] != 0 && !sounding) {
            StartRelease(vector, block, lane);
            continue;
        }
        work[l] = laneMask[l] != 0 && block.trigger.fired[l] != 0;
    }
    if (!work[0] && !work[1] && !work[2] && !work[3])
        return;

    FourFloats newTarget{};
    std::array<bool, 4> moving{};
    std::array<bool, 4> levelChanged{};
    int32_t numMoving = 0;
    int32_t numChanged = 0;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        if (!work[l])
            continue;
        const int32_t segment = block.segment[l];
        newTarget[l] = GetSegmentLevel(segment, vector, lane);
        if (segment == kSustain) {
            block.outputs[0].values[l] = newTarget[l];
            block.outputs[0].steps[l] = 0.0f;
        } else if (segment == kFinished) {
            block.outputs[0].values[l] = block.target[l];
            block.outputs[0].steps[l] = 0.0f;
        } else {
            moving[l] = true;
            ++numMoving;
            levelChanged[l] = newTarget[l] != block.target[l];
            numChanged += levelChanged[l] ? 1 : 0;
        }
    }
    if (numMoving == 0)
        return;

    std::array<bool, 4> timeChanged{};
    if (numMoving < 4 || numChanged < 4) {
        for (int32_t lane = 0; lane < 4; ++lane) {
            const size_t l = size_t(lane);
            if (!moving[l])
                continue;
            const int32_t ticks = GetSegmentTime(block.segment[l], vector, block, lane);
            timeChanged[l] = ticks != block.configuredTime[l];
            block.configuredTime[l] = ticks;
        }
    }

    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        if (!moving[l])
            continue;
        if (levelChanged[l]) {
            Retarget(block, lane, newTarget[l]);
        } else if (timeChanged[l]) {
            const int32_t oldLength = block.length[l];
            const int32_t ticks = block.configuredTime[l];
            block.length[l] = ticks;
            block.increment[l] = IncrementOf(ticks);
            block.zeroLength[l] = ticks == 0 ? kAllOnesMask : 0;
            block.elapsed[l] =
                oldLength == 0 ? 0 : int32_t(int64_t(ticks) * int64_t(block.elapsed[l]) / int64_t(oldLength));
        }
        const uint64_t phase = uint64_t(block.phase[l]) + block.increment[l];
        block.phase[l] = uint32_t(std::min<uint64_t>(phase, kPhaseEnd));
        const float shape = EGCurveTable::Evaluate(block.curve[l], block.phase[l]);
        const float level = block.startLevel[l] + shape * block.delta[l];
        block.outputs[0].steps[l] = block.zeroLength[l] != 0 ? Clamp1(level - block.outputs[0].values[l]) : 0.0f;
        block.outputs[0].values[l] = level;
        block.elapsed[l] += 1;
        block.target[l] = newTarget[l];
    }
    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        if (!moving[l])
            block.outputs[0].steps[l] = 0.0f;
        block.zeroLength[l] = 0;
    }
    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        if (moving[l] && (block.phase[l] >= kPhaseEnd || block.elapsed[l] >= block.length[l]))
            AdvanceSegment(vector, block, lane);
    }
}

} // namespace Corvane
