/*
 * Implements the tree of server objects: each is registered under an ID, may hold a value and owns
 * a list of children. A value change is clipped and checked, recorded for undo if asked, stored
 * directly or inside an engine call, and announced to listeners. Inserting, detaching and
 * rearranging build a new child vector and swap it in, so a reader sees the old list or the new
 * one. Questions about context, undo or engine state climb the parents until a class that
 * overrides them answers. Groups of variable size create their children and keep the names equal
 * to the indices.
 */
#include "ServerObject.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "CollectionFileCacheManager.h"
#include "DefaultsManager.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "ObjectFile.h"
#include "ParameterDescriptor.h"
#include "ParameterSmoother.h"
#include "ProductBase.h"
#include "ServerParameterDescriptor.h"
#include "UndoManager.h"
#include "UndoableActions.h"

namespace Corvane {

namespace {

std::atomic<CurrentObjectMap*> objectMap{nullptr};
std::mutex objectMapCreation;

constexpr int kChildNameTableSize = 3000;

struct ChildNameTable
{
    ChildNameTable()
    {
        for (int i = 0; i < kChildNameTableSize; ++i)
            names[i] = std::to_string(i);
    }
    std::string names[kChildNameTableSize];
};

// Maps every mode other than undoable and real-time to direct, so a caller that passes
// kChangeModeFromEngine to SetValue gets a direct change.
int NormalisedMode(int changeMode)
{
    return changeMode == kChangeModeUndoable || changeMode == kChangeModeRealTime ? changeMode : kChangeModeDirect;
}

// The manager that records an object's undoable changes; never null.
UndoManagerBase& ManagerOf(const ServerObject& object)
{
    UndoManagerBase* manager = object.GetUndoManager();
    return manager != nullptr ? *manager : UndoManager::GetStaticUndoManager();
}

bool IsStaticManager(const UndoManagerBase& manager)
{
    return &manager == &UndoManager::GetStaticUndoManager();
}

bool IsDecimalName(const char* text)
{
    // The cast matters because isdigit is undefined for negative arguments, which plain char can
    // produce for non-ASCII bytes. A sign is no digit, so "12" passes and "-1" does not.
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

} // namespace

CurrentObjectMap* CurrentObjectMap::GetInstance()
{
    CurrentObjectMap* existing = objectMap.load();
    if (existing != nullptr)
        return existing;
    // Two threads may both have seen null above. The second look under the mutex keeps the later
    // one from creating another map and splitting the registrations between them.
    std::lock_guard<std::mutex> lock(objectMapCreation);
    if (objectMap.load() == nullptr)
        objectMap.store(new CurrentObjectMap());
    return objectMap.load();
}

CurrentObjectMap* CurrentObjectMap::GetExisting()
{
    return objectMap.load();
}

CurrentObjectMap::~CurrentObjectMap()
{
    CurrentObjectMap* self = this;
    // Clears the pointer if it still refers to this map; destroying some other instance leaves the
    // published one in place.
    objectMap.compare_exchange_strong(self, nullptr);
}

std::unique_lock<std::recursive_mutex> ObjectMapLock()
{
    // The mutex is recursive, so a thread holding this lock can still destroy objects, whose
    // destructor locks it again. Asking for the lock creates the map if there is none yet.
    return std::unique_lock<std::recursive_mutex>(CurrentObjectMap::GetInstance()->GetMutex());
}

const char* ServerObject::GetChildName(int index)
{
    // Built on first use and never deleted, so the returned pointers stay valid until the process
    // ends. Index 12 gives "12", while -1 and 3000 both give the fallback text, so names are
    // unique for the first 3000 children.
    static const ChildNameTable* table = new ChildNameTable();
    if (index >= 0 && index < kChildNameTableSize)
        return table->names[index].c_str();
    return ">2999";
}

ServerObject::ServerObject(const char* objectName) : name(objectName != nullptr ? objectName : "")
{
    SetIdField(CurrentObjectMap::GetInstance()->Register(this));
}

ServerObject::~ServerObject()
{
    // GetExisting instead of GetInstance, so that an object destroyed after the map does not bring
    // a new map into being.
    CurrentObjectMap* registry = CurrentObjectMap::GetExisting();
    std::unique_lock<std::recursive_mutex> registryLock;
    if (registry != nullptr)
        registryLock = std::unique_lock<std::recursive_mutex>(registry->GetMutex());
    // The map's mutex comes before the object's own. Code that needs both has to keep this order,
    // or two threads can block each other.
    std::lock_guard<std::mutex> ownLock(objectMutex);

    // No smoother exists yet to hold automation slots for this object.
    pendingAutomationEntry = nullptr;

    if (registry != nullptr)
        registry->Unregister(GetID());

    // Remembered while the parent link still exists. GetContext climbs the parents, and once the
    // object has left its parent below, this copy is what lets the deletion notice find the
    // context.
    contextWhileDestroyed = GetContext();
    // The children are detached here, not deleted. A class that owns its children has to delete
    // them in its own destructor, before this one runs.
    RemoveChildren(0, GetNumChildren(), false);
    delete children.exchange(nullptr);
    if (Object* owner = GetParent())
        owner->RemoveChildren(owner->IndexOfChild(this), 1, false);

    NotifyDeletedOnce();
}

void ServerObject::NotifyDeletedOnce()
{
    if (deletionNotified)
        return;
    // Set before the listeners run, so that a call coming back here during the notification does
    // nothing. DetachChildren may already have announced the deletion, in which case the
    // destructor's call has no effect.
    deletionNotified = true;
    NotifyDeletedAndClearListeners();
}

std::string ServerObject::GetFullPath() const
{
    // Each level adds a bar and its name, so B below A gives "|A|B". A root without a name adds
    // nothing, which avoids a leading empty element.
    if (Object* owner = GetParent())
        return owner->GetFullPath() + "|" + name;
    if (name[0] == '\0')
        return std::string();
    return std::string("|") + name;
}

std::string ServerObject::GetDisplayPath(const Object* ancestor) const
{
    std::string result;
    for (const Object* object = this; object != nullptr && object != ancestor; object = object->GetParent()) {
        const char* objectName = object->GetName();
        if (objectName == nullptr || IsHiddenInDisplayPath(objectName))
            continue;
        std::string element;
        // Numeric names count from 0, but the display counts from 1. A child "0" whose Name value
        // is "Lead" gives 1, the separator and Lead; with an empty label, the text of a Type child
        // takes its place if there is one.
        if (IsDecimalName(objectName)) {
            element = std::to_string(std::atol(objectName) + 1);
            Object* nameChild = object->FindChildByName("Name");
            const std::string label = nameChild != nullptr ? TextOfValue(nameChild->GetValue()) : std::string();
            if (!label.empty()) {
                element += GetDisplayPathSeparator() + label;
            } else if (Object* typeChild = object->FindChildByName("Type")) {
                const std::string typeText = typeChild->GetValueText(typeChild->GetValue());
                if (!typeText.empty())
                    element += GetDisplayPathSeparator() + typeText;
            }
        } else {
            element = objectName;
        }
        // The walk runs from this object up towards the ancestor, which is itself left out, so
        // each new element goes in front of those already collected.
        result = element + GetDisplayPathSeparator() + result;
    }
    // Each element brought a separator after it, so the last one is cut off. If all names were
    // hidden the result is empty and there is nothing to cut.
    if (result.size() >= GetDisplayPathSeparator().size())
        result.resize(result.size() - GetDisplayPathSeparator().size());
    return result;
}

int ServerObject::GetNumChildren() const
{
    // The list is null until one is published, which counts as no children. The acquire load pairs
    // with the releasing exchange in PublishChildren and InsertChildren, so the contents of the
    // vector are visible along with its pointer.
    const ChildVector* current = children.load(std::memory_order_acquire);
    return current != nullptr ? int(current->size()) : 0;
}

Object* ServerObject::GetChild(int index) const
{
    return GetServerChild(index);
}

ServerObject* ServerObject::GetServerChild(int index) const
{
    const ChildVector* current = children.load(std::memory_order_acquire);
    if (current == nullptr || index < 0 || index >= int(current->size()))
        return nullptr;
    return (*current)[size_t(index)];
}

Object* ServerObject::ChildAt(int index) const
{
    const ChildVector* current = children.load(std::memory_order_acquire);
    // Here a bad index is an error, whereas GetServerChild answers it with null.
    if (current == nullptr || index < 0 || index >= int(current->size()))
        throw std::out_of_range("child index out of range");
    return (*current)[size_t(index)];
}

ServerObject::ChildVector* ServerObject::CopyChildren() const
{
    // The copy belongs to the caller, who changes it and then hands it over by publishing it. The
    // current vector stays untouched for concurrent readers.
    const ChildVector* current = children.load(std::memory_order_acquire);
    return current != nullptr ? new ChildVector(*current) : new ChildVector();
}

void ServerObject::PublishChildren(ChildVector* newChildren)
{
    ChildVector* old = nullptr;
    EngineContext* context = GetContext();
    // Without a context there is no queue to go through, so the swap is made on the spot.
    // Otherwise it runs inside an engine call, and waiting for that call is also what makes it
    // valid to fill a local variable by reference.
    if (CanApplyDirectly() || context == nullptr)
        old = children.exchange(newChildren, std::memory_order_acq_rel);
    else
        context->GetEngineCallQueue().CallAndWait(
            [&] { old = children.exchange(newChildren, std::memory_order_acq_rel); });
    // Freed after the swap and outside the engine call, which therefore does no deallocation.
    delete old;
}

bool ServerObject::InsertChildren(ServerObject* const* newChildren, int count, int index)
{
    // The parent is set before the list is published, so that whoever finds a child through the
    // new list can already climb from it to its context.
    for (int i = 0; i < count; ++i)
        newChildren[i]->SetParentField(this);
    ChildVector* updated = CopyChildren();
    const int oldCount = int(updated->size());
    // A negative index, or one at or past the end, appends. With 3 children, -1 and 7 both become
    // 3, and the hooks and listeners below receive this corrected index.
    if (index < 0 || index >= oldCount)
        index = oldCount;
    updated->insert(updated->begin() + index, newChildren, newChildren + count);

    EngineContext* context = GetContext();
    auto attach = [&] {
        for (int i = 0; i < count; ++i)
            OnChildAttachedInEngine(index + i);
    };
    // The swap needs no engine call here, but the attach hook still runs in one if the object is
    // active in the engine.
    if (CanApplyDirectly() || context == nullptr) {
        delete children.exchange(updated, std::memory_order_acq_rel);
        if (IsActiveInEngine() && context != nullptr)
            context->GetEngineCallQueue().CallAndWait(attach);
    } else {
        ChildVector* old = nullptr;
        // Swap and attach hooks share one call, so no other engine call can come between the new
        // list and its attached children.
        context->GetEngineCallQueue().CallAndWait([&] {
            old = children.exchange(updated, std::memory_order_acq_rel);
            attach();
        });
        delete old;
    }
    // The hook comes before the listeners, so groups have renumbered the later siblings by the
    // time anyone is told of the insertion.
    OnChildrenInserted(index, count);
    NotifyChildAdded(index, count);
    return true;
}

bool ServerObject::ReplaceChild(int index, ServerObject* newChild, bool copySettings)
{
    ServerObject* oldChild = GetServerChild(index);
    if (oldChild == nullptr)
        return false;
    NotifyChildAboutToChange(index, oldChild);
    // Overwrites one slot of the published vector instead of swapping in a new one, as the number
    // and order of the children do not change.
    auto store = [&] { (*children.load(std::memory_order_acquire))[size_t(index)] = newChild; };
    EngineContext* context = GetContext();
    if (CanApplyDirectly() || context == nullptr)
        store();
    else
        context->GetEngineCallQueue().CallAndWait(store);
    newChild->SetParentField(this);
    oldChild->SetParentField(nullptr);
    // Copied before the listeners hear of the change, so they find the new child with the settings
    // of the old one. The old child is detached but not deleted here.
    if (copySettings)
        newChild->CopyFrom(oldChild);
    NotifyChildChanged(index, oldChild);
    return true;
}

void ServerObject::DetachChildren(int start, int count, bool deleteChildren)
{
    const ChildVector* current = children.load(std::memory_order_acquire);
    const int total = current != nullptr ? int(current->size()) : 0;
    if (start < 0 || start >= total || count < 1)
        return;
    // Limits the range to what exists: with 5 children, start 3 and count 10 remove the last 2.
    count = std::min(count, total - start);
    // Copied out first, because publishing the shortened list deletes the vector that current
    // points to.
    ChildVector removed(current->begin() + start, current->begin() + start + count);
    auto* updated = new ChildVector();
    updated->reserve(size_t(total - count));
    updated->insert(updated->end(), current->begin(), current->begin() + start);
    updated->insert(updated->end(), current->begin() + start + count, current->end());
    PublishChildren(updated);
    for (ServerObject* child : removed) {
        // Announced while the child is still in the tree, so that its deletion reaches
        // the tree's listeners and publisher; detached, it would belong to no context.
        if (deleteChildren)
            child->NotifyDeletedOnce();
        child->SetParentField(nullptr);
        if (deleteChildren)
            delete child;
    }
}

int ServerObject::CreateChildObjects(int index, int count, int changeMode)
{
    if (count <= 0)
        return 0;
    const int numChildren = GetNumChildren();
    // An index outside the list means the end. An index equal to the number of children is valid
    // and also appends.
    const int insertion = index < 0 || index > numChildren ? numChildren : index;
    if (changeMode != kChangeModeUndoable)
        return CreateChildrenInternal(insertion, count);
    if (!ManagerOf(*this).Perform(CreateChildCreateAction(insertion, count), std::string()))
        return 0;
    // Perform reports just success or failure, so the number created is read from the growth of
    // the list. It can be smaller than count when a group is nearly full.
    return GetNumChildren() - numChildren;
}

bool ServerObject::DeleteChildObjects(int index, int count, int changeMode)
{
    const int numChildren = GetNumChildren();
    if (count < 1 || index < 0 || index >= numChildren)
        return false;
    if (changeMode != kChangeModeUndoable)
        return RemoveChildren(index, count, true);
    // Only the children that exist are recorded, so that undo re-creates no more than went.
    count = std::min(count, numChildren - index);
    return ManagerOf(*this).Perform(CreateChildDeleteAction(index, count), std::string());
}

void ServerObject::RearrangeChildObjects(const std::vector<int>& positions)
{
    const int length = int(positions.size());
    std::vector<bool> seen(positions.size(), false);
    // Entries that are all in range and all different form a permutation. Anything else is ignored
    // without a change, since a repeated position would lose one child and leave another slot
    // null.
    for (int entry : positions) {
        if (entry < 0 || entry >= length || seen[size_t(entry)])
            return;
        seen[size_t(entry)] = true;
    }
    const ChildVector* current = children.load(std::memory_order_acquire);
    if (current == nullptr || length != int(current->size()))
        return;
    auto* updated = new ChildVector(current->size());
    // Entry j is the new position of the child now at j. For children A, B, C and positions 2, 0,
    // 1, A moves to 2, B to 0 and C to 1, which gives B, C, A.
    for (int j = 0; j < length; ++j)
        (*updated)[size_t(positions[size_t(j)])] = (*current)[size_t(j)];
    PublishChildren(updated);
    OnChildrenRearranged(positions);
    NotifyChildRearranged(positions);
}

void ServerObject::CopyFrom(ServerObject* source)
{
    // Children are matched by name, not by index, and source children without a counterpart here
    // are skipped. This base version copies no value of its own; classes that hold one have to add
    // that.
    const int count = source->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        ServerObject* sourceChild = source->GetServerChild(i);
        if (sourceChild == nullptr)
            continue;
        if (auto* own = static_cast<ServerObject*>(FindChildByName(sourceChild->GetName())))
            own->CopyFrom(sourceChild);
    }
}

ParameterDescriptor* ServerObject::GetParameterDescriptor() const
{
    return &NullParameterDescriptor;
}

bool ServerObject::HasValue() const
{
    return GetParameterDescriptor() != &NullParameterDescriptor;
}

bool ServerObject::PrepareValue(Value& value) const
{
    // Works on a copy, so the caller's value changes only when the result is true. False means
    // either an invalid value or no change: with a range up to 100 and a current value of 100,
    // setting 130 clips to 100 and is reported as nothing to do.
    Value clipped = value;
    ParameterDescriptor* descriptor = GetParameterDescriptor();
    descriptor->ClipValue(clipped);
    if (!descriptor->IsValidValue(clipped))
        return false;
    if (ValuesEqual(clipped, GetValue()))
        return false;
    value = clipped;
    return true;
}

void ServerObject::SetValue(const Value& value, int changeMode)
{
    Value prepared = value;
    if (!PrepareValue(prepared))
        return;
    int mode = NormalisedMode(changeMode);
    if (mode == kChangeModeUndoable) {
        // The process-wide manager keeps no history, so recording there would only cost.
        UndoManagerBase& manager = ManagerOf(*this);
        if (!GetParameterDescriptor()->AllowUndo() || IsStaticManager(manager)) {
            mode = kChangeModeDirect;
        } else {
            if (IsUserSettable() && IsActiveInEngine())
                manager.Perform(CreateValueChangeAction(prepared), std::string());
            return;
        }
    }
    // The framework's product does not smooth parameters, so real-time changes apply at once.
    ApplyValue(prepared, mode);
}

void ServerObject::ApplyValue(const Value& value, int changeMode)
{
    NotifyValueAboutToChange(value);
    EngineContext* context = GetContext();
    // The engine call is needed when the object has a value the engine uses and direct edits are
    // not possible. Waiting for it keeps the captured reference valid and makes sure the value is
    // stored before listeners are told of it.
    if (CanApplyDirectly() || !HasEngineValue() || context == nullptr)
        StoreValue(value);
    else
        context->GetEngineCallQueue().CallAndWait([&] { StoreValue(value); });
    NotifyValueChanged(changeMode);
}

void ServerObject::SetValueByRelativeSteps(int steps, bool coarse, int changeMode)
{
    Value stepped;
    // The descriptor works out the step from the current value; the result then passes through the
    // same clipping, undo and notification as any other change.
    GetParameterDescriptor()->StepValue(stepped, GetValue(), steps, coarse);
    SetValue(stepped, changeMode);
}

void ServerObject::SuggestValue(const Value& value)
{
    Value prepared = value;
    if (!PrepareValue(prepared))
        return;
    // A suggestion stores nothing here. The hooks of the object and of its direct parent decide
    // what to do with the clipped value, and one equal to the current value never reaches them.
    OnValueSuggested(prepared);
    if (ServerObject* owner = GetServerParent())
        owner->OnChildValueSuggested(this, prepared);
}

bool ServerObject::ReadFromBufferUndoable(const std::string& bytes)
{
    if (!IsStorable())
        return false;
    return ManagerOf(*this).Perform(CreateReadFromBufferAction(bytes), std::string());
}

bool ServerObject::RecallDefaultSettingsUndoable()
{
    if (!IsStorable())
        return false;
    return ManagerOf(*this).Perform(CreateRecallDefaultSettingsAction(), std::string());
}

bool ServerObject::HasDefaultSettings()
{
    return IsStorable() && DefaultsManager::GetInstance()->HasDefaultSettings(*this);
}

bool ServerObject::WriteAsDefaults()
{
    return DefaultsManager::GetInstance()->WriteAsDefaults(*this);
}

bool ServerObject::RecallDefaultSettings()
{
    return DefaultsManager::GetInstance()->RecallDefaultSettings(*this);
}

std::unique_ptr<UndoableAction> ServerObject::CreateValueChangeAction(const Value& value)
{
    return std::make_unique<ValueChangeAction>(*this, value);
}

std::unique_ptr<UndoableAction> ServerObject::CreateChildCreateAction(int index, int count)
{
    return std::make_unique<ChildCreateAction>(*this, index, count);
}

std::unique_ptr<UndoableAction> ServerObject::CreateChildDeleteAction(int index, int count)
{
    return std::make_unique<ChildDeleteAction>(*this, index, count);
}

std::unique_ptr<UndoableAction> ServerObject::CreateReadFromBufferAction(const std::string& bytes)
{
    return std::make_unique<ReadFromBufferAction>(*this, bytes);
}

std::unique_ptr<UndoableAction> ServerObject::CreateRecallDefaultSettingsAction()
{
    return std::make_unique<RecallDefaultSettingsAction>(*this);
}

// A file claiming the type "Unknown" with no stored form would read back as nothing, so
// objects without a stored form neither write nor read object files.
bool ServerObject::WriteObjectToFile(const std::string& path, const TavuProtocolMessage::ObjectInfo* info)
{
    // The qualified name is required: without it, lookup would find this member first and not the
    // function of the namespace. The same holds for the forwarding methods below.
    return IsStorable() && Corvane::WriteObjectToFile(*this, path, info);
}

void ServerObject::WriteObjectFileHeader(CodedStreamOutput& output, const TavuProtocolMessage::ObjectInfo* info)
{
    Corvane::WriteObjectFileHeader(*this, output, info);
}

bool ServerObject::ReadObjectFromStream(CodedStreamInput& input, TavuProtocolMessage::ObjectInfo* info)
{
    return IsStorable() && Corvane::ReadObjectFromStream(*this, input, info);
}

bool ServerObject::ReadObjectFromFile(const std::string& path, TavuProtocolMessage::ObjectInfo* info)
{
    return IsStorable() && Corvane::ReadObjectFromFile(*this, path, info);
}

bool ServerObject::ReadObjectFromFileImage(const std::string& bytes, TavuProtocolMessage::ObjectInfo* info)
{
    return IsStorable() && Corvane::ReadObjectFromFileImage(*this, bytes, info);
}

bool ServerObject::ReadObjectFromCollectionFile(const std::string& path, int entry, int item,
                                                TavuProtocolMessage::ObjectInfo* info)
{
    return IsStorable() && Corvane::ReadObjectFromCollectionFile(*this, path, entry, item, info);
}

bool ServerObject::ReadObjectFileHeader(CodedStreamInput& input, ObjectFileHeader& header, bool withInfo)
{
    return IsStorable() && Corvane::ReadObjectFileHeader(*this, input, header, withInfo);
}

void ServerObject::CollectModulationTargets(std::vector<ObjectReference>& targets)
{
    // Two passes, so that an object's own modulatable children come before those found deeper
    // down.
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        ServerObject* child = GetServerChild(i);
        if (child != nullptr && child->GetParameterDescriptor()->CanModulate())
            targets.push_back(child->MakeReference());
    }
    ModulationContext* own = GetModulationContext();
    for (int i = 0; i < count; ++i) {
        ServerObject* child = GetServerChild(i);
        // Descends into plain containers. Children with a value are left out, as their children
        // are modulations, and so is a child with another modulation context, whose targets belong
        // to that context.
        if (child != nullptr && !child->HasValue() && child->GetModulationContext() == own)
            child->CollectModulationTargets(targets);
    }
}

