/*
 * Runs one modulation source through an ordered chain of exchangeable processes, four voice lanes
 * at a time, and stores and reloads that chain. A slot builds the process for its type and asks
 * the processor two levels up for the context and tick rate it needs. Per-voice state lives
 * outside the processes, in a caller-provided block with one entry per chain position, filled when
 * a slot first runs. Note starts and regular ticks share the same chain pass, which differs only
 * in its lane mask and in whether running states are restarted.
 */
#include "ModulationProcessor.h"

#include <algorithm>
#include <new>

#include "DynamicModulator.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

// States are built by placement into fixed rooms, so nothing at run time would catch one that is
// too large. A new process state type needs its own line here.
static_assert(sizeof(ModulationProcessGateSubRateParams) <= ModulationProcessBaseSubRateParams::kCapacity);
// With 8-byte pointers, the virtual table pointer and four doubles take 40 of the 64 bytes.
static_assert(sizeof(ModulationProcessSmoothSubRateParams) <= ModulationProcessBaseSubRateParams::kCapacity);
static_assert(sizeof(ModulationProcessorSubRateParams) <= ModulatorBase::kSubRateParamsCapacity);

// ---- The slot

DynamicModulationProcess::DynamicModulationProcess() : StorableServerObject("")
{
    InitialiseTypedObject(&ModulationProcessTypeDescriptor, kModulationProcessOff);
    AddParameter(&bypass, "Bypass", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

DynamicModulationProcess::~DynamicModulationProcess()
{
    NotifyDeletedOnce();
    // Both parameters are members of the slot, so the child list has to let go of them before they
    // are destroyed.
    RemoveChildren(IndexOfChild(&bypass), 1, false);
    RemoveChildren(IndexOfChild(&typeParameter), 1, false);
}

// The slot's parent is the list and the list's parent is the processor. The result is null while
// either link is absent.
ModulationProcessor* DynamicModulationProcess::GetProcessor() const
{
    ServerObject* group = GetServerParent();
    return group != nullptr ? dynamic_cast<ModulationProcessor*>(group->GetServerParent()) : nullptr;
}

// Works without a processor too: the context is then null and the sub-rate multiple is 1. An
// unlisted type yields a process that passes its input on.
ModulationProcessBase* DynamicModulationProcess::CreateObjectOfType(ModulationProcessType type)
{
    ModulationProcessor* processor = GetProcessor();
    ModulationContext* context = processor != nullptr ? processor->GetProcessorContext() : nullptr;
    switch (type) {
    case kModulationProcessGate:
        return new ModulationProcessGate(context);
    case kModulationProcessOffset:
        return new ModulationProcessOffset();
    case kModulationProcessScale:
        return new ModulationProcessScale(context);
    case kModulationProcessShape:
        return new ModulationProcessShape();
    case kModulationProcessSmooth:
        return new ModulationProcessSmooth(processor != nullptr ? processor->GetSubRateMultiple() : 1);
    case kModulationProcessSum:
        return new ModulationProcessSum(context);
    case kModulationProcessQuantize:
        return new ModulationProcessQuantize();
    default:
        return new ModulationProcessOff();
    }
}

// Filling an alternative also selects it in the message, and that selection is the only record of
// the type. A slot without a process is therefore stored explicitly as off.
void DynamicModulationProcess::WriteToMessage(TavuProtocolMessage::ModulationProcess& message) const
{
    BoolParameter::WriteToMessage(bypass, *message.mutable_bypass());
    if (const ModulationProcessBase* process = GetTypedObject())
        process->WriteToProcessMessage(message);
    else
        message.mutable_off();
}

void DynamicModulationProcess::ReadFromMessage(const TavuProtocolMessage::ModulationProcess& message)
{
    // The number of the stored alternative is used directly as the type value, so the two
    // numberings must agree. The type is set first because the settings below go into the object
    // it selects.
    typeParameter.SetValueFromStorage(IntValue(int32_t(message.modulation_process_type_case())));
    BoolParameter::ReadFromMessage(bypass, message.bypass());
    if (ModulationProcessBase* process = GetTypedObject())
        process->ReadFromProcessMessage(message);
}

// ---- The block

void ModulationProcessorSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                const VoiceLaneObject& source) noexcept
{
    ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // The source must be a block of this same class; the cast does not check it.
    const auto& from = static_cast<const ModulationProcessorSubRateParams&>(source);
    for (size_t i = 0; i < processStates.size(); ++i) {
        ModulationProcessBaseSubRateParams* to = processStates[i].state;
        const ModulationProcessBaseSubRateParams* other = from.processStates[i].state;
        // A position that has not run yet in either block has no state, and the copy does not
        // create one.
        if (to != nullptr && other != nullptr)
            to->CopyLane(destinationLane, sourceLane, *other);
    }
}

// ---- The processor

ModulationProcessor::ModulationProcessor(ModulationContext* ownerContext, int32_t subRateMultiple)
    : StorableModulator("Modulation Processor", subRateMultiple), context(ownerContext), source(ownerContext, -1)
{
    source.AttachTo(*this, "Source");
    AddChild(&processors);
    if (context != nullptr)
        context->GetModulationMatrix().CreateRowSource(&source, context);
}

ModulationProcessor::~ModulationProcessor()
{
    NotifyDeletedOnce();
    // The slots go while their processor still stands.
    processors.DeleteAllChildObjects();
    // What is left are members such as the source selector and the slot list, which must leave the
    // child list before their own destructors run.
    RemoveChildren(0, GetNumChildren(), false);
}

ModulatorBase* ModulationProcessor::Create(DynamicModulator& slot, int32_t subRateMultiple, bool)
{
    return new ModulationProcessor(slot.GetOwnerContext(), subRateMultiple);
}

ModulatorBaseSubRateParams* ModulationProcessor::CreateSubRateParams(void* memory) const noexcept
{
    return new (memory) ModulationProcessorSubRateParams();
}

void ModulationProcessor::RunChain(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                   const FourInts& laneMask, bool noteOn) noexcept
{
    auto& params = static_cast<ModulationProcessorSubRateParams&>(block);
    // A slot being edited keeps the whole chain where it stood.
    const int count = std::min(processors.GetNumChildren(), kMaxProcesses);
    // This separate pass comes before any state is touched. Testing inside the main loop could
    // advance the first slots by a tick and then stop. Returning here also leaves the previous
    // outputs in place.
    for (int i = 0; i < count; ++i) {
        const auto* slot = static_cast<const DynamicModulationProcess*>(processors.GetServerChild(i));
        if (slot == nullptr || slot->GetPauseCount() != 0)
            return;
    }

    // Without a source the chain still runs on zeros, so a process that adds a constant still has
    // an effect.
    FourFloats x;
    x.fill(0.0f);
    const int id = source.GetSourceId();
    if (id != 0) {
        source.RequestResolve();
        if (const ModulationSource* selected = source.GetSource())
            selected->GetValue(x, &vector, ModulationSource::OutputIndexOfId(id));
    }

    for (int i = 0; i < count; ++i) {
        const auto* slot = static_cast<const DynamicModulationProcess*>(processors.GetServerChild(i));
        if (slot == nullptr || slot->IsBypassed())
            continue;
        const ModulationProcessBase* process = slot->GetProcess();
        if (process == nullptr)
            continue;
        // State is indexed by chain position, not by the count of slots that ran. With slot 1 of
        // three bypassed, slot 2 receives slot 0's result and still uses entry 2.
        ModulationProcessorSubRateParams::ProcessState& entry = params.processStates[size_t(i)];
        const int32_t type = slot->GetProcessType();
        // A new type reuses the same storage, overwriting the old state without destroying it, so
        // states must not own anything. The fresh state is started at once, even on an ordinary
        // tick, with the value that has reached this slot.
        if (entry.state == nullptr || entry.cachedType != type) {
            entry.state = process->CreateSubRateParams(entry.storage);
            entry.cachedType = type;
            process->NoteOn(x, vector, *entry.state, laneMask);
        } else if (noteOn) {
            process->NoteOn(x, vector, *entry.state, laneMask);
        }
        // A separate result keeps the input intact while the process writes its output.
        FourFloats y;
        process->Process(y, x, vector, *entry.state, laneMask);
        x = y;
    }
    block.outputs[0].values = x;
    block.outputs[0].steps.fill(0.0f);
}

void ModulationProcessor::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                         const FourInts& laneMask) noexcept
{
    RunChain(vector, block, laneMask, false);
}

