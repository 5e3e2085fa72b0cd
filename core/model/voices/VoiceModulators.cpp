/*
 * Resolves modulation source ids for a patch's voice components and starts the modulators of a
 * voice in an order that lets some go ahead of others. The owner is either a patch, whose children
 * are attached in the constructor, or a piano type, which attaches them later by a separate call.
 * Detaching serves both kinds and also runs from the destructor.
 */
#include "VoiceModulators.h"

#include <algorithm>

#include "BuiltInModulationSources.h"
#include "DynamicModulator.h"
#include "ModulationProcessor.h"
#include "ProgramPatchBase.h"

namespace Corvane {

namespace {

// The processor must be of the processor kind and read no voice source; an empty slot or another
// class makes the cast null and answers false.
bool StartsFirst(DynamicVoiceModulator& slot)
{
    auto* processor = dynamic_cast<ModulationProcessor*>(slot.GetModulator());
    return slot.GetKind() == ModulationProcessor::kKind && processor != nullptr && !processor->UsesVoiceSource();
}

} // namespace

VoiceModulators::VoiceModulators(const char* name, ProgramPatchBase* owner)
    : ServerObject(name),
      DynamicModulatorOwner(*this, owner != nullptr ? owner->GetContext() : nullptr, owner, "Modulation Source Voice",
                            "Modulation Target Voice", kFirstSourceId, kLastSourceId, "Voice"),
      patch(owner)
{
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
}

VoiceModulators::VoiceModulators(const char* name, ServerObject& owner)
    : ServerObject(name),
      DynamicModulatorOwner(owner, nullptr, nullptr, "Modulation Source Voice", "Modulation Target Voice",
                            kFirstSourceId, kLastSourceId, "Voice"),
      patch(nullptr),
      pianoType(&owner)
{
}

void VoiceModulators::AttachToPianoType()
{
    // A matrix that already has a parent marks the attachment as done, so a repeated call adds
    // nothing twice.
    if (pianoType == nullptr || GetModulationMatrix().GetServerParent() != nullptr)
        return;
    AttachModulatorList();
    pianoType->AddChild(&GetModulationMatrix());
}

void VoiceModulators::Detach()
{
    ClearModulationMatrix();
    ReleaseModulatorList();
    // The parent is tested because the destructor detaches again after the piano type has done so;
    // by then there is none to remove from.
    if (ServerObject* parent = GetModulationMatrix().GetServerParent())
        parent->RemoveChildren(parent->IndexOfChild(&GetModulationMatrix()), 1, false);
}

VoiceModulators::~VoiceModulators()
{
    Detach();
    NotifyDeletedOnce();
}

EngineContext* VoiceModulators::GetContext() const
{
    if (patch != nullptr)
        return patch->GetContext();
    return pianoType != nullptr ? pianoType->GetContext() : ServerObject::GetContext();
}

int32_t VoiceModulators::GetHighestSourceId() const noexcept
{
    const int32_t extra = patch != nullptr ? patch->GetNumExtraSources() : 0;
    // Four ids per extra source: with 3 of them the highest id is 834 + 12 = 846. Without a patch
    // it stays 834.
    return 4 * extra + kLastSourceId;
}

ModulationSource* VoiceModulators::FindLocalSource(int32_t sourceId) const
{
    if (sourceId == kPatchVoiceCountSourceId)
        return PatchVoiceCount::GetInstance();
    // Without a patch the highest id lies below the first extra id, so every id leaves here and
    // the patch pointer below is not null.
    if (sourceId < kFirstExtraSourceId || sourceId > GetHighestSourceId())
        return FindSlotSource(sourceId);
    ModulationSource* extra = patch->GetExtraSource((sourceId - kFirstExtraSourceId) / 4);
    // Id 841 belongs to source (841 - 835) / 4 = 1 and to its output 842 % 4 = 2. The added 1
    // makes id 835 output 0.
    if (extra == nullptr || !extra->HasOutput((sourceId + 1) % 4))
        return nullptr;
    return extra;
}

void VoiceModulators::StartVoice(Voice& voice) noexcept
{
    VoiceModulatorList& list = GetModulatorList();
    const int32_t count = std::min(list.GetNumSlots(), kStartOrderedSlots);
    for (int32_t i = 0; i < count; ++i)
        if (auto* slot = list.GetTypedSlot(i); slot != nullptr && StartsFirst(*slot))
            slot->StartVoice(voice);
    // The second pass takes exactly the slots the first one skipped. With another modulator in
    // slot 0 and a qualifying processor in slot 1, slot 1 starts first.
    for (int32_t i = 0; i < count; ++i)
        if (auto* slot = list.GetTypedSlot(i); slot != nullptr && !StartsFirst(*slot))
            slot->StartVoice(voice);
    // Beyond the ordered slots, in index order.
    for (int32_t i = count; i < list.GetNumSlots(); ++i)
        if (auto* slot = list.GetTypedSlot(i))
            slot->StartVoice(voice);
}

} // namespace Corvane
