/*
 * Implements what all objects share: finding children and paths, converting values through the
 * parameter descriptor, and telling listeners about changes. The notifications run through
 * Dispatch, which calls listeners one by one with the domain mutex released, so a callback may
 * change the listener list or delete the object. While any notification runs in a domain, removed
 * listeners are only replaced by null, and the last one to end compacts the lists.
 */
#include "Object.h"

#include <algorithm>
#include <cstring>

#include "ParameterDescriptor.h"

namespace Corvane {

// Lives on the stack of one Dispatch call and is linked into the object's list, so that
// ClearListenerList can tell that call that the object is going.
struct Object::DispatchFrame
{
    bool objectGone = false;
    DispatchFrame* next = nullptr;
};

// Found by boost::intrusive_ptr through the argument's namespace. Counting is up to the class: the
// base AddReference does nothing.
void intrusive_ptr_add_ref(Object* object)
{
    object->AddReference();
}

void intrusive_ptr_release(Object* object)
{
    object->ReleaseReference();
}

ListenerDomain& GetStandaloneServerListenerDomain()
{
    // Never destroyed: objects that outlive static destruction may still notify.
    static ListenerDomain* domain = new ListenerDomain();
    return *domain;
}

// A separate domain has its own mutex and depth, so notifications here do not delay list
// compaction for server objects.
ListenerDomain& GetRemoteObjectListenerDomain()
{
    static ListenerDomain* domain = new ListenerDomain();
    return *domain;
}

// The domain cannot be reached here, as GetListenerDomain is pure virtual at this level. Marking
// running dispatches and leaving the deferred set must happen earlier, through
// NotifyDeletedAndClearListeners, while the derived class still exists.
Object::~Object()
{
    delete listeners;
}

ObjectReference Object::MakeReference()
{
    return ObjectReference(this);
}

// Children without a name are passed over, and of several with the same name the lowest index
// wins.
Object* Object::FindChildByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* child = GetChild(i);
        if (child != nullptr && child->GetName() != nullptr && std::strcmp(child->GetName(), name) == 0)
            return child;
    }
    return nullptr;
}

int Object::IndexOfChildByName(const char* name) const
{
    if (name == nullptr)
        return -1;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        Object* child = GetChild(i);
        if (child != nullptr && child->GetName() != nullptr && std::strcmp(child->GetName(), name) == 0)
            return i;
    }
    return -1;
}

// Compares addresses, so a null child finds the first position for which GetChild gives null.
int Object::IndexOfChild(const Object* child) const
{
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (GetChild(i) == child)
            return i;
    return -1;
}

// Walks the tokens between '|' signs. "..|A||B" goes to the parent, then to A, skips the empty
// token and ends at B; an empty path gives this object, and a missing step gives null.
Object* Object::FindObjectByPath(const std::string& path)
{
    Object* current = this;
    size_t begin = 0;
    while (current != nullptr && begin <= path.size()) {
        size_t end = path.find('|', begin);
        if (end == std::string::npos)
            end = path.size();
        if (end > begin) {
            const std::string token = path.substr(begin, end - begin);
            current = token == ".." ? current->GetParent() : current->FindChildByName(token.c_str());
        }
        // For "A|B" begin takes the values 0, 2 and 4; 4 is past the size of 3 and ends the loop.
        begin = end + 1;
    }
    return current;
}

void Object::AddListener(Listener* listener)
{
    ListenerDomain& domain = GetListenerDomain();
    std::lock_guard<std::mutex> lock(domain.mutex);
    if (listeners == nullptr)
        listeners = new std::vector<Listener*>();
    // A listener registered twice is kept once, so one removal is enough. Growing the vector
    // during a dispatch is allowed because Dispatch reads it by index.
    if (std::find(listeners->begin(), listeners->end(), listener) == listeners->end())
        listeners->push_back(listener);
}

void Object::RemoveListener(Listener* listener)
{
    if (listeners == nullptr)
        return;
    ListenerDomain& domain = GetListenerDomain();
    std::lock_guard<std::mutex> lock(domain.mutex);
    auto found = std::find(listeners->begin(), listeners->end(), listener);
    if (found == listeners->end())
        return;
    // The depth counts the whole domain, so a notification of another object also defers the
    // erase. Erasing now would shift entries under a running loop and make it skip a listener.
    if (domain.notificationDepth < 1) {
        listeners->erase(found);
    } else {
        *found = nullptr;
        domain.deferredListenerRemovals.insert(this);
    }
}

// Counts entries, including null ones that still wait for compaction.
size_t Object::GetNumListenerEntries() const
{
    ListenerDomain& domain = GetListenerDomain();
    std::lock_guard<std::mutex> lock(domain.mutex);
    return listeners != nullptr ? listeners->size() : 0;
}

