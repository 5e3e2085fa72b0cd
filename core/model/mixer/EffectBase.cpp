/*
 * Implements the part of an effect's sub-rate object that its algorithms share, and the object for
 * bypass. The constructor's flags decide which of the two common parameters are registered. On
 * each sub-rate step UpdateSlot fills the slot state in a fixed order and calls the virtual hooks
 * for whatever differs between effects.
 */
#include "EffectBase.h"

#include "EffectAlgorithmBase.h"
#include "EffectDescriptors.h"
#include "EffectSlotManager.h"
#include "EngineContext.h"
#include "InsertEffectGroup.h"
#include "SharedDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

EngineContext* EffectSlotConfiguration::GetContext() const
{
    return owner != nullptr ? owner->GetContext() : nullptr;
}

EffectBase::EffectBase(const EffectSlotConfiguration& config, int wetDryKind, int32_t wetDryDefault, int flags)
    : ServerObject("Object"), configuration(config)
{
    // Unregistered parameters are never shown and keep their values.
    enable.Init("Effect Enable (unused)", &BoolNonModulatableDescriptor, IntValue(0), 1);
    // With flags of 1, for example, Wet/Dry stays at this 0 and wetDryDefault is ignored.
    wetDry.Init("Wet/Dry (unused)", &WetDryUnipolarDescriptor, IntValue(0), 1);
    if ((flags & kFlagEnable) != 0) {
        AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(1), 1);
        enableRegistered = true;
    }
    if ((flags & kFlagWetDry) != 0) {
        AddParameter(&wetDry, "Wet/Dry",
                     wetDryKind == kWetDryBipolar ? &WetDryBipolarDescriptor : &WetDryUnipolarDescriptor,
                     IntValue(wetDryDefault), 1);
        wetDryRegistered = true;
    }
}

EffectBase::~EffectBase()
{
    // Called in the derived destructor as well, because by the time this body runs the derived
    // part is already gone.
    NotifyDeletedOnce();
}

bool EffectBase::IsEnabled() const
{
    return enable.GetStoredValue() != 0;
}

void EffectBase::CollectTexts(std::vector<std::string>& texts) const
{
    if (configuration.algorithm == nullptr)
        return;
    if (const char* group = configuration.algorithm->GetGroupText())
        texts.emplace_back(group);
    texts.emplace_back(configuration.algorithm->GetName());
}

bool EffectBase::IsEnabledFor(const ModulationSourceData*) const
{
    return enable.GetStoredValue() != 0;
}

// Effects that need neither voices nor parameters override UpdateDspNow instead.
void EffectBase::UpdateDsp(const ModulationSourceData*, EffectBaseAudioRateParams*, EffectDspBase*)
{
    UpdateDspNow();
}

void EffectBase::UpdateSlot(const ModulationSourceData* voices, EffectSlotState& slotState,
                            const EffectSlotProcessor& record, bool active)
{
    const int32_t index = configuration.algorithm != nullptr ? configuration.algorithm->GetIndex() : 0;
    slotState.SelectAlgorithm(index);
    EngineContext* context = GetContext();
    // Without a context the stamp still moves on by one with each call.
    slotState.stamp = context != nullptr ? int32_t(context->GetBlockCounter()) : slotState.stamp + 1;
    const bool enabled = active && IsEnabledFor(voices);
    slotState.SetEnabled(enabled);
    // Parameters are refreshed even while the effect is disabled; only the processor update below
    // depends on the enabled flag.
    UpdateAudioRateParams(voices, slotState.params);
    // The record may still hold the processor of another algorithm, for example index 3 when this
    // effect has index 5. The hook then gets a null processor, so overrides must accept one.
    if (enabled)
        UpdateDsp(voices, slotState.params, record.algorithmIndex == index ? record.processor : nullptr);
}

void EffectBase::DisableSelf()
{
    if (enableRegistered)
        enable.SetValue(IntValue(0), kChangeModeDirect);
}

EffectBypass::EffectBypass(const EffectSlotConfiguration& config) : EffectBase(config, 0, 0, 0) {}

EffectBypass::~EffectBypass()
{
    NotifyDeletedOnce();
}

void EffectBypass::UpdateAudioRateParams(const ModulationSourceData*, EffectBaseAudioRateParams* params)
{
    if (params == nullptr)
        return;
    // The gains exist in float and in Q31, and both forms must describe the same mix.
    params->wetGainFloat = 0.0f;
    params->dryGainFloat = 1.0f;
    params->wetGain = 0;
    params->dryGain = EffectBaseAudioRateParams::kUnityQ31;
}

} // namespace Corvane
