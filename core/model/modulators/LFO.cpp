/*
 * Computes a low-frequency oscillator for four voice lanes at a time. Restart gives a lane its
 * delay, fade, start phase and first output, or copies another lane's running state. After that
 * ProcessSubRate moves each lane on once per tick: triggers, delay, fade, then AdvancePhase, which
 * marks new cycles, then ComputeOutput, which uses those marks to draw new random levels. Running
 * state lives in the LfoSubRateParams block, while the parameters are shared by its lanes. Random
 * spread between voices comes from fixed tables, so it repeats from run to run.
 */
#include "LFO.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DynamicModulator.h"
#include "EngineContext.h"
#include "LfoParameterDescriptors.h"
#include "MidiSyncManager.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "Performance.h"
#include "ProgramMacroModifiers.h"
#include "ProgramPatchBase.h"
#include "SharedDescriptors.h"
#include "StaticTables.h"
#include "VoiceVariationSettings.h"

namespace Corvane {

namespace {

constexpr float kTwoPow31 = 2147483648.0f;
constexpr float kTwoPowMinus31 = 1.0f / 2147483648.0f;
constexpr float kTwoPowMinus32 = 1.0f / 4294967296.0f;
constexpr double kTwoPowMinus32Double = 1.0 / 4294967296.0;
// Phases are fixed point with 2^31 as one whole cycle, so this is a quarter, the next a half and
// kTriangleOffset three quarters. The top bit of the 32 is left free to show that a cycle has
// ended.
constexpr uint32_t kQuarter = 0x20000000u;
constexpr uint32_t kHalf = 0x40000000u;
constexpr uint32_t kTriangleOffset = 0x60000000u;
// Variation amounts: frequency by 5 %, delay and fade by 40 % at full variation.
constexpr float kFrequencyVariation = 0.05f;
// Also applied to the fade; random entries 1 and 2 of the lane decide the direction and size.
constexpr float kTimeVariation = 0.4f;
constexpr float kMaximumDelaySeconds = 22.0f;
constexpr float kMaximumFadeSeconds = 9.9f;
constexpr float kTimeFloorSeconds = 0.001f;
constexpr int32_t kDefaultFrequency = 2000;

// Time factors in steps of 1/32 octave: entry 0 is 2048, entry 64 is 8192 and entry 127 is 32066,
// which still fits 16 bits. AdvancePhase divides by 8192, so the factor runs from 0.25 to about
// 3.9 with 1 in the middle.
std::array<uint16_t, 128> MakeRandomTimeTable()
{
    std::array<uint16_t, 128> table{};
    for (int i = 0; i < 128; ++i)
        table[size_t(i)] = uint16_t(std::lround(2048.0 * std::exp2(double(i) / 32.0)));
    return table;
}

// A fixed shuffle of 0..255 by the sub-rate generator.
std::array<uint8_t, 256> MakeShuffledBytes()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(i);
    // A fixed seed, so the order is the same on every start.
    uint32_t state = 0x2545f491u;
    for (int i = 255; i > 0; --i) {
        state = LFO::NextRandom(state);
        // Scales a 32-bit number to 0..i without a division: state 0x80000000 with i = 255 gives
        // 128. The product needs 64 bits.
        const auto j = int((uint64_t(state) * uint64_t(i + 1)) >> 32);
        // Swapping keeps every byte in the table exactly once, which both Hash and the even spread
        // of voiceRandomTable depend on.
        std::swap(table[size_t(i)], table[size_t(j)]);
    }
    return table;
}

const std::array<uint16_t, 128> randomTimeTable = MakeRandomTimeTable();
const std::array<uint8_t, 256> permutation = MakeShuffledBytes();

// Evenly spread from -0.978 to 0.979, in the shuffled order of the permutation.
std::array<float, 256> MakeVoiceRandomTable()
{
    std::array<float, 256> table{};
    for (size_t i = 0; i < 256; ++i)
        table[i] = -0.978f + 1.957f * float(permutation[i]) / 255.0f;
    return table;
}

// Must stay below permutation: statics of one file are initialised in the order they are written,
// and this table is computed from that one.
const std::array<float, 256> voiceRandomTable = MakeVoiceRandomTable();

float Clamp(float x, float lo, float hi)
{
    return std::min(std::max(x, lo), hi);
}

// Phase as a fraction of a cycle: 0x40000000 gives 0.5. Just below the end the rounding to float
// can give exactly 1.0.
float Fraction(uint32_t phase)
{
    return float(phase) * kTwoPowMinus31;
}

// The upper seven phase bits choose the entry and the lower 24 bits blend towards the next: phase
// 0x40800000 lies halfway between entries 64 and 65. Index 127 reads entry 128, so a table needs
// 129 entries.
float Table(StaticTables::LfoWave wave, uint32_t phase)
{
    const StaticTables::WaveTable& table = StaticTables::GetLfoWaveTable(wave);
    const uint32_t index = (phase >> 24) & 127u;
    const float fraction = float(phase & 0x00ffffffu) * (1.0f / 16777216.0f);
    return table[index] + (table[index + 1] - table[index]) * fraction;
}

// Four equal quarters at -1, 0, 1 and 0; the limits are the last phase of each quarter.
float StepTriangle4(uint32_t p)
{
    return p <= 0x1fffffffu ? -1.0f : p <= 0x3fffffffu ? 0.0f : p <= 0x5fffffffu ? 1.0f : 0.0f;
}

// Six equal parts, as 2^31 / 6 is about 357913941. The levels climb from -1 in steps of 2/3 to 1
// and come back without repeating either end.
float StepTriangle6(uint32_t p)
{
    constexpr float kThird = 1.0f / 3.0f;
    if (p <= 357913940u)
        return -1.0f;
    if (p <= 715827881u)
        return -kThird;
    if (p <= 0x3fffffffu)
        return kThird;
    if (p <= 1431655764u)
        return 1.0f;
    if (p <= 1789569705u)
        return kThird;
    return -kThird;
}

float StepSawDown4(uint32_t p)
{
    constexpr float kThird = 1.0f / 3.0f;
    return p <= 0x1fffffffu ? 1.0f : p <= 0x3fffffffu ? kThird : p <= 0x5fffffffu ? -kThird : -1.0f;
}

// Six levels 0.4 apart, from 1 down to -1, on the same sixths as StepTriangle6.
float StepSawDown6(uint32_t p)
{
    if (p <= 357913940u)
        return 1.0f;
    if (p <= 715827881u)
        return 0.6f;
    if (p <= 0x3fffffffu)
        return 0.2f;
    if (p <= 1431655764u)
        return -0.2f;
    if (p <= 1789569705u)
        return -0.6f;
    return -1.0f;
}

// Reads the random bits as a signed number, giving -1 to 1; 0x80000000 gives -1.
float SignedOf(uint32_t state)
{
    return float(int32_t(state)) * kTwoPowMinus31;
}

// Two lookups mix two bytes into one. As the table is a permutation, different b with the same a
// give different results.
uint8_t Hash(uint8_t a, uint8_t b)
{
    const std::array<uint8_t, 256>& p = LFO::HashPermutation();
    return p[size_t(p[size_t(a)] ^ b)];
}

} // namespace

