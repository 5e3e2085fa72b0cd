#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Parameter.h"
#include "ServerObject.h"

namespace Corvane {

class DynamicInsertEffect;
class EffectAlgorithmBase;
class EffectBaseAudioRateParams;
class EffectDspBase;
class EffectSlotState;
class EngineContext;
class InsertEffectGroup;
class ModulationContext;
class ModulationSourceData;
struct EffectSlotProcessor;

// What an algorithm is given to build the sub-rate object of an insert effect.
class EffectSlotConfiguration
{
public:
    EffectSlotConfiguration() = default;
    EffectSlotConfiguration(EffectAlgorithmBase* algorithm, ModulationContext* modulationContext,
                            DynamicInsertEffect* effect, InsertEffectGroup* owner)
        : algorithm(algorithm), modulationContext(modulationContext), effect(effect), owner(owner)
    {
    }
    virtual ~EffectSlotConfiguration() = default;
    EffectSlotConfiguration(const EffectSlotConfiguration&) = default;
    EffectSlotConfiguration& operator=(const EffectSlotConfiguration&) = default;

    // The owner's engine context; none without an owner.
    virtual EngineContext* GetContext() const;

    EffectAlgorithmBase* algorithm = nullptr;
    ModulationContext* modulationContext = nullptr;
    DynamicInsertEffect* effect = nullptr;
    InsertEffectGroup* owner = nullptr;
};

// The sub-rate object of an effect algorithm, the typed child of an insert effect. Each
// block it fills the slot state from which the slot's audio side runs the algorithm.
class EffectBase : public ServerObject
{
public:
    static constexpr int kFlagEnable = 1;
    static constexpr int kFlagWetDry = 2;
    static constexpr int kWetDryBipolar = 1;

    // flags bit 0 registers "Enable", bit 1 "Wet/Dry" (bipolar when wetDryKind is 1).
    EffectBase(const EffectSlotConfiguration& configuration, int wetDryKind, int32_t wetDryDefault, int flags);
    ~EffectBase() override;

    virtual bool IsEnabled() const;
    // The algorithm's group text when it has one, then its name.
    virtual void CollectTexts(std::vector<std::string>& texts) const;
    virtual bool IsEnabledFor(const ModulationSourceData* voices) const;
    virtual void UpdateAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams* params) = 0;
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}
    virtual void UpdateDsp(const ModulationSourceData* voices, EffectBaseAudioRateParams* params,
                           EffectDspBase* running);
    virtual void UpdateDspNow() {}

    // The sub-rate step of the slot: algorithm, stamp, enabled flag with its generation,
    // parameters and, while enabled, the running processor.
    void UpdateSlot(const ModulationSourceData* voices, EffectSlotState& slotState, const EffectSlotProcessor& record,
                    bool active);
    // Switches a registered "Enable" off directly.
    void DisableSelf();

    const EffectSlotConfiguration& GetConfiguration() const { return configuration; }
    EffectAlgorithmBase* GetAlgorithm() const { return configuration.algorithm; }
    BoolParameter& GetEnable() { return enable; }
    IntParameter& GetWetDry() { return wetDry; }
    bool HasEnable() const { return enableRegistered; }
    bool HasWetDry() const { return wetDryRegistered; }

private:
    EffectSlotConfiguration configuration;
    BoolParameter enable;
    IntParameter wetDry;
    bool enableRegistered = false;
    bool wetDryRegistered = false;
};

// The effect object of "Off": never enabled, fully dry.
class EffectBypass : public EffectBase
{
public:
    explicit EffectBypass(const EffectSlotConfiguration& configuration);
    ~EffectBypass() override;

    bool IsEnabled() const override { return false; }
    bool IsEnabledFor(const ModulationSourceData*) const override { return false; }
    void UpdateAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams* params) override;
};

} // namespace Corvane