std::string ServerObject::GetValueText(const Value& value) const
{
    std::string text;
    GetParameterDescriptor()->ConvertValueToText(text, value);
    return text;
}

UndoManagerBase* ServerObject::GetUndoManager() const
{
    // An owner with a history of its own (a performance) answers for everything below it.
    if (ServerObject* owner = GetServerParent())
        return owner->GetUndoManager();
    return &UndoManager::GetStaticUndoManager();
}

ListenerDomain& ServerObject::GetListenerDomain() const
{
    if (EngineContext* context = GetContext())
        return context->GetListenerDomain();
    // Objects outside any context share this domain, so listeners work for them too.
    return GetStandaloneServerListenerDomain();
}

Object::Listener* ServerObject::GetNotificationPublisher() const
{
    EngineContext* context = GetContext();
    return context != nullptr ? context->GetObjectNotificationPublisher() : nullptr;
}

EngineContext* ServerObject::GetContext() const
{
    if (ServerObject* owner = GetServerParent())
        return owner->GetContext();
    // Reached without a parent. During destruction this is the context saved by the destructor
    // before it cut the parent link.
    return contextWhileDestroyed;
}

float ServerObject::ComputeModulatedValue(const ServerObject& parameter, const ModulationSourceData* voices,
                                          int lane) const
{
    const ParameterDescriptor* descriptor = parameter.GetParameterDescriptor();
    // Modulation applies to integer descriptors. For any other kind, voices and lane are ignored
    // and the unmodulated control position is returned.
    if (auto* integer = dynamic_cast<const IntParameterDescriptor*>(descriptor))
        return integer->GetModulatedControlPosition(parameter, voices, lane);
    return descriptor->ValueToControlPosition(parameter.GetValue());
}

