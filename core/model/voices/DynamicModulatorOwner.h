#pragma once

#include <cstdint>

#include "DynamicModulatorList.h"
#include "ModulationContext.h"
#include "Object.h"

namespace Corvane {

// A modulation context that holds one modulator list, "Modulators", as a child of its
// owner object, and provides the four source ids of every slot. The source lists of the
// context follow the slots' names and kinds.
template <typename List>
class DynamicModulatorOwner : public ModulationContext
{
public:
    // Keeps the context's source descriptors up to date with the list.
    class SourceDescriptorUpdater : public Object::Listener
    {
    public:
        explicit SourceDescriptorUpdater(DynamicModulatorOwner& owner) : owner(owner) {}

        void ChildrenAdded(Object* parent, int start, int count) override
        {
            if (parent == &owner.list)
                for (int i = start; i < start + count; ++i)
                    if (DynamicModulator* slot = owner.list.GetSlot(i)) {
                        slot->GetNameParameter().AddListener(this);
                        slot->GetTypeParameter().AddListener(this);
                    }
            owner.NotifySourceDescriptors();
        }
        void ObjectValueChanged(Object*, int) override { owner.NotifySourceDescriptors(); }
        void ChildChanged(Object*, int, Object*) override { owner.NotifySourceDescriptors(); }
        void ChildrenRemoved(Object*, int, int) override { owner.NotifySourceDescriptors(); }
        void ChildrenRearranged(Object*, const std::vector<int>&) override { owner.NotifySourceDescriptors(); }

    private:
        DynamicModulatorOwner& owner;
    };

    DynamicModulatorOwner(ServerObject& ownerObject, EngineContext* engineContext, ModulationContext* parent,
                          const char* sourceDescriptorName, const char* targetDescriptorName, int32_t firstId,
                          int32_t lastId, const char* namePrefix)
        : ModulationContext(engineContext, parent, sourceDescriptorName, targetDescriptorName),
          owner(ownerObject),
          list(this, lastId - firstId + 1, namePrefix, firstId),
          updater(*this)
    {
        list.SetName("Modulators");
        list.AddListener(&updater);
    }

    // Puts "Modulators" below the owner. The owner calls it from its own constructor's body:
    // adding a child asks the owner for its context and notifies through it, which the
    // owner can answer only once its own members exist.
    void AttachModulatorList()
    {
        if (list.GetServerParent() == nullptr && !released)
            owner.AddChild(&list);
    }

    ~DynamicModulatorOwner() override { ReleaseModulatorList(); }

    // Deletes the slots and takes the list out of its owner; an owner calls it first in
    // its destructor, while it is whole.
    void ReleaseModulatorList()
    {
        if (released)
            return;
        released = true;
        list.RemoveListener(&updater);
        if (list.GetNumChildren() > 0)
            list.DeleteAllChildObjects();
        if (ServerObject* parent = list.GetServerParent())
            parent->RemoveChildren(parent->IndexOfChild(&list), 1, false);
    }

    Object* GetOwnerObject() const override { return &owner; }
    int32_t GetMaxSourceId() const override { return list.GetFirstSourceId() + list.GetSourceIdCount() - 1; }

    // The slot of the id when it has that output.
    ModulationSource* FindLocalSource(int32_t sourceId) const override { return FindSlotSource(sourceId); }

    ModulationSource* FindSlotSource(int32_t sourceId) const noexcept
    {
        const int32_t first = list.GetFirstSourceId();
        if (sourceId < first || sourceId >= first + list.GetSourceIdCount())
            return nullptr;
        DynamicModulator* slot = list.GetSlot((sourceId - first) / 4);
        if (slot == nullptr || !slot->HasOutput(ModulationSource::OutputIndexOfId(sourceId)))
            return nullptr;
        return slot;
    }

    List& GetModulatorList() { return list; }
    const List& GetModulatorList() const { return list; }

private:
    ServerObject& owner;
    List list;
    SourceDescriptorUpdater updater;
    bool released = false;
};

} // namespace Corvane
