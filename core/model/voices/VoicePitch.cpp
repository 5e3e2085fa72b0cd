/*
 * Computes the pitch of the four lanes of a voice vector, in semitones. Starting a voice clears
 * the lane's state, derives its key pitch from note, slope, scale and detune, and computes a first
 * pitch. Later key changes are stored as differences from that key pitch, so a lane must be
 * started before its key is updated. Each pitch computation sums key, tuning, unison spread,
 * built-in modulations, bend and the octave, transpose and tune settings, then writes the lanes in
 * the mask. Unison spread and random variation come from two tables filled at load.
 */
#include "VoicePitch.h"

#include <algorithm>
#include <cmath>

#include "PerformanceDescriptors.h"
#include "Scale.h"
#include "VoiceVariationSettings.h"

namespace Corvane {

namespace {

// "Slope" is stored in hundredths; the divisor is built at start-up like the other design
// values turned into integer limits.
const int32_t slopeScale = int32_t(std::lroundf(100.0f));

// The sum 2 + 3 + ... + 16, which is 18 * 15 / 2 = 135 rows.
constexpr int32_t kUnisonSpreadRowCount =
    (UnisonSpreadRow::kMaximumVoices + 2) * (UnisonSpreadRow::kMaximumVoices - 1) / 2;

// Rows of 2 voices first, then 3, ... 16; built once when the library loads.
struct UnisonSpreadTable
{
    std::array<std::array<int16_t, UnisonSpreadRow::kColumns>, kUnisonSpreadRowCount> rows{};

    // The number of rows taken by all smaller voice counts: 0 for 2 voices, 2 for 3, 5 for 4.
    static int32_t FirstRow(int32_t count) { return (count + 1) * (count - 2) / 2; }

    UnisonSpreadTable()
    {
        for (int32_t n = 2; n <= UnisonSpreadRow::kMaximumVoices; ++n)
            for (int32_t j = 0; j < n; ++j) {
                // Runs from 0 for the first voice to 1 for the last; n starts at 2, so the divisor
                // is never 0.
                const double x = double(j) / double(n - 1);
                auto& row = rows[size_t(FirstRow(n) + j)];
                for (int32_t k = 0; k < UnisonSpreadRow::kColumns; ++k) {
                    // Column 0 spaces the voices evenly and higher columns push the inner ones
                    // upward, while the outer ones stay at -0.5 and 0.5. The middle of 3 voices (x
                    // = 0.5) gets 0 in column 0 and about 0.086 in column 1. Column 0 needs its
                    // own case, since the exponential form would be 0 / 0 there.
                    const double y =
                        k == 0 ? x - 0.5 : (1.0 - std::exp2(-double(k) * x)) / (1.0 - std::exp2(-double(k))) - 0.5;
                    row[size_t(k)] = int16_t(std::trunc(double(UnisonSpreadRow::kOne) * y));
                }
            }
        // Three entries of the table the instrument was voiced with lie one step further out.
        rows[size_t(FirstRow(8) + 3)][5] = 4891;
        rows[size_t(FirstRow(15) + 6)][5] = 4891;
        rows[size_t(FirstRow(14) + 3)][2] = -2211;
    }
};

const UnisonSpreadTable kUnisonSpreadTable;

struct VoiceRandomValues
{
    std::array<float, VoiceRandomTable::kSize> values{};

