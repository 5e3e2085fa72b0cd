#pragma once

#include <array>
#include <cstdint>

#include "DynamicTypedObject.h"
#include "ModulationProcesses.h"
#include "ModulationSourceSelector.h"
#include "ModulatorBase.h"
#include "ObjectGroups.h"
#include "StorableServerObject.h"
#include "UndoableActions.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"

namespace Corvane {

class DynamicModulator;
class ModulationContext;
class ModulationProcessor;

using ModulationProcessHolder = DynamicTypedObject<ModulationProcessBase, ModulationProcessType, TypeChangeAction>;

// One place of the processor's chain: its "Type" selects the process, "Bypass" skips it.
class DynamicModulationProcess
    : public StorableServerObject<TavuProtocolMessage::ModulationProcess, ModulationProcessHolder, 1>
{
public:
    DynamicModulationProcess();
    ~DynamicModulationProcess() override;

    // Unknown types give the Off process. The processes that read sources take the
    // processor's context, the smooth process its sub-rate multiple.
    ModulationProcessBase* CreateObjectOfType(ModulationProcessType type) override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcess& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcess& message) override;

    bool IsBypassed() const noexcept { return bypass.GetStoredValue() != 0; }
    BoolParameter& GetBypassParameter() { return bypass; }
    ModulationProcessType GetProcessType() const noexcept
    {
        return ModulationProcessType(typeParameter.GetStoredValue());
    }
    ModulationProcessBase* GetProcess() const noexcept { return GetTypedObject(); }
    // The processor two levels up, or null while the slot is not in one.
    ModulationProcessor* GetProcessor() const;

private:
    BoolParameter bypass;
};

// The chain's slots, at most five.
class ModulationProcessGroup : public DynamicSizeObjectGroup<DynamicModulationProcess, 5>
{
public:
    ModulationProcessGroup() : DynamicSizeObjectGroup("Processors") {}
    ~ModulationProcessGroup() override { NotifyDeletedOnce(); }
    std::string GetChildTypeName() const override
    {
        return TavuProtocolMessage::ModulationProcess::descriptor()->name();
    }
};

// The state of each chain position, built when a process first runs there.
class ModulationProcessorSubRateParams : public ModulatorBaseSubRateParams
{
public:
    static constexpr int32_t kNumProcessStates = 5;

    struct ProcessState
    {
        int32_t cachedType = kModulationProcessOff;
        ModulationProcessBaseSubRateParams* state = nullptr;
        alignas(ModulationProcessBaseSubRateParams::kAlignment) unsigned char storage
            [ModulationProcessBaseSubRateParams::kCapacity];
    };

    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;

    std::array<ProcessState, kNumProcessStates> processStates{};
};

// Modulator kind 9: one source through a chain of up to five processes.
class ModulationProcessor : public StorableModulator<TavuProtocolMessage::ModulationProcessor, ModulatorBase>
{
public:
    static constexpr int32_t kKind = 9;
    static constexpr int32_t kMaxProcesses = 5;

    ModulationProcessor(ModulationContext* context, int32_t subRateMultiple);
    ~ModulationProcessor() override;

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override;
    const char* GetModulatorTypeName() const override { return "Modulation Processor"; }
    const char* GetShortTypeName() const override { return "Mod Processor"; }
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;
    bool IsSourceActive(const ModulationSourceData* vector) const noexcept override;
    int32_t GetFixedCost() const override { return 1000; }

    void WriteToMessage(TavuProtocolMessage::ModulationProcessor& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessor& message) override;

    // Whether the source or a process reads a per-voice source: such a processor starts
    // after the other voice modulators.
    bool UsesVoiceSource() const;

    ModulationSourceSelector& GetSourceSelector() { return source; }
    ModulationProcessGroup& GetProcessGroup() { return processors; }
    DynamicModulationProcess* GetProcessSlot(int index) const { return processors.GetMember(index); }
    ModulationContext* GetProcessorContext() const { return context; }

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

private:
    void RunChain(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, const FourInts& laneMask,
                  bool noteOn) noexcept;

    ModulationContext* context;
    ModulationSourceSelector source;
    ModulationProcessGroup processors;
};

} // namespace Corvane
