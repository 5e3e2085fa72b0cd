/*
 * Steps an exponential envelope for four voice lanes at 750 ticks per second, keeping each lane's
 * state in a sub-rate block and its settings in parameters. A voice's time spread is set by
 * InitVoice, then StartVoiceLane clears and starts the lane; note-ons, triggers and loops start it
 * again through StartAnalogEnvelope. ProcessSubRate does the running work: it decides starts and
 * releases, moves the level with Step toward GoalOf the current segment, then picks the next
 * segment. Segment changes rest on exact equality of level and goal, which Step guarantees by
 * landing on the goal itself.
 */
#include "AnalogAdsr.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "DynamicModulator.h"
#include "ModulationDescriptors.h"
#include "ValueKinds.h"
#include "VoiceVariationSettings.h"

namespace Corvane {

namespace {

// Flags in the lane rows are stored as this value or 0; the tests here only compare them with 0.
constexpr int32_t kAllOnes = ModulatorBaseSubRateParams::kAllOnes;

// The permutation of the voices' slot hash: 167 is odd, so i x 167 + 13 visits every byte.
constexpr std::array<uint8_t, 256> MakePermutation()
{
    // Built at compile time. The mask keeps the low byte: i = 2 gives 347, stored as 91.
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t((i * 167 + 13) & 0xFF);
    return table;
}
constexpr std::array<uint8_t, 256> kPermutation = MakePermutation();

// Lookup data for the curves and the time spread. The constructor runs during static
// initialization, so the lookups below are valid only once this file's globals exist.
struct Tables
{
    Tables()
    {
        // The formula would divide by zero at k = 0, so the straightest curve gets a fixed large
        // coefficient.
        coefficients[0] = 40.0f;
        // The coefficient is how far past the goal a segment aims, for a unit swing. k = 10 gives
        // 1 / (2 - 1) = 1, and k = 30 gives 1 / (8 - 1), about 0.143.
        for (int k = 1; k < 100; ++k)
            coefficients[size_t(k)] = float(1.0 / (std::exp2(double(k) / 10.0) - 1.0));
        // Exactly 0 rather than the formula's 1/1023: the asymptote is then the goal itself, and
        // the level only creeps up to it.
        coefficients[100] = 0.0f;
        // A fixed spread from the sub-rate generator, held to -0.9447..0.9150.
        uint32_t state = 0x2545F491u;
        // The seed is a constant and the unsigned arithmetic wraps modulo 2^32, so each run yields
        // the same 256 values.
        for (size_t i = 0; i < random.size(); ++i) {
            state = state * 196314165u + 907633515u;
            const double unit = double(state) * (1.0 / 4294967296.0);
            random[i] = float(-0.9447 + unit * (0.9150 + 0.9447));
        }
    }
    std::array<float, 101> coefficients;
    std::array<float, 256> random;
};
const Tables tables;

// One tick off a countdown from 1.0 over the given seconds; a time that became 0 ends it.
float CountDown(float countdown, float seconds)
{
    // Clamping at 0 lets callers detect the end with == 0. For 0.01 s a tick takes off about
    // 0.133, so the countdown ends on the eighth tick.
    return seconds > 0.0f ? std::max(countdown - AnalogAdsr::kTickShare / seconds, 0.0f) : 0.0f;
}

} // namespace

// The source must be an AnalogAdsrSubRateParams, as the cast below is unchecked. The random rows
// are copied too, so the envelope keeps its time spread in the new lane.
void AnalogAdsrSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                       const VoiceLaneObject& source) noexcept
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto& other = static_cast<const AnalogAdsrSubRateParams&>(source);
    const size_t d = size_t(destinationLane);
    const size_t s = size_t(sourceLane);
    // Any nonzero flag becomes kAllOnes in the destination, which keeps the rows to their two
    // permitted values.
    const auto mask = [](int32_t x) { return x != 0 ? kAllOnes : 0; };
    releasedAtStart[d] = mask(other.releasedAtStart[s]);
    for (size_t k = 0; k < random.size(); ++k)
        random[k][d] = other.random[k][s];
    noteGated[d] = mask(other.noteGated[s]);
    loop[d] = mask(other.loop[s]);
    gate[d] = mask(other.gate[s]);
    segment[d] = other.segment[s];
    delayCountdown[d] = other.delayCountdown[s];
    holdCountdown[d] = other.holdCountdown[s];
    level[d] = other.level[s];
}

