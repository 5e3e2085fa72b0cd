/*
 * Keeps serialised copies of one or more objects of a single type and writes them into other
 * objects or into newly made children. A copy is built up completely and replaces the stored
 * content only at the end, so a failed one leaves the earlier content in place. Pasting only reads
 * the content, which can therefore be pasted repeatedly. Each buffer is applied through the
 * undoable read, after an optional new transaction on the first target's undo manager. No lock
 * guards the content here.
 */
#include "Clipboard.h"

#include "Client.h"
#include "ParameterDescriptor.h"
#include "UndoManagerBase.h"

namespace Corvane {

namespace {

// The proxies keep a child's notifications waiting at most this long.
constexpr uint32_t kCheckpointTimeoutMs = 1000;
// New children are made as a user's change, which joins the undo transaction.
constexpr int kUserChange = 0;

std::string NameOf(const Object* object)
{
    // A null name becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    const char* name = object->GetName();
    return name != nullptr ? name : std::string();
}

// The object's name, or the text of its child "Name" when that is a text parameter.
std::string DisplayNameOf(const Object& object)
{
    // Falls back to the object's own name when the child is missing, has no descriptor or is not a
    // text parameter. A text parameter whose value is not text gives an empty name instead.
    const Object* nameChild = object.FindChildByName("Name");
    const ParameterDescriptor* descriptor = nameChild != nullptr ? nameChild->GetParameterDescriptor() : nullptr;
    if (descriptor == nullptr || descriptor->GetParameterType() != ParameterDescriptor::kString)
        return NameOf(&object);
    const Value value = nameChild->GetValue();
    return value.IsText() ? value.ToText() : std::string();
}

} // namespace

Clipboard::Clipboard(Client* owner) : client(owner) {}

Clipboard::~Clipboard() = default;

bool Clipboard::Copy(Object* object, const std::string& label)
{
    if (object == nullptr)
        return false;
    // Keeps the object referenced through the calls below, as the caller passes only a bare
    // pointer.
    const ObjectReference held(object);
    auto copied = std::make_unique<ClipboardContent>();
    copied->typeName = object->GetTypeName();
    if (copied->typeName.empty())
        return false;
    std::string buffer;
    if (!object->WriteToBuffer(buffer))
        return false;
    copied->label = label;
    copied->name = DisplayNameOf(*object);
    copied->buffers.push_back(std::move(buffer));
    content = std::move(copied);
    return true;
}

// All or nothing: a null entry, another type or a failed write anywhere in the list refuses the
// whole copy.
bool Clipboard::CopyObjects(const std::vector<ObjectReference>& objects, const std::optional<std::string>& name,
                            const std::string& label)
{
    if (objects.empty() || objects.front() == nullptr)
        return false;
    auto copied = std::make_unique<ClipboardContent>();
    copied->typeName = objects.front()->GetTypeName();
    if (copied->typeName.empty())
        return false;
    copied->label = label;
    // Without a given name the type name gets an "s", so several objects of type "Voice" are
    // called "Voices".
    copied->name = name.has_value() ? *name : copied->typeName + "s";
    for (const ObjectReference& object : objects) {
        if (object == nullptr || object->GetTypeName() != copied->typeName)
            return false;
        std::string buffer;
        if (!object->WriteToBuffer(buffer))
            return false;
        copied->buffers.push_back(std::move(buffer));
    }
    content = std::move(copied);
    return true;
}

// The label must equal the one given when copying. Then either the target has the copied type and
// can be overwritten, or it must be able to take a new child of that type. Paste does not compare
// labels itself.
bool Clipboard::CanPaste(Object* target, const std::string& label) const
{
    if (content == nullptr || target == nullptr || label != content->label)
        return false;
    const ObjectReference held(target);
    if (target->GetTypeName() == content->typeName)
        return true;
    return target->CanCreateType(content->typeName) && target->CanCreateChildObject();
}

std::string Clipboard::GetContentTypeName() const
{
    return content != nullptr ? content->typeName : std::string();
}

std::string Clipboard::MakePasteTransactionName(Object* target) const
{
    const std::string typeName = content != nullptr ? content->typeName : std::string();
    const std::string name = content != nullptr ? content->name : std::string();
    // Gives, for example, "Paste Voice 'Lead' to 'Bank'". Missing content or a missing target
    // leaves its part empty.
    return "Paste " + typeName + " '" + name + "' to '" + (target != nullptr ? NameOf(target) : std::string()) + "'";
}

ObjectReference Clipboard::GetStorableObject(Object* object)
{
    return object != nullptr ? ObjectReference(object->FindStorableAncestor()) : nullptr;
}

void Clipboard::BeginTransaction(Object* target, const std::optional<std::string>& transactionName) const
{
    // Without an undo manager no transaction is opened, and the paste still goes ahead.
    if (UndoManagerBase* undo = target->GetUndoManager())
        undo->BeginNewTransaction(transactionName.has_value() ? *transactionName : MakePasteTransactionName(target));
}

void Clipboard::WaitForServer() const
{
    // A late notification only delays the proxy: the paste goes on either way.
    if (client != nullptr)
        client->Checkpoint(kCheckpointTimeoutMs);
}

bool Clipboard::Paste(const std::vector<ObjectReference>& targets, bool beginTransaction,
                      const std::optional<std::string>& transactionName, int32_t childLimit)
{
    if (targets.empty() || targets.front() == nullptr || content == nullptr)
        return false;
    const std::vector<std::string>& buffers = content->buffers;
    const std::string& typeName = content->typeName;
    Object* first = targets.front().get();

    if (targets.size() == 1 && first->GetTypeName() != typeName) {
        // New children of the one target.
        if (!first->CanCreateType(typeName))
            return false;
        if (beginTransaction)
            BeginTransaction(first, transactionName);
        int64_t count = static_cast<int64_t>(buffers.size());
        const int64_t children = first->GetNumChildren();
        // A limit of 0 means no limit. With a limit of 8, 6 children and 4 copies, the count
        // becomes 2. A parent already over the limit gives a negative count, so nothing is made
        // and the paste still succeeds.
        if (childLimit != 0 && children + count > childLimit)
            count = childLimit - children;
        for (int64_t i = 0; i < count; ++i) {
            Object* child = Object::CreateChildAt(first, kUserChange);
            // Children made in earlier rounds stay when a later one cannot be created.
            if (child == nullptr)
                return false;
            const ObjectReference held(child);
            WaitForServer();
            child->ReadFromBufferUndoable(buffers[static_cast<size_t>(i)]);
        }
        return true;
    }

    // Left-over copies need a parent that accepts the type. This is checked before the transaction
    // begins, so a refusal changes nothing.
    if (buffers.size() > targets.size()) {
        Object* parent = first->GetParent();
        if (parent == nullptr || !parent->CanCreateType(typeName))
            return false;
    }
    if (beginTransaction)
        BeginTransaction(first, transactionName);

    // Copies are reused in turn: 2 copies on 5 matching targets are applied as 0, 1, 0, 1, 0.
    // Targets that are null or of another type are skipped without using up a copy.
    size_t next = 0;
    size_t matched = 0;
    for (const ObjectReference& target : targets) {
        if (target == nullptr || target->GetTypeName() != typeName)
            continue;
        target->ReadFromBufferUndoable(buffers[next]);
        ++matched;
        next = (next + 1) % buffers.size();
    }
    if (matched >= buffers.size())
        return true;

    // The copies left over go into the siblings after the last target, then into new children.
    const ObjectReference parent(first->GetParent());
    // Reached without a parent when there were enough targets but some were skipped, so the check
    // above did not apply.
    if (parent == nullptr)
        return true;
    // With 4 copies, 5 children and targets at 2 and 3, position starts at 4: the third copy goes
    // into child 4 and the fourth into a new child.
    int position = parent->IndexOfChild(targets.back().get()) + 1;
    // Stays fixed while children grows, so a child made in this loop is not mistaken for an old
    // sibling to overwrite.
    const int existing = parent->GetNumChildren();
    int children = existing;
    for (size_t i = next; i < buffers.size(); ++i, ++position) {
        if (childLimit != 0 && children >= childLimit)
            break;
        Object* child = nullptr;
        if (position < existing) {
            child = parent->GetChild(position);
        } else {
            child = Object::CreateChildAt(parent.get(), kUserChange);
            ++children;
        }
        if (child == nullptr)
            break;
        const ObjectReference held(child);
        WaitForServer();
        child->ReadFromBufferUndoable(buffers[i]);
    }
    return true;
}

} // namespace Corvane