    VoiceRandomValues()
    {
        values[0] = 0.35329104f;
        values[1] = 0.24056293f;
        values[2] = -0.12164816f;
        values[3] = 0.45099437f;
        // The fixed seed makes the table the same on every load, so a given index keeps its value.
        uint32_t x = 0x2545F491u;
        for (size_t i = 4; i < values.size(); ++i) {
            x = SoundingVoiceVector::NextRandom(x);
            // Read as a signed number and divided by 2 to the 31st, giving -1 to 1: 0x40000000
            // becomes 0.5 and 0xC0000000 becomes -0.5.
            values[i] = float(double(int32_t(x)) * (1.0 / 2147483648.0));
        }
    }
};

const VoiceRandomValues kVoiceRandomValues;

void RemovePitchModulations(ParameterBase& parameter)
{
    parameter.DeleteAllChildObjects();
}

void ResetPitchParameter(ParameterBase& parameter, int32_t value)
{
    // The modulations go first, so nothing is left to shift the value set next.
    RemovePitchModulations(parameter);
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

constexpr float kPitchCentsToSemitones = 0.01f;

} // namespace

const int16_t* UnisonSpreadRow::Get(int32_t index, int32_t count)
{
    // A single voice has no spread and gets null, which the pitch computation takes as no detune.
    // The test also keeps the row index below inside the table.
    if (count < 2 || count > kMaximumVoices || index < 0 || index >= count)
        return nullptr;
    return kUnisonSpreadTable.rows[size_t(UnisonSpreadTable::FirstRow(count) + index)].data();
}

float UnisonSpreadRow::Read(const int16_t* row, float shape)
{
    const float p = std::min(std::max(shape, 0.0f), 1.0f) * 9.0f;
    // Shape 0.5 gives p = 4.5, halfway between columns 4 and 5. The limit of 8 matters at shape 1,
    // where p is 9: columns 8 and 9 are read with fraction 1, and nothing past column 9.
    const int32_t i = std::min(int32_t(std::floor(p)), 8);
    const float a = float(row[i]);
    const float b = float(row[i + 1]);
    return (a + (b - a) * (p - float(i))) / kOne;
}

float VoiceRandomTable::Get(uint32_t index)
{
    // The remainder makes any index valid, including a negative one that a caller has cast to
    // unsigned.
    return kVoiceRandomValues.values[index % uint32_t(kSize)];
}

PitchModBase::PitchModBase(const char* name, ModulationContext* ownerContext)
    : StorableServerObject(name), context(ownerContext)
{
    AddParameter(&octave, "Octave", &PitchOctaveDescriptor, IntValue(0), 1);
    AddParameter(&transpose, "Transpose", &PitchModTransposeDescriptor, IntValue(0), 1);
    AddParameter(&tune, "Tune", &PitchModTuneDescriptor, IntValue(0), 1);
}

PitchModBase::~PitchModBase()
{
    NotifyDeletedOnce();
}

ModulationContext* PitchModBase::GetModulationContext() const
{
    return context != nullptr ? context : ServerObject::GetModulationContext();
}

void PitchModBase::WriteToMessage(TavuProtocolMessage::Pitch& message) const
{
    IntParameter::WriteToMessage(octave, *message.mutable_transpose_octaves());
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose_semitones());
    FloatParameter::WriteToMessage(tune, *message.mutable_tune_cents());
}

void PitchModBase::ReadFromMessage(const TavuProtocolMessage::Pitch& message)
{
    IntParameter::ReadFromMessage(octave, message.transpose_octaves());
    IntParameter::ReadFromMessage(transpose, message.transpose_semitones());
    FloatParameter::ReadFromMessage(tune, message.tune_cents());
}

void PitchModBase::ResetPitchParameters()
{
    ResetPitchParameter(octave, 0);
    ResetPitchParameter(transpose, 0);
    ResetPitchParameter(tune, 0);
}

LaneFloats PitchModBase::ClampPitch(const LaneFloats& pitch)
{
    LaneFloats out;
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = std::min(std::max(pitch[lane], kPitchFloor), kPitchCeiling);
    return out;
}

LaneFloats PitchModBase::ComputeBasePitch(const ModulationSourceData* data, const LaneFloats& v) const
{
    const LaneInts octaves = octave.GetModulatedValue(data);
    const LaneInts semitones = transpose.GetModulatedValue(data);
    LaneFloats tuned;
    // Without modulations the stored cents are used directly and v has no effect on the tune.
    if (tune.GetNumChildren() > 0) {
        // The modulated value as a fraction of the span, the modulations scaled by v.
        tuned = tune.GetModulatedNormalizedValue(data, v);
        for (float& t : tuned)
            t *= kTuneSpan * kPitchCentsToSemitones;
    } else {
        tuned.fill(float(tune.GetStoredValue()) * kPitchCentsToSemitones);
    }
    LaneFloats base;
    // Octave 1, transpose -2 and a tune of 50 cents give 12 - 2 + 0.5 = 10.5 semitones.
    for (size_t lane = 0; lane < 4; ++lane)
        base[lane] = float(12 * octaves[lane] + semitones[lane]) + tuned[lane];
    return base;
}

// The plain form: it ignores the inputs, so bend, unison spread, master tune and variation play no
// part. Lanes outside the mask keep their former pitch.
void PitchModBase::ComputePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs&,
                                const LaneInts& laneMask)
{
    static constexpr LaneFloats kNoVariation{1.0f, 1.0f, 1.0f, 1.0f};
    const LaneFloats base = ComputeBasePitch(&vector, kNoVariation);
    LaneFloats pitch;
    for (size_t lane = 0; lane < 4; ++lane)
        pitch[lane] = state.keyPitch[lane] + state.keyChange[lane] + base[lane];
    pitch = ClampPitch(pitch);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0) {
            state.pitch[lane] = pitch[lane];
            vector.pitch[lane] = pitch[lane];
        }
}