// Segment 0 is kIdle, so a cleared lane rests at level 0 with no delay or hold pending. The random
// rows are left out because InitVoice fills them before the lane starts.
void AnalogAdsrSubRateParams::ClearEnvelopeLane(int32_t lane) noexcept
{
    const size_t l = size_t(lane);
    releasedAtStart[l] = noteGated[l] = loop[l] = gate[l] = segment[l] = 0;
    delayCountdown[l] = holdCountdown[l] = 0.0f;
    level[l] = 0.0;
}

// ---------------------------------------------------------------------------------------

AnalogAdsr::AnalogAdsr(ModulationContext* owner, bool triggerAtNoteOn, const char* name, bool unipolar)
    : StorableModulator(name, owner, 1, triggerAtNoteOn)
{
    // The two descriptors have different types, so both are cast to the base pointer for the
    // conditional to compile.
    ParameterDescriptor* level = unipolar ? static_cast<ParameterDescriptor*>(&EGLevelUnipolarExtendedDescriptor)
                                          : static_cast<ParameterDescriptor*>(&EGLevelBipolarDescriptor);
    // Read takes times as milliseconds, levels and overshoot as percent, and curves as tenths. The
    // default attack curve of 30 thus means 3.0, and the 100 of decay and release means
    // coefficient 0.
    AddParameter(&loop, "Loop", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&startFrom, "Start From", &EGStartFromDescriptor,
                 IntValue(ParameterDescriptorEGStartFrom::kCurrentValue), 1);
    AddParameter(&delayTime, "Delay Time", &AnalogAdsrTimeDescriptor, IntValue(0), 1);
    AddParameter(&attackTime, "Attack Time", &AnalogAdsrTimeDescriptor, IntValue(0), 1);
    AddParameter(&holdTime, "Hold Time", &AnalogAdsrTimeDescriptor, IntValue(0), 1);
    AddParameter(&decayTime, "Decay Time", &AnalogAdsrTimeDescriptor, IntValue(0), 1);
    AddParameter(&sustainLevel, "Sustain Level", level, IntValue(100), 1);
    AddParameter(&releaseTime, "Release Time", &AnalogAdsrTimeDescriptor, IntValue(0), 1);
    if (!unipolar) {
        // Created only in the bipolar case; elsewhere the pointer stays null, so each use must
        // test it, and Read then takes 0 as the release goal.
        releaseLevel = std::make_unique<IntParameter>();
        AddParameter(releaseLevel.get(), "Release Level", level, IntValue(0), 1);
    }
    AddParameter(&attackCurve, "Attack Curve", &EGCurveTenthsDescriptor, IntValue(30), 1);
    AddParameter(&decayCurve, "Decay Curve", &EGCurveTenthsDescriptor, IntValue(100), 1);
    AddParameter(&releaseCurve, "Release Curve", &EGCurveTenthsDescriptor, IntValue(100), 1);
    AddParameter(&attackOvershoot, "Attack Overshoot", &AnalogAdsrAttackOvershootDescriptor, IntValue(0), 1);
}

AnalogAdsr::~AnalogAdsr()
{
    // The parameters are members of this object, so they leave the child list here, before they
    // are destroyed and the base destructor runs.
    RemoveChildren(0, GetNumChildren(), false);
}

// The voice-level flag becomes the trigger-at-note-on setting, and the envelope is created
// bipolar, with a release level. The sub-rate multiple is ignored.
ModulatorBase* AnalogAdsr::Create(DynamicModulator& slot, int32_t, bool voiceLevel)
{
    return new AnalogAdsr(slot.GetOwnerContext(), voiceLevel, "Analog ADSR", false);
}

float AnalogAdsr::CurveTableEntry(int32_t index) noexcept
{
    return tables.coefficients[size_t(std::min(std::max(index, 0), 100))];
}

// Interpolates linearly between neighbouring table entries, so modulated curves move without
// jumps. For 0.5 the result lies midway between 40 and about 13.93, near 26.97. At 100 the upper
// index is clamped, which keeps the read inside the table.
float AnalogAdsr::CurveCoefficient(float tenths) noexcept
{
    const float v = std::min(std::max(tenths, 0.0f), 100.0f);
    const int32_t i = int32_t(v);
    const float c = tables.coefficients[size_t(i)];
    return c + (v - float(i)) * (tables.coefficients[size_t(std::min(i + 1, 100))] - c);
}

