#include "DynamicModulatorList.h"

#include <algorithm>
#include <utility>

#include "EngineContext.h"
#include "ModulationContext.h"
#include "ObjectDirectory.h"
#include "ProductBase.h"

namespace Corvane {

namespace {
// The stored position of an entry, which only placement by id reads.
uint32_t StoredIdOf(const TavuProtocolMessage::Modulator& entry)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return entry.id();
#pragma GCC diagnostic pop
}

bool ProductPlacesById()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr && product->UsesModulatorListVariant();
}
} // namespace

DynamicModulatorListBase::DynamicModulatorListBase(ModulationContext* modulationContext, int32_t idCount,
                                                   const char* prefix, int32_t firstId)
    : DynamicSizeObjectGroupBase("Modulators"),
      context(modulationContext),
      sourceIdCount(idCount),
      namePrefix(prefix),
      firstSourceId(firstId)
{
}

DynamicModulatorListBase::~DynamicModulatorListBase() = default;

int DynamicModulatorListBase::GetNumCreatableChildren(int requested) const
{
    const int count = GetNumChildren();
    return std::max(0, std::min({requested, kMaxSlots - count, sourceIdCount - count}));
}

std::unique_ptr<UndoableAction> DynamicModulatorListBase::CreateChildDeleteAction(int index, int count)
{
    return std::make_unique<ChildModulatorDeleteAction>(*this, index, count);
}

DynamicModulator* DynamicModulatorListBase::GetSlot(int index) const noexcept
{
    return static_cast<DynamicModulator*>(GetServerChild(index));
}

int32_t DynamicModulatorListBase::CountSlotsOfKind(int32_t kind) const
{
    int32_t count = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (const DynamicModulator* slot = GetSlot(i); slot != nullptr && slot->GetKind() == kind)
            ++count;
    return count;
}

void DynamicModulatorListBase::RenumberFrom(int start)
{
    for (int i = std::max(0, start); i < GetNumChildren(); ++i)
        if (DynamicModulator* slot = GetSlot(i))
            slot->RenumberReferences(firstSourceId, i);
}

void DynamicModulatorListBase::OnChildrenInserted(int start, int count)
{
    for (int i = start; i < start + count; ++i)
        if (DynamicModulator* slot = GetSlot(i))
            slot->SetSlotIndex(i);
    RenumberFrom(start + count);
    DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
}

void DynamicModulatorListBase::OnChildrenAboutToBeRemoved(int start, int count)
{
    PrepareSlotRemoval(start, count);
    for (int i = start; i < start + count; ++i)
        if (DynamicModulator* slot = GetSlot(i))
            slot->ClearReferences();
    DynamicSizeObjectGroupBase::OnChildrenAboutToBeRemoved(start, count);
}

void DynamicModulatorListBase::OnChildrenRemoved(int start, int count)
{
    RenumberFrom(start);
    DynamicSizeObjectGroupBase::OnChildrenRemoved(start, count);
}

void DynamicModulatorListBase::OnChildrenRearranged(const std::vector<int>& positions)
{
    const int count = std::min(int(positions.size()), GetNumChildren());
    for (int oldIndex = 0; oldIndex < count; ++oldIndex) {
        const int newIndex = positions[size_t(oldIndex)];
        if (DynamicModulator* slot = GetSlot(newIndex)) {
            if (newIndex != oldIndex)
                slot->RenumberReferences(firstSourceId, newIndex);
            else
                slot->SetSlotIndex(newIndex);
        }
    }
    DynamicSizeObjectGroupBase::OnChildrenRearranged(positions);
}

void DynamicModulatorListBase::WriteModulators(StoredModulators& field) const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (const DynamicModulator* slot = GetSlot(i))
            slot->WriteToMessage(*field.Add());
}

void DynamicModulatorListBase::ReadModulators(const StoredModulators& field)
{
    if (GetNumChildren() > 0)
        DeleteAllChildObjects();
    const bool productPlacesById = ProductPlacesById();
    if (productPlacesById)
        placementQueue.clear();
    const int entries = field.size();
    if (!productPlacesById || entries == 0 || StoredIdOf(field.Get(0)) == 0) {
        CreateChildObjects(-1, entries, kChangeModeDirect);
        const int filled = std::min(entries, GetNumChildren());
        for (int i = 0; i < filled; ++i)
            GetSlot(i)->ReadFromMessage(field.Get(i));
        return;
    }
    uint32_t highest = 0;
    for (const auto& entry : field)
        highest = std::max(highest, StoredIdOf(entry));
    const int wanted = int(std::min<uint32_t>(highest, uint32_t(kMaxSlots)));
    CreateChildObjects(-1, wanted, kChangeModeDirect);
    const int created = GetNumChildren();
    placementQueue.assign(size_t(created), -1);
    bool inOrder = int(highest) == entries;
    for (int i = 0; i < entries; ++i) {
        const uint32_t id = StoredIdOf(field.Get(i));
        inOrder = inOrder && id == uint32_t(i + 1);
        // An id that names no created slot addresses nothing: the entry is skipped.
        if (id < 1 || id > uint32_t(created))
            continue;
        placementQueue[id - 1] = i;
        GetSlot(int(id - 1))->ReadFromMessage(field.Get(i));
    }
    if (inOrder)
        placementQueue.clear();
}

