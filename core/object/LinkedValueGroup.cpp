#include "LinkedValueGroup.h"

#include "EngineContext.h"
#include "ObjectDirectory.h"

namespace Corvane {

void LinkedValueGroup::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    if (linkingEnabled)
        ChildValueChanged(static_cast<ServerObject*>(child));
}

void LinkedValueGroup::ConstrainValueOfChild(ServerObject* child, Value& value)
{
    if (linkingEnabled)
        ConstrainChildValue(child, value);
}

void LinkedValueObject::ApplyValue(const Value& value, int changeMode)
{
    auto* group = dynamic_cast<LinkedValueGroup*>(GetServerParent());
    if (group == nullptr) {
        IntParameter::ApplyValue(value, changeMode);
        return;
    }
    Value constrained = value;
    group->ConstrainValueOfChild(this, constrained);
    IntParameter::ApplyValue(constrained, changeMode);
}

std::unique_ptr<UndoableAction> LinkedValueObject::CreateValueChangeAction(const Value& value)
{
    return std::make_unique<LinkedValueChangeAction>(*this, value);
}

namespace {
ServerObject* Resolve(EngineContext* context, const std::string& path, ObjectReference& holder)
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    holder = directory != nullptr ? directory->GetObject(path) : nullptr;
    return dynamic_cast<ServerObject*>(holder.get());
}
} // namespace

LinkedValueChangeAction::LinkedValueChangeAction(ServerObject& object, const Value& value)
    : context(object.GetContext()), objectPath(object.GetFullPath()), newValue(value)
{
}

bool LinkedValueChangeAction::Perform()
{
    ObjectReference holder;
    ServerObject* object = Resolve(context, objectPath, holder);
    if (object == nullptr)
        return false;
    if (!saved) {
        if (ServerObject* group = object->GetServerParent()) {
            const int count = group->GetNumChildren();
            for (int i = 0; i < count; ++i) {
                Object* sibling = group->GetChild(i);
                savedValues.push_back(sibling != nullptr ? sibling->GetValue() : Value());
            }
        }
        saved = true;
    }
    object->SetValue(newValue, kChangeModeRealTime);
    return true;
}

bool LinkedValueChangeAction::Undo()
{
    ObjectReference holder;
    ServerObject* object = Resolve(context, objectPath, holder);
    if (object == nullptr)
        return false;
    ServerObject* parent = object->GetServerParent();
    if (parent == nullptr || parent->GetNumChildren() != int(savedValues.size()))
        return false;
    auto* group = dynamic_cast<LinkedValueGroup*>(parent);
    if (group != nullptr)
        group->SetLinkingEnabled(false);
    for (size_t i = 0; i < savedValues.size(); ++i)
        if (Object* sibling = parent->GetChild(int(i)))
            sibling->SetValue(savedValues[i], kChangeModeRealTime);
    if (group != nullptr)
        group->SetLinkingEnabled(true);
    return true;
}

} // namespace Corvane
