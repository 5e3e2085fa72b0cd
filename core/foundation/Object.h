/*
 * Declares the abstract object tree shared by server objects and client proxies, with its storage
 * interface and listener mechanism. Concrete classes supply names, children, values and a listener
 * domain; the base builds searches, text conversion and notifications on these. Changing a field
 * and announcing it are separate steps: the protected setters only store, and the Notify methods
 * only tell. Objects are shared through ObjectReference, while parent and listener links are plain
 * pointers that own nothing.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <Poco/UUID.h>

#include "Value.h"

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

class CodedStreamInput;
class CodedStreamOutput;
class Object;
class ObjectFileHeader;
class ParameterDescriptor;
class UndoManagerBase;

// These two give ObjectReference its counting by forwarding to the virtual AddReference and
// ReleaseReference.
void intrusive_ptr_add_ref(Object* object);
void intrusive_ptr_release(Object* object);
using ObjectReference = boost::intrusive_ptr<Object>;

// The storable part of every object; a class overrides what it supports.
class StorableObjectBase
{
public:
    virtual ~StorableObjectBase() = default;

    // The defaults describe an object that stores nothing: reads and writes report false, and
    // stream output leaves the stream untouched.
    virtual std::string GetTypeName() const { return "Unknown"; }
    virtual int GetFileVersion() const { return 0; }
    virtual TavuProtocolMessage::ObjectInfo* GetObjectInfo() { return nullptr; }
    virtual void SetObjectInfo(const TavuProtocolMessage::ObjectInfo&) {}
    // FindStorableAncestor climbs past objects that answer false, so a storable class must
    // override this.
    virtual bool IsStorable() const { return false; }
    virtual bool ReadFromBuffer(const std::string&) { return false; }
    virtual bool WriteToBuffer(std::string&) const { return false; }
    virtual void WriteToStream(CodedStreamOutput&) const {}
    virtual bool ReadFromStream(CodedStreamInput&) { return false; }
    virtual std::string DebugString() const { return std::string(); }
    virtual bool HasDefaultSettings() { return false; }
    virtual bool WriteAsDefaults() { return false; }
    virtual bool RecallDefaultSettings() { return false; }
    virtual void AddExtraChunkInfos(ObjectFileHeader&) {}
    // By default each chunk is accepted, and ReadExtraChunk reports success without reading
    // anything; a class with chunks of its own overrides both.
    virtual bool AcceptChunk(const ObjectFileHeader&, int /*entryIndex*/) { return true; }
    virtual bool ReadExtraChunk(CodedStreamInput&, int /*entryIndex*/) { return true; }
    virtual void WriteExtraChunks(CodedStreamOutput&) const {}
};

// One mutex domain of listener dispatch: the mutex, the count of notifications running
// anywhere in the domain and the objects whose lists wait for compaction.
struct ListenerDomain
{
    // Held while the count, the set and the listener lists change, but released around each
    // callback.
    std::mutex mutex;
    // Covers all objects of the domain, nested notifications and those of other threads included;
    // lists are compacted only at zero.
    int notificationDepth = 0;
    // Plain pointers: an object has to be taken out before it dies, which ClearListenerList does
    // when the object is going.
    std::set<Object*> deferredListenerRemovals;
};