ServerObject* ServerObject::GetOwningPatch() const
{
    // Passes the question up and gives null at the root, so a class that is itself the answer has
    // to override this. GetOwningPerformance works the same way.
    ServerObject* owner = GetServerParent();
    return owner != nullptr ? owner->GetOwningPatch() : nullptr;
}

ServerObject* ServerObject::GetOwningPerformance() const
{
    ServerObject* owner = GetServerParent();
    return owner != nullptr ? owner->GetOwningPerformance() : nullptr;
}

void ServerObject::RefreshDerivedState()
{
    if (ServerObject* owner = GetServerParent())
        owner->RefreshDerivedState();
}

void ServerObject::ExecuteEdit(const std::function<void()>& edit)
{
    // Handed up to the root, so that any ancestor can override this and wrap the edit, for example
    // to pause itself around it. If none does, the edit runs right here.
    if (ServerObject* owner = GetServerParent())
        owner->ExecuteEdit(edit);
    else
        edit();
}

bool ServerObject::IsActiveInEngine() const
{
    ServerObject* owner = GetServerParent();
    // An object without a parent counts as inactive, while CanApplyDirectly answers true for it.
    // Together these let a free-standing object be edited without engine calls.
    return owner != nullptr && owner->IsActiveInEngine();
}

bool ServerObject::CanApplyDirectly() const
{
    ServerObject* owner = GetServerParent();
    return owner == nullptr || owner->CanApplyDirectly();
}