// Gives the destination lane the running state of the source lane, so that it carries on at the
// same point. The source must belong to an LFO, as the cast is unchecked.
void LfoSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto& from = static_cast<const LfoSubRateParams&>(source);
    const auto d = size_t(destinationLane);
    const auto s = size_t(sourceLane);
    for (size_t k = 0; k < random.size(); ++k)
        random[k][d] = from.random[k][s];
    phase[d] = from.phase[s];
    previousPhase[d] = from.previousPhase[s];
    clockAccumulator[d] = from.clockAccumulator[s];
    rampStartLevel[d] = from.rampStartLevel[s];
    randomLevel[d] = from.randomLevel[s];
    randomTimeFactor[d] = from.randomTimeFactor[s];
    // Stored as a full mask of ones or as zero, whatever non-zero value the source held.
    newCycle[d] = from.newCycle[s] != 0 ? kAllOnes : 0;
    delayCounter[d] = from.delayCounter[s];
    fadeGain[d] = from.fadeGain[s];
    fadeIncrement[d] = from.fadeIncrement[s];
    syncNotes[d] = from.syncNotes[s];
}

// The delay and fade descriptors are members because they convert seconds to ticks at this LFO's
// own rate. They are built after the base, which receives the multiple, and before the body, which
// hands their addresses to the parameters.
LFO::LFO(DynamicModulator& slot, int32_t multiple, bool voiceLevel)
    : StorableModulator("LFO", slot.GetOwnerContext(), multiple, false),
      delayDescriptor("LFO Delay Time", 0.0f, kMaximumDelaySeconds, 0.0f, kMaximumDelaySeconds, kTimeFloorSeconds,
                      GetTicksPerSecond(), true),
      fadeDescriptor("LFO Fade Time", 0.0f, kMaximumFadeSeconds, 0.0f, kMaximumFadeSeconds, kTimeFloorSeconds,
                     GetTicksPerSecond(), true),
      midiSync("MIDI Sync")
{
    ownerContext = slot.GetOwnerContext();
    AddParameter(&waveform, "Waveform", &LfoWaveformDescriptor, IntValue(kTriangle), 1);
    AddParameter(&frequency, "Frequency", &FrequencyParamDescriptor::GetInstance(), IntValue(kDefaultFrequency), 1);
    AddParameter(&shapeMode, "Shape Mode", &LfoShapeModeDescriptor, IntValue(0), 1);
    AddParameter(&shape, "Shape", &LfoShapeDescriptor, IntValue(0), 1);
    AddParameter(&offset, "Offset", &LfoOffsetDescriptor, IntValue(0), 1);
    AddParameter(&fade, "Fade", &fadeDescriptor, IntValue(0), 1);
    AddParameter(&delay, "Delay", &delayDescriptor, IntValue(0), 1);
    AddParameter(&startPhaseRandom, "Start Phase Random", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&startPhase, "Start Phase", &LfoPhaseDescriptor, IntValue(0), 1);
    // Only a voice-level LFO has the two sync parameters; otherwise both pointers stay null, so
    // code that uses them has to test first.
    if (voiceLevel) {
        syncNotes = std::make_unique<BoolParameter>();
        syncNotesMode = std::make_unique<IntParameter>();
        AddParameter(syncNotes.get(), "Sync Notes", &BoolNonModulatableDescriptor, IntValue(0), 1);
        AddParameter(syncNotesMode.get(), "Sync Notes Mode", &LfoSyncNotesModeDescriptor, IntValue(0), 1);
    }
    AddChild(&midiSync);
    UpdateEnablement();
}