// Only the low byte of the index counts, so larger or negative values wrap instead of reading
// outside the table.
uint8_t AnalogAdsr::Permutation(int32_t index) noexcept
{
    return kPermutation[size_t(index & 0xFF)];
}

float AnalogAdsr::RandomValue(int32_t index) noexcept
{
    return tables.random[size_t(index & 0xFF)];
}

double AnalogAdsr::Step(double level, float goal, float seconds, float m) noexcept
{
    // A level that single precision cannot tell from the goal has arrived: aiming away from
    // the goal from there would hold it just short of it for ever.
    if (float(level) == goal)
        return double(goal);
    const double asymptote = float(level) < goal ? double(goal) + double(m) : double(goal) - double(m);
    // A factor of 0 goes straight to the asymptote, and the clamp below turns that into a jump to
    // the goal. This is how a time of 0 works.
    double factor = 0.0;
    if (seconds > 0.0f) {
        // The floor of 0.01 avoids log2(0) when m is 0. Such a curve has 1% of a unit swing left
        // after its time and goes on closing in.
        const double ratio = double(std::max(m, 0.01f)) / (1.0 + double(m));
        const double exponent = std::log2(ratio) / (kTicksPerSecond * double(seconds));
        factor = std::exp2(std::min(std::max(exponent, -127.0), 128.0));
    }
    const double next = asymptote + (level - asymptote) * factor;
    // Cutting the result to the span between level and goal stops it running on to the asymptote.
    // It also makes the arrival exactly double(goal), which the equality tests in ProcessSubRate
    // need.
    const double low = std::min(level, double(goal));
    const double high = std::max(level, double(goal));
    return std::min(std::max(next, low), high);
}

// True only if the trigger has an at-note-on parameter and its stored value is 0; without the
// parameter the envelope counts as gated by the note. The stored value is used, so modulation has
// no effect here. The const_cast serves a getter that is called for reading only.
bool AnalogAdsr::NotGatedByNote() const noexcept
{
    const BoolParameter* atNoteOn = const_cast<ModulatorTrigger&>(trigger).GetTriggerAtNoteOn();
    return atNoteOn != nullptr && atNoteOn->GetStoredValue() == 0;
}

// Gathers one lane's modulated settings in the units the stepping code uses: seconds, levels with
// 1.0 as full, and curves still in tenths for CurveCoefficient.
AnalogAdsr::LaneSettings AnalogAdsr::Read(const ModulationSourceData& vector, const AnalogAdsrSubRateParams& block,
                                          int32_t lane) const noexcept
{
    const size_t l = size_t(lane);
    const auto lanes = [&vector, l](const ModulatableIntParameterBase& p) { return p.GetModulatedValue(&vector)[l]; };
    // The spread amount b: "Master" x "Envelope" of the owner's voice variation.
    float variation = 0.0f;
    // Without voice variation settings the amount stays 0 and the times are used unspread. The
    // amount is taken from element 0 whatever the lane.
    if (const VoiceVariationSettings* settings = vector.GetOwnerVoiceVariation()) {
        constexpr std::array<float, 4> kUnit{1.0f, 1.0f, 1.0f, 1.0f};
        variation = settings->GetMaster().GetModulatedNormalizedValue(&vector, kUnit)[0]
                    * settings->GetEnvelope().GetModulatedNormalizedValue(&vector, kUnit)[0];
    }
    // This order must match both the seconds array and the random rows; ProcessSubRate picks the
    // times by these positions.
    const IntParameter* times[] = {&delayTime, &attackTime, &holdTime, &decayTime, &releaseTime};
    LaneSettings settings{};
    for (size_t k = 0; k < 5; ++k) {
        const int32_t ms = AnalogAdsrTimeDescriptor.GetModulatedValue(*times[k], &vector, lane);
        // With variation 1, a time of 100 ms and a random value of 0.9150 give 0.1 x 1.366 =
        // 0.1366 s; -0.9447 gives about 0.062 s. A time of 0 stays 0.
        settings.seconds[k] = float(ms) * 0.001f * (1.0f + 0.4f * variation * block.random[k][l]);
    }
    settings.overshoot = float(lanes(attackOvershoot)) * 0.01f;
    settings.sustain = float(lanes(sustainLevel)) * 0.01f;
    settings.release = releaseLevel != nullptr ? float(lanes(*releaseLevel)) * 0.01f : 0.0f;
    settings.attackCurve = float(lanes(attackCurve));
    settings.decayCurve = float(lanes(decayCurve));
    settings.releaseCurve = float(lanes(releaseCurve));
    settings.startFrom = lanes(startFrom);
    return settings;
}

