/*
 * Performs and reverses edits on the object tree, covering values, created and deleted children,
 * whole-state recalls and type changes. An action stores paths and looks its objects up again in
 * each Perform and Undo, failing when a needed one is gone. Recalls, deletions and type changes
 * serialise the old state before touching the object, so their Undo depends on an earlier Perform
 * having saved it. Most edits run inside the target's ExecuteEdit, with the outcome handed out
 * through a captured bool. CreateCoalescedAction folds a following action into this one, keeping
 * the older starting point, and returns null when the two do not fit.
 */
#include "UndoableActions.h"

#include "EngineContext.h"
#include "ObjectDirectory.h"
#include "ServerObject.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {

// The object at path in the context's object server, held for one perform or undo.
ObjectReference Resolve(EngineContext* context, const std::string& path)
{
    if (context == nullptr)
        return nullptr;
    ObjectDirectory* directory = context->GetObjectDirectory();
    return directory != nullptr ? directory->GetObject(path) : nullptr;
}

ServerObject* AsServerObject(const ObjectReference& reference)
{
    // Casting an empty reference gives null as well, so callers need one null check for both a
    // missing object and one of another kind.
    return dynamic_cast<ServerObject*>(reference.get());
}

// Serialises after the engine has run every change already handed to it.
bool WriteThroughQueue(EngineContext* context, Object& object, std::string& buffer)
{
    // Stays false if the lambda never runs, so a wait that gives up counts as a failed write.
    bool written = false;
    if (context != nullptr)
        context->GetEngineCallQueue().WaitUntilEmpty([&] { written = object.WriteToBuffer(buffer); });
    else
        written = object.WriteToBuffer(buffer);
    return written;
}

// Reads a saved state back into the object at path, inside its edit; false when the
// object is gone or the read fails.
bool RestoreState(EngineContext* context, const std::string& path, const std::string& state)
{
    ObjectReference reference = Resolve(context, path);
    ServerObject* object = AsServerObject(reference);
    if (object == nullptr)
        return false;
    bool result = false;
    object->ExecuteEdit([&] { result = object->ReadFromBuffer(state); });
    return result;
}

} // namespace

// The old value is read here, not in Perform, so the action must be built before the object's
// value changes.
ValueChangeAction::ValueChangeAction(ServerObject& object, const Value& value)
    : context(object.GetContext()), objectPath(object.GetFullPath()), oldValue(object.GetValue()), newValue(value)
{
}

ValueChangeAction::ValueChangeAction(EngineContext* engineContext, std::string path, const Value& before,
                                     const Value& after)
    : context(engineContext), objectPath(std::move(path)), oldValue(before), newValue(after)
{
}

bool ValueChangeAction::Apply(const Value& value)
{
    // Needs only an Object with a value, not a ServerObject, so the reference is used without the
    // cast the other actions make.
    ObjectReference object = Resolve(context, objectPath);
    if (!object || !object->HasValue())
        return false;
    object->SetValue(value, kChangeModeRealTime);
    return true;
}

// Two changes of one path become a single step: 10 to 20 followed by 20 to 35 gives an action from
// 10 to 35, whose undo returns straight to 10. Neither source action is altered.
std::unique_ptr<UndoableAction> ValueChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* change = dynamic_cast<ValueChangeAction*>(next);
    if (change == nullptr || change->objectPath != objectPath)
        return nullptr;
    return std::unique_ptr<UndoableAction>(new ValueChangeAction(context, objectPath, oldValue, change->newValue));
}

ChildCreateAction::ChildCreateAction(ServerObject& parent, int32_t at, int32_t number)
    : context(parent.GetContext()), parentPath(parent.GetFullPath()), index(at), count(number)
{
}

bool ChildCreateAction::Perform()
{
    ObjectReference reference = Resolve(context, parentPath);
    ServerObject* parent = AsServerObject(reference);
    if (parent == nullptr)
        return false;
    bool result = false;
    parent->ExecuteEdit([&] {
        // Count shrinks to the number really created, so Undo removes just those: if 5 are asked
        // for and 3 are made, 3 are deleted later.
        count = parent->CreateChildObjects(index, count, kChangeModeRealTime);
        if (count < 1)
            return;
        result = true;
        for (int32_t i = 0; i < count; ++i) {
            Object* child = parent->GetChild(index + i);
            if (child == nullptr)
                break;
            // Filled only by coalescing with a recall that has a buffer. The child then starts
            // from that buffer instead of its defaults, which lets one redo repeat both steps.
            if (!initialBuffer.empty()) {
                if (!child->ReadFromBuffer(initialBuffer)) {
                    result = false;
                    break;
                }
            } else if (!child->RecallDefaultSettings()) {
                break; // no defaults for the kind: the child keeps its initial state
            }
        }
    });
    // The name is read after the edit, once any buffer has been applied, and again at each redo.
    // Undo and coalescing both find the child by it.
    if (result) {
        if (Object* first = parent->GetChild(index))
            childName = first->GetName();
    }
    return result;
}

