/*
 * Walks a voice through the timing steps of a rhythmic step generator and works out, tick by tick,
 * how long a step lasts, how far its gate has run and how the old and new sounds crossfade.
 * EvaluateVoice counts the remaining length down, passes a running step to InStep and at its end
 * calls Advance, which gets the next step from the sequence control and has StartStep compute its
 * timing. Per-voice state lives in the block passed in, while the lane holds the parameters the
 * voices share. Step lengths are ticks in time mode and sync clock units in tempo mode, but
 * crossfade lengths are ticks in both. StartStepTiming has to follow StartStep, because the gate
 * is a share of the new step's length.
 */
#include "TimingLane.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "EngineContext.h"
#include "MidiSyncManager.h"
#include "Modulation.h"
#include "ModulationSource.h"
#include "NoteLengthParameterDescriptor.h"
#include "RhythmicStepGenerator.h"
#include "RhythmicStepGeneratorMasterControl.h"
#include "StepRandom.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace timing_lane {
namespace {
// Turns the sync manager's 32.32 fixed-point positions and increments into clock units.
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;
// After a gate end the release factor runs 0.67, 0.33, 0 over three ticks. It multiplies the
// levels cumulatively, so a level of 1 goes to 0.67, then about 0.22, then 0.
constexpr float kReleaseStart = 0.67f;
constexpr float kReleaseStep = 0.34f;
constexpr int32_t kDefaultMode = 1;
constexpr int32_t kDefaultSwingResolution = 5;
constexpr int32_t kDefaultCrossfadeType = 1;
constexpr int32_t kDefaultSpeed = 100;
// A modulator output's source numbers start above this.
constexpr int kLastPlainSource = 315;

// A modulated value comes as a group of four voices, and the low two bits of the voice number pick
// the one wanted.
int32_t Modulated(const IntParameter& parameter, const ModulationSourceData* vector, int32_t voice)
{
    return parameter.GetModulatedValue(vector)[size_t(voice & 3)];
}

int RoundHalfAway(double x)
{
    // The cast truncates towards zero, so the half is added with the sign of x: 2.5 gives 3 and
    // -2.5 gives -3.
    return int(x < 0.0 ? x - 0.5 : x + 0.5);
}
} // namespace
} // namespace timing_lane

// Speed.

double TimingLane::SpeedScaleParameter::GetModulatedSpeed(const ModulationSourceData* vector,
                                                          int32_t voice) const noexcept
{
    // The stored speed is a percentage, so 100 starts the product at 1.0; the modulations below
    // multiply it rather than add to it.
    double s = double(float(GetStoredValue()) * 0.01f);
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        auto* modulation = dynamic_cast<ModulationBase*>(GetServerChild(i));
        if (modulation == nullptr)
            continue;
        FourFloats intensity{};
        modulation->GetIntensity(intensity, *this, vector);
        // The intensity times 100 is the base and the source value the exponent: a base of 2
        // doubles the speed at a source value of 1 and halves it at -1. A base of 1 cannot change
        // anything and is passed over before the source is read.
        const double m = double(intensity[size_t(voice & 3)]) * 100.0;
        if (m == 1.0)
            continue;
        double v = 0.0;
        if (const ModulationSource* source = modulation->GetSourceSelector().GetSource()) {
            const int id = modulation->GetSourceSelector().GetSourceId();
            FourFloats values{};
            // Above 315 the last argument cycles through 0 to 3 with the source number, so 316
            // gives 1 and 319 gives 0; plain sources pass 0.
            source->GetValue(values, vector, id > timing_lane::kLastPlainSource ? (id + 1) & 3 : 0);
            v = double(values[size_t(voice & 3)]);
        }
        // The power is taken on complex numbers because a negative base with a fractional exponent
        // has no real result and would give NaN; the real part is kept. A base of 0 uses the
        // source value itself as the factor.
        const double factor =
            m == 0.0 ? v : std::pow(std::complex<double>(m, 0.0), std::complex<double>(v, 0.0)).real();
        s *= factor;
    }
    // The lower bound keeps the result above zero, which InverseSpeed needs as it divides by it.
    return std::min(std::max(s, 0.01), 100.0);
}

// The lane.