LFO::~LFO()
{
    // The children are members or held by unique_ptr, so they are taken off the list here and
    // freed by their owners.
    RemoveChildren(0, GetNumChildren(), false);
}

const std::array<uint16_t, 128>& LFO::RandomTimeTable() noexcept
{
    return randomTimeTable;
}

const std::array<float, 256>& LFO::VoiceRandomTable() noexcept
{
    return voiceRandomTable;
}

const std::array<uint8_t, 256>& LFO::HashPermutation() noexcept
{
    return permutation;
}

// Multiplies the master amount by the LFO amount, so either one at 0 switches the variation off:
// 0.5 and 0.5 give 0.25. Lane 0 is read for the whole block.
float LFO::GetVoiceVariation(const ModulationSourceData& vector) noexcept
{
    const VoiceVariationSettings* settings = vector.GetOwnerVoiceVariation();
    if (settings == nullptr)
        return 0.0f;
    constexpr std::array<float, 4> kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    return settings->GetMaster().GetModulatedNormalizedValue(&vector, kUnit)[0]
           * settings->GetLfo().GetModulatedNormalizedValue(&vector, kUnit)[0];
}

// Both conditions are needed: with sync off, or where there is no mode parameter, the mode does
// not count.
bool LFO::IsRunningShared() const noexcept
{
    return SyncNotesOn() && syncNotesMode != nullptr && syncNotesMode->GetStoredValue() == 1;
}

bool LFO::ContinuesFromOtherVoice(const Voice& voice) const noexcept
{
    return SyncNotesOn() || voice.GetNoteGroupKey() != Voice::kNoNoteGroup;
}

int32_t LFO::CurrentWaveform(const ModulationSourceData& vector) const noexcept
{
    // Lane 0 decides for all four lanes, so a block has one waveform at a time. The clamp holds a
    // modulated index within the known waveforms.
    return std::clamp(waveform.GetModulatedValue(&vector)[0], 0, kNumWaveforms - 1);
}

void LFO::ChangeMacroUsers(int32_t change)
{
    // The count changes on the engine thread, which reads it without a lock.
    const auto apply = [this, change] {
        // A separate load and store are enough because the changes are made on one thread; from
        // several threads this pair could lose a count. The lower limit of 0 absorbs a surplus
        // removal.
        const int32_t users = macroUsers.load(std::memory_order_relaxed);
        macroUsers.store(std::max(0, users + change), std::memory_order_relaxed);
    };
    // The task holds a pointer to this LFO, so the LFO must still exist when it runs.
    RunOnEngine(ownerContext != nullptr ? ownerContext->GetEngineContext() : nullptr, apply);
}

void LFO::AddMacroUser()
{
    ChangeMacroUsers(1);
}

void LFO::RemoveMacroUser()
{
    ChangeMacroUsers(-1);
}

float LFO::RateMacroOffset(const ModulationSourceData& vector) const noexcept
{
    const ProgramMacroModifiers* macros = vector.GetProgramMacros();
    return macros != nullptr ? macros->GetRateMacro(vector.UsesLatchedValues()) : 0.0f;
}

// Fills the lane's random numbers by hashing the voice slot, the modulator slot and the index k.
// The same voice slot in the same modulator slot gets the same numbers each time, so each voice
// keeps its own character. Entry 0 varies the frequency, 1 the delay and 2 the fade.
void LFO::InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t slotIndex) noexcept
{
    LfoSubRateParams& params = Of(block);
    const auto lane = size_t(voice.GetLane());
    const uint8_t b = Hash(voice.GetSlotHash(), uint8_t(slotIndex));
    for (size_t k = 0; k < params.random.size(); ++k)
        params.random[k][lane] = voiceRandomTable[Hash(b, uint8_t(k))];
}

bool LFO::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane) noexcept
{
    LfoSubRateParams& params = Of(block);
    const auto l = size_t(lane);
    // Cleared before the base call, so that anything the base sets while starting the lane is
    // kept.
    params.fadeGain[l] = 0.0f;
    params.fadeIncrement[l] = 0.0f;
    params.syncNotes[l] = 0;
    return ModulatorWithTriggerBase::StartVoiceLane(vector, block, lane);
}

void LFO::OnNoteOn(Voice& voice, ModulatorBaseSubRateParams& block, bool flag) noexcept
{
    if (flag)
        return;
    // With sync on, the patch can refuse the restart, and the voice's oscillator then runs on.
    // Without a patch only the trigger decides.
    if (SyncNotesOn()) {
        ProgramPatchBase* patch = voice.GetPatch();
        if (patch != nullptr && !patch->MayRetriggerSyncedVoice(voice, 1))
            return;
    }
    if (trigger.IsTriggered(voice.GetVector(), voice.GetLane()))
        Retrigger(*voice.GetVector(), block, voice.GetLane(), 1);
}

