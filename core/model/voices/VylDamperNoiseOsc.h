#pragma once

#include <array>
#include <cstdint>

#include "MultiSampleSet.h"
#include "SampleBankBase.h"
#include "ServerObject.h"
#include "StorableServerObject.h"

#include "SubRate/Components/VylDamperNoiseOsc/VylDamperNoiseOsc.pb.h"

namespace Corvane {

// One pedal noise as the mixing loop reads it.
struct DamperNoise
{
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kPressed = 1;  // from "MultiSample Set On"
    static constexpr int32_t kReleased = 2; // from "MultiSample Set Off"

    int32_t set = kNone;
    const uint8_t* startData = nullptr;
    int32_t frames = 0;
    int32_t channels = 0;
    bool encoding1 = false;
    // Encoding 1 only: per channel the sample's two start values and the key zone's two.
    std::array<DecoderPair, 2> sampleStart{};
    std::array<DecoderState, 2> zoneStart{};
    uint16_t descrambleWord = 0;
    float gain = 0.0f;
};

// The damper pedal's noises: a sample from "MultiSample Set On" when the pedal goes down,
// from "MultiSample Set Off" when it comes up, chosen by how far the pedal travelled. The
// pedal updates run on the engine thread and allocate nothing.
class VylDamperNoiseOsc : public TypedStorableObjectBase<TavuProtocolMessage::VylDamperNoiseOsc, ServerObject>
{
public:
    // Damper values from this one on count as down.
    static constexpr int32_t kDownThreshold = 80;
    // The key whose zone plays the noise.
    static constexpr int32_t kNoiseKey = 64;

    explicit VylDamperNoiseOsc(const char* name);
    ~VylDamperNoiseOsc() override;

    void WriteToMessage(TavuProtocolMessage::VylDamperNoiseOsc& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VylDamperNoiseOsc& message) override;

    // At a voice's start and on reset: takes the pedal as it is, no noise.
    void ResetPedal(int32_t damper);
    // A new damper value; when the pedal crossed the threshold, fills the noise and
    // answers whether one starts. The caller gives the levels of both directions.
    bool UpdatePedal(int32_t damper, float pressLevel, float releaseLevel, DamperNoise& noise);
    // The noise of a pedal that went down (or up) by travel; false when none plays.
    bool StartNoise(bool down, int32_t travel, float level, DamperNoise& noise) const;

    bool IsPedalDown() const { return pedalDown; }
    uint8_t GetLastDamperValue() const { return lastDamper; }
    MultiSampleSet& GetMultiSampleSetOn() { return setOn; }
    MultiSampleSet& GetMultiSampleSetOff() { return setOff; }

private:
    MultiSampleSet setOn;
    MultiSampleSet setOff;
    bool pedalDown = false;
    uint8_t lastDamper = 0;
};

} // namespace Corvane
