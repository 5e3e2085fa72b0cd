#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeletedAtShutdown.h"
#include "Object.h"
#include "ObjectMap.h"
#include "ValueKinds.h"

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

class CodedStreamInput;
class CodedStreamOutput;
class EngineContext;
class ObjectFileHeader;
class UndoableAction;
class ModulationContext;
class ModulationSourceData;
class ParameterBase;
class ServerObject;

// The process-wide registry of live server objects.
class CurrentObjectMap : public ObjectMap<ServerObject>, public DeletedAtShutdown
{
public:
    // Created on first use; null only while it is being created.
    static CurrentObjectMap* GetInstance();
    // The registry if it exists, without creating it.
    static CurrentObjectMap* GetExisting();
    ~CurrentObjectMap() override;

    ServerObject* FindObject(int64_t id) const { return Find(id); }

private:
    CurrentObjectMap() = default;
};

// Holds the registry's mutex while ids are resolved.
std::unique_lock<std::recursive_mutex> ObjectMapLock();

// Change modes of value changes.
enum ChangeMode
{
    kChangeModeUndoable = 0,
    kChangeModeRealTime = 1,
    kChangeModeDirect = 2,
    kChangeModeFromEngine = 3,
};

// The in-process object: a process-wide id, a name that is never copied, a tree of
// children published copy-on-write for lock-free readers, and the value-change protocol.
class ServerObject : public Object
{
public:
    explicit ServerObject(const char* name = "");
    ~ServerObject() override;

    // Object interface.
    bool HasParent() const override { return GetParent() != nullptr; }
    void SetName(const char* newName) override { name = newName; }
    const char* GetName() const override { return name; }
    std::string GetFullPath() const override;
    std::string GetDisplayPath(const Object* ancestor) const override;
    const int* GetDatabaseDataType() const override { return nullptr; }
    Poco::UUID GetUuid() const override { return Poco::UUID::null(); }
    int64_t WriteToDatabase(int64_t, const Poco::UUID*) override { return 0; }
    bool CopyFromDatabase(int64_t, int) override { return false; }
    int GetNumChildren() const override;
    Object* GetChild(int index) const override;
    bool HasDynamicChildren() const override { return false; }
    std::string GetChildTypeName() const override { return std::string(); }
    bool CanCreateType(const std::string& typeName) const override { return typeName == GetChildTypeName(); }
    int CreateChildObjects(int index, int count, int changeMode) override;
    bool DeleteChildObjects(int index, int count, int changeMode) override;
    // Every child; false when there was none.
    bool DeleteAllChildObjects(int changeMode = kChangeModeDirect)
    {
        return GetNumChildren() > 0 && DeleteChildObjects(0, GetNumChildren(), changeMode);
    }
    void RearrangeChildObjects(const std::vector<int>& positions) override;
    ParameterDescriptor* GetParameterDescriptor() const override;
    bool HasValue() const override;
    Value GetValue() const override { return Value(); }
    void SetValue(const Value& value, int changeMode) override;
    void SetValueByRelativeSteps(int steps, bool coarse, int changeMode) override;
    void SuggestValue(const Value& value) override;
    bool IsUserSettable() const override { return true; }
    bool ReadFromBufferUndoable(const std::string& bytes) override;
    bool RecallDefaultSettingsUndoable() override;
    void CollectModulationTargets(std::vector<ObjectReference>& targets) override;
    std::string GetValueText(const Value& value) const override;
    using Object::GetValueText;
    UndoManagerBase* GetUndoManager() const override;
    void ApplyValue(const Value& value, int changeMode) override;
    void StoreValue(const Value&) override {}
    Object* ChildAt(int index) const override;
    void DetachChildren(int start, int count, bool deleteChildren) override;
    ListenerDomain& GetListenerDomain() const override;
    Listener* GetNotificationPublisher() const override;
    // The defaults of the object's type, kept by the process-wide defaults manager.
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;