bool ModulationProcessor::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                                         int32_t lane) noexcept
{
    ModulatorBase::StartVoiceLane(vector, block, lane);
    // Only the starting lane is set: lane 2 gives {0, 0, all ones, 0}. The chain then runs once
    // immediately, so the outputs are computed at the start and not first at the next tick.
    FourInts mask{};
    mask[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
    RunChain(vector, block, mask, true);
    return true;
}

// Considers the chain's input only, not the sources that individual processes read.
bool ModulationProcessor::IsSourceActive(const ModulationSourceData* vector) const noexcept
{
    const ModulationSource* selected = source.GetSource();
    return selected != nullptr && selected->IsActive(vector);
}

bool ModulationProcessor::UsesVoiceSource() const
{
    if (ModulationSource::IsVoiceSourceId(source.GetSourceId()))
        return true;
    // Bypassed slots count as well, so toggling a bypass does not change the answer.
    for (int i = 0; i < processors.GetNumChildren(); ++i) {
        const DynamicModulationProcess* slot = processors.GetMember(i);
        if (slot != nullptr && slot->GetProcess() != nullptr && slot->GetProcess()->UsesVoiceSource())
            return true;
    }
    return false;
}

void ModulationProcessor::WriteToMessage(TavuProtocolMessage::ModulationProcessor& message) const
{
    source.WriteToMessage(*message.mutable_source());
    for (int i = 0; i < processors.GetNumChildren(); ++i)
        if (const DynamicModulationProcess* slot = processors.GetMember(i))
            slot->WriteToMessage(*message.add_process());
}

void ModulationProcessor::ReadFromMessage(const TavuProtocolMessage::ModulationProcessor& message)
{
    // The old slots are removed first so that new slot i lines up with stored process i. Stored
    // processes beyond the maximum are dropped, and only slots that were really created are
    // filled.
    source.ReadFromMessage(message.source(), 0);
    processors.DeleteAllChildObjects();
    const int wanted = std::min(message.process_size(), kMaxProcesses);
    const int created = wanted > 0 ? processors.CreateChildObjects(-1, wanted, kChangeModeDirect) : 0;
    for (int i = 0; i < created; ++i)
        if (DynamicModulationProcess* slot = processors.GetMember(i))
            slot->ReadFromMessage(message.process(i));
}

} // namespace Corvane