void ServerObject::AdjustPendingEditCount(int delta)
{
    if (ServerObject* owner = GetServerParent())
        owner->AdjustPendingEditCount(delta);
}

ModulationContext* ServerObject::GetModulationContext() const
{
    ServerObject* owner = GetServerParent();
    return owner != nullptr ? owner->GetModulationContext() : nullptr;
}

void ServerObject::SetEnabled(bool flag)
{
    // Returning early keeps listeners from hearing about a change that did not happen.
    if (IsEnabled() == flag)
        return;
    SetEnabledField(flag);
    NotifyEnablementChanged();
}

void ServerObject::SetIntValueFromEngine(ServerObject* object, EngineContext* context, int32_t integer)
{
    Value value = IntValue(integer);
    if (!object->PrepareValue(value))
        return;
    if (context != nullptr)
        if (Engine* engine = context->GetEngine())
            if (ParameterSmoother* smoother = engine->GetParameterSmoother()) {
                ProductBase* product = ProductBase::GetProduct();
                const ParameterDescriptor* descriptor = object->GetParameterDescriptor();
                // Smoothing takes over if the product uses it, the parameter is a real-time one
                // and the object has an engine value in an active engine. Failing any of these,
                // the value is stored at once.
                if (product != nullptr && product->UsesParameterSmoothing() && descriptor != nullptr
                    && descriptor->IsRealTimeParameter() && object->HasEngineValue() && object->IsActiveInEngine()) {
                    // From here on the smoother is in charge of the value, so neither the store
                    // nor the notification below may run as well.
                    smoother->StartSmoothing(object, IntOfValue(value), kChangeModeFromEngine);
                    return;
                }
            }
    // Stored without going through the engine call queue, because the caller is already on the
    // engine side.
    object->StoreValue(value);
    if (context == nullptr) {
        object->NotifyValueChanged(kChangeModeFromEngine);
        return;
    }
    // The notification is posted as an edit transaction, so listeners do not run inside the
    // engine's own work. Without a context it was made directly above.
    context->GetAudioThreadManager().PostEditTransaction(
        object, [object] { object->NotifyValueChanged(kChangeModeFromEngine); });
}

