#include "ProgramMacroModifiers.h"

#include "EngineContext.h"
#include "ProductBase.h"
#include "ScopeGuard.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
struct FixedEntry
{
    const char* name;
    int group; // 0 envelope, 1 filter, 2 pitch LFO
};
constexpr FixedEntry kFixedEntries[ProgramMacroModifiers::kNumFixed] = {
    {"Attack", 0},
    {"Decay", 0},
    {"Sustain", 0},
    {"Release", 0},
    {"Filter Cutoff", 1},
    {"Filter Resonance", 1},
    {"Filter EG Intensity", 1},
    {"Pitch LFO Intensity", 2},
    {"Pitch LFO Frequency", 2},
};
const std::array<float, 4> kUnitScales = {1.0f, 1.0f, 1.0f, 1.0f};

// The stored field of each fixed macro.
TavuProtocolMessage::FloatParameter* MutableField(TavuProtocolMessage::ProgramMacroModifiers& message, int fixed)
{
    switch (fixed) {
    case ProgramMacroModifiers::kAttack:
        return message.mutable_eg_attack_time_signed_percent();
    case ProgramMacroModifiers::kDecay:
        return message.mutable_eg_decay_time_signed_percent();
    case ProgramMacroModifiers::kSustain:
        return message.mutable_eg_sustain_level_signed_percent();
    case ProgramMacroModifiers::kRelease:
        return message.mutable_eg_release_time_signed_percent();
    case ProgramMacroModifiers::kFilterCutoff:
        return message.mutable_filter_frequency_signed_percent();
    case ProgramMacroModifiers::kFilterResonance:
        return message.mutable_filter_resonance_signed_percent();
    case ProgramMacroModifiers::kFilterEgIntensity:
        return message.mutable_filter_eg_intensity_signed_percent();
    case ProgramMacroModifiers::kPitchLfoIntensity:
        return message.mutable_pitch_lfo_intensity_signed_percent();
    default:
        return message.mutable_pitch_lfo_frequency_signed_percent();
    }
}

const TavuProtocolMessage::FloatParameter& Field(const TavuProtocolMessage::ProgramMacroModifiers& message, int fixed)
{
    switch (fixed) {
    case ProgramMacroModifiers::kAttack:
        return message.eg_attack_time_signed_percent();
    case ProgramMacroModifiers::kDecay:
        return message.eg_decay_time_signed_percent();
    case ProgramMacroModifiers::kSustain:
        return message.eg_sustain_level_signed_percent();
    case ProgramMacroModifiers::kRelease:
        return message.eg_release_time_signed_percent();
    case ProgramMacroModifiers::kFilterCutoff:
        return message.filter_frequency_signed_percent();
    case ProgramMacroModifiers::kFilterResonance:
        return message.filter_resonance_signed_percent();
    case ProgramMacroModifiers::kFilterEgIntensity:
        return message.filter_eg_intensity_signed_percent();
    case ProgramMacroModifiers::kPitchLfoIntensity:
        return message.pitch_lfo_intensity_signed_percent();
    default:
        return message.pitch_lfo_frequency_signed_percent();
    }
}

// Written and updated in the order of the table, except that the pitch LFO's frequency
// comes before its intensity.
constexpr int kWriteOrder[ProgramMacroModifiers::kNumFixed] = {ProgramMacroModifiers::kAttack,
                                                               ProgramMacroModifiers::kDecay,
                                                               ProgramMacroModifiers::kSustain,
                                                               ProgramMacroModifiers::kRelease,
                                                               ProgramMacroModifiers::kFilterCutoff,
                                                               ProgramMacroModifiers::kFilterResonance,
                                                               ProgramMacroModifiers::kFilterEgIntensity,
                                                               ProgramMacroModifiers::kPitchLfoFrequency,
                                                               ProgramMacroModifiers::kPitchLfoIntensity};
constexpr int kUpdateOrder[ProgramMacroModifiers::kNumFixed] = {ProgramMacroModifiers::kFilterCutoff,
                                                                ProgramMacroModifiers::kFilterResonance,
                                                                ProgramMacroModifiers::kFilterEgIntensity,
                                                                ProgramMacroModifiers::kAttack,
                                                                ProgramMacroModifiers::kDecay,
                                                                ProgramMacroModifiers::kSustain,
                                                                ProgramMacroModifiers::kRelease,
                                                                ProgramMacroModifiers::kPitchLfoFrequency,
                                                                ProgramMacroModifiers::kPitchLfoIntensity};
} // namespace

ProgramAssignableMacroParameterModulation::~ProgramAssignableMacroParameterModulation()
{
    NotifyDeletedOnce();
}