TimingLane::TimingLane(const char* laneName, RhythmicStepGenerator* owner, bool loopOnly)
    : StorableServerObject(laneName, RhythmicStepGeneratorSubRateParams::kTimingLaneIndex, loopOnly), generator(owner)
{
    AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue("Timing Lane"), 1);
    AddParameter(&mode, "Mode", &SequenceModeDescriptor, IntValue(timing_lane::kDefaultMode), 1);
    AddParameter(&swing, "Swing", &SwingPercentDescriptor, IntValue(0), 1);
    AddParameter(&swingResolution, "Swing Resolution", &SwingResolutionDescriptor,
                 IntValue(timing_lane::kDefaultSwingResolution), 1);
    AddParameter(&crossfadeType, "XFade Type", &XFadeTypeDescriptor, IntValue(timing_lane::kDefaultCrossfadeType), 1);
    AddParameter(&speed, "Speed", &SpeedScaleParameterDescriptor::GetInstance(), IntValue(timing_lane::kDefaultSpeed),
                 1);
    AddParameter(&speedRatio, "Speed Ratio", &SpeedRatioDescriptor, IntValue(SpeedRatioParameterDescriptor::kNormal),
                 1);
    // Brings the enabled flags in line with the default mode before anything can change it.
    ApplyMode(mode.GetStoredValue());
}

TimingLane::~TimingLane()
{
    // The notification goes out while the children are still attached; they are taken off the list
    // before the member objects behind them are destroyed.
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

const int* TimingLane::GetDatabaseDataType() const
{
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE, 0};
    return types;
}

const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& TimingLane::GetDurationDescriptor() const noexcept
{
    // A lane can exist without a generator, here and in the methods below, and then uses the
    // shared step time descriptor.
    if (generator != nullptr)
        return generator->GetStepDurationDescriptor();
    return StepTimeDescriptor;
}

float TimingLane::NoteUnits(int32_t index) noexcept
{
    return NoteLengthParameterDescriptor::GetClocks(index);
}

int32_t TimingLane::SwingUnits(int32_t index) noexcept
{
    static const int32_t units[8] = {2, 3, 4, 6, 8, 12, 16, 24};
    // An index outside the table is clamped to its ends. The result is therefore at least 2, and
    // StartStep can use it in a modulus; the default index 5 gives 12 units.
    return units[index < 0 ? 0 : (index > 7 ? 7 : index)];
}

void TimingLane::ApplyMode(int32_t laneMode)
{
    // Swing and the speed ratio are usable in the modes other than 0, the free speed in mode 0,
    // matching the choice InverseSpeed makes between ratio and speed.
    swing.SetEnabled(laneMode != 0);
    swingResolution.SetEnabled(laneMode != 0);
    speedRatio.SetEnabled(laneMode != 0);
    speed.SetEnabled(laneMode == 0);
}

void TimingLane::ApplyModeToSteps(int32_t laneMode)
{
    for (int i = 0; i < stepList.GetNumChildren(); ++i)
        if (TimingStep* step = stepList.GetTimingStep(i))
            step->ApplyDurationMode(laneMode);
}

void TimingLane::OnChildValueChanged(Object* child, int changeMode)
{
    // A mode change has to reach the generator, the steps and the lane's own parameters, since
    // durations are read from different step parameters in the two modes. The crossfade type below
    // concerns the steps alone.
    if (child == &mode) {
        if (generator != nullptr)
            generator->OnTimingModeChanged(mode.GetStoredValue());
        ApplyModeToSteps(mode.GetStoredValue());
        ApplyMode(mode.GetStoredValue());
    } else if (child == &crossfadeType) {
        for (int i = 0; i < stepList.GetNumChildren(); ++i)
            if (TimingStep* step = stepList.GetTimingStep(i))
                step->ApplyCrossfadeType(crossfadeType.GetStoredValue());
    }
    StorableServerObject::OnChildValueChanged(child, changeMode);
}

TimingLane::Clock TimingLane::ReadClock(const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    Clock clock;
    MidiSyncManager* sync = block.engineContext != nullptr ? block.engineContext->GetMidiSyncManager() : nullptr;
    // Without an engine context or a sync manager the clock stays as constructed, so callers test
    // unitsPerTick before dividing by it.
    if (sync == nullptr)
        return clock;
    // Clock indexes of 2 and above fall back to slot 0.
    const MidiSyncManager::TempoSlot& slot = sync->GetTempoSlot(block.clockIndex >= 2 ? 0 : block.clockIndex);
    clock.rawPosition = slot.position;
    clock.position = double(slot.position) * timing_lane::kTwoPowMinus32;
    clock.advance = double(slot.increment) * timing_lane::kTwoPowMinus32;
    // The clock is read once per tick, so the distance it advances is also the number of units in
    // a tick.
    clock.unitsPerTick = clock.advance;
    return clock;
}

double TimingLane::InverseSpeed(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    // Lengths are multiplied by this result: at double speed it is 0.5 and a step of 8 lasts 4.
    if (IsTempo())
        return 1.0 / SpeedRatioParameterDescriptor::FactorOf(timing_lane::Modulated(speedRatio, vector, voice));
    return 1.0 / speed.GetModulatedSpeed(vector, voice);
}

double TimingLane::NominalLength(const TimingStep& step, const ModulationSourceData* vector,
                                 int32_t voice) const noexcept
{
    // The length before speed, swing and crossfades: clock units from note value and multiplier in
    // tempo mode, ticks otherwise.
    if (IsTempo())
        return double(NoteUnits(step.GetDurationNote(vector, voice))
                      * float(step.GetDurationMultiplier(vector, voice)));
    return double(step.GetDuration(vector, voice));
}