void ServerObject::PostValueEdit(const Value& value, int changeMode)
{
    // Compares with the value at the time of posting. SetValue checks again when the transaction
    // runs, as the value may have changed in between.
    if (ValuesEqual(value, GetValue()))
        return;
    EngineContext* context = GetContext();
    if (context == nullptr) {
        // Outside any context there is no edit thread and no lock to wait for.
        SetValue(value, changeMode);
        return;
    }
    // An integer, the value that the engine side posts, travels in the closure itself, so
    // that posting it allocates nothing.
    if (value.GetTag() == Value::kInt) {
        const int32_t integer = value.ToInt();
        context->GetAudioThreadManager().PostEditTransaction(
            this, [this, integer, changeMode] { SetValue(IntValue(integer), changeMode); });
        return;
    }
    // The value is captured by copy, since the caller's reference may be gone by the time the
    // transaction runs.
    context->GetAudioThreadManager().PostEditTransaction(this,
                                                         [this, value, changeMode] { SetValue(value, changeMode); });
}

void ServerObject::PostEngineUpdate(ServerObject* object, EngineContext* context, bool commit)
{
    // Smoothing runs only in a running engine; ordinary reads never wait for it.
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    ParameterSmoother* smoother = engine != nullptr ? engine->GetParameterSmoother() : nullptr;
    // Without a running engine or an active smoothing there is nothing to finish, and the caller
    // is spared the wait for an engine call. Otherwise the smoothing has been finished when this
    // returns.
    if (smoother == nullptr || !engine->IsRunning() || smoother->GetActiveCount() == 0)
        return;
    context->GetEngineCallQueue().CallAndWait(
        [smoother, object, commit] { smoother->FinishSmoothing(object, commit); });
}