void LFO::OnNoteOnFrom(Voice& voice, ModulatorBaseSubRateParams& block, const ModulatorBaseSubRateParams& other,
                       int32_t otherLane, bool flag) noexcept
{
    if (flag)
        return;
    // Tests the flag noted at the lane's last restart, not the present setting, and leaves voices
    // in a note group out of this check.
    if (voice.GetNoteGroupKey() == Voice::kNoNoteGroup && Of(block).syncNotes[size_t(voice.GetLane())] != 0) {
        ProgramPatchBase* patch = voice.GetPatch();
        if (patch != nullptr && !patch->MayRetriggerSyncedVoice(voice, 1))
            return;
    }
    if (trigger.IsTriggered(voice.GetVector(), voice.GetLane()))
        RestartLaneFrom(*voice.GetVector(), block, voice.GetLane(), other, otherLane);
}

void LFO::UpdateShared(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block) noexcept
{
    // A shared LFO runs in lane 0, so only that lane is tested and restarted.
    if (trigger.LaneZeroTriggered(&vector, Of(block).trigger))
        Restart(vector, Of(block), 0, nullptr, 0);
}

void LFO::RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane) noexcept
{
    Restart(vector, Of(block), lane, nullptr, 0);
    // Notes whether sync was on at this restart; OnNoteOnFrom reads it later.
    Of(block).syncNotes[size_t(lane)] = SyncNotesOn() ? 1 : 0;
}

void LFO::RestartLaneFrom(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane,
                          const ModulatorBaseSubRateParams& other, int32_t otherLane) noexcept
{
    Restart(vector, Of(block), lane, &Of(other), otherLane);
    // Has to follow Restart, which copies the source lane's flag along with the rest of its state.
    Of(block).syncNotes[size_t(lane)] = SyncNotesOn() ? 1 : 0;
}

void LFO::Restart(const ModulationSourceData& vector, LfoSubRateParams& block, int32_t lane,
                  const LfoSubRateParams* source, int32_t sourceLane) noexcept
{
    const auto l = size_t(lane);
    // Marks the lane as running: ProcessSubRate leaves out lanes without this mark.
    block.trigger.fired[l] = ModulatorBaseSubRateParams::kAllOnes;
    Performance* performance = vector.GetPerformance();
    // Kept in the object for AdvancePhase, which looks up the tempo with it; slot 0 serves when
    // there is no performance.
    tempoSlotIndex = performance != nullptr ? performance->GetSlotIndex() : 0;
    const int32_t wave = CurrentWaveform(vector);

    // Which voice a lane follows without being told is the voice engine's; none here.
    if (source != nullptr) {
        block.CopyLane(lane, sourceLane, *source);
        return;
    }

    const float variation = GetVoiceVariation(vector);
    block.clockAccumulator[l] = 0.0;
    const int32_t delayTicks = delayDescriptor.GetModulatedValue(delay, &vector, lane);
    // Example: 100 ticks at full variation with a random entry of 0.5 become 1.2 * 100 = 120
    // ticks.
    block.delayCounter[l] =
        int32_t(std::roundf((1.0f + kTimeVariation * variation * block.random[1][l]) * float(delayTicks)));
    const int32_t fadeTicks = fadeDescriptor.GetModulatedValue(fade, &vector, lane);
    const auto fadeLength =
        int32_t(std::roundf((1.0f + kTimeVariation * variation * block.random[2][l]) * float(fadeTicks)));
    // A length of 50 ticks adds 0.02 per tick. A length of 0 starts at full gain, which also
    // avoids dividing by it.
    if (fadeLength > 0) {
        block.fadeGain[l] = 0.0f;
        block.fadeIncrement[l] = 1.0f / float(fadeLength);
    } else {
        block.fadeGain[l] = 1.0f;
        block.fadeIncrement[l] = 0.0f;
    }

    // The comparisons rely on the order of the waveform numbers: periodic waves first, then
    // Random1 to 3, which hold a level, then Random4 to 6, which ramp between levels.
    if (wave < kRandom1) {
        block.randomLevel[l] = 0.0f;
        if (startPhaseRandom.GetModulatedValue(&vector)[l] != 0) {
            block.blockRandom = NextRandom(block.blockRandom);
            // The mask cuts the random number to one cycle, so every phase can be a start.
            block.phase[l] = block.blockRandom & kPhaseMask;
        } else {
            static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
            const float p = startPhase.GetModulatedNormalizedValue(&vector, kUnit)[l];
            // A normalised 1 is half a cycle and negative values count back from the end: 0.5
            // gives 0x20000000, a quarter, and -0.5 gives 0x60000000, three quarters.
            const double scaled = std::trunc(double(p) * double(kHalf));
            const auto clamped = int64_t(std::clamp(scaled, double(std::numeric_limits<int32_t>::min()),
                                                    double(std::numeric_limits<int32_t>::max())));
            block.phase[l] = uint32_t(clamped < 0 ? clamped + int64_t(kCycle) : clamped);
        }
    } else if (wave <= kRandom3) {
        // No level is drawn here, as ComputeOutput does that below when it sees the new cycle.
        block.phase[l] = 0;
    } else {
        block.blockRandom = NextRandom(block.blockRandom);
        const uint32_t r = block.blockRandom;
        // The ramps need a level to start from. ComputeOutput moves this one into rampStartLevel
        // and then picks the target; for Random6 the target is the opposite sign. Random5 starts
        // within half the range, -0.5 to 0.5.
        if (wave == kRandom4)
            block.randomLevel[l] = SignedOf(r);
        else if (wave == kRandom5)
            block.randomLevel[l] = float(int32_t(r)) * kTwoPowMinus32;
        else
            block.randomLevel[l] = SignedOf(r) > 0.0f ? -1.0f : 1.0f;
        block.phase[l] = 0;
    }

    block.rampStartLevel[l] = 0.0f;
    block.blockRandom = NextRandom(block.blockRandom);
    // The shift keeps the top seven bits, an index from 0 to 127.
    block.randomTimeFactor[l] = randomTimeTable[block.blockRandom >> 25];
    // Set before ComputeOutput so that the random waves draw their first level at once instead of
    // a cycle later.
    block.newCycle[l] = ModulatorBaseSubRateParams::kAllOnes;

    FourInts mask{};
    mask[l] = ModulatorBaseSubRateParams::kAllOnes;
    // Results go to local arrays first, because ComputeOutput writes 0 to lanes outside the mask
    // and would silence the other voices of the block.
    FourFloats values;
    FourFloats steps;
    ComputeOutput(vector, block, mask, wave, values, steps);
    block.outputs[0].values[l] = values[l];
    block.outputs[0].steps[l] = steps[l];
}