// Takes no lock itself, whereas Dispatch changes the same count with the domain mutex held.
void Object::AdjustNotificationDepth(int delta)
{
    GetListenerDomain().notificationDepth += delta;
}

int Object::GetNotificationDepth() const
{
    return GetListenerDomain().notificationDepth;
}

std::mutex& Object::GetListenerMutex() const
{
    return GetListenerDomain().mutex;
}

std::set<Object*>& Object::GetDeferredListenerRemovals() const
{
    return GetListenerDomain().deferredListenerRemovals;
}

template <typename Callback>
void Object::Dispatch(Callback&& callback)
{
    // The domain and the publisher are taken once: a callback may delete this object,
    // and then nothing of it may be read again.
    ListenerDomain& domain = GetListenerDomain();
    Listener* publisher = GetNotificationPublisher();
    std::unique_lock<std::mutex> lock(domain.mutex);
    // From here until the count returns to zero, removals only write null, which keeps the indices
    // below stable.
    ++domain.notificationDepth;
    DispatchFrame frame;
    frame.next = runningDispatches;
    runningDispatches = &frame;

    // Listeners added meanwhile are not called; the list never shrinks while we run.
    const size_t count = listeners != nullptr ? listeners->size() : 0;
    for (size_t i = 0; i < count && !frame.objectGone; ++i) {
        // Read anew under the lock for each turn, so a listener removed by an earlier callback is
        // seen as null and not called.
        Listener* listener = (*listeners)[i];
        if (listener == nullptr)
            continue;
        // The mutex is not recursive: a callback that adds or removes a listener would deadlock if
        // it were still held.
        lock.unlock();
        callback(listener);
        lock.lock();
    }
    // The publisher comes after the listeners, and only for objects marked as client visible.
    if (!frame.objectGone && publisher != nullptr && IsClientVisible()) {
        lock.unlock();
        callback(publisher);
        lock.lock();
    }
    if (!frame.objectGone) {
        // The frame is searched for instead of popped, since dispatches of this object on other
        // threads may have linked theirs in front. After a deletion the list head is gone, hence
        // the check.
        DispatchFrame** link = &runningDispatches;
        while (*link != nullptr && *link != &frame)
            link = &(*link)->next;
        if (*link != nullptr)
            *link = frame.next;
    }

    --domain.notificationDepth;
    // A nested notification that brings the depth from 2 to 1 leaves the nulls in place, because
    // the outer loop still uses its indices.
    if (domain.notificationDepth == 0) {
        for (Object* object : domain.deferredListenerRemovals) {
            // The list exists here: objects enter the set only after their list was found to be
            // non-null.
            auto& entries = *object->listeners;
            entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
        }
        domain.deferredListenerRemovals.clear();
    }
}

void Object::ClearListenerList(bool objectGoing)
{
    ListenerDomain& domain = GetListenerDomain();
    std::lock_guard<std::mutex> lock(domain.mutex);
    if (listeners != nullptr) {
        if (domain.notificationDepth <= 0) {
            listeners->clear();
        } else {
            // The size stays as it is, so a running loop finds nulls instead of reading past the
            // end.
            std::fill(listeners->begin(), listeners->end(), nullptr);
            domain.deferredListenerRemovals.insert(this);
        }
    }
    if (objectGoing) {
        // Marks each running dispatch of this object, on whichever thread it runs; they then stop
        // without reading a member again.
        for (DispatchFrame* frame = runningDispatches; frame != nullptr; frame = frame->next)
            frame->objectGone = true;
        runningDispatches = nullptr;
        // Compaction later dereferences each object in the set, so a dying one must not remain
        // there.
        domain.deferredListenerRemovals.erase(this);
    }
}

// '|' is excluded because FindObjectByPath splits at it. An empty name passes; null does not.
bool Object::IsValidName(const char* name)
{
    return name != nullptr && std::strchr(name, '|') == nullptr && std::strchr(name, '\n') == nullptr;
}

void Object::SetNameAndNotify(const char* name)
{
    const char* current = GetName();
    // Two null names count as equal. An unchanged name is neither set nor announced.
    const bool same = (current == nullptr && name == nullptr)
                      || (current != nullptr && name != nullptr && std::strcmp(current, name) == 0);
    if (same)
        return;
    SetName(name);
    NotifyRenamed();
}

// The search begins with this object itself, so a storable object is its own result.
Object* Object::FindStorableAncestor()
{
    for (Object* object = this; object != nullptr; object = object->GetParent())
        if (object->IsStorable())
            return object;
    return nullptr;
}