DynamicSizeObjectGroupBase::~DynamicSizeObjectGroupBase()
{
    // Has to happen here, because the base destructor detaches the remaining children without
    // deleting them.
    DeleteAllChildObjects();
}

int DynamicSizeObjectGroupBase::GetNumCreatableChildren(int requested) const
{
    const int maximum = GetMaxNumChildren();
    // A maximum of 0 or less means no limit. With a maximum of 31 and 29 children, a request for 5
    // gives 2; a group that is already full gives 0.
    if (maximum <= 0)
        return requested;
    return std::min(requested, std::max(0, maximum - GetNumChildren()));
}

int DynamicSizeObjectGroupBase::CreateChildrenInternal(int index, int count)
{
    const int n = GetNumCreatableChildren(count);
    if (n <= 0)
        return 0;
    std::vector<ServerObject*> created;
    created.reserve(size_t(n));
    // CreateChild may return null, and such gaps are closed up. The result can therefore be
    // smaller than the number requested.
    for (int i = 0; i < n; ++i)
        if (ServerObject* child = CreateChild(index + i))
            created.push_back(child);
    if (created.empty())
        return 0;
    // One insertion for the whole batch, so the list is swapped once and listeners get a single
    // notice.
    InsertChildren(created.data(), int(created.size()), index);
    return int(created.size());
}