double TimingLane::CrossfadeLength(const TimingStep& step, const ModulationSourceData* vector, int32_t voice,
                                   double unitsPerTick) const noexcept
{
    switch (crossfadeType.GetStoredValue()) {
    case ParameterDescriptorXFadeType::kTime:
        return double(step.GetCrossfadeTime(vector, voice));
    case ParameterDescriptorXFadeType::kTempo:
        // A stopped clock would divide by zero here, so there is no crossfade then. Otherwise the
        // note length becomes ticks: 6 units at 0.01 units per tick are 600 ticks.
        if (unitsPerTick <= 0.0)
            return 0.0;
        return double(NoteUnits(step.GetCrossfadeNote(vector, voice))) / unitsPerTick
               * double(step.GetCrossfadeMultiplier(vector, voice));
    default:
        return 0.0;
    }
}

float TimingLane::GatePercent(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    return generator != nullptr ? generator->GetGatePercent(vector, voice, block) : 100.0f;
}

void TimingLane::StartStepTiming(const ModulationSourceData* vector, int32_t voice,
                                 RhythmicStepGeneratorSubRateParams& block) noexcept
{
    TimingLaneVoiceState& t = block.timing;
    const float pw = GatePercent(vector, voice, block);
    t.gatePhase = 0.0f;
    t.releaseFactor = 0.0f;
    // The gate is a percentage of the step's remaining length, in the same unit: 50 percent of 8
    // units closes it after 4. A phase of 0 marks it as open for InStep.
    t.gateRemaining = t.gateLength = float(float(pw * 0.01f) * t.remaining);
}

void TimingLane::CheckRestart(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // The flag makes this happen once per voice start, so callers may ask repeatedly. The restart
    // check comes first because it settles the position from which the step list then takes the
    // voice's step.
    if (block.voiceStarted)
        return;
    sequenceControl.CheckRestart(vector, voice, block);
    stepList.GetStepForVoice(vector, voice, block);
    block.voiceStarted = true;
}

bool TimingLane::IsCurrentStepRest(const ModulationSourceData* vector, int32_t voice,
                                   RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // The lane position means nothing before the voice has started, so that is made sure of first.
    // A step that does not exist counts as no rest.
    CheckRestart(vector, voice, block);
    const TimingStep* step = stepList.GetTimingStep(block.timingLaneState.step);
    return step != nullptr && step->GetStepType().GetStoredValue() == ParameterDescriptorStepType::kRest;
}

bool TimingLane::IsPlayingStepRest(const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    // Looks at the step StartStep last began, which can differ from the lane position when the
    // order is random or steps were skipped.
    const TimingStep* step = stepList.GetTimingStep(block.playingTimingStep);
    return step != nullptr && step->GetStepType().GetStoredValue() == ParameterDescriptorStepType::kRest;
}

void TimingLane::RestartVoice(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block, bool clear) noexcept
{
    if (generator != nullptr) {
        const RhythmicStepGeneratorMasterControl& master = generator->GetMasterControl();
        if (IsTempo()) {
            // The duration is added rather than assigned, so what the last master loop overran is
            // taken off the new one and the loops do not drift.
            block.masterRemaining += double(float(float(master.GetModulatedDurationMultiplier(vector, voice))
                                                  * NoteUnits(master.GetModulatedDurationNote(vector, voice))));
            const Clock clock = ReadClock(block);
            // The start position is stored as whole units and a fraction, which keeps the fraction
            // precise however far the clock has run. StartStep measures the swing grid from here,
            // so it must be set before the step starts.
            block.timing.voiceStartBeat = int32_t(clock.rawPosition >> 32);
            block.timing.voiceStartFraction = float(double(uint32_t(clock.rawPosition)) * timing_lane::kTwoPowMinus32);
        } else {
            block.masterRemaining += double(master.GetModulatedDurationTime(vector, voice));
        }
    }
    block.masterTotal = block.masterRemaining;
    const RhythmicStepGeneratorSubRateParams* leader = block.leaderBlock;
    // Alignment is wanted for a running leader of another generator with a different start serial,
    // and not when the caller asks for a clear start.
    const bool sync = !clear && leader != nullptr && leader->owningGenerator != block.owningGenerator && leader->running
                      && leader->startSerial != block.startSerial;
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    StartStep(vector, voice, block, sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state), false,
              sync);
    StartStepTiming(vector, voice, block);
}

void TimingLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    // Starts the step at the current lane position without adding to the master duration or
    // reopening the gate, unlike RestartVoice.
    StartStep(vector, voice, block, sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state), false,
              false);
}