// The abstract framework object: implemented in-process by server objects and remotely
// by the client's proxies.
class Object : public StorableObjectBase
{
public:
    // Receives notifications on the thread that makes the change, without the domain mutex held.
    // Objects keep only a plain pointer to it, so a listener must be removed before it is
    // destroyed. The empty defaults let a class override just the events it needs.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The last call from this object's list, which is cleared right after the dispatch; no
        // RemoveListener is needed in reply.
        virtual void ObjectDeleted(Object*) {}
        virtual void ObjectEnablementChanged(Object*) {}
        virtual void ObjectRenamed(Object*) {}
        // The new value is not passed; only the parent gets it, through OnChildValueAboutToChange.
        virtual void ObjectValueAboutToChange(Object*) {}
        virtual void ObjectValueChanged(Object*, int /*changeMode*/) {}
        virtual void ObjectValueDescriptorReassigned(Object*) {}
        virtual void ObjectInfoChanged(Object*) {}
        virtual void ObjectDatabaseIdChanged(Object*) {}
        virtual void ObjectRecallStarted(Object*) {}
        virtual void ObjectRecallCompleted(Object*) {}
        virtual void ChildAboutToChange(Object* /*parent*/, int /*index*/, Object* /*childNow*/) {}
        virtual void ChildChanged(Object* /*parent*/, int /*index*/, Object* /*replacedChild*/) {}
        virtual void ChildrenAdded(Object* /*parent*/, int /*start*/, int /*count*/) {}
        virtual void ChildrenRemoved(Object* /*parent*/, int /*start*/, int /*count*/) {}
        // The vector is a copy that lives only as long as the notification, so a listener that
        // needs it later must copy it.
        virtual void ChildrenRearranged(Object* /*parent*/, const std::vector<int>& /*indices*/) {}
    };

    Object() = default;
    ~Object() override;
    // The object owns its listener list through a plain pointer, and a member-wise copy would
    // delete it twice.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual bool HasParent() const = 0;
    virtual int64_t GetID() const { return id; }
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() const = 0;
    virtual std::string GetFullPath() const = 0;
    virtual std::string GetDisplayPath(const Object* ancestor) const = 0;
    // The result is a plain pointer that does not keep the parent alive.
    virtual Object* GetParent() const { return parent; }
    virtual const int* GetDatabaseDataType() const = 0;
    virtual Poco::UUID GetUuid() const = 0;
    virtual int64_t GetRowId() const { return 0; }
    virtual Poco::UUID GetCopiedFromUuid() const { return Poco::UUID::null(); }
    virtual int64_t GetCopiedFromRowId() const { return 0; }
    virtual void SetCopiedFromUuid(const Poco::UUID&) {}
    virtual int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) = 0;
    virtual bool CopyFromDatabase(int64_t rowId, int changeMode) = 0;
    virtual ObjectReference MakeReference();
    virtual int GetNumChildren() const = 0;
    // The searches return plain pointers; a caller that keeps the child needs to take a reference.
    virtual Object* FindChildByName(const char* name) const;
    virtual Object* GetChild(int index) const = 0;
    virtual Object* FindObjectByPath(const std::string& path);
    virtual int IndexOfChildByName(const char* name) const;
    virtual int IndexOfChild(const Object* child) const;
    virtual bool HasDynamicChildren() const = 0;
    virtual bool CanCreateChildObject() const { return false; }
    virtual std::string GetChildTypeName() const = 0;
    virtual bool CanCreateType(const std::string& typeName) const = 0;
    // Returns how many children were made; CreateChildAt treats anything but 1 as failure.
    virtual int CreateChildObjects(int index, int count, int changeMode) = 0;
    virtual bool DeleteChildObjects(int index, int count, int changeMode) = 0;
    virtual void RearrangeChildObjects(const std::vector<int>& positions) = 0;
    // Counting is optional. In a class that leaves these defaults, an ObjectReference neither
    // extends the object's life nor ends it.
    virtual void AddReference() {}
    virtual void ReleaseReference() {}
    virtual int GetReferenceCount() const { return 0; }
    virtual ParameterDescriptor* GetParameterDescriptor() const = 0;
    virtual bool HasValue() const = 0;
    virtual Value GetValue() const = 0;
    virtual void SetValue(const Value& value, int changeMode) = 0;
    virtual void SetValueByRelativeSteps(int steps, bool coarse, int changeMode) = 0;
    virtual void SuggestValue(const Value& value) = 0;
    virtual bool IsUserSettable() const = 0;
    virtual bool ReadFromBufferUndoable(const std::string& bytes) = 0;
    virtual bool RecallDefaultSettingsUndoable() = 0;
    virtual void CollectModulationTargets(std::vector<ObjectReference>& targets) = 0;
    virtual std::string GetValueText(const Value& value) const = 0;
    virtual void AddListener(Listener* listener);
    virtual void RemoveListener(Listener* listener);
    virtual UndoManagerBase* GetUndoManager() const = 0;
    virtual void ApplyValue(const Value& value, int changeMode) = 0;
    // These hooks let an owner react to its children ahead of the listeners; the two value hooks
    // are called by the child's notifications through GetParent.
    virtual void OnChildValueAboutToChange(Object* /*child*/, const Value& /*newValue*/) {}
    virtual void OnChildValueChanged(Object* /*child*/, int /*changeMode*/) {}
    virtual void OnChildrenInserted(int /*start*/, int /*count*/) {}
    virtual void OnChildrenAboutToBeRemoved(int /*start*/, int /*count*/) {}
    virtual void OnChildrenRemoved(int /*start*/, int /*count*/) {}
    virtual void OnChildrenRearranged(const std::vector<int>& /*indices*/) {}
    virtual void StoreValue(const Value& value) = 0;
    virtual Object* ChildAt(int index) const = 0;
    // Called by RemoveChildren between the two removal hooks; it does the actual removal and gets
    // the deleteChildren flag unchanged.
    virtual void DetachChildren(int start, int count, bool deleteChildren) = 0;
    // The listener domain: each implementation names the domain it belongs to, and
    // the five domain operations act on it.
    virtual ListenerDomain& GetListenerDomain() const = 0;
    // Dispatch works on the ListenerDomain directly and not through these operations, so
    // overriding one of them does not alter how notifications run.
    virtual void AdjustNotificationDepth(int delta);
    virtual int GetNotificationDepth() const;
    // May be null. It is asked once before the listeners run and called after them, if the object
    // is client visible.
    virtual Listener* GetNotificationPublisher() const = 0;
    virtual std::mutex& GetListenerMutex() const;
    virtual std::set<Object*>& GetDeferredListenerRemovals() const;

    static bool IsValidName(const char* name);
    void SetNameAndNotify(const char* name);
    Object* FindStorableAncestor();
    // Appends one child made with the change mode; the new child, or none.
    static Object* CreateChildAt(Object* object, int changeMode);
    bool IsDescendantOf(const Object* other) const;
    bool HasUuid() const;
    Poco::UUID GetSourceUuid() const;
    // Marks the ancestors as well. No member sets the flag back, so visibility lasts for the
    // object's lifetime.
    void MarkClientVisible();
    bool IsClientVisible() const { return clientVisible.load(std::memory_order_acquire); }
    bool IsEnabled() const { return enabled.load(std::memory_order_acquire); }
    static bool IsHiddenInDisplayPath(const char* name);
    static const std::string& GetDisplayPathSeparator();
    // False, with no hook called, when count is below 1 or start is not the index of a child.
    bool RemoveChildren(int start, int count, bool deleteChildren);
    size_t GetNumListenerEntries() const;

    Value GetMinValue() const;
    Value GetMaxValue() const;
    bool IsValidValue(const Value& value) const;
    void ClipValue(Value& value) const;
    bool CanModulate() const;
    // Whether the descriptor has a modulation intensity descriptor: modulations may drive it.
    bool HasModulationIntensityDescriptor() const;
    std::string GetUnitText() const;
    Object* GetModulationSourceObject(int index) const;
    Value ConvertTextToValue(const std::string& text) const;
    void SetValueFromText(const std::string& text, int changeMode);
    // Use this pair for stored data: the descriptor may store a value in another form than
    // GetValue returns.
    Value GetValueForStorage() const;
    void SetValueFromStorage(const Value& stored);
    std::string GetValueTextWithUnit(const Value& value) const;
    std::string GetValueText(bool withUnit) const;

    // Call it while the derived class is still whole, because it needs the virtual
    // GetListenerDomain, which has no body in Object.
    void NotifyDeletedAndClearListeners();
    // Also announces a deletion and empties the list, but does not mark running dispatches as
    // gone: the C++ object must live on past them.
    void NotifyDeleted();
    void NotifyEnablementChanged();
    void NotifyRenamed();
    // The Notify form tells the parent and then the listeners; the Fire form below leaves the
    // parent out.
    void NotifyValueAboutToChange(const Value& newValue);
    void FireValueAboutToChange();
    void NotifyValueChanged(int changeMode);
    void FireValueChanged(int changeMode);
    void NotifyValueDescriptorReassigned();
    void NotifyInfoChanged();
    void NotifyDatabaseIdChanged();
    void NotifyRecallStarted();
    void NotifyRecallCompleted();
    void NotifyChildAboutToChange(int index, Object* child);
    void NotifyChildChanged(int index, Object* oldChild);
    void NotifyChildAdded(int start, int count);
    void NotifyChildRemoved(int start, int count);
    void NotifyChildRearranged(const std::vector<int>& indices);