// Hold shares the attack's goal, so the level stays at the peak, overshoot included. Idle and
// return-to-zero fall to the default of 0.
float AnalogAdsr::GoalOf(int32_t segment, const LaneSettings& settings) noexcept
{
    switch (segment) {
    case kAttack:
    case kHold:
        return 1.0f + settings.overshoot;
    case kDecay:
        return settings.sustain;
    case kRelease:
        return settings.release;
    default:
        return 0.0f;
    }
}

// Puts the lane into its first segment, or into a delay. A retrigger respects Start From; a first
// start may skip a zero attack.
void AnalogAdsr::StartAnalogEnvelope(const ModulationSourceData& vector, AnalogAdsrSubRateParams& block, int32_t lane,
                                     bool retrigger) noexcept
{
    const size_t l = size_t(lane);
    RestartLane(vector, block, lane);
    const LaneSettings settings = Read(vector, block, lane);
    // The segment is left as it was, so a retriggered envelope goes on moving during its delay.
    // ProcessSubRate chooses the next segment when the countdown ends.
    if (settings.seconds[0] >= kHalfTick) {
        block.delayCountdown[l] = 1.0f;
        return;
    }
    block.delayCountdown[l] = 0.0f;
    if (retrigger) {
        // A level already at 0 needs no return to zero. Otherwise kReturnToZero takes one tick to
        // drop the level, and the attack follows.
        block.segment[l] = settings.startFrom == ParameterDescriptorEGStartFrom::kCurrentValue || block.level[l] == 0.0
                               ? kAttack
                               : kReturnToZero;
        return;
    }
    if (settings.seconds[1] != 0.0f) {
        block.segment[l] = kAttack;
        return;
    }
    // With no attack time the level starts at its peak, so the value that Retrigger writes out is
    // already full instead of 0 for the first tick.
    block.level[l] = 1.0 + double(settings.overshoot);
    if (settings.seconds[2] >= kHalfTick) {
        block.holdCountdown[l] = 1.0f;
        block.segment[l] = kHold;
    } else {
        block.holdCountdown[l] = 0.0f;
        block.segment[l] = kDecay;
    }
}

// A nonzero flag means a restart of a running envelope, 0 a first start. The output is refreshed
// at once rather than at the next tick. It is capped at 1.0 while the level keeps its overshoot:
// at 20% the level is 1.2 and the output 1.0.
bool AnalogAdsr::Retrigger(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base, int32_t lane,
                           int32_t flag) noexcept
{
    AnalogAdsrSubRateParams& block = Of(base);
    StartAnalogEnvelope(vector, block, lane, flag != 0);
    block.outputs[0].values[size_t(lane)] = float(std::min(block.level[size_t(lane)], 1.0));
    block.outputs[0].steps[size_t(lane)] = 0.0f;
    return true;
}

// The spread depends only on the voice's slot hash, the modulator's slot index and the time's
// number, so the same combination gets the same times again. Passing each step through the
// permutation separates neighbouring indices. With hash 0 and slot 1, h0 is Permutation(1 ^ 13) =
// 225.
void AnalogAdsr::InitVoice(Voice& voice, ModulatorBaseSubRateParams& base, int32_t slotIndex) noexcept
{
    AnalogAdsrSubRateParams& block = Of(base);
    const size_t l = size_t(voice.GetLane());
    const uint8_t seed = voice.GetSlotHash();
    const uint8_t h0 = Permutation(slotIndex ^ Permutation(seed));
    for (int32_t k = 0; k < AnalogAdsrSubRateParams::kNumRandomValues; ++k)
        block.random[size_t(k)][l] = RandomValue(Permutation(k ^ Permutation(h0)));
}