int32_t TimingLane::FindNextPlayedStep(const ModulationSourceData* vector, int32_t voice,
                                       RhythmicStepGeneratorSubRateParams& block, double& skipped) noexcept
{
    skipped = 0.0;
    const double inverse = InverseSpeed(vector, voice);
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    // Looks ahead without moving the lane state; the length of the following step is needed to
    // limit the current one's crossfades.
    int32_t n = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
    const TimingStep* step = stepList.GetTimingStep(n);
    if (step == nullptr)
        return n;
    // At most two steps are passed over; the third candidate is taken without a probability test,
    // so the search ends even if the whole list has probability 0.
    for (int skip = 0; skip < 2; ++skip) {
        const int32_t p = step->GetModulatedProbability(vector, voice);
        // A probability of 0 fails without drawing a random number.
        if (p != 0 && StepRandom::Passes(block.Random(), p))
            break;
        // The time of a skipped step is added up and goes to the current step, which sounds on
        // through it. If the next step of 4 units fails and the one after passes, the current step
        // becomes 4 units longer, before speed.
        skipped += NominalLength(*step, vector, voice);
        // The lane state moves past the skipped step, so that the later Advance continues from
        // there and does not play it.
        sequenceControl.NextStepIndex(vector, voice, block, state, nullptr);
        n = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
        step = stepList.GetTimingStep(n);
        if (step == nullptr)
            break;
    }
    skipped *= inverse;
    return n;
}

void TimingLane::ComputeStepTiming(const ModulationSourceData* vector, int32_t voice,
                                   RhythmicStepGeneratorSubRateParams& block, const TimingStep& current,
                                   const TimingStep& next, double skipped) noexcept
{
    TimingLaneVoiceState& t = block.timing;
    // The fade into this step was planned when the previous step started, with that step's length
    // and shapes. It becomes current here, before the plan for the next boundary overwrites it
    // below.
    t.crossfadeLength = t.pendingCrossfade;
    t.fadeOutShape = t.pendingFadeOutShape;
    t.fadeInShape = t.pendingFadeInShape;
    // The sound that was coming in becomes the one going out. If it was silent, the outgoing level
    // is left alone.
    if (t.incomingLevel > 0.0f)
        t.outgoingLevel = 1.0f;
    t.incomingLevel = 0.0f;
    const bool tempo = IsTempo();
    const double u = tempo ? ReadClock(block).unitsPerTick : 1.0;
    t.crossfadeUnitsPerTick = u;
    const double inverse = InverseSpeed(vector, voice);
    double l = 0.0;
    double n = 0.0;
    double a = 0.0;
    if (tempo) {
        a = NominalLength(current, vector, voice);
        const double b = NominalLength(next, vector, voice);
        // Swing may not shorten a step below one unit. With a length of 2 and an offset of -1.5
        // the sum is 0.5, so moved is -0.5: this offset rises to -1 and the next falls by 0.5.
        // Their sum stays the same, and so does the combined length of the two steps.
        if (t.swingNow + a < 1.0) {
            const float moved = float(t.swingNow + a - 1.0);
            t.swingNow -= moved;
            t.swingNext += moved;
        }
        if (t.swingNext + b < 1.0) {
            const float moved = float(t.swingNext + b - 1.0);
            t.swingNext -= moved;
            t.swingNow += moved;
        }
        // Both lengths are turned into ticks because the crossfade limits below work in ticks; a
        // stopped clock gives 0.
        l = u > 0.0 ? (a + t.swingNow) / u : 0.0;
        n = u > 0.0 ? (b + t.swingNext) / u : 0.0;
    } else {
        l = NominalLength(current, vector, voice);
        n = NominalLength(next, vector, voice);
    }
    l *= inverse;
    n *= inverse;
    const double x = CrossfadeLength(current, vector, voice, u) * inverse;
    // The fade into this step may take twice the shorter of the two steps less 12 ticks: 100 and
    // 40 ticks allow 68, and a step of 6 ticks or less allows none.
    const double m = std::max(2.0 * std::min(l, n) - 12.0, 0.0);
    if (double(t.crossfadeLength) > m)
        t.crossfadeLength = int32_t(m);
    // The fade out of this step gets what the two steps leave over, up to the length set on the
    // step. With 100 and 40 ticks and a first fade of 68, 72 remain, so a setting of 90 is cut to
    // 72.
    const double p = std::min(std::max(n + l - double(t.crossfadeLength), 0.0), x);
    t.pendingCrossfade = int32_t(p);
    if (t.crossfadeLength != 0) {
        t.crossfadeActive = true;
        t.crossfadeRemaining = t.crossfadeLength;
    } else {
        // Without a fade the new sound takes over at once.
        t.outgoingLevel = 0.0f;
        t.incomingLevel = 1.0f;
    }
    double v = 0.0;
    // A crossfade lies half before and half after the nominal step boundary. The step thus gains
    // half of its own fade-in and gives up half of the next one: 100 ticks with fades of 20 and 10
    // last 105. In tempo mode the fades are first turned into units.
    if (tempo)
        v = std::max((double(t.crossfadeLength - t.pendingCrossfade) * u * 0.5 + a + t.swingNow) * inverse + skipped,
                     0.0);
    else
        v = std::max((double(t.crossfadeLength) - p) * 0.5 + l + skipped, 0.0);
    // The previous step usually ends a little past zero; adding to that remainder shortens the new
    // step by the overrun and keeps the rhythm from drifting.
    t.remaining += v;
    t.total = t.remaining;
    // A fade still running when the step ends would reach into the next one, so its countdown is
    // cut to the step's length.
    if (tempo) {
        if (double(t.crossfadeRemaining) * u > t.remaining && u > 0.0)
            t.crossfadeRemaining = int32_t(t.remaining / u);
    } else if (double(t.crossfadeRemaining) > t.remaining) {
        t.crossfadeRemaining = int32_t(t.remaining);
    }
    t.pendingFadeOutShape = float(current.GetFadeOutShape().GetStoredValue()) * 0.01f;
    t.pendingFadeInShape = float(current.GetFadeInShape().GetStoredValue()) * 0.01f;
}