void DynamicSizeObjectGroupBase::CopyFrom(ServerObject* source)
{
    // The old children go first, then as many new ones are made as the source has, within the
    // group's limit. Since names follow the indices on both sides, the base version can pair the
    // children by name.
    DeleteAllChildObjects();
    CreateChildObjects(-1, source->GetNumChildren(), kChangeModeDirect);
    ServerObject::CopyFrom(source);
}

void DynamicSizeObjectGroupBase::OnChildrenInserted(int start, int count)
{
    // Shifts the names of the siblings behind the insertion. The inserted children are not
    // renamed, so they must arrive with the right names for their positions.
    RenameChildrenFrom(start + count);
}

void DynamicSizeObjectGroupBase::OnChildrenRemoved(int start, int)
{
    // Everything from the gap on moves down: after removing child 1 of 4, the children named "2"
    // and "3" become "1" and "2".
    RenameChildrenFrom(start);
}

void DynamicSizeObjectGroupBase::OnChildrenRearranged(const std::vector<int>&)
{
    // A rearrangement can move any child, so all names are set again.
    RenameChildrenFrom(0);
}

void DynamicSizeObjectGroupBase::RenameChildrenFrom(int index)
{
    const int count = GetNumChildren();
    for (int i = std::max(0, index); i < count; ++i)
        if (ServerObject* child = GetServerChild(i))
            child->SetNameAndNotify(GetChildName(i));
}

} // namespace Corvane