void LFO::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                         const FourInts& laneMask) noexcept
{
    LfoSubRateParams& block = Of(base);
    const int32_t wave = CurrentWaveform(vector);
    // Saved before anything moves: ComputeOutput compares the old and new phase to find jumps.
    block.previousPhase = block.phase;

    FourInts mask = laneMask;
    const FourInts fired = trigger.DetectTriggers(&vector, block.trigger, mask);
    for (size_t lane = 0; lane < 4; ++lane)
        if (fired[lane] != 0) {
            RestartLane(vector, block, int32_t(lane));
            mask[lane] = 0;
        }

    bool any = false;
    for (size_t lane = 0; lane < 4; ++lane) {
        // A lane that has not been triggered yet takes no part.
        mask[lane] &= block.trigger.fired[lane];
        any = any || mask[lane] != 0;
    }
    if (!any)
        return;

    for (size_t lane = 0; lane < 4; ++lane) {
        if (mask[lane] == 0 || block.delayCounter[lane] <= 0)
            continue;
        // The tick that brings the counter to 0 already runs: a delay of 3 gives two silent ticks
        // and sound on the third. While a lane waits, its phase stands still.
        if (--block.delayCounter[lane] > 0)
            mask[lane] = 0;
    }
    // Runs after the delay test, so the fade begins when the delay is over. The gain stops at 1.
    for (size_t lane = 0; lane < 4; ++lane)
        if (mask[lane] != 0)
            block.fadeGain[lane] = std::min(block.fadeGain[lane] + block.fadeIncrement[lane], 1.0f);

    // The order matters: AdvancePhase sets newCycle and ComputeOutput acts on it.
    AdvancePhase(vector, block, mask, wave);
    ComputeOutput(vector, block, mask, wave, block.outputs[0].values, block.outputs[0].steps);
}