void TimingLane::StartStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                           int32_t a, bool, bool sync) noexcept
{
    // Counts attempts too: the counter moves even when the step does not exist and nothing else
    // changes.
    ++block.stepCounter;
    const TimingStep* current = stepList.GetTimingStep(a);
    if (current == nullptr)
        return;
    block.playingTimingStep = a;
    double skipped = 0.0;
    const int32_t nextIndex = FindNextPlayedStep(vector, voice, block, skipped);
    const TimingStep* next = stepList.GetTimingStep(nextIndex);
    if (next == nullptr)
        return;
    TimingLaneVoiceState& t = block.timing;
    if (!IsTempo()) {
        ComputeStepTiming(vector, voice, block, *current, *next, skipped);
    } else {
        const Clock clock = ReadClock(block);
        t.stepStartPosition = clock.position;
        // The offset prepared for this step by the previous one becomes its own, so a late step is
        // followed by one that is shorter by the same amount.
        t.swingNow = t.swingNext;
        t.swingNext = 0.0f;
        // Half the planned fade is added because the step starts early by that much; the rounded
        // sum is then the nominal grid position since the voice started.
        const float h = float(t.pendingCrossfade) * 0.5f;
        const double sum = double(float(double(h) * clock.unitsPerTick)) + t.stepStartPosition + double(t.swingNow)
                           - double(float(t.voiceStartBeat)) - double(t.voiceStartFraction);
        const int g = timing_lane::RoundHalfAway(double(float(sum)));
        const int32_t resolution = SwingUnits(timing_lane::Modulated(swingResolution, vector, voice));
        // The nominal end of the step plus one resolution. Divisible by twice the resolution, it
        // means that the step ends on an odd grid line, the one that swing moves.
        const double e = double(float(current->GetDurationMultiplier(vector, voice))
                                * NoteUnits(current->GetDurationNote(vector, voice)))
                         + skipped + double(g) + double(resolution);
        // Compared in quarter units. With resolution 12, a step of 12 from 0 gives 24 units or 96
        // quarters, divisible by 96, so it swings; the next one, from 12, gives 144 and does not.
        const uint32_t quarterUnits = uint32_t(int64_t(e * 4.0));
        if (quarterUnits % uint32_t(8 * resolution) == 0) {
            // At 50 percent and a resolution of 12 the shift is about 2 units: this step grows by
            // that and the next shrinks by it.
            const float w = float(timing_lane::Modulated(swing, vector, voice)) * float(resolution) * 0.0033333334f;
            t.swingNow += w;
            t.swingNext = -w;
        }
        ComputeStepTiming(vector, voice, block, *current, *next, skipped);
        // Comes after the timing is computed, since it corrects the remaining and total lengths
        // found there.
        if (sync && block.leaderBlock != nullptr)
            AlignToLeader(block, *block.leaderBlock);
    }
    // The cache holds the step at the lane position, not the one just started, because
    // RefreshStepDuration compares against that same position.
    const TimingStep* positioned = stepList.GetTimingStep(block.timingLaneState.step);
    if (positioned == nullptr)
        return;
    t.cachedDuration = IsTempo() ? positioned->GetDurationNoteParameter().GetStoredValue()
                                 : positioned->GetDurationTimeParameter().GetStoredValue();
    t.cachedMultiplier = positioned->GetDurationMultiplierParameter().GetStoredValue();
}

