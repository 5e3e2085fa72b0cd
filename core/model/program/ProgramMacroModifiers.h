#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "AssignableMacroParameterModulation.h"
#include "MacroModulationSource.h"
#include "ModulationSource.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/ProgramMacroModifiers.pb.h"

namespace Corvane {

class ModulationContext;
class ModulationSourceData;

// A fixed macro: the parameter the user sets and the source it drives.
class MacroParameterModulationSource : public IntParameter
{
public:
    MacroParameterModulationSource() : source(*this) {}

    MacroModulationSource& GetSource() { return source; }
    const MacroModulationSource& GetSource() const { return source; }

private:
    MacroModulationSource source;
};

// An assignable macro of a program.
class ProgramAssignableMacroParameterModulation : public AssignableMacroParameterModulation
{
public:
    static constexpr const char* kTypeText = "Program Assignable";

    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;
    ~ProgramAssignableMacroParameterModulation() override;

    std::string GetNamePrefix() const override { return kTypeText; }
    MacroModulationSource& GetSource() { return *this; }
};

// "Assignable": up to 32 assignable macros. Its edits pause the engine's updates of the
// list, so that the engine never walks it while it changes.
class ProgramAssignableMacroList
    : public AssignableMacroParameterModulationList<ProgramAssignableMacroParameterModulation, 32>
{
public:
    using AssignableMacroParameterModulationList::AssignableMacroParameterModulationList;
    ~ProgramAssignableMacroList() override;

    ServerObject* CreateChild(int index) override;
    void ExecuteEdit(const std::function<void()>& edit) override;
    bool IsPaused() const { return pauseCount.load(std::memory_order_acquire) != 0; }
    ProgramAssignableMacroParameterModulation* GetEntry(int index) const
    {
        return dynamic_cast<ProgramAssignableMacroParameterModulation*>(GetServerChild(index));
    }

private:
    void AdjustPause(int32_t delta);

    std::atomic<int32_t> pauseCount{0};
};

// The macro controls of a program ("Macro Modifiers"): the fixed macros of the groups the
// product has, then the assignable ones. Each is a parameter and a modulation source.
class ProgramMacroModifiers : public TypedStorableObjectBase<TavuProtocolMessage::ProgramMacroModifiers, ServerObject>
{
public:
    static constexpr int32_t kFirstFixedSourceId = 268;
    static constexpr int32_t kFirstAssignableSourceId = 277;
    static constexpr int32_t kLastSourceId = 308;

    // Which fixed groups exist, and the first assignable macro that is a source.
    struct Groups
    {
        bool envelope = false;
        bool filter = false;
        bool pitchLfo = false;
        int32_t firstAssignable = 0;
        // The product's.
        static Groups OfProduct();
    };

    enum Fixed
    {
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kFilterCutoff,
        kFilterResonance,
        kFilterEgIntensity,
        kPitchLfoIntensity,
        kPitchLfoFrequency,
        kNumFixed,
    };

    explicit ProgramMacroModifiers(ModulationContext* context, const Groups& groups = Groups::OfProduct());
    ~ProgramMacroModifiers() override;

    std::string GetTypeName() const override { return "ProgramMacroModifiers"; }
    const Groups& GetGroups() const { return groups; }
    bool IsPresent(int fixed) const;
    MacroParameterModulationSource& GetFixed(int fixed) { return fixedMacros[fixed]; }
    ProgramAssignableMacroList& GetAssignable() { return assignable; }

    // The source of a macro id (268 to 308), or none.
    ModulationSource* FindMacroSource(int32_t sourceId);
    // The macro values the voices read, as of the last block, each -1..1 and 0 for a macro
    // the program lacks: an envelope macro (kAttack, kDecay, kSustain or kRelease) of the
    // first set or of the second (which this build keeps equal to the first), and the LFO
    // rate macro ("Pitch LFO Frequency"), of this block or latched from the one before.
    float GetEnvelopeMacro(int fixed, bool secondSet) const;
    float GetRateMacro(bool latched) const;
    // Once per sub-rate block on the engine.
    void UpdateSubRate(const ModulationSourceData* channel);

    void WriteToMessage(TavuProtocolMessage::ProgramMacroModifiers& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ProgramMacroModifiers& message) override;

private:
    void UpdateFixed(int fixed, const ModulationSourceData* channel);

    Groups groups;
    MacroParameterModulationSource fixedMacros[kNumFixed];
    ProgramAssignableMacroList assignable;
};

} // namespace Corvane