bool ChildCreateAction::Undo()
{
    ObjectReference reference = Resolve(context, parentPath);
    ServerObject* parent = AsServerObject(reference);
    if (parent == nullptr)
        return false;
    // Found by the first child's name: other edits may have moved it.
    const int at = parent->IndexOfChildByName(childName.c_str());
    bool result = false;
    parent->ExecuteEdit([&] { result = parent->DeleteChildObjects(at, count, kChangeModeRealTime); });
    return result;
}

// Merges a recall aimed at the single child just created, for example parent path "A" and child
// "B" with a recall on "A|B". Perform must have run first, because it sets childName. The merged
// undo just deletes the child, so the state saved by the recall is not carried over.
std::unique_ptr<UndoableAction> ChildCreateAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* recall = dynamic_cast<RecallActionBase*>(next);
    if (count != 1 || recall == nullptr || recall->GetObjectPath() != parentPath + "|" + childName)
        return nullptr;
    std::unique_ptr<ChildCreateAction> merged(new ChildCreateAction());
    merged->context = context;
    merged->parentPath = parentPath;
    merged->index = index;
    merged->count = 1;
    merged->childName = childName;
    if (const std::string* buffer = recall->GetBuffer())
        merged->initialBuffer = *buffer;
    return merged;
}

ChildDeleteAction::ChildDeleteAction(ServerObject& parent, int32_t at, int32_t number)
    : context(parent.GetContext()), parentPath(parent.GetFullPath()), index(at), count(number)
{
}

// Leaves either one buffer per child in index order, or one ancestor buffer with ancestorPath set,
// or both members empty. With index 2 and count 3, children 2, 3 and 4 go to buffers 0, 1 and 2.
// One missing or unwritable child sends the whole range to the ancestor.
bool ChildDeleteAction::SaveChildren(ServerObject& parent)
{
    bool saved = true;
    for (int32_t i = index; i < index + count; ++i) {
        Object* child = parent.GetChild(i);
        if (child == nullptr) {
            saved = false;
            break;
        }
        savedBuffers.emplace_back();
        if (!WriteThroughQueue(context, *child, savedBuffers.back())) {
            saved = false;
            break;
        }
    }
    if (saved)
        return true;

    // Children that cannot be written alone are restored with their storable ancestor.
    savedBuffers.clear();
    Object* ancestor = parent.FindStorableAncestor();
    if (ancestor == nullptr)
        return false;
    // A non-empty path is what tells Undo that the single buffer belongs to the ancestor and not
    // to the first child.
    ancestorPath = ancestor->GetFullPath();
    savedBuffers.emplace_back();
    if (ancestor->WriteToBuffer(savedBuffers.back()))
        return true;
    savedBuffers.clear();
    ancestorPath.clear();
    return false;
}

bool ChildDeleteAction::Perform()
{
    // An empty range succeeds in both directions without a lookup, since it would leave no saved
    // buffer and the checks below would call that a failure.
    if (count == 0)
        return true;
    ObjectReference reference = Resolve(context, parentPath);
    ServerObject* parent = AsServerObject(reference);
    if (parent == nullptr)
        return false;
    if (savedBuffers.empty() && !SaveChildren(*parent))
        return false; // without a saved state the deletion could not be undone: keep the children

    bool deleted = false;
    parent->ExecuteEdit([&] { deleted = parent->DeleteChildObjects(index, count, kChangeModeRealTime); });
    // The children are still there, so the buffers go: with them kept, Undo would create the same
    // children a second time.
    if (!deleted) {
        savedBuffers.clear();
        ancestorPath.clear();
    }
    return deleted;
}

bool ChildDeleteAction::Undo()
{
    if (count == 0)
        return true;
    if (savedBuffers.empty())
        return false;
    ObjectReference reference = Resolve(context, parentPath);
    ServerObject* parent = AsServerObject(reference);
    if (parent == nullptr)
        return false;

    bool result = false;
    parent->ExecuteEdit([&] {
        // The ancestor's state brings the children back with it, so none are created here.
        if (!ancestorPath.empty()) {
            ObjectReference ancestor = Resolve(context, ancestorPath);
            result = ancestor && ancestor->ReadFromBuffer(savedBuffers.front());
            return;
        }
        result = true;
        // Runs upwards so that each child is in place before the next is inserted after it.
        // Positions past the end are appended: with index 2, count 2 and one child left, the two
        // land at 1 and 2. The first failure ends the loop.
        for (int32_t i = 0; i < count && result; ++i) {
            int32_t at = index + i;
            if (at < 0 || at > parent->GetNumChildren())
                at = parent->GetNumChildren();
            const int created = parent->CreateChildObjects(at, 1, kChangeModeRealTime);
            Object* child = parent->GetChild(at);
            result = created == 1 && child != nullptr && size_t(i) < savedBuffers.size()
                     && child->ReadFromBuffer(savedBuffers[size_t(i)]);
        }
    });
    if (result) {
        // A redo saves the children afresh.
        savedBuffers.clear();
        ancestorPath.clear();
    }
    return result;
}