void TimingLane::AlignToLeader(RhythmicStepGeneratorSubRateParams& block,
                               const RhythmicStepGeneratorSubRateParams& leader) noexcept
{
    TimingLaneVoiceState& t = block.timing;
    const double offset =
        (t.stepStartPosition - (double(float(leader.timing.voiceStartBeat)) + double(leader.timing.voiceStartFraction)))
        * 4294967296.0;
    // Back in 32.32 fixed point, a shift splits off the whole units even for a negative offset:
    // -0.5 becomes -1 whole and a fraction of 0.5, which the wrap to 0 to 11 turns into 11.5.
    const int64_t fixed = int64_t(offset < 0.0 ? offset - 0.5 : offset + 0.5);
    int64_t whole = (fixed >> 32) % 12;
    if (whole < 0)
        whole += 12;
    const double remainder = double(whole) + double(uint32_t(fixed)) * timing_lane::kTwoPowMinus32;
    const double f = 12.0 - remainder;
    // Sharing the leader's master countdown lets both master loops end together.
    block.masterRemaining = leader.masterRemaining;
    block.masterTotal = leader.masterTotal;
    // The step is aligned to a grid of 12 units from the leader's start. Begun 2 units past a
    // line, f is 10 and a step of 12 is cut to 10, as if it had begun on the line. Begun 9 past, f
    // is 3 and it waits 3 units for the next line, its length extended by the wait.
    if (f > 6.0 && t.remaining > f) {
        t.startDelay = 0.0;
        t.total -= 12.0 - f;
        t.remaining -= 12.0 - f;
    } else {
        t.startDelay = f;
        t.remaining += f;
        t.total += f;
        if (generator != nullptr)
            generator->ResetSampleLaneVoices(block);
    }
}

void TimingLane::RefreshStepDuration(const ModulationSourceData* vector, int32_t voice,
                                     RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const TimingStep* step = stepList.GetTimingStep(block.timingLaneState.step);
    if (step == nullptr)
        return;
    TimingLaneVoiceState& t = block.timing;
    // Stored values are compared, not modulated ones, so that modulation alone does not restart
    // the length of a running step.
    const int32_t duration = IsTempo() ? step->GetDurationNoteParameter().GetStoredValue()
                                       : step->GetDurationTimeParameter().GetStoredValue();
    const int32_t multiplier = step->GetDurationMultiplierParameter().GetStoredValue();
    if (duration == t.cachedDuration && multiplier == t.cachedMultiplier)
        return;
    // After an edit the step counts its full new length from now, and the gate is measured again
    // from it.
    t.remaining = NominalLength(*step, vector, voice);
    const float pw = GatePercent(vector, voice, block);
    t.gateRemaining = t.gateLength = float(double(pw) * t.remaining * 0.01);
    t.cachedDuration = duration;
    t.cachedMultiplier = multiplier;
}

bool TimingLane::IsGateHeld(const ModulationSourceData* vector, int32_t voice,
                            RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const TimingStep* playing = stepList.GetTimingStep(block.playingTimingStep);
    if (playing == nullptr || playing->GetStepType().GetStoredValue() != ParameterDescriptorStepType::kGate)
        return false;
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    const int32_t n = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
    const bool released = generator != nullptr && generator->IsNoteReleased(block);
    // A gate step is held until the note is released. After the release it still holds if the next
    // step comes out as the current lane position, as there is nowhere else to go.
    return !released || n == state.step;
}

bool TimingLane::EnsureStepInRange(const ModulationSourceData* vector, int32_t voice,
                                   RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // The position can lie beyond the end once the list has become shorter. True tells
    // EvaluateVoice that a step was started and this tick is done.
    if (block.timingLaneState.step < stepList.GetStepCount())
        return false;
    StartStep(vector, voice, block, stepList.AdvanceStep(vector, voice, block), false, false);
    return true;
}

void TimingLane::Advance(const ModulationSourceData* vector, int32_t voice,
                         RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    int32_t a = 0;
    // A solo step overrides the order. Writing it to the lane state makes the lookahead start from
    // it as well.
    if (sequenceControl.GetSoloStepIndex().GetStoredValue() != -1) {
        a = sequenceControl.GetSoloStep();
        state.step = a;
    } else {
        a = sequenceControl.NextStepIndex(vector, voice, block, state, &state);
    }
    if (generator != nullptr) {
        uint8_t flag = 1;
        generator->AdvanceMasterStep(vector, voice, block, flag);
    }
    StartStep(vector, voice, block, a, true, false);
    if (generator != nullptr)
        generator->AdvanceValueLanes(vector, voice, block);
    // Comes last: the gate needs the new step's length, and its percentage is read after the value
    // lanes have moved on.
    StartStepTiming(vector, voice, block);
}