void LFO::AdvancePhase(const ModulationSourceData& vector, LfoSubRateParams& block, const FourInts& mask,
                       int32_t wave) const noexcept
{
    // The rate macro is looked up only while something uses it; otherwise the offset is 0.
    const float macro = macroUsers.load(std::memory_order_relaxed) > 0 ? RateMacroOffset(vector) : 0.0f;
    const FourFloats sums = frequency.SumModulations(&vector);
    const FourFloats hz =
        FrequencyParamDescriptor::GetModulatedFrequency(float(frequency.GetStoredValue()), macro, sums);
    const float variation = GetVoiceVariation(vector);
    // Phase units per tick for a thousandth of a frequency unit. It grows with the sub-rate
    // multiple, since an LFO that is processed less often has to move further each time.
    const double cyclesPerTickPerMilliHz = double(kCycle) * double(GetSubRateMultiple()) / 750.0 * 0.001;

    const std::array<int32_t, 4> synced = midiSync.GetTempoSyncValues(&vector);
    const std::array<int32_t, 4> lengths = midiSync.GetNoteLengthValues(&vector);
    const std::array<int32_t, 4> multipliers = midiSync.GetMultiplierValues(&vector);
    // Stays 0 without an engine or a sync manager; tempo-synced lanes then stand still.
    int64_t tempoIncrement = 0;
    if (EngineContext* engine = vector.GetEngineContext())
        if (MidiSyncManager* sync = engine->GetMidiSyncManager())
            tempoIncrement = sync->GetTempoSlot(tempoSlotIndex).increment;
    // The increment has 32 fraction bits, so 2^32 means one clock per tick.
    const double clocksPerTick = double(tempoIncrement) * kTwoPowMinus32Double;

    FourInts increments{};
    for (size_t lane = 0; lane < 4; ++lane) {
        int32_t n = lengths[lane];
        // A positive macro shortens the note and a negative one pulls it towards 24: length 12
        // becomes 6 at 0.5 and 18 at -0.5. The clamp below keeps the length in 1 to 24.
        if (macro > 0.0f)
            n -= int32_t(std::lround(float(n) * macro));
        else if (macro < 0.0f)
            n += int32_t(std::lround(float(24 - n) * -macro));
        n = std::clamp(n, 1, 24);
        const double period = MidiSync::GetPeriodClocks(n, multipliers[lane]);
        const double advanced = block.clockAccumulator[lane] + clocksPerTick;
        const float cycles = float(advanced / period) * kTwoPow31;
        // Limits the step to just under a cycle, as a float of 2^31 does not fit an int32_t.
        const int32_t g = cycles >= kTwoPow31 ? std::numeric_limits<int32_t>::max() : int32_t(cycles);
        // Keeps the clocks that did not become phase, so rounding does not add up and the LFO
        // stays with the tempo. With 6 clocks of a 24-clock period, g is 0x20000000, a quarter,
        // and nothing remains. This runs before the mask test, so a waiting lane does not pile up
        // clocks.
        block.clockAccumulator[lane] = advanced - double(g) * double(kTwoPowMinus31) * period;

        if (mask[lane] == 0)
            continue;
        if (synced[lane] != 0) {
            increments[lane] = g;
        } else {
            // Frequency variation reaches free-running lanes only; a synced lane keeps the exact
            // tempo.
            const double factor = 1.0 + double(kFrequencyVariation * variation * block.random[0][lane]);
            increments[lane] = int32_t(std::trunc(cyclesPerTickPerMilliHz * double(hz[lane]) * factor));
        }
    }

    // These four waves give every cycle its own random length; the others keep a steady one.
    const bool timed = wave == kRandom2 || wave == kRandom3 || wave == kRandom5 || wave == kRandom6;
    for (size_t lane = 0; lane < 4; ++lane) {
        if (!timed) {
            // The carry into the top bit marks the new cycle and the mask keeps the overshoot, so
            // the average rate stays exact. Lanes outside the mask add 0, which leaves the phase
            // and clears newCycle.
            const uint32_t sum = block.phase[lane] + uint32_t(increments[lane]);
            block.newCycle[lane] = (sum & kCycle) != 0 ? ModulatorBaseSubRateParams::kAllOnes : 0;
            block.phase[lane] = sum & kPhaseMask;
        } else {
            // A factor of 4096 halves the speed, so that cycle lasts twice as long; 8192 leaves it
            // unchanged.
            const double scaled = double(increments[lane]) * (double(block.randomTimeFactor[lane]) / 8192.0);
            // The factor can be nearly 4, so a fast rate could pass the int32_t range without the
            // clamp.
            const auto j = int32_t(std::clamp(scaled, double(std::numeric_limits<int32_t>::min()),
                                              double(std::numeric_limits<int32_t>::max())));
            const uint32_t sum = block.phase[lane] + uint32_t(j);
            const bool wrapped = (sum & kCycle) != 0;
            block.newCycle[lane] = wrapped ? ModulatorBaseSubRateParams::kAllOnes : 0;
            // Here the overshoot is dropped, since the next cycle has another length; a ramp then
            // starts exactly at its first level.
            block.phase[lane] = wrapped ? 0u : sum;
        }
    }
}

