#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "BuiltInModulation.h"
#include "Parameter.h"
#include "SoundingVoiceVector.h"
#include "StorableServerObject.h"

#include "SubRate/Components/VoiceAmp/VoiceAmp.pb.h"

namespace Corvane {

class ModulationContext;
class VoiceOscillatorGains;

// The per-lane level state of a voice amplifier: the release ramp toward its floor, when a
// silent lane may end, the velocity intensity and level factor taken at voice start.
struct VoiceLevelState
{
    LaneFloats level{1.0f, 1.0f, 1.0f, 1.0f};
    LaneFloats floor{1.0f, 1.0f, 1.0f, 1.0f};
    LaneFloats step{};
    LaneInts endTime{};
    LaneFloats velocityIntensity{};
    LaneFloats levelFactor{1.0f, 1.0f, 1.0f, 1.0f};
    // The share of the distance to the floor that a release covers per block, and the blocks
    // a lane stays after its level reached 0.
    float rate = 1.0f / 16.0f;
    int32_t holdCount = 2;
};

// What the level reads of the voice beyond the amplifier's parameters.
struct VoiceLevelInputs
{
    // The voice's gain (the voice record's gain scale) and an extra modulation per lane.
    LaneFloats voiceGain{1.0f, 1.0f, 1.0f, 1.0f};
    LaneFloats extra{};
    // The envelope's value per lane, when the caller asks for it to be applied.
    const LaneFloats* envelope = nullptr;
};

// A voice's level: "Level" with its intensity modulations, the voice's level factor, the
// velocity through the gain table, key tracking and LFO level modulation.
class VoiceAmp : public StorableServerObject<TavuProtocolMessage::VoiceAmp, ServerObject, 0>
{
public:
    class VoiceAmpLevelParameter : public IntParameter
    {
    };

    static constexpr int32_t kVelocityTableSize = 129;
    static const std::array<uint16_t, kVelocityTableSize> kVelocityGainTable;

    VoiceAmp(ModulationContext* context, const char* name, int32_t defaultLevel, bool withVelocityIntensity);
    ~VoiceAmp() override;

    ModulationContext* GetModulationContext() const override;
    void WriteToMessage(TavuProtocolMessage::VoiceAmp& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VoiceAmp& message) override;
    // "Level" as clients see it in a lane: with its modulations, key tracking, LFO and, for a
    // voice, its velocity.
    float ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices,
                                int lane) const override;
    // The lane's own factor, taken at voice start.
    virtual float GetVoiceLevelFactor(const SoundingVoiceVector& vector, int32_t lane) const;

    // The gain table at x (0..127), interpolated between floor(x) and floor(x) + 1.
    static float VelocityGain(float x);
    // Where the velocity reads the table for intensity i (-1..1): 0 keeps full level, +1 follows
    // the table, -1 inverts it.
    static float VelocityTablePosition(int32_t velocity, float intensity);

    void StartVoiceLevel(const SoundingVoiceVector& vector, VoiceLevelState& state, int32_t lane) const;
    // With an adjustment b (-1..1) of the stored intensity and an extra modulation e; answers
    // the lane's first level.
    float StartVoiceLevel(const SoundingVoiceVector& vector, VoiceLevelState& state, int32_t lane, float adjustment,
                          float extra) const;
    // A release of 7-bit velocity v: the level falls toward between 0.666 and 1 of itself.
    static void ReleaseLevel(VoiceLevelState& state, int32_t lane, int32_t velocity);
    // The level of every lane, before the release state: steps 1 to 4 of the level, each
    // product held to 0..2.
    LaneFloats ComputeLevel(const SoundingVoiceVector& vector, const VoiceLevelState& state,
                            const VoiceLevelInputs& inputs) const;
    // One block: the release ramp moves on and the lanes' output levels (0..1) are answered.
    LaneFloats ProcessLevel(const SoundingVoiceVector& vector, VoiceLevelState& state, const VoiceLevelInputs& inputs,
                            int32_t blockCounter) const;
    static bool IsLaneFinished(const VoiceLevelState& state, int32_t lane, int32_t blockCounter);

    bool HasVelocityIntensity() const { return withVelocityIntensity; }
    VoiceAmpLevelParameter& GetLevel() { return level; }
    IntParameter& GetVelocityIntensity() { return velocityIntensity; }
    BuiltInModulation& GetLevelKeyTrackModulation() { return *keyTrack; }
    BuiltInModulation& GetLevelLfoModulation() { return *lfo; }

private:
    ModulationContext* context;
    bool withVelocityIntensity;
    VoiceAmpLevelParameter level;
    IntParameter velocityIntensity;
    std::unique_ptr<BuiltInModulation> keyTrack;
    std::unique_ptr<BuiltInModulation> lfo;
};

// The piano's amplifier: each voice starts at its oscillator's gain and trims.
class VylVoiceAmp : public VoiceAmp
{
public:
    VylVoiceAmp(ModulationContext* context, const char* name, int32_t defaultLevel, bool withVelocityIntensity,
                const VoiceOscillatorGains* oscillator);

    // Gain x trim, x the second trim on the lane of an alternate voice.
    float GetVoiceLevelFactor(const SoundingVoiceVector& vector, int32_t lane) const override;

private:
    const VoiceOscillatorGains* oscillator;
};

} // namespace Corvane