bool AnalogAdsr::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                                int32_t lane) noexcept
{
    AnalogAdsrSubRateParams& block = Of(base);
    const size_t l = size_t(lane);
    // The random values stay: the voice slot set them just before.
    block.ClearEnvelopeLane(lane);
    // Must follow the clear, which would otherwise wipe any segment or countdown set during the
    // start.
    const bool started = ModulatorWithTriggerBase::StartVoiceLane(vector, block, lane);
    // Only a sounding voice opens its gate here. Elsewhere the gate stays shut until
    // ProcessSubRate sees a trigger.
    if (const SoundingVoiceVector* voices = vector.GetVoiceVector()) {
        const Voice* voice = voices->GetVoice(lane);
        block.releasedAtStart[l] = voice != nullptr && voice->IsDamperHeldOutsideRange() ? kAllOnes : 0;
        block.gate[l] = kAllOnes;
    }
    // These two rows record the present settings, so that the first tick doesn't take them for a
    // change and start the envelope a second time.
    block.noteGated[l] = NotGatedByNote() ? 0 : kAllOnes;
    block.loop[l] = loop.GetModulatedValue(&vector)[l] != 0 ? kAllOnes : 0;
    return started;
}

// Only closes the gate; the next ProcessSubRate moves the lane to release, unless it loops or
// releases by itself after the decay.
void AnalogAdsr::ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept
{
    Of(block).gate[size_t(voice.GetLane())] = 0;
}

void AnalogAdsr::OnNoteOn(Voice& voice, ModulatorBaseSubRateParams& base, bool continuing) noexcept
{
    AnalogAdsrSubRateParams& block = Of(base);
    const int32_t lane = voice.GetLane();
    // A continuing note skips the restart and merely reopens its gate, so the envelope runs on
    // from where it is.
    if (!continuing) {
        block.trigger.fired[size_t(lane)] = 0;
        if (trigger.IsTriggered(voice.GetVector(), lane))
            Retrigger(*voice.GetVector(), block, lane, 1);
    }
    block.gate[size_t(lane)] = kAllOnes;
}