Object* Object::CreateChildAt(Object* object, int changeMode)
{
    if (object == nullptr)
        return nullptr;
    // The child count before the call is the index of the appended child, which is how it is
    // fetched afterwards.
    const int position = object->GetNumChildren();
    if (object->CreateChildObjects(position, 1, changeMode) != 1)
        return nullptr;
    return object->GetChild(position);
}

// Begins at the parent, so an object is not its own descendant.
bool Object::IsDescendantOf(const Object* other) const
{
    for (const Object* object = GetParent(); object != nullptr; object = object->GetParent())
        if (object == other)
            return true;
    return false;
}

bool Object::HasUuid() const
{
    return !GetUuid().isNull();
}

// An object with a row of its own answers with its own UUID; with row id 0 it names the one it was
// copied from.
Poco::UUID Object::GetSourceUuid() const
{
    return GetRowId() != 0 ? GetUuid() : GetCopiedFromUuid();
}

void Object::MarkClientVisible()
{
    // Stopping early relies on the ancestors having been marked together with this object.
    if (IsClientVisible())
        return;
    // The release store pairs with the acquire load in IsClientVisible.
    for (Object* object = this; object != nullptr; object = object->GetParent())
        object->clientVisible.store(true, std::memory_order_release);
}

bool Object::IsHiddenInDisplayPath(const char* name)
{
    return name != nullptr && (std::strcmp(name, "Object") == 0 || std::strcmp(name, "Filter Matrix") == 0);
}

const std::string& Object::GetDisplayPathSeparator()
{
    static const std::string separator = ": ";
    return separator;
}

bool Object::RemoveChildren(int start, int count, bool deleteChildren)
{
    if (count < 1 || start < 0 || start >= GetNumChildren())
        return false;
    // The hooks enclose the detachment, and listeners hear of it last, when the children have
    // left; they get positions only.
    OnChildrenAboutToBeRemoved(start, count);
    DetachChildren(start, count, deleteChildren);
    OnChildrenRemoved(start, count);
    NotifyChildRemoved(start, count);
    return true;
}

// Without a descriptor the result is a default-constructed Value, as it is for the maximum.
Value Object::GetMinValue() const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->GetMinimumValue() : Value();
}

Value Object::GetMaxValue() const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->GetMaximumValue() : Value();
}

// An object without a descriptor has no limits: every value is valid and ClipValue changes
// nothing.
bool Object::IsValidValue(const Value& value) const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor == nullptr || descriptor->IsValidValue(value);
}

void Object::ClipValue(Value& value) const
{
    if (ParameterDescriptor* descriptor = GetParameterDescriptor())
        descriptor->ClipValue(value);
}

bool Object::CanModulate() const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr && descriptor->CanModulate();
}

bool Object::HasModulationIntensityDescriptor() const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr && descriptor->GetModulationIntensityDescriptor() != nullptr;
}

std::string Object::GetUnitText() const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->GetUnitText() : std::string();
}

Object* Object::GetModulationSourceObject(int index) const
{
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->GetModulationSourceObject(index) : nullptr;
}

Value Object::ConvertTextToValue(const std::string& text) const
{
    Value value;
    if (ParameterDescriptor* descriptor = GetParameterDescriptor())
        descriptor->ConvertTextToValue(value, text);
    return value;
}

void Object::SetValueFromText(const std::string& text, int changeMode)
{
    SetValue(ConvertTextToValue(text), changeMode);
}

// The counterpart of SetValueFromStorage: the descriptor converts in both directions, and without
// one the value passes unchanged.
Value Object::GetValueForStorage() const
{
    Value stored;
    if (ParameterDescriptor* descriptor = GetParameterDescriptor())
        descriptor->ConvertValueToStorage(stored, GetValue());
    else
        stored = GetValue();
    return stored;
}

void Object::SetValueFromStorage(const Value& stored)
{
    Value value;
    if (ParameterDescriptor* descriptor = GetParameterDescriptor())
        descriptor->ConvertValueFromStorage(value, stored);
    else
        value = stored;
    // The change mode is fixed at 2; callers cannot choose it as they can in SetValueFromText.
    SetValue(value, 2);
}

std::string Object::GetValueTextWithUnit(const Value& value) const
{
    std::string text = GetValueText(value);
    const std::string unit = GetUnitText();
    if (unit.empty())
        return text;
    // A percent sign follows directly, other units after a space: "50%" but "3 dB".
    return unit == "%" ? text + unit : text + " " + unit;
}

std::string Object::GetValueText(bool withUnit) const
{
    return withUnit ? GetValueTextWithUnit(GetValue()) : GetValueText(GetValue());
}

