#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "EngineCallQueue.h"
#include "EngineContextAccess.h"
#include "Parameter.h"
#include "PausedEdit.h"
#include "ServerObject.h"
#include "SubratePauser.h"
#include "UndoableActions.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

// A place in a sound that can change what it holds: its child "Type" selects the class of
// its one typed child "Object", and a change of "Type" puts a new object of that class in
// the old one's place. An undoable change goes through ChangeAction, which saves and
// restores the whole holder.
template <typename TypedBase, typename TypeEnum, typename ChangeAction>
class DynamicTypedObject : public ServerObject
{
public:
    // "Type": an integer parameter whose undoable changes are type changes.
    class DynamicObjectTypeParameter : public IntParameter
    {
    public:
        explicit DynamicObjectTypeParameter(DynamicTypedObject& owner) : holder(owner) {}
        std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value) override
        {
            return std::make_unique<ChangeAction>(*this, holder, value);
        }

    private:
        DynamicTypedObject& holder;
    };

    explicit DynamicTypedObject(const char* name) : ServerObject(name), typeParameter(*this), pauser(this) {}

    ~DynamicTypedObject() override
    {
        NotifyDeletedOnce();
        DeleteTypedObject();
    }

    virtual void InitialiseTypedObject(ParameterDescriptor* typeDescriptor, TypeEnum initialType)
    {
        AddParameter(&typeParameter, "Type", typeDescriptor, IntValue(int32_t(initialType)), 1);
        SetObjectType(initialType);
    }

    // A new, unattached object of the typed base for a type code; null for a code that
    // names no class.
    virtual TypedBase* CreateObjectOfType(TypeEnum type) = 0;
    virtual bool CopiesSettingsOnTypeChange() const { return false; }
    virtual void OnTypedObjectReplaced(TypedBase* /*old*/) {}
    virtual void OnTypedObjectInstalled(TypedBase* /*installed*/) {}
    virtual void AttachTypedObject(TypedBase* /*installed*/) {}

    // Replaces the typed object by a new one of the type; false, and nothing changed,
    // when no object can be made for it.
    bool SetObjectType(TypeEnum type)
    {
        TypedBase* created = CreateObjectOfType(type);
        if (created == nullptr)
            return false;
        created->SetNameAndNotify("Object");
        TypedBase* old = typedObject;
        if (old != nullptr) {
            const int index = IndexOfChild(old);
            if (index < 0 || !ReplaceChild(index, created, CopiesSettingsOnTypeChange())) {
                delete created;
                return false;
            }
            OnTypedObjectReplaced(old);
            typedObject = created;
            currentType = int32_t(type);
            OnTypedObjectInstalled(created);
            AttachTypedObject(created);
            // A smoothing still running below the old object must not outlive it.
            PostEngineUpdate(old, GetContext(), false);
            delete old;
        } else {
            AddChild(created);
            typedObject = created;
            currentType = int32_t(type);
            OnTypedObjectInstalled(created);
            AttachTypedObject(created);
        }
        return true;
    }

    void OnChildValueChanged(Object* child, int changeMode) override
    {
        ServerObject::OnChildValueChanged(child, changeMode);
        if (child != &typeParameter || revertingType)
            return;
        if (!SetObjectType(TypeEnum(typeParameter.GetStoredValue()))) {
            // No class for the code: the holder keeps its type and its object.
            revertingType = true;
            typeParameter.SetValue(IntValue(currentType), kChangeModeDirect);
            revertingType = false;
            return;
        }
        OnTypeChanged();
    }

    void ExecuteEdit(const std::function<void()>& edit) override { ExecutePausedEdit(*this, pauser, edit); }
    bool CanApplyDirectly() const override { return CanApplyPausedEditsDirectly(*this, pauser); }

    TypedBase* GetTypedObject() const { return typedObject; }
    DynamicObjectTypeParameter& GetTypeParameter() { return typeParameter; }
    const DynamicObjectTypeParameter& GetTypeParameter() const { return typeParameter; }
    int32_t GetPauseCount() const { return pauser.GetPauseCount(); }

protected:
    // After a type change took place: the named holders follow with their default name.
    virtual void OnTypeChanged() {}
    // A holder whose typed object reaches back to it while being deleted (for its context)
    // calls this from its own destructor, while the holder is still whole.
    void DeleteTypedObject()
    {
        delete typedObject; // leaves the child list on its way
        typedObject = nullptr;
    }

    DynamicObjectTypeParameter typeParameter;

private:
    TypedBase* typedObject = nullptr;
    // Counts the edits during which the engine side leaves the holder alone.
    SubratePauser<DynamicTypedObject> pauser;
    int32_t currentType = 0;
    bool revertingType = false;
};

// A typed holder with a child "Name" that follows the type's default name until anyone
// but the holder itself renames it.
template <typename TypedBase, typename TypeEnum, typename ChangeAction>
class NamedDynamicTypedObject : public DynamicTypedObject<TypedBase, TypeEnum, ChangeAction>
{
    using Holder = DynamicTypedObject<TypedBase, TypeEnum, ChangeAction>;

public:
    explicit NamedDynamicTypedObject(const char* name) : Holder(name) {}

    ~NamedDynamicTypedObject() override { this->NotifyDeletedOnce(); }

    void InitialiseTypedObject(ParameterDescriptor* typeDescriptor, TypeEnum initialType) override
    {
        this->AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue("Unnamed"), 1);
        Holder::InitialiseTypedObject(typeDescriptor, initialType);
        ApplyDefaultName();
    }

    virtual std::string GetDefaultName() const { return "Object"; }

    void ApplyDefaultName()
    {
        if (nameChanged)
            return;
        nameParameter.SetValue(TextValue(GetDefaultName()), kChangeModeDirect);
        nameChanged = false; // the set above raised it
    }

    void OnChildValueChanged(Object* child, int changeMode) override
    {
        Holder::OnChildValueChanged(child, changeMode);
        if (child == &nameParameter)
            nameChanged = true;
    }

    StringParameter& GetNameParameter() { return nameParameter; }
    bool IsNameChanged() const { return nameChanged; }
    // A name read from storage is kept as if a user had given it.
    void MarkNameChanged() { nameChanged = true; }

protected:
    void OnTypeChanged() override { ApplyDefaultName(); }

private:
    StringParameter nameParameter;
    bool nameChanged = false;
};

} // namespace Corvane