// Works in three passes over the lanes: the first decides from the state of the previous tick, the
// second applies starts and releases, the third moves levels and segments.
void AnalogAdsr::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                                const FourInts& laneMask) noexcept
{
    AnalogAdsrSubRateParams& block = Of(base);
    const bool notGatedByNote = NotGatedByNote();
    const std::array<int32_t, 4> loopValues = loop.GetModulatedValue(&vector);

    FourInts fired{};
    FourInts released{};
    trigger.DetectTriggerEdges(&vector, block.trigger, fired, released, laneMask);
    const bool sounding = vector.GetVoiceVector() != nullptr;

    std::array<bool, 4> starts{};
    std::array<bool, 4> releases{};
    std::array<bool, 4> loopOn{};
    std::array<bool, 4> autoRelease{};
    std::array<LaneSettings, 4> settings;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        const bool inMask = laneMask[l] != 0;
        loopOn[l] = loopValues[l] != 0;
        // Such a lane doesn't wait at sustain for the gate to close; it goes on to release once
        // the decay has arrived.
        autoRelease[l] = block.releasedAtStart[l] != 0 || notGatedByNote;
        bool laneFired = fired[l] != 0;
        bool laneReleased = released[l] != 0;
        // For sounding voices the gate belongs to OnNoteOn and ReleaseVoice, so release edges of
        // the trigger are dropped. Without voices the trigger drives the gate itself.
        if (sounding) {
            if (!RetriggersWithoutGate())
                laneFired = laneFired && block.gate[l] != 0;
            laneReleased = false;
        } else {
            // The gate latches: a trigger opens it and it stays open until a release edge. If both
            // come in one tick, the release wins.
            block.gate[l] = (block.gate[l] != 0 || laneFired) && !laneReleased ? kAllOnes : 0;
        }
        const bool gateOpen = block.gate[l] != 0;
        const bool noteGatedNow = !notGatedByNote;
        const bool loopSwitchedOff = block.loop[l] != 0 && !loopOn[l];
        // A held lane starts again when looping has been switched off or note gating switched on
        // since the last tick. The block's rows still hold the previous values here, so they may
        // be updated only after this test.
        const bool extraStart = inMask && gateOpen && block.releasedAtStart[l] == 0 && noteGatedNow
                                && (loopSwitchedOff || block.noteGated[l] == 0);
        const bool idle = block.segment[l] == kIdle && block.delayCountdown[l] == 0.0f;
        const bool releasingWithoutDelay = block.segment[l] == kRelease && block.delayCountdown[l] == 0.0f;
        // A lane that is idle or already releasing is left alone. One with a pending delay counts
        // as neither, so closing the gate during the delay cancels it.
        releases[l] =
            (laneReleased || (inMask && !gateOpen && !loopOn[l] && !autoRelease[l])) && !idle && !releasingWithoutDelay;
        block.noteGated[l] = noteGatedNow ? kAllOnes : 0;
        block.loop[l] = loopOn[l] ? kAllOnes : 0;

        settings[l] = Read(vector, block, lane);
        // A loop begins again once the release has reached its goal, provided the gate is open and
        // the trigger has fired.
        const bool loopRestart = inMask && loopOn[l] && gateOpen && block.trigger.fired[l] != 0
                                 && block.segment[l] == kRelease && block.delayCountdown[l] == 0.0f
                                 && float(block.level[l]) == GoalOf(kRelease, settings[l]);
        starts[l] = laneFired || extraStart || loopRestart;
    }

    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        if (starts[l])
            StartAnalogEnvelope(vector, block, lane, true);
        // Applied after the start, so a lane with both in the same tick ends up in release, and a
        // delay set just above is dropped.
        if (releases[l]) {
            block.delayCountdown[l] = 0.0f;
            block.segment[l] = kRelease;
        }
    }

    for (int32_t lane = 0; lane < 4; ++lane) {
        const size_t l = size_t(lane);
        const LaneSettings& s = settings[l];
        // A lane outside the mask is stepped as idle: goal 0 and time 0 bring its level and output
        // to 0 in this tick.
        const int32_t segment = laneMask[l] != 0 ? block.segment[l] : kIdle;
        const float goal = GoalOf(segment, s);
        float seconds = 0.0f;
        float curve = 0.0f;
        switch (segment) {
        // Hold steps with the attack's time and curve, so if the overshoot is modulated meanwhile,
        // the level glides to the new peak.
        case kAttack:
        case kHold:
            seconds = s.seconds[1];
            curve = s.attackCurve;
            break;
        case kDecay:
            seconds = s.seconds[3];
            curve = s.decayCurve;
            break;
        case kRelease:
            seconds = s.seconds[4];
            curve = s.releaseCurve;
            break;
        default:
            break;
        }
        float m = CurveCoefficient(curve);
        const bool gatedDecay = segment == kDecay && !loopOn[l] && !autoRelease[l];
        // A gated decay rests at sustain, so it may approach with coefficient 0. Other segments
        // need at least 0.001 to aim past the goal and arrive, or the following segment or loop
        // would be held up.
        m = std::max(m, gatedDecay ? 0.0f : 0.001f);
        block.level[l] = Step(block.level[l], goal, seconds, m);
        block.outputs[0].values[l] = float(std::min(block.level[l], 1.0));
        block.outputs[0].steps[l] = 0.0f;

        // Delay, hold and the segment changes.
        bool delayEnded = false;
        // The end of the delay is reported only in the tick where the countdown reaches 0, so it
        // acts once.
        if (block.delayCountdown[l] > 0.0f) {
            block.delayCountdown[l] = CountDown(block.delayCountdown[l], s.seconds[0]);
            delayEnded = block.delayCountdown[l] == 0.0f;
        }
        const int32_t current = block.segment[l];
        const bool attackDone = current == kAttack && block.level[l] == double(GoalOf(kAttack, s));
        bool holdEnded = false;
        // A hold shorter than half a tick ends at once, and the lane passes from attack to decay
        // within this tick.
        if (attackDone) {
            block.holdCountdown[l] = s.seconds[2] >= kHalfTick ? 1.0f : 0.0f;
            holdEnded = block.holdCountdown[l] == 0.0f;
        } else if (block.holdCountdown[l] > 0.0f) {
            block.holdCountdown[l] = CountDown(block.holdCountdown[l], s.seconds[2]);
            holdEnded = block.holdCountdown[l] == 0.0f;
        }
        const bool fromZero = s.startFrom == ParameterDescriptorEGStartFrom::kZero;
        // The rules below run in order and a later one overrides an earlier one, so their sequence
        // matters.
        int32_t next = current;
        if (delayEnded && fromZero)
            next = kReturnToZero;
        // After a delay with Start From at zero, a level that is already 0 goes straight to
        // attack; otherwise a tick of kReturnToZero comes first.
        if ((block.level[l] == 0.0 && (current == kReturnToZero || (delayEnded && fromZero)))
            || (delayEnded && !fromZero))
            next = kAttack;
        if (attackDone)
            next = kHold;
        // The check for kHold keeps a hold countdown that runs out in another segment from forcing
        // a decay.
        if ((attackDone || current == kHold) && holdEnded)
            next = kDecay;
        // Without looping or automatic release the lane stays in decay, which serves as the
        // sustain until a release is applied.
        if (current == kDecay && block.level[l] == double(GoalOf(kDecay, s)) && (loopOn[l] || autoRelease[l]))
            next = kRelease;
        block.segment[l] = next;
    }
}