void TimingLane::Crossfade(RhythmicStepGeneratorSubRateParams& block, double unitsPerTick, bool tempo) noexcept
{
    TimingLaneVoiceState& t = block.timing;
    if (t.crossfadeActive) {
        int32_t n = t.crossfadeRemaining;
        if (tempo && crossfadeType.GetStoredValue() == ParameterDescriptorXFadeType::kTempo && unitsPerTick > 0.0) {
            // A tempo change alters how many ticks the rest of a fade takes: 100 ticks at 0.01
            // units per tick become 50 at 0.02. The new rate is stored so the next tick compares
            // against it.
            n = int32_t(double(t.crossfadeRemaining) * t.crossfadeUnitsPerTick / unitsPerTick);
            t.crossfadeUnitsPerTick = unitsPerTick;
        }
        n -= 1;
        t.crossfadeRemaining = n;
        if (n > 1 && t.crossfadeLength > 0) {
            // The position x falls from 1 to 0 over the fade. A shape of 0 gives a straight line
            // and a shape of 1 a square curve, so halfway through the outgoing level is 0.5 or
            // 0.25.
            const float x = float(n) / float(t.crossfadeLength);
            // A sound that is already silent must not be brought back by the fade curve.
            if (t.outgoingLevel > 0.0f)
                t.outgoingLevel = (t.fadeOutShape * x + (1.0f - t.fadeOutShape)) * x;
            t.incomingLevel = (t.fadeInShape * (1.0f - x) + (1.0f - t.fadeInShape)) * (1.0f - x);
        } else {
            t.crossfadeActive = false;
            t.outgoingLevel = 0.0f;
            t.incomingLevel = 1.0f;
        }
    }
    t.stepPhase = t.total > 0.0 ? float(1.0 - t.remaining / t.total) : 1.0f;
    // Comes after the fade so that a rest stays silent whatever level was set above; the sound
    // before it still fades out.
    if (IsPlayingStepRest(block))
        t.incomingLevel = 0.0f;
}

void TimingLane::InStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                        double advance, double elapsed, bool tempo) noexcept
{
    TimingLaneVoiceState& t = block.timing;
    const double u = tempo ? ReadClock(block).unitsPerTick : 1.0;
    if (t.gatePhase < 1.0f) {
        if (tempo)
            t.gateRemaining = float(double(t.gateRemaining) - advance);
        else
            t.gateRemaining -= 1.0f;
        if (t.gateRemaining > 0.0f) {
            // In tempo mode the phase is left alone until the clock has moved a small distance
            // from the step's start.
            if (!tempo || elapsed > 2.0833333333333333e-05)
                t.gatePhase = 1.0f - t.gateRemaining / t.gateLength;
            Crossfade(block, u, tempo);
            return;
        }
        // A held gate leaves levels and step phase as they are. Time mode sets the countdown back
        // to 0 so it does not run ever further below.
        if (IsGateHeld(vector, voice, block)) {
            if (!tempo)
                t.gateRemaining = 0.0f;
            return;
        }
        // The gate ends.
        t.gatePhase = 1.0f;
        if (GatePercent(vector, voice, block) < 100.0f) {
            if (generator != nullptr)
                generator->OnGateEnd(vector, voice, block);
            // Without this the crossfade would write its own levels over the release. At 100
            // percent there is no release, and the sound goes on into the next step's fade.
            t.crossfadeActive = false;
            t.releaseFactor = timing_lane::kReleaseStart;
            t.outgoingLevel *= timing_lane::kReleaseStart;
            t.incomingLevel *= timing_lane::kReleaseStart;
        }
        Crossfade(block, u, tempo);
        return;
    }
    if (t.releaseFactor > 0.0f) {
        t.releaseFactor = std::max(t.releaseFactor - timing_lane::kReleaseStep, 0.0f);
        t.outgoingLevel *= t.releaseFactor;
        t.incomingLevel *= t.releaseFactor;
    }
    Crossfade(block, u, tempo);
}

void TimingLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                               RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (stepList.GetStepCount() == 0 || !block.running)
        return;
    TimingLaneVoiceState& t = block.timing;
    const bool useMaster = generator != nullptr && generator->IsUsingMaster();
    if (!IsTempo()) {
        // Range and duration edits are handled before the countdown, which would otherwise run on
        // a step that is gone or a length that is out of date.
        if (EnsureStepInRange(vector, voice, block))
            return;
        RefreshStepDuration(vector, voice, block);
        block.masterRemaining -= 1.0;
        if (useMaster && block.masterRemaining <= 0.0)
            generator->RestartMasterLoop(vector, voice, block);
        t.remaining -= 1.0;
        if (t.remaining > 0.0) {
            InStep(vector, voice, block, 1.0, 0.0, false);
            return;
        }
        if (IsGateHeld(vector, voice, block)) {
            // The countdown waits at 0, so the hold is tested again on the next tick.
            t.remaining = 0.0;
            return;
        }
    } else {
        const Clock clock = ReadClock(block);
        const double c = clock.advance;
        // A step waiting for the leader's grid is silent, and comes in at full level on the tick
        // the wait runs out.
        if (t.startDelay > 0.0) {
            t.startDelay -= c;
            if (t.startDelay > 0.0) {
                t.outgoingLevel = 0.0f;
                t.incomingLevel = 0.0f;
            } else {
                t.incomingLevel = 1.0f;
            }
        }
        // If the clock has jumped back, the step start follows it, which keeps the elapsed
        // distance from becoming negative.
        if (t.stepStartPosition > clock.position)
            t.stepStartPosition = clock.position;
        const double elapsed = clock.position - t.stepStartPosition;
        if (EnsureStepInRange(vector, voice, block))
            return;
        RefreshStepDuration(vector, voice, block);
        block.masterRemaining -= c;
        bool boundary = false;
        if (useMaster) {
            // With less than one tick left in the master loop, the step is kept running even if
            // its own length is used up. The restart then begins the next step, and an Advance
            // just before it would start one too many.
            boundary = block.masterRemaining < c;
            if (block.masterRemaining <= 0.017) {
                generator->RestartMasterLoop(vector, voice, block);
                return;
            }
        }
        t.remaining -= c;
        if (t.remaining > 0.0 || boundary) {
            InStep(vector, voice, block, c, elapsed, true);
            return;
        }
        if (IsGateHeld(vector, voice, block)) {
            // The held step is given another full length; InStep goes on testing the hold
            // meanwhile.
            t.remaining += t.total;
            return;
        }
    }
    // The sequence has come to its end, so no further step is started.
    if (block.timingLaneState.running == 0) {
        // Finished: the sound dies away in three ticks.
        t.outgoingLevel = 0.0f;
        t.incomingLevel = std::max(t.incomingLevel - timing_lane::kReleaseStep, 0.0f);
        return;
    }
    Advance(vector, voice, block);
}

void TimingLane::WriteToMessage(TavuProtocolMessage::TimingLane& message) const
{
    message.set_name(TextOfValue(nameParameter.GetValue()));
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
    for (int i = 0; i < stepList.GetNumChildren(); ++i)
        if (const TimingStep* step = stepList.GetTimingStep(i))
            step->WriteToMessage(*message.add_steps());
    IntParameter::WriteToMessage(mode, *message.mutable_mode());
    FloatParameter::WriteToMessage(swing, *message.mutable_swing_signed_percent());
    IntParameter::WriteToMessage(swingResolution, *message.mutable_swing_resolution());
    IntParameter::WriteToMessage(crossfadeType, *message.mutable_crossfade_type());
    FloatParameter::WriteToMessage(speed, *message.mutable_speed_multiplier());
    IntParameter::WriteToMessage(speedRatio, *message.mutable_speed_ratio());
    sequenceControl.WriteToMessage(*message.mutable_sequence_control());
}

void TimingLane::ReadFromMessage(const TavuProtocolMessage::TimingLane& message)
{
    // Protobuf returns the default instance for a field that was not set, so this tells a stored
    // lane from an absent one. Without a stored speed the current one stays, while the ratio goes
    // back to normal.
    const bool stored = &message != &TavuProtocolMessage::TimingLane::default_instance();
    nameParameter.SetValue(TextValue(message.name()), kChangeModeDirect);
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    IntParameter::ReadFromMessage(mode, message.mode());
    FloatParameter::ReadFromMessage(swing, message.swing_signed_percent());
    IntParameter::ReadFromMessage(swingResolution, message.swing_resolution());
    IntParameter::ReadFromMessage(crossfadeType, message.crossfade_type());
    if (stored && message.has_speed_multiplier())
        FloatParameter::ReadFromMessage(speed, message.speed_multiplier());
    if (stored && message.has_speed_ratio())
        IntParameter::ReadFromMessage(speedRatio, message.speed_ratio());
    else
        speedRatio.SetValue(IntValue(SpeedRatioParameterDescriptor::kNormal), kChangeModeDirect);
    ApplyMode(mode.GetStoredValue());
    stepList.DeleteAllChildObjects();
    const int created = stepList.CreateChildObjects(0, message.steps_size(), kChangeModeDirect);
    // The list may create fewer steps than asked for, so both counts limit the loop.
    for (int i = 0; i < created && i < message.steps_size(); ++i)
        if (TimingStep* step = stepList.GetTimingStep(i))
            step->ReadFromMessage(message.steps(i));
    // The sequence control takes its step count from the list, so it is bound to the rebuilt list
    // before its own indexes are read at the end.
    sequenceControl.SetStepList(&stepList);
    for (int i = 0; i < stepList.GetNumChildren(); ++i)
        if (TimingStep* step = stepList.GetTimingStep(i)) {
            // A step needs its lane before it can take over the lane's mode.
            step->SetLane(this);
            step->ApplyLaneMode();
        }
    sequenceControl.ReadFromMessage(message.sequence_control());
}

} // namespace Corvane