// Computes the wave y and, for waves with edges, the jump s since the previous tick, then applies
// shape, offset and fade. It also moves the random state on, so it must run once per tick and
// after AdvancePhase.
void LFO::ComputeOutput(const ModulationSourceData& vector, LfoSubRateParams& block, const FourInts& mask, int32_t wave,
                        FourFloats& values, FourFloats& steps) const noexcept
{
    FourFloats y0{};
    FourFloats s0{};
    for (size_t lane = 0; lane < 4; ++lane) {
        if (mask[lane] == 0)
            continue;
        const uint32_t p = block.phase[lane];
        const uint32_t q = block.previousPhase[lane];
        const bool cycleStart = block.newCycle[lane] != 0;
        float y = 0.0f;
        float s = 0.0f;
        switch (wave) {
        case kTriangle: {
            // Shifted by three quarters so that phase 0 gives 0 and rises: a quarter gives 1, a
            // half 0 and three quarters -1.
            const float t = Fraction((p + kTriangleOffset) & kPhaseMask) - 0.5f;
            y = 2.0f * (std::fabs(2.0f * t) - 0.5f);
            break;
        }
        case kSawDown:
        case kSawUp: {
            const float b = Fraction(p) - 0.5f;
            const float c = Fraction(q) - 0.5f;
            // Within a cycle the difference is positive and clamps to 0. At the wrap, say from
            // 0.95 to 0.05, it is -1.8 and clamps to -1, so only the edge is reported; the falling
            // saw flips the sign.
            const float edge = Clamp(2.0f * b - 2.0f * c, -1.0f, 0.0f);
            y = wave == kSawDown ? -2.0f * b : 2.0f * b;
            s = wave == kSawDown ? -edge : edge;
            break;
        }
        case kSquare: {
            y = p < kHalf ? 1.0f : -1.0f;
            // A full swing is 2 and is limited to 1 in either direction.
            s = Clamp(y - (q < kHalf ? 1.0f : -1.0f), -1.0f, 1.0f);
            break;
        }
        case kSine:
            y = Table(StaticTables::kSine, p);
            break;
        case kGuitar:
            y = Table(StaticTables::kBump, p);
            break;
        case kExpTriangle:
            y = Table(StaticTables::kUpDownCurve, p);
            break;
        case kExpSawDown:
            y = Table(StaticTables::kFallingCurve, p);
            // The curve falls during the cycle, so only the upward jump at the wrap passes the
            // clamp; the rising curve below is the reverse.
            s = Clamp(y - Table(StaticTables::kFallingCurve, q), 0.0f, 1.0f);
            break;
        case kExpSawUp:
            y = Table(StaticTables::kRisingCurve, p);
            s = Clamp(y - Table(StaticTables::kRisingCurve, q), -1.0f, 0.0f);
            break;
        case kStepTriangle4:
            y = StepTriangle4(p);
            // The levels are flat, so this is 0 except on the tick where the level changes.
            s = Clamp(y - StepTriangle4(q), -1.0f, 1.0f);
            break;
        case kStepTriangle6:
            y = StepTriangle6(p);
            s = Clamp(y - StepTriangle6(q), -1.0f, 1.0f);
            break;
        case kStepSawDown4:
            y = StepSawDown4(p);
            s = Clamp(y - StepSawDown4(q), -1.0f, 1.0f);
            break;
        case kStepSawDown6:
            y = StepSawDown6(p);
            s = Clamp(y - StepSawDown6(q), -1.0f, 1.0f);
            break;
        case kRandom1:
        case kRandom2:
        case kRandom3: {
            const float previous = block.randomLevel[lane];
            // The state moves on every tick, but a level is taken only at a cycle start. The
            // number therefore also depends on how many ticks went by.
            block.laneRandom[lane] = NextRandom(block.laneRandom[lane]);
            if (cycleStart) {
                const float r = SignedOf(block.laneRandom[lane]);
                block.randomLevel[lane] = wave == kRandom3 ? (r < 0.0f ? -1.0f : 1.0f) : r;
            }
            y = block.randomLevel[lane];
            s = Clamp(y - previous, -1.0f, 1.0f);
            if (wave != kRandom1) {
                // A second number, so that the length of the cycle does not follow from its level.
                block.laneRandom[lane] = NextRandom(block.laneRandom[lane]);
                if (cycleStart)
                    block.randomTimeFactor[lane] = randomTimeTable[block.laneRandom[lane] >> 25];
            }
            break;
        }
        case kRandom4:
        case kRandom5: {
            // The old target becomes the new start before the next target overwrites it; this
            // order keeps the ramp free of jumps, and s stays 0.
            if (cycleStart)
                block.rampStartLevel[lane] = block.randomLevel[lane];
            block.laneRandom[lane] = NextRandom(block.laneRandom[lane]);
            if (cycleStart)
                block.randomLevel[lane] = SignedOf(block.laneRandom[lane]);
            const float start = block.rampStartLevel[lane];
            y = start + (block.randomLevel[lane] - start) * Fraction(p);
            if (wave == kRandom5) {
                block.laneRandom[lane] = NextRandom(block.laneRandom[lane]);
                if (cycleStart)
                    block.randomTimeFactor[lane] = randomTimeTable[block.laneRandom[lane] >> 25];
            }
            break;
        }
        // Random6 ramps between -1 and 1 in turn, so chance decides only how long each ramp takes.
        default: {
            if (cycleStart) {
                block.rampStartLevel[lane] = block.randomLevel[lane];
                block.randomLevel[lane] = block.rampStartLevel[lane] > 0.0f ? -1.0f : 1.0f;
            }
            block.laneRandom[lane] = NextRandom(block.laneRandom[lane]);
            if (cycleStart)
                block.randomTimeFactor[lane] = randomTimeTable[block.laneRandom[lane] >> 25];
            const float start = block.rampStartLevel[lane];
            y = start + (block.randomLevel[lane] - start) * Fraction(p);
            break;
        }
        }
        y0[lane] = y;
        s0[lane] = s;
    }

    static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    const FourFloats d = shape.GetModulatedNormalizedValue(&vector, kUnit);
    const FourFloats o = offset.GetModulatedNormalizedValue(&vector, kUnit);
    const bool symmetric = shapeMode.GetStoredValue() == 0;
    for (size_t lane = 0; lane < 4; ++lane) {
        if (mask[lane] == 0) {
            values[lane] = 0.0f;
            steps[lane] = 0.0f;
            continue;
        }
        const float x = y0[lane];
        const float bend = d[lane];
        // Both curves leave -1 and 1 in place. With a bend of 1, the symmetric one turns 0.5 into
        // 0.75 and -0.5 into -0.75; the other turns them into 0.875 and -0.125 and lifts 0 to 0.5.
        const float y = symmetric ? (1.0f + bend) * x - std::fabs(x) * bend * x : (1.0f - x * x) * (0.5f * bend) + x;
        // For the asymmetric curve this is the bent value minus the bent value before the jump: x
        // = 1, a jump of 1 and a bend of 1 give 0.5, as the curve goes from 0.5 to 1.
        const float s = s0[lane] - 0.5f * bend * (2.0f * x - s0[lane]) * s0[lane];
        // The offset is added before the gain, so it fades in together with the wave. It is
        // missing from the step below because a constant causes no jump.
        values[lane] = block.fadeGain[lane] * (o[lane] + y);
        steps[lane] = block.fadeGain[lane] * s;
    }
}

