#pragma once

#include <string>

#include "ModulatorBase.h"

namespace Corvane {

// Kind 0: no signal, never active, no cost. It also stands in for a kind whose class
// this build does not have: the stored settings of that kind are kept as they were read
// and written back unchanged, so a slot of it survives a round trip.
class ModulatorOff : public ModulatorBase
{
public:
    ModulatorOff() : ModulatorBase("Off", 1) {}

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override;
    const char* GetModulatorTypeName() const override { return "Off"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryOff; }
    void ProcessSubRate(const ModulationSourceData&, ModulatorBaseSubRateParams&, const FourInts&) noexcept override {}
    void StartVoiceFrom(Voice&, ModulatorBaseSubRateParams&, const ModulatorBaseSubRateParams&, int32_t,
                        int32_t) noexcept override
    {
    }
    bool IsSourceActive(const ModulationSourceData*) const noexcept override { return false; }
    int32_t GetFixedCost() const override { return 0; }
    bool StartVoiceLane(const ModulationSourceData&, ModulatorBaseSubRateParams&, int32_t) noexcept override
    {
        return false;
    }

    void WriteToKindMessage(google::protobuf::Message& message) const override;
    void ReadFromKindMessage(const google::protobuf::Message* message) override;
    bool RecallDefaultSettings() override;

    const std::string& GetKeptSettings() const { return keptSettings; }

private:
    std::string keptSettings;
};

} // namespace Corvane
