#pragma once

#include <cstdint>

#include "Parameter.h"
#include "SoundingVoiceVector.h"
#include "StorableServerObject.h"

#include "SubRate/Components/PanOutput/PanOutput.pb.h"

namespace Corvane {

// The place of unison voice index of count: -1, 0 or +1, alternating left and right with the
// middle voice of an odd count in the centre.
float AlternatePanPosition(int32_t index, int32_t count);

// The four gains of a voice vector's stereo signal, one value per lane.
struct PanGains
{
    LaneFloats leftToLeft{};
    LaneFloats leftToRight{};
    LaneFloats rightToLeft{};
    LaneFloats rightToRight{};
};

// Per voice vector: the gain applied last and each voice's alternate place and random value.
struct PanVoiceState
{
    LaneFloats gain{};
    LaneFloats alternatePan{};
    LaneFloats random{};
};

// What the gains read beyond the output's parameters.
struct PanInputs
{
    // The program's unison pan spread (0: none).
    float spread = 0.0f;
    // The voice vector's output scale.
    LaneFloats outputScale{1.0f, 1.0f, 1.0f, 1.0f};
};

// The output of a patch: level, pan (with a random pan where the owner offers one), mute
// and solo.
class PanOutput : public StorableServerObject<TavuProtocolMessage::PanOutput, ServerObject, 0>
{
public:
    PanOutput(const char* name, bool withRandomPan);
    ~PanOutput() override;

    IntParameter& GetLevel() { return level; }
    BoolParameter& GetRandomPan() { return randomPan; }
    IntParameter& GetPan() { return pan; }
    BoolParameter& GetMute() { return mute; }
    BoolParameter& GetSolo() { return solo; }
    bool HasRandomPan() const { return withRandomPan; }
    bool IsSoloOn() const { return solo.GetStoredValue() != 0; }

    void WriteToMessage(TavuProtocolMessage::PanOutput& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PanOutput& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    void ClearModulations();

    // Gains of the masked lanes. gate: mute and solo apply; soloActive: some output is
    // soloed; stereoSource: the voice has two channels.
    void ComputePanGains(const SoundingVoiceVector& vector, PanVoiceState& state, PanGains& gains,
                         const PanInputs& inputs, bool gate, bool soloActive, bool stereoSource,
                         const LaneInts& laneMask) const;
    // Resets the lane with the voice's alternate place and random value, and computes it.
    void StartVoicePan(const SoundingVoiceVector& vector, PanVoiceState& state, PanGains& gains,
                       const PanInputs& inputs, int32_t lane, float alternatePan, float random, bool gate,
                       bool soloActive, bool stereoSource) const;
    // For callers without per-voice state: the first lane of the modulations, no random
    // pan, no spread, no output scale. Answers the gain; gains holds its four in lane 0.
    float ComputeSingleGains(const ModulationSourceData* data, PanGains& gains, bool gate, bool soloActive,
                             bool stereoSource) const;

    // The pan laws for position p (-1..1) and gain t, lane by lane.
    static void ApplyPanLaw(const LaneFloats& p, const LaneFloats& t, bool stereoSource, PanGains& gains,
                            const LaneInts& laneMask);

private:
    bool withRandomPan;
    IntParameter level;
    BoolParameter randomPan;
    IntParameter pan;
    BoolParameter mute;
    BoolParameter solo;
};

} // namespace Corvane
