#pragma once

#include "EGBase.h"

#include "SubRate/Components/Modulator/EG/ADSR.pb.h"
#include "SubRate/Components/Modulator/EG/EG.pb.h"

namespace Corvane {

class DynamicModulator;

// The "EG" kind: all four stages, stored as an EG message.
class GeneralEG : public StorableModulator<TavuProtocolMessage::EG, EGBase>
{
public:
    GeneralEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerAtNoteOn, const char* name, bool bipolar,
              bool withReleaseLevel);

    // The slot's kind: bipolar levels with a release level, triggered at note-on in voice slots.
    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

    void RefreshParameters() override;
    void WriteToMessage(TavuProtocolMessage::EG& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::EG& message) override;

    bool HasReleaseLevel() const { return withReleaseLevel; }

private:
    struct Stage
    {
        EGTimeParameter* time;
        IntParameter* curve;
        IntParameter* level;
    };
    Stage StageAt(int index) const;

    bool withReleaseLevel;
};

// The "ADSR" kind: attack, decay to the sustain level, sustain and release.
class AdsrEG : public StorableModulator<TavuProtocolMessage::ADSR, EGBase>
{
public:
    AdsrEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerAtNoteOn, const char* name, bool bipolar);

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

    const char* GetModulatorTypeName() const override { return "ADSR"; }
    void RefreshParameters() override;
    float GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept override;
    void AdvanceSegment(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept override;
    float GetStartLevel(const ModulationSourceData&, int32_t) const noexcept override { return 0.0f; }
    float GetAttackLevel(const ModulationSourceData&, int32_t) const noexcept override { return 1.0f; }
    void WriteToMessage(TavuProtocolMessage::ADSR& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ADSR& message) override;
};

} // namespace Corvane