// For an object about to be destroyed: after the callbacks it also leaves the domain's set and
// ends its other running dispatches.
void Object::NotifyDeletedAndClearListeners()
{
    Dispatch([this](Listener* listener) { listener->ObjectDeleted(this); });
    ClearListenerList(true);
}

void Object::NotifyDeleted()
{
    Dispatch([this](Listener* listener) { listener->ObjectDeleted(this); });
    ClearListenerList(false);
}

void Object::NotifyEnablementChanged()
{
    Dispatch([this](Listener* listener) { listener->ObjectEnablementChanged(this); });
}

void Object::NotifyRenamed()
{
    Dispatch([this](Listener* listener) { listener->ObjectRenamed(this); });
}

void Object::NotifyValueAboutToChange(const Value& newValue)
{
    // The parent hears first and is the only one to receive the new value; the listeners learn
    // just that a change is coming.
    if (Object* owner = GetParent())
        owner->OnChildValueAboutToChange(this, newValue);
    FireValueAboutToChange();
}

void Object::FireValueAboutToChange()
{
    Dispatch([this](Listener* listener) { listener->ObjectValueAboutToChange(this); });
}

void Object::NotifyValueChanged(int changeMode)
{
    // The same order as before the change: first the parent's hook, then the listeners.
    if (Object* owner = GetParent())
        owner->OnChildValueChanged(this, changeMode);
    FireValueChanged(changeMode);
}

void Object::FireValueChanged(int changeMode)
{
    Dispatch([this, changeMode](Listener* listener) { listener->ObjectValueChanged(this, changeMode); });
}

void Object::NotifyValueDescriptorReassigned()
{
    Dispatch([this](Listener* listener) { listener->ObjectValueDescriptorReassigned(this); });
}

void Object::NotifyInfoChanged()
{
    Dispatch([this](Listener* listener) { listener->ObjectInfoChanged(this); });
}

void Object::NotifyDatabaseIdChanged()
{
    Dispatch([this](Listener* listener) { listener->ObjectDatabaseIdChanged(this); });
}

void Object::NotifyRecallStarted()
{
    Dispatch([this](Listener* listener) { listener->ObjectRecallStarted(this); });
}

void Object::NotifyRecallCompleted()
{
    Dispatch([this](Listener* listener) { listener->ObjectRecallCompleted(this); });
}

void Object::NotifyChildAboutToChange(int index, Object* child)
{
    Dispatch([this, index, child](Listener* listener) { listener->ChildAboutToChange(this, index, child); });
}

void Object::NotifyChildChanged(int index, Object* oldChild)
{
    Dispatch([this, index, oldChild](Listener* listener) { listener->ChildChanged(this, index, oldChild); });
}

void Object::NotifyChildAdded(int start, int count)
{
    Dispatch([this, start, count](Listener* listener) { listener->ChildrenAdded(this, start, count); });
}

void Object::NotifyChildRemoved(int start, int count)
{
    Dispatch([this, start, count](Listener* listener) { listener->ChildrenRemoved(this, start, count); });
}

void Object::NotifyChildRearranged(const std::vector<int>& indices)
{
    // The copy keeps the indices the same for each listener, even if a callback changes the
    // caller's vector.
    const std::vector<int> copy = indices;
    Dispatch([this, &copy](Listener* listener) { listener->ChildrenRearranged(this, copy); });
}

// The object holds a plain pointer to this listener, so it must be taken out before the memory
// goes.
ClientObjectListener::~ClientObjectListener()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (watched)
        watched->RemoveListener(this);
    watched.reset();
}

void ClientObjectListener::ObjectDeleted(Object*)
{
    // No RemoveListener is needed, since the object clears its whole list after this notification.
    SetObject(ObjectReference(), true);
}

void ClientObjectListener::SetObject(const ObjectReference& object, bool alreadyDetached)
{
    // This mutex is taken before the domain mutex that AddListener and RemoveListener lock.
    // Dispatch holds no domain mutex during callbacks, so ObjectDeleted can come here without
    // reversing that order.
    std::lock_guard<std::mutex> lock(mutex);
    // Setting the same object again changes nothing, neither its registration nor its reference.
    if (object == watched)
        return;
    if (!alreadyDetached && watched)
        watched->RemoveListener(this);
    ObjectReference previous = watched;
    watched = object;
    previous.reset();
    if (watched)
        watched->AddListener(this);
}

// The reference is copied under the lock, so a SetObject on another thread cannot change it
// halfway.
ObjectReference ClientObjectListener::GetWatchedObject() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return watched;
}

} // namespace Corvane