VoicePitchMod::VoicePitchMod(const char* name, ModulationContext* ownerContext, bool pitchBend)
    : PitchModBase(name, ownerContext), withPitchBend(pitchBend)
{
    // The slope and both bend ranges are registered in either variant, so the parameters keep the
    // same order. The two built-in modulations exist only with pitch bend, which is why other
    // methods test them for null.
    AddParameter(&slope, "Slope", &PitchSlopeDescriptor, IntValue(100), 1);
    if (withPitchBend) {
        AddParameter(&bendUp, "Pitch Bend Range Up", &PitchBendRangeDescriptor, IntValue(2), 1);
        AddParameter(&bendDown, "Pitch Bend Range Down", &PitchBendRangeDescriptor, IntValue(-2), 1);
        tuneLfo =
            std::make_unique<BuiltInTuneLfoModulation>("Tune LFO Modulation", tune, GetModulationContext(), 2, true);
        tuneEg = std::make_unique<BuiltInModulation>("Tune EG Modulation", tune, GetModulationContext(), 1, true);
        ServerObject* modulations[] = {tuneLfo.get(), tuneEg.get()};
        InsertChildren(modulations, 2, -1);
    } else {
        AddParameter(&bendUp, "Pitch Bend Range Up (unused)", &PitchBendRangeDescriptor, IntValue(0), 1);
        AddParameter(&bendDown, "Pitch Bend Range Down (unused)", &PitchBendRangeDescriptor, IntValue(0), 1);
    }
}

VoicePitchMod::~VoicePitchMod()
{
    // The base destructor makes this call too; here it comes while the members of this class still
    // exist.
    NotifyDeletedOnce();
    // The built-in modulations are children held here: they leave the tree before they go.
    tuneEg.reset();
    tuneLfo.reset();
}

void VoicePitchMod::WriteToMessage(TavuProtocolMessage::Pitch& message) const
{
    PitchModBase::WriteToMessage(message);
    FloatParameter::WriteToMessage(slope, *message.mutable_slope());
    if (tuneLfo != nullptr)
        tuneLfo->WriteBuiltInModulation(*message.mutable_tune_lfo_modulation());
    if (tuneEg != nullptr)
        tuneEg->WriteBuiltInModulation(*message.mutable_tune_eg_modulation());
    if (withPitchBend) {
        IntParameter::WriteToMessage(bendUp, *message.mutable_pitch_bend_range_up());
        IntParameter::WriteToMessage(bendDown, *message.mutable_pitch_bend_range_down());
    }
}

// A message without a slope resets the parameter to 100 and removes its modulations, so the slope
// of a previously loaded patch does not linger. An unset message field is handed out as the shared
// default instance, which the address test recognises.
void VoicePitchMod::ReadFromMessage(const TavuProtocolMessage::Pitch& message)
{
    PitchModBase::ReadFromMessage(message);
    // Without a stored slope the keyboard plays as it is.
    if (!message.has_slope() || &message.slope() == &TavuProtocolMessage::FloatParameter::default_instance())
        ResetPitchParameter(slope, 100);
    else
        FloatParameter::ReadFromMessage(slope, message.slope());
    if (tuneLfo != nullptr)
        tuneLfo->ReadBuiltInModulation(message.tune_lfo_modulation());
    if (tuneEg != nullptr)
        tuneEg->ReadBuiltInModulation(message.tune_eg_modulation());
    if (withPitchBend) {
        IntParameter::ReadFromMessage(bendUp, message.pitch_bend_range_up());
        IntParameter::ReadFromMessage(bendDown, message.pitch_bend_range_down());
    }
}