protected:
    // Stores the pointer alone: no reference is taken and no child list is changed.
    void SetParentField(Object* newParent) { parent = newParent; }
    void SetIdField(int64_t newId) { id = newId; }
    // Listeners are not told; that takes a separate NotifyEnablementChanged.
    void SetEnabledField(bool flag) { enabled.store(flag, std::memory_order_release); }

private:
    struct DispatchFrame;
    // The body stands in Object.cpp, so the template can be used only there; the Notify methods
    // are its callers.
    template <typename Callback>
    void Dispatch(Callback&& callback);
    // With true the object is about to die, and its running dispatches are told to stop; with
    // false only the listeners go.
    void ClearListenerList(bool objectGoing);

    // Both flags are atomic because they are read without the domain mutex.
    std::atomic<bool> clientVisible{false};
    std::atomic<bool> enabled{true};
    Object* parent = nullptr;
    int64_t id = 0;
    // Created by the first AddListener, so null means that none was ever added. May hold null
    // entries while notifications run.
    std::vector<Listener*>* listeners = nullptr;
    // Dispatches of this object that are running, so that an object deleted inside
    // one of its own callbacks is not touched again by them. Guarded by the domain mutex.
    DispatchFrame* runningDispatches = nullptr;
};

// Watches at most one object and lets go of it when it is deleted.
class ClientObjectListener : public Object::Listener
{
public:
    ClientObjectListener() = default;
    ~ClientObjectListener() override;

    void ObjectDeleted(Object* object) override;
    // With alreadyDetached true the old object is let go without RemoveListener, for use when it
    // is clearing its list itself.
    virtual void SetObject(const ObjectReference& object, bool alreadyDetached);
    void Watch(const ObjectReference& object) { SetObject(object, false); }
    ObjectReference GetWatchedObject() const;

private:
    // Mutable so that the const GetWatchedObject can lock it.
    mutable std::mutex mutex;
    // A counted reference: an object that counts its references stays alive while it is watched.
    ObjectReference watched;
};

// The two domains outside any engine context: server objects without a context, and
// the client's remote objects.
ListenerDomain& GetStandaloneServerListenerDomain();
ListenerDomain& GetRemoteObjectListenerDomain();

} // namespace Corvane