// The release level is written only if this envelope has one; ReadFromMessage likewise skips that
// field for a unipolar envelope.
void AnalogAdsr::WriteToMessage(TavuProtocolMessage::ADSR& message) const
{
    trigger.WriteToMessage(*message.mutable_trigger());
    BoolParameter::WriteToMessage(loop, *message.mutable_loop());
    IntParameter::WriteToMessage(startFrom, *message.mutable_start_from());
    FloatParameter::WriteToMessage(delayTime, *message.mutable_delay_time_secs());
    FloatParameter::WriteToMessage(attackTime, *message.mutable_attack_time_secs());
    FloatParameter::WriteToMessage(holdTime, *message.mutable_hold_time_secs());
    FloatParameter::WriteToMessage(decayTime, *message.mutable_decay_time_secs());
    FloatParameter::WriteToMessage(sustainLevel, *message.mutable_sustain_level_percent());
    FloatParameter::WriteToMessage(releaseTime, *message.mutable_release_time_secs());
    if (releaseLevel != nullptr)
        FloatParameter::WriteToMessage(*releaseLevel, *message.mutable_release_level_percent());
    FloatParameter::WriteToMessage(attackCurve, *message.mutable_attack_curve());
    FloatParameter::WriteToMessage(decayCurve, *message.mutable_decay_curve());
    FloatParameter::WriteToMessage(releaseCurve, *message.mutable_release_curve());
    FloatParameter::WriteToMessage(attackOvershoot, *message.mutable_attack_overshoot_percent());
}

void AnalogAdsr::ReadFromMessage(const TavuProtocolMessage::ADSR& message)
{
    trigger.ReadFromMessage(message.has_trigger() ? message.trigger()
                                                  : TavuProtocolMessage::Trigger::default_instance());
    BoolParameter::ReadFromMessage(loop, message.loop());
    // An absent Start From, or the shared default message, selects the current value. Other fields
    // are read without a presence test, since protobuf returns a default instance for an unset
    // sub-message.
    if (&message != &TavuProtocolMessage::ADSR::default_instance() && message.has_start_from()) {
        IntParameter::ReadFromMessage(startFrom, message.start_from());
    } else {
        // Children left from the previous state go first, so that the default replaces the whole
        // parameter and not just its value.
        if (startFrom.GetNumChildren() > 0)
            startFrom.DeleteAllChildObjects();
        startFrom.SetValue(IntValue(ParameterDescriptorEGStartFrom::kCurrentValue), kChangeModeDirect);
    }
    FloatParameter::ReadFromMessage(delayTime, message.delay_time_secs());
    FloatParameter::ReadFromMessage(attackTime, message.attack_time_secs());
    FloatParameter::ReadFromMessage(holdTime, message.hold_time_secs());
    FloatParameter::ReadFromMessage(decayTime, message.decay_time_secs());
    FloatParameter::ReadFromMessage(sustainLevel, message.sustain_level_percent());
    FloatParameter::ReadFromMessage(releaseTime, message.release_time_secs());
    if (releaseLevel != nullptr)
        FloatParameter::ReadFromMessage(*releaseLevel, message.release_level_percent());
    FloatParameter::ReadFromMessage(attackCurve, message.attack_curve());
    FloatParameter::ReadFromMessage(decayCurve, message.decay_curve());
    FloatParameter::ReadFromMessage(releaseCurve, message.release_curve());
    FloatParameter::ReadFromMessage(attackOvershoot, message.attack_overshoot_percent());
}

} // namespace Corvane