float VoicePitchMod::ComputeKeyPitch(const ModulationSourceData* data, const VoicePitchInputs& inputs, int32_t lane,
                                     int32_t note) const
{
    const float k = float(note);
    const float s = float(slope.GetModulatedValue(data)[size_t(lane)]) / float(slopeScale);
    // The slope turns the keyboard around note 60. Note 72 at slope 50 gives -0.5 * 12 + 72 = 66,
    // at slope 100 it stays 72, and at slope 0 every key gives 60.
    const float d = (s - 1.0f) * (k - 60.0f) + k;
    // Used for the scale lookup alone, so it is a whole key from 0 to 127. A sloped pitch of 66.5
    // with no shift reads key 66, while the result keeps the half.
    const int32_t n = std::min(std::max(int32_t(std::floor(d)) - inputs.noteShift, 0), 127);
    const float offset = inputs.scale != nullptr ? inputs.scale->GetPitchOffset(uint8_t(n), inputs.scaleBaseKey) : 0.0f;
    // The detunes count thousandths of a semitone: 250 + 250 with a lane factor of 1 raises the
    // pitch by 0.5.
    const float detune = float(inputs.detuneA + inputs.detuneB) / 1000.0f * inputs.detuneFactor[size_t(lane)];
    return d + offset + detune;
}

float VoicePitchMod::SlopeOffset(int32_t note) const
{
    // The slope's share of the key pitch from the stored value, without modulation: slope 50 and
    // note 72 give -6.
    return (float(slope.GetStoredValue()) / float(slopeScale) - 1.0f) * float(note - 60);
}

LaneFloats VoicePitchMod::VariationMultiplier(const ModulationSourceData* data, const VoicePitchInputs& inputs,
                                              const LaneFloats& random)
{
    LaneFloats v{1.0f, 1.0f, 1.0f, 1.0f};
    if (inputs.variation == nullptr)
        return v;
    const LaneInts master = inputs.variation->GetMaster().GetModulatedValue(data);
    const LaneInts pitch = inputs.variation->GetPitch().GetModulatedValue(data);
    // At most 4 percent either way with both settings at 100 and a random value of 1 or -1: the
    // factor is then 1.04 or 0.96. Both at 50 leave a quarter of that, and either at 0 gives
    // exactly 1.
    for (size_t lane = 0; lane < 4; ++lane)
        v[lane] = 1.0f + 0.04f * (float(master[lane]) / 100.0f) * (float(pitch[lane]) / 100.0f) * random[lane];
    return v;
}

// Two sums run side by side: the pitch to play, and the modulation, which starts from the pending
// key offset and adds the steps of the built-in modulations.
void VoicePitchMod::ComputePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                                 const LaneInts& laneMask)
{
    const ModulationSourceData* data = &vector;
    const LaneFloats v = VariationMultiplier(data, inputs, state.variationRandom);
    LaneFloats pitch;
    LaneFloats modulation;
    const float common = inputs.masterTune + inputs.ownerTuneOffset;
    for (size_t lane = 0; lane < 4; ++lane) {
        pitch[lane] = state.keyPitch[lane] + state.keyChange[lane] + common;
        modulation[lane] = state.accumulatedOffset[lane];
        // The outer voices read -0.5 and 0.5, so a detune of 20 cents puts them 0.1 semitone below
        // and above. A null row means no spread for the lane.
        if (const int16_t* row = inputs.unisonRows[lane])
            pitch[lane] +=
                UnisonSpreadRow::Read(row, inputs.detuneShape) * float(inputs.unisonDetuneCents) * v[lane] / 100.0f;
    }
    if (withPitchBend) {
        static constexpr float kToSemitones = kTuneSpan * kPitchCentsToSemitones;
        for (BuiltInModulation* builtIn : {static_cast<BuiltInModulation*>(tuneLfo.get()), tuneEg.get()}) {
            FourFloats values;
            FourFloats steps;
            builtIn->ComputeScaledModulation(values, steps, tune, data, v);
            for (size_t lane = 0; lane < 4; ++lane) {
                pitch[lane] += values[lane] * kToSemitones;
                modulation[lane] += steps[lane] * kToSemitones;
            }
        }
        const float up = float(bendUp.GetStoredValue());
        const float down = float(bendDown.GetStoredValue());
        for (size_t lane = 0; lane < 4; ++lane) {
            // The lower range is stored as a negative number, so its sign is turned: with -2, a
            // bend of -0.5 gives -0.5 * 2 = -1 semitone. Variation scales the bend as well.
            const float b = inputs.bend[lane];
            pitch[lane] += b * (b >= 0.0f ? up : -down) * v[lane];
        }
    }
    const LaneFloats base = ComputeBasePitch(data, v);
    for (size_t lane = 0; lane < 4; ++lane)
        pitch[lane] += base[lane];
    pitch = ClampPitch(pitch);
    for (size_t lane = 0; lane < 4; ++lane) {
        if (laneMask[lane] == 0)
            continue;
        // The extra offset joins after the clamp, so the floor and ceiling bound the sum without
        // it.
        state.pitch[lane] = pitch[lane] + v[lane] * state.extraPitchOffset[lane];
        state.pitchModulation[lane] = modulation[lane];
        // Consumed into the modulation above, so a key change counts once. Lanes skipped by the
        // mask keep theirs for a later call.
        state.accumulatedOffset[lane] = 0.0f;
        vector.pitch[lane] = state.pitch[lane];
    }
}