    // Server-object operations.
    virtual EngineContext* GetContext() const;
    virtual void CopyFrom(ServerObject* source);
    virtual void OnChildAttachedInEngine(int /*index*/) {}
    virtual int CreateChildrenInternal(int /*index*/, int /*count*/) { return 0; }
    // The control position of the child parameter's modulated value in one lane of the
    // voices; an owner that computes some of its parameters itself answers them here.
    virtual float ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices,
                                        int lane) const;
    virtual void OnValueSuggested(const Value&) {}
    virtual void OnChildValueSuggested(ServerObject*, const Value&) {}
    virtual bool HasEngineValue() const { return false; }
    virtual ServerObject* GetOwningPatch() const;
    virtual ServerObject* GetOwningPerformance() const;
    virtual ServerObject* GetEnclosingPerformance() const { return GetOwningPerformance(); }
    virtual void RefreshDerivedState();
    virtual void ExecuteEdit(const std::function<void()>& edit);
    virtual bool IsActiveInEngine() const;
    virtual bool CanApplyDirectly() const;
    virtual void AdjustPendingEditCount(int delta);
    virtual ModulationContext* GetModulationContext() const;

    // The actions of the undoable operations; a class substitutes its own kind here.
    virtual std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value);
    virtual std::unique_ptr<UndoableAction> CreateChildCreateAction(int index, int count);
    virtual std::unique_ptr<UndoableAction> CreateChildDeleteAction(int index, int count);
    virtual std::unique_ptr<UndoableAction> CreateReadFromBufferAction(const std::string& bytes);
    virtual std::unique_ptr<UndoableAction> CreateRecallDefaultSettingsAction();

    // Object files of storable objects; each answers false for an object that is not
    // storable, and on any failure.
    bool WriteObjectToFile(const std::string& path, const TavuProtocolMessage::ObjectInfo* info);
    void WriteObjectFileHeader(CodedStreamOutput& output, const TavuProtocolMessage::ObjectInfo* info);
    bool ReadObjectFromStream(CodedStreamInput& input, TavuProtocolMessage::ObjectInfo* info);
    bool ReadObjectFromFile(const std::string& path, TavuProtocolMessage::ObjectInfo* info);
    bool ReadObjectFromFileImage(const std::string& bytes, TavuProtocolMessage::ObjectInfo* info);
    bool ReadObjectFromCollectionFile(const std::string& path, int entry, int item,
                                      TavuProtocolMessage::ObjectInfo* info);
    bool ReadObjectFileHeader(CodedStreamInput& input, ObjectFileHeader& header, bool withInfo);

    ServerObject* GetServerParent() const { return static_cast<ServerObject*>(GetParent()); }
    ServerObject* GetServerChild(int index) const;
    bool InsertChildren(ServerObject* const* newChildren, int count, int index);
    void AddChild(ServerObject* child) { InsertChildren(&child, 1, -1); }
    void AddParameter(ParameterBase* parameter, const char* name, ParameterDescriptor* descriptor,
                      const Value& initialValue, int enabled);
    bool ReplaceChild(int index, ServerObject* newChild, bool copySettings);
    void SetEnabled(bool flag);
    // Clips, validates and compares; true when the clipped value is valid and new.
    bool PrepareValue(Value& value) const;
    void StoreIntValue(int32_t integer) { StoreValue(IntValue(integer)); }
    // The engine's automation path: stores at once and announces the change later on
    // the edit-transaction thread, in mode 3.
    static void SetIntValueFromEngine(ServerObject* object, EngineContext* context, int32_t integer);
    // A change requested from an engine thread, which must not take the context lock:
    // applied later on the edit-transaction thread.
    void PostValueEdit(const Value& value, int changeMode);
    // Ends engine-side smoothing below an object before its state is overwritten.
    static void PostEngineUpdate(ServerObject* object, EngineContext* context, bool commit);
    std::mutex& GetObjectMutex() { return objectMutex; }
    // The automation ring entry that holds this object's next value; guarded by the
    // object mutex.
    void* GetPendingAutomationEntry() const { return pendingAutomationEntry; }
    void SetPendingAutomationEntry(void* entry) { pendingAutomationEntry = entry; }

    // "0" to "2999", and ">2999" beyond: the names of dynamic children.
    static const char* GetChildName(int index);

protected:
    // Announces the deletion once, also when a derived destructor does it earlier.
    void NotifyDeletedOnce();

private:
    using ChildVector = std::vector<ServerObject*>;
    void PublishChildren(ChildVector* newChildren);
    ChildVector* CopyChildren() const;

    std::mutex objectMutex;
    void* pendingAutomationEntry = nullptr;
    const char* name;
    std::atomic<ChildVector*> children{nullptr};
    // The context the object belonged to when its destruction began, so that its
    // deletion is announced in the same listener domain after it has left its parent.
    EngineContext* contextWhileDestroyed = nullptr;
    bool deletionNotified = false;
};

// A server object whose children are created and deleted at run time and carry their
// index as their name.
class DynamicSizeObjectGroupBase : public ServerObject
{
public:
    explicit DynamicSizeObjectGroupBase(const char* name = "") : ServerObject(name) {}
    ~DynamicSizeObjectGroupBase() override;

    bool HasDynamicChildren() const override { return true; }
    bool CanCreateChildObject() const override { return GetNumCreatableChildren(1) > 0; }
    int CreateChildrenInternal(int index, int count) override;
    void CopyFrom(ServerObject* source) override;
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;
    void OnChildrenRearranged(const std::vector<int>& indices) override;

    virtual int GetNumCreatableChildren(int requested) const;
    virtual int GetMaxNumChildren() const { return 0; }
    virtual ServerObject* CreateChild(int index) = 0;

protected:
    void RenameChildrenFrom(int index);
};

} // namespace Corvane