void LFO::UpdateEnablement()
{
    const int32_t wave = waveform.GetStoredValue();
    // Restart begins the random waves at phase 0, so neither start setting has an effect there.
    // For the other waves a random start replaces the fixed one.
    if (wave >= kRandom1) {
        startPhase.SetEnabled(false);
        startPhaseRandom.SetEnabled(false);
    } else {
        startPhaseRandom.SetEnabled(true);
        startPhase.SetEnabled(startPhaseRandom.GetStoredValue() == 0);
    }
}

void LFO::OnChildValueChanged(Object* child, int changeMode)
{
    StorableModulator::OnChildValueChanged(child, changeMode);
    // The enabled states depend on these two values alone.
    if (child == &waveform || child == &startPhaseRandom)
        UpdateEnablement();
}

void LFO::SetModeDefault(IntParameter& parameter, int32_t value)
{
    parameter.SetValue(IntValue(value), kChangeModeDirect);
    // Child objects on the parameter are removed as well, so that nothing from its former state
    // remains beside the default.
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
}

void LFO::WriteToMessage(TavuProtocolMessage::LFO& message) const
{
    IntParameter::WriteToMessage(waveform, *message.mutable_waveform());
    FloatParameter::WriteToMessage(frequency, *message.mutable_frequency_hz());
    IntParameter::WriteToMessage(shapeMode, *message.mutable_shape_mode());
    FloatParameter::WriteToMessage(shape, *message.mutable_shape());
    FloatParameter::WriteToMessage(offset, *message.mutable_offset());
    FloatParameter::WriteToMessage(fade, *message.mutable_fade_secs());
    FloatParameter::WriteToMessage(delay, *message.mutable_delay_secs());
    BoolParameter::WriteToMessage(startPhaseRandom, *message.mutable_start_phase_random());
    FloatParameter::WriteToMessage(startPhase, *message.mutable_start_phase_degrees());
    // The two sync parameters are created together, so testing one covers both.
    if (syncNotes != nullptr) {
        BoolParameter::WriteToMessage(*syncNotes, *message.mutable_sync_notes());
        IntParameter::WriteToMessage(*syncNotesMode, *message.mutable_sync_notes_mode());
    }
    trigger.WriteToMessage(*message.mutable_trigger());
    midiSync.WriteToMessage(*message.mutable_midi_sync());
}

void LFO::ReadFromMessage(const TavuProtocolMessage::LFO& message)
{
    // Recognises the shared default message by its address, which stands for a reset rather than
    // for a stored object.
    const bool isDefault = &message == &TavuProtocolMessage::LFO::default_instance();
    IntParameter::ReadFromMessage(waveform, message.waveform());
    FloatParameter::ReadFromMessage(frequency, message.frequency_hz());
    // A message without the field gives mode 1, while a newly built LFO has mode 0; the two
    // defaults differ on purpose and must not be merged.
    if (!isDefault && message.has_shape_mode())
        IntParameter::ReadFromMessage(shapeMode, message.shape_mode());
    else
        // Objects stored before the mode existed bent asymmetrically.
        SetModeDefault(shapeMode, 1);
    FloatParameter::ReadFromMessage(shape, message.shape());
    FloatParameter::ReadFromMessage(offset, message.offset());
    FloatParameter::ReadFromMessage(fade, message.fade_secs());
    FloatParameter::ReadFromMessage(delay, message.delay_secs());
    BoolParameter::ReadFromMessage(startPhaseRandom, message.start_phase_random());
    FloatParameter::ReadFromMessage(startPhase, message.start_phase_degrees());
    if (syncNotes != nullptr) {
        BoolParameter::ReadFromMessage(*syncNotes, message.sync_notes());
        if (!isDefault && message.has_sync_notes_mode())
            IntParameter::ReadFromMessage(*syncNotesMode, message.sync_notes_mode());
        else
            SetModeDefault(*syncNotesMode, 0);
    }
    trigger.ReadFromMessage(message.trigger());
    midiSync.ReadFromMessage(message.midi_sync());
    // Run once more after all values are in, as the enabled states depend on the waveform and the
    // random start together.
    UpdateEnablement();
}

} // namespace Corvane