// Whatever the lane's last voice left must be cleared before the pitch is summed, or its key
// change and offsets would carry over into the new note.
void VoicePitchMod::StartVoicePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                                    int32_t lane)
{
    const auto l = size_t(lane);
    state.referencePitch[l] = SoundingVoiceVector::kResetPitch;
    state.nominalPitch[l] = SoundingVoiceVector::kResetPitch;
    state.pitch[l] = 0.0f;
    state.pitchModulation[l] = 0.0f;
    state.keyChange[l] = 0.0f;
    state.previousKeyChange[l] = 0.0f;
    state.accumulatedOffset[l] = 0.0f;
    state.glideDistance[l] = 0.0f;
    state.extraPitchOffset[l] = 0.0f;
    state.keyPitch[l] = ComputeKeyPitch(&vector, inputs, lane, vector.noteA[l]);
    // Stored octave and transpose only, with neither tune nor modulation: a key pitch of 60 with
    // octave 1 and transpose 2 gives 74.
    state.nominalPitch[l] = state.keyPitch[l] + float(12 * octave.GetStoredValue() + transpose.GetStoredValue());
    // Drawn before the pitch computation, which turns it into the lane's variation factor.
    state.variationRandom[l] = VoiceRandomTable::Get(uint32_t(inputs.randomIndex[l]));
    LaneInts mask{};
    // Masks all but the starting lane, so voices sounding in the other three keep their pitch and
    // pending offsets.
    mask[l] = SoundingVoiceVector::kAllOnes;
    ComputePitch(vector, state, inputs, mask);
}

void VoicePitchMod::UpdateVoiceKey(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                                   int32_t lane, int32_t currentNote, int32_t secondNote)
{
    const auto l = size_t(lane);
    const float current = ComputeKeyPitch(&vector, inputs, lane, currentNote);
    const float change = current - state.keyPitch[l];
    // Adds only what is new since the last update. From a start at 60, a move to 64 adds 4 and a
    // further move to 67 adds 7 - 4 = 3. The previous change must therefore be read before it is
    // replaced below.
    state.accumulatedOffset[l] += change - state.previousKeyChange[l];
    state.previousKeyChange[l] = change;
    state.keyChange[l] = change;
    // The distance from the current key to the second one, through the same slope and scale: it is
    // 0 when both notes are equal. The sounding pitch itself does not move until the next pitch
    // computation.
    state.glideDistance[l] = ComputeKeyPitch(&vector, inputs, lane, secondNote) - current;
}

float VoicePitchMod::ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices,
                                           int lane) const
{
    // Tune needs its own path because the built-in modulations are children of this object, not of
    // the parameter. Other parameters and lanes outside 0 to 3 go to the base.
    if (&parameter != &tune || lane < 0 || lane > 3)
        return PitchModBase::ComputeModulatedValue(parameter, voices, lane);
    // Unit factors leave the random variation out of the value answered here.
    static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    float fraction = tune.GetModulatedNormalizedValue(voices, kUnit)[size_t(lane)];
    for (BuiltInModulation* builtIn : {static_cast<BuiltInModulation*>(tuneLfo.get()), tuneEg.get()}) {
        if (builtIn == nullptr)
            continue;
        FourFloats value;
        builtIn->ComputeModulation(value, tune, voices, kUnit);
        fraction += value[size_t(lane)];
    }
    // The summed fraction becomes whole cents before it is turned into a control position.
    const auto cents = int32_t(std::lround(kTuneSpan * fraction));
    return tune.GetParameterDescriptor()->ValueToControlPosition(IntValue(cents));
}

} // namespace Corvane