void DynamicModulatorListBase::DeleteQueuedChildren()
{
    if (placementQueue.empty())
        return;
    const int count = std::min(int(placementQueue.size()), GetNumChildren());
    // Filled slots take the positions of their entries' order, the rest the end.
    std::vector<std::pair<int32_t, int>> filled;
    for (int j = 0; j < count; ++j)
        if (placementQueue[size_t(j)] >= 0)
            filled.emplace_back(placementQueue[size_t(j)], j);
    std::sort(filled.begin(), filled.end());
    std::vector<int> positions(static_cast<size_t>(GetNumChildren()));
    for (size_t rank = 0; rank < filled.size(); ++rank)
        positions[size_t(filled[rank].second)] = int(rank);
    int next = count - 1;
    for (int j = 0; j < count; ++j)
        if (placementQueue[size_t(j)] < 0)
            positions[size_t(j)] = next--;
    for (int j = count; j < GetNumChildren(); ++j)
        positions[size_t(j)] = j;
    bool identity = true;
    for (size_t j = 0; j < positions.size(); ++j)
        identity = identity && positions[j] == int(j);
    if (!identity)
        RearrangeChildObjects(positions);
    const int keep = int(filled.size());
    if (count > keep)
        DeleteChildObjects(keep, count - keep, kChangeModeDirect);
    placementQueue.clear();
}

// ---------------------------------------------------------------------------------------

CommonModulatorList::CommonModulatorList(ModulationContext* modulationContext, int32_t idCount, const char* prefix,
                                         int32_t firstId)
    : DynamicModulatorList(modulationContext, idCount, prefix, firstId)
{
}

CommonModulatorList::~CommonModulatorList()
{
    if (GetNumChildren() > 0)
        DeleteAllChildObjects();
    NotifyDeletedOnce();
}

ServerObject* CommonModulatorList::CreateChild(int index)
{
    auto* slot = new DynamicCommonModulator(GetChildName(index), context, this);
    slot->SetSlotIndex(index);
    return slot;
}

bool CommonModulatorList::CanApplyDirectly() const
{
    if (GetSoundingOwner() != nullptr)
        return false;
    return DynamicModulatorList::CanApplyDirectly();
}

bool CommonModulatorList::AllocateFixedCosts(ServerObject* owner, const ModulationSourceData* vector)
{
    ownerVector.store(vector, std::memory_order_release);
    soundingOwner.store(owner, std::memory_order_release);
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicCommonModulator* slot = GetTypedSlot(i); slot != nullptr && !slot->AllocateFixedCost())
            return false;
    return true;
}

void CommonModulatorList::CompleteFixedCostChanges()
{
    if (GetSoundingOwner() == nullptr)
        return;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicCommonModulator* slot = GetTypedSlot(i))
            slot->CompleteFixedCostChange();
    soundingOwner.store(nullptr, std::memory_order_release);
    ownerVector.store(nullptr, std::memory_order_release);
}

void CommonModulatorList::UpdateSubRate(const ModulationSourceData& vector)
{
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (DynamicCommonModulator* slot = GetTypedSlot(i))
            slot->UpdateSubRate(vector);
}

int32_t CommonModulatorList::GetSynthesisCost() const
{
    int32_t total = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (auto* modulator = GetTypedSlot(i)) {
            CostRecord cost;
            modulator->GetCostTracker().GetCost(cost);
            total += cost.synthesis;
        }
    return total;
}

void CommonModulatorList::PrepareSlotRemoval(int start, int count)
{
    EngineContext* engine = GetContext();
    if (GetSoundingOwner() == nullptr || engine == nullptr)
        return;
    engine->GetEngineCallQueue().CallAndWait([&] {
        if (GetSoundingOwner() == nullptr)
            return;
        for (int i = start; i < start + count; ++i)
            if (DynamicCommonModulator* slot = GetTypedSlot(i))
                slot->CompleteFixedCostChange();
    });
}

// ---------------------------------------------------------------------------------------

VoiceModulatorList::~VoiceModulatorList()
{
    if (GetNumChildren() > 0)
        DeleteAllChildObjects();
    NotifyDeletedOnce();
}

ServerObject* VoiceModulatorList::CreateChild(int index)
{
    auto* slot = new DynamicVoiceModulator(GetChildName(index), context);
    slot->SetSlotIndex(index);
    return slot;
}

// ---------------------------------------------------------------------------------------

ChildModulatorDeleteAction::ChildModulatorDeleteAction(ServerObject& list, int32_t at, int32_t number)
    : ChildDeleteAction(list, at, number)
{
}

ChildModulatorDeleteAction::~ChildModulatorDeleteAction() = default;

namespace {
DynamicModulatorListBase* ResolveList(EngineContext* context, const std::string& path, ObjectReference& holder)
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return nullptr;
    holder = directory->GetObject(path);
    return dynamic_cast<DynamicModulatorListBase*>(holder.get());
}
} // namespace

bool ChildModulatorDeleteAction::Perform()
{
    if (snapshots.empty()) {
        ObjectReference holder;
        DynamicModulatorListBase* list = ResolveList(context, parentPath, holder);
        if (list == nullptr)
            return false;
        for (int32_t i = index; i < index + count; ++i) {
            DynamicModulator* slot = list->GetSlot(i);
            if (slot == nullptr) {
                snapshots.clear();
                return false;
            }
            if (std::unique_ptr<ReferenceSnapshot> snapshot = slot->CaptureReferences())
                snapshots.push_back(std::move(snapshot));
        }
    }
    return ChildDeleteAction::Perform();
}

bool ChildModulatorDeleteAction::Undo()
{
    bool result = ChildDeleteAction::Undo();
    if (result) {
        ObjectReference holder;
        if (ResolveList(context, parentPath, holder) != nullptr)
            for (const auto& snapshot : snapshots)
                result = snapshot->Restore() && result;
    }
    // A redo takes the references afresh.
    snapshots.clear();
    return result;
}

} // namespace Corvane
