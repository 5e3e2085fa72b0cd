#pragma once

#include <cstdint>
#include <memory>

#include "DelayedActivationBase.h"
#include "FixedCostAllocationTracker.h"
#include "GainDecibelParameterDescriptor.h"
#include "Parameter.h"
#include "ServerObject.h"
#include "StereoInputOutputSignalMeter.h"
#include "ThreeBandEQDsp.h"

namespace TavuProtocolMessage {
class ThreeBandEQ;
}

namespace Corvane {

class ModulationSourceData;
class Track;

// The EQ of a track or output rack: trim, low shelf, peaking mid band and high shelf,
// switched by "Enable". It books its fixed mixer cost while it is on and once per sub-rate
// block turns its parameters into coefficients for the mixer.
class ThreeBandEQ : public ServerObject
{
public:
    static constexpr int32_t kFixedMixerCost = 5300;
    static constexpr const char* kInsufficientCostReason = "Insufficient Fixed Cost For Track EQ";

    // Switches the EQ's cost booking at block boundaries.
    class ThreeBandEQDelayedActivation : public DelayedActivationBase
    {
    public:
        explicit ThreeBandEQDelayedActivation(ThreeBandEQ& eq) : DelayedActivationBase(&eq), eq(eq) {}
        void Activate() override;
        void Deactivate() override;
        bool CanActivate() const override;

    private:
        ThreeBandEQ& eq;
    };

    // owner: the track of a track EQ, none for an output's EQ.
    ThreeBandEQ(const char* name, bool isTrackEq, Track* owner, bool modulatable, bool hasMidFrequency,
                float lowShelfHz, float midFrequencyDefaultHz, float highShelfHz, float gainRangeDb);
    ~ThreeBandEQ() override;

    void WriteToMessage(TavuProtocolMessage::ThreeBandEQ& message) const;
    void ReadFromMessage(const TavuProtocolMessage::ThreeBandEQ& message);
    // Off and flat, and every modulation but the mid frequency's gone.
    void ResetToFlat();

    // The rack's activation of the EQ.
    void Activate();
    void Deactivate();
    void RequestActivation();

    void OnChildValueChanged(Object* child, int changeMode) override;

    // Once per sub-rate block: the cost step, the meters from the mixer's last block and
    // the coefficients the mixer runs next.
    void ProcessSubRate(const ModulationSourceData* voices, ThreeBandEQSettings& out,
                        const ThreeBandEQState* meterSource);

    BoolParameter& GetEnable() { return enable; }
    IntParameter& GetTrim() { return trim; }
    IntParameter& GetLowGain() { return lowGain; }
    IntParameter& GetMidFrequency() { return midFrequency; }
    IntParameter& GetMidGain() { return midGain; }
    IntParameter& GetHighGain() { return highGain; }
    GainDecibelParameterDescriptor& GetGainDescriptor() { return gainDescriptor; }
    StereoInputOutputSignalMeter& GetMeters() { return meters; }
    ThreeBandEQDelayedActivation& GetActivation() { return activation; }
    const FixedMixerCostAllocationTracker& GetCostTracker() const { return tracker; }
    bool IsTrackEq() const { return isTrackEq; }
    // The track a refusal of cost disables, for an EQ whose rack moves between tracks.
    void SetOwner(Track* track) { owner = track; }
    Track* GetOwner() const { return owner; }
    bool HasMidFrequency() const { return hasMidFrequency; }
    float GetLowShelfFactor() const { return lowShelfFactor; }
    float GetHighShelfFactor() const { return highShelfFactor; }

private:
    void UpdateParameterEnables();
    const std::atomic<uint32_t>* BlockCounter() const;
    int32_t BlockNow() const;

    float lowShelfFactor;
    float highShelfFactor;
    int32_t midFrequencyDefault;
    GainDecibelParameterDescriptor gainDescriptor;
    bool isTrackEq;
    bool hasMidFrequency;
    Track* owner;
    StereoInputOutputSignalMeter meters;
    FixedMixerCostAllocationTracker tracker{"ThreeBandEQ"};
    // Where the booking was made; a removed EQ no longer reaches it through its parent.
    EngineContext* bookingContext = nullptr;
    ThreeBandEQDelayedActivation activation{*this};
    bool midCacheValid = false;
    int32_t cachedMidFrequency = 0;
    ThreeBandEQMath::Prewarp cachedPrewarp;

    BoolParameter enable;
    IntParameter trim;
    IntParameter lowGain;
    IntParameter midFrequency;
    IntParameter midGain;
    IntParameter highGain;
};

} // namespace Corvane