RecallActionBase::RecallActionBase(ServerObject& object)
    : context(object.GetContext()), objectPath(object.GetFullPath())
{
}

bool RecallActionBase::Perform()
{
    ObjectReference reference = Resolve(context, objectPath);
    ServerObject* object = AsServerObject(reference);
    if (object == nullptr)
        return false;
    // Only the first Perform saves. A redo starts from the state Undo has just read back, so the
    // first buffer remains the right one.
    if (!hasSavedState) {
        if (!WriteThroughQueue(context, *object, savedState)) {
            savedState.clear();
            return false; // nothing to undo to: leave the object as it is
        }
        hasSavedState = true;
    }
    // The saved state is kept even when the recall fails, so Undo can still reverse a partly
    // applied one.
    object->ExecuteEdit([&] { recallResult = Recall(*object); });
    return recallResult;
}

bool RecallActionBase::Undo()
{
    return hasSavedState && RestoreState(context, objectPath, savedState);
}

bool ReadFromBufferAction::Recall(ServerObject& object)
{
    return object.ReadFromBuffer(buffer);
}

bool RecallDefaultSettingsAction::Recall(ServerObject& object)
{
    return object.RecallDefaultSettings();
}

bool CopyFromDatabaseAction::Recall(ServerObject& object)
{
    return object.CopyFromDatabase(rowId, kChangeModeRealTime);
}

// Both paths start at the owner; savedPath moves only if the owner cannot be written. Initialising
// it from ownerPath relies on ownerPath being declared first in the class.
TypeChangeAction::TypeChangeAction(ServerObject& typeParameter, ServerObject& owner, const Value& value)
    : ValueChangeAction(typeParameter, value), ownerPath(owner.GetFullPath()), savedPath(ownerPath)
{
}

// Copies paths and values only. The saved state is moved in separately by TakeSavedStateFrom, and
// savedPath has to come from the same action as that state.
TypeChangeAction::TypeChangeAction(const TypeChangeAction& first, const TypeChangeAction& next)
    : ValueChangeAction(first.context, first.objectPath, first.oldValue, next.newValue),
      ownerPath(first.ownerPath),
      savedPath(first.savedPath)
{
}

bool TypeChangeAction::Perform()
{
    if (!hasSavedState) {
        ObjectReference saved = Resolve(context, savedPath);
        if (!saved)
            return false;
        bool written = WriteThroughQueue(context, *saved, savedState);
        if (!written) {
            Object* ancestor = saved->FindStorableAncestor();
            if (ancestor != nullptr) {
                // Path and buffer must change together, because Undo reads savedState into
                // whatever savedPath names. A later redo then saves the ancestor directly.
                savedPath = ancestor->GetFullPath();
                savedState.clear();
                written = WriteThroughQueue(context, *ancestor, savedState);
            }
        }
        if (!written) {
            savedState.clear();
            return false; // the old type could not be brought back: keep it
        }
        hasSavedState = true;
    }

    ObjectReference ownerReference = Resolve(context, ownerPath);
    ServerObject* owner = AsServerObject(ownerReference);
    if (owner == nullptr)
        return false;
    bool applied = false;
    owner->ExecuteEdit([&] {
        // Apply reports only that the parameter was found and has a value, not that the new value
        // was accepted, hence the comparison afterwards.
        applied = Apply(newValue);
        // A holder that cannot make an object of the type keeps its old one, and with it
        // the old object's settings.
        if (applied) {
            ObjectReference typeParameter = Resolve(context, objectPath);
            applied = typeParameter && ValuesEqual(typeParameter->GetValue(), newValue);
        }
        if (applied) {
            // The result is ignored: a typed child that is absent or has no defaults does not fail
            // the type change.
            if (Object* typed = owner->FindChildByName("Object"))
                typed->RecallDefaultSettings();
        }
    });
    return applied;
}

// Restores the serialised state instead of setting oldValue as the base class does, since the
// value alone would bring back the type but not the replaced child's settings.
bool TypeChangeAction::Undo()
{
    if (!hasSavedState)
        return false;
    const bool result = RestoreState(context, savedPath, savedState);
    // A redo saves the state afresh.
    savedState.clear();
    hasSavedState = false;
    return result;
}

// A change from type A to B and then B to C becomes A to C, with the state saved under A. This
// action gives up that state and can no longer be undone itself; the merged one can be undone
// without performing first.
std::unique_ptr<UndoableAction> TypeChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    auto* change = dynamic_cast<TypeChangeAction*>(next);
    if (change == nullptr || change->objectPath != objectPath)
        return nullptr;
    std::unique_ptr<TypeChangeAction> merged(new TypeChangeAction(*this, *change));
    merged->TakeSavedStateFrom(*this);
    return merged;
}

void TypeChangeAction::TakeSavedStateFrom(TypeChangeAction& first)
{
    savedState = std::move(first.savedState);
    hasSavedState = first.hasSavedState;
    // The moved-from string has no dependable content, so the flag must drop to keep the first
    // action from restoring it.
    first.hasSavedState = false;
}

} // namespace Corvane