ProgramAssignableMacroList::~ProgramAssignableMacroList()
{
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

ServerObject* ProgramAssignableMacroList::CreateChild(int index)
{
    auto* macro = new ProgramAssignableMacroParameterModulation(GetChildName(index), modulationContext);
    macro->UpdateNameFromIndex(index);
    return macro;
}

void ProgramAssignableMacroList::AdjustPause(int32_t delta)
{
    pauseCount.fetch_add(delta, std::memory_order_acq_rel);
    AdjustPendingEditCount(delta);
}

void ProgramAssignableMacroList::ExecuteEdit(const std::function<void()>& edit)
{
    ServerObject* parent = GetServerParent();
    EngineContext* context = GetContext();
    if (IsPaused() || parent == nullptr || parent->CanApplyDirectly() || context == nullptr) {
        edit();
        return;
    }
    EngineCallQueue& queue = context->GetEngineCallQueue();
    queue.CallAndWait([this] { AdjustPause(1); });
    const ScopeGuard resume([this, &queue] { queue.CallAndWait([this] { AdjustPause(-1); }); });
    edit();
}

ProgramMacroModifiers::Groups ProgramMacroModifiers::Groups::OfProduct()
{
    Groups groups;
    if (ProductBase* product = ProductBase::GetProduct()) {
        groups.envelope = product->HasEnvelopeMacroModifiers();
        groups.filter = product->HasFilterMacroModifiers();
        groups.pitchLfo = product->HasPitchLfoMacroModifiers();
        groups.firstAssignable = product->GetMacroModifierExtra();
    }
    return groups;
}

ProgramMacroModifiers::ProgramMacroModifiers(ModulationContext* context, const Groups& present)
    : TypedStorableObjectBase("Macro Modifiers"), groups(present), assignable("Assignable", context)
{
    for (int i = 0; i < kNumFixed; ++i)
        if (IsPresent(i))
            AddParameter(&fixedMacros[i], kFixedEntries[i].name, &PercentTenthsSignedModulatableDescriptor, IntValue(0),
                         1);
    AddChild(&assignable);
}

ProgramMacroModifiers::~ProgramMacroModifiers()
{
    NotifyDeletedOnce();
}

bool ProgramMacroModifiers::IsPresent(int fixed) const
{
    if (fixed < 0 || fixed >= kNumFixed)
        return false;
    switch (kFixedEntries[fixed].group) {
    case 0:
        return groups.envelope;
    case 1:
        return groups.filter;
    default:
        return groups.pitchLfo;
    }
}

ModulationSource* ProgramMacroModifiers::FindMacroSource(int32_t sourceId)
{
    if (sourceId >= kFirstFixedSourceId && sourceId < kFirstAssignableSourceId) {
        const int fixed = sourceId - kFirstFixedSourceId;
        return IsPresent(fixed) ? &fixedMacros[fixed].GetSource() : nullptr;
    }
    if (sourceId >= kFirstAssignableSourceId && sourceId <= kLastSourceId) {
        const int index = sourceId - kFirstAssignableSourceId;
        if (index < groups.firstAssignable || index >= assignable.GetNumChildren())
            return nullptr;
        ProgramAssignableMacroParameterModulation* macro = assignable.GetEntry(index);
        return macro != nullptr ? &macro->GetSource() : nullptr;
    }
    return nullptr;
}

float ProgramMacroModifiers::GetEnvelopeMacro(int fixed, bool) const
{
    if (fixed < kAttack || fixed > kRelease || !IsPresent(fixed))
        return 0.0f;
    return fixedMacros[fixed].GetSource().GetCurrent();
}

float ProgramMacroModifiers::GetRateMacro(bool latched) const
{
    if (!IsPresent(kPitchLfoFrequency))
        return 0.0f;
    const MacroModulationSource& source = fixedMacros[kPitchLfoFrequency].GetSource();
    return latched ? source.GetPrevious() : source.GetCurrent();
}

void ProgramMacroModifiers::UpdateFixed(int fixed, const ModulationSourceData* channel)
{
    fixedMacros[fixed].GetSource().Update(fixedMacros[fixed].GetModulatedNormalizedValue(channel, kUnitScales)[0]);
}

void ProgramMacroModifiers::UpdateSubRate(const ModulationSourceData* channel)
{
    for (int fixed : kUpdateOrder)
        if (IsPresent(fixed))
            UpdateFixed(fixed, channel);
    if (assignable.IsPaused())
        return;
    for (int i = std::max(0, groups.firstAssignable); i < assignable.GetNumChildren(); ++i)
        if (ProgramAssignableMacroParameterModulation* macro = assignable.GetEntry(i))
            macro->UpdateValue(channel);
}

void ProgramMacroModifiers::WriteToMessage(TavuProtocolMessage::ProgramMacroModifiers& message) const
{
    for (int fixed : kWriteOrder)
        if (IsPresent(fixed))
            FloatParameter::WriteToMessage(fixedMacros[fixed], *MutableField(message, fixed));
    for (int i = 0; i < assignable.GetNumChildren(); ++i)
        if (AssignableMacroParameterModulation* macro = assignable.GetMacro(i))
            macro->WriteToMessage(*message.add_assignable());
}

void ProgramMacroModifiers::ReadFromMessage(const TavuProtocolMessage::ProgramMacroModifiers& message)
{
    for (int fixed : kWriteOrder)
        if (IsPresent(fixed))
            FloatParameter::ReadFromMessage(fixedMacros[fixed], Field(message, fixed));
    assignable.DeleteAllChildObjects();
    const int count = assignable.CreateChildObjects(-1, message.assignable_size(), kChangeModeDirect);
    for (int i = 0; i < count; ++i)
        if (AssignableMacroParameterModulation* macro = assignable.GetMacro(i))
            macro->ReadFromMessage(message.assignable(i));
}

} // namespace Corvane
