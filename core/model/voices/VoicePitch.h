#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "BuiltInModulation.h"
#include "Parameter.h"
#include "SoundingVoiceVector.h"
#include "StorableServerObject.h"

#include "SubRate/Components/PitchMod/Pitch.pb.h"

namespace Corvane {

class ModulationContext;
class ScaleImplementationBase;
class VoiceVariationSettings;

// The spread of a unison voice over its detune: 10 columns, 16384 standing for 1.0, the
// first voice at -0.5 and the last at +0.5; growing shape crowds the inner voices upward.
class UnisonSpreadRow
{
public:
    static constexpr int32_t kColumns = 10;
    static constexpr int32_t kMaximumVoices = 16;
    static constexpr float kOne = 16384.0f;

    // Voice index of count; none for fewer than 2 voices or an index outside the unison.
    static const int16_t* Get(int32_t index, int32_t count);
    // The row read at shape position 0..1, interpolated between columns, as a fraction.
    static float Read(const int16_t* row, float shape);
};

// 256 values in -1..1, fixed for the life of the process; a voice's variation reads one.
class VoiceRandomTable
{
public:
    static constexpr int32_t kSize = 256;
    static float Get(uint32_t index);
};

// What the pitch reads of the voice beyond its own parameters. The voice model fills it
// from the voice records, the track, the program, the performance and the preferences.
struct VoicePitchInputs
{
    // Key pitch: the integer note is lowered by the shift (performance transposition, track
    // and program key as they apply) before the scale is read.
    const ScaleImplementationBase* scale = nullptr;
    uint8_t scaleBaseKey = 0;
    int32_t noteShift = 0;
    // Track and program detune settings (thousandths) and each voice's detune factor.
    int32_t detuneA = 0;
    int32_t detuneB = 0;
    LaneFloats detuneFactor{};
    LaneInts randomIndex{};
    // Semitones added to every lane: master tune (the preference in cents x 0.01) and the
    // owner's tune offset.
    float masterTune = 0.0f;
    float ownerTuneOffset = 0.0f;
    // Unison: each lane's row (none: no spread), the program's shape (0..1) and detune in cents.
    std::array<const int16_t*, 4> unisonRows{};
    float detuneShape = 0.0f;
    int32_t unisonDetuneCents = 0;
    // The channel's pitch bend, -1..1.
    LaneFloats bend{};
    // None: no variation.
    const VoiceVariationSettings* variation = nullptr;
};

// The pitch of a voice vector's lanes, in semitones.
struct VoicePitchState
{
    LaneFloats referencePitch{};
    LaneFloats keyPitch{};
    LaneFloats nominalPitch{};
    LaneFloats pitch{};
    // Passed on unclamped to the components that glide or modulate.
    LaneFloats pitchModulation{};
    LaneFloats keyChange{};
    LaneFloats previousKeyChange{};
    LaneFloats accumulatedOffset{};
    LaneFloats glideDistance{};
    LaneFloats extraPitchOffset{};
    LaneFloats variationRandom{};
};

// Octave, transpose and tune of a pitch.
class PitchModBase : public StorableServerObject<TavuProtocolMessage::Pitch, ServerObject, 0>
{
public:
    static constexpr float kPitchCeiling = 138.0f;
    static constexpr float kPitchFloor = -59.0f;
    // The tune's modulation span in cents.
    static constexpr float kTuneSpan = 7200.0f;

    PitchModBase(const char* name, ModulationContext* context);
    ~PitchModBase() override;

    ModulationContext* GetModulationContext() const override;

    void WriteToMessage(TavuProtocolMessage::Pitch& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Pitch& message) override;
    // The lanes' pitch from the input in the state: writes state.pitch and the vector's pitch
    // on the lanes of the mask.
    virtual void ComputePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                              const LaneInts& laneMask);

    // 12 x octave + transpose + tune, each modulated per lane; v is the variation multiplier.
    LaneFloats ComputeBasePitch(const ModulationSourceData* data, const LaneFloats& v) const;
    void ResetPitchParameters();

    IntParameter& GetOctave() { return octave; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetTune() { return tune; }

    static LaneFloats ClampPitch(const LaneFloats& pitch);

protected:
    ModulationContext* context;
    IntParameter octave;
    IntParameter transpose;
    IntParameter tune;
};

// A voice's pitch: key tracking, pitch bend, unison detune and the built-in tune
// modulations on top of the base transposition.
class VoicePitchMod : public PitchModBase
{
public:
    VoicePitchMod(const char* name, ModulationContext* context, bool withPitchBend);
    ~VoicePitchMod() override;

    void WriteToMessage(TavuProtocolMessage::Pitch& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Pitch& message) override;
    void ComputePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                      const LaneInts& laneMask) override;
    // "Tune" as clients see it in a lane: with its own modulations and the built-in ones.
    float ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices,
                                int lane) const override;

    // Resets the lane, takes the key pitch of its note and the variation random value, and
    // computes the lane.
    void StartVoicePitch(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                         int32_t lane);
    // The note of a sounding lane changed to currentNote (secondNote: where a glide heads).
    void UpdateVoiceKey(SoundingVoiceVector& vector, VoicePitchState& state, const VoicePitchInputs& inputs,
                        int32_t lane, int32_t currentNote, int32_t secondNote);

    // Key tracking around note 60 plus the scale offset and the voice's detune.
    float ComputeKeyPitch(const ModulationSourceData* data, const VoicePitchInputs& inputs, int32_t lane,
                          int32_t note) const;
    // The key-tracking part alone, from the stored slope.
    float SlopeOffset(int32_t note) const;
    // 1 + 0.04 x master x pitch x r, per lane.
    static LaneFloats VariationMultiplier(const ModulationSourceData* data, const VoicePitchInputs& inputs,
                                          const LaneFloats& random);

    bool HasPitchBend() const { return withPitchBend; }
    IntParameter& GetSlope() { return slope; }
    IntParameter& GetPitchBendRangeUp() { return bendUp; }
    IntParameter& GetPitchBendRangeDown() { return bendDown; }
    BuiltInTuneLfoModulation* GetTuneLfoModulation() const { return tuneLfo.get(); }
    BuiltInModulation* GetTuneEgModulation() const { return tuneEg.get(); }

private:
    bool withPitchBend;
    IntParameter slope;
    IntParameter bendUp;
    IntParameter bendDown;
    std::unique_ptr<BuiltInTuneLfoModulation> tuneLfo;
    std::unique_ptr<BuiltInModulation> tuneEg;
};

} // namespace Corvane
