#include "ObjectIndex.h"

#include <algorithm>

#include "Modulation.h"
#include "ParameterTextConverter.h"
#include "ValueKinds.h"

namespace Corvane {

ObjectIndex::IndexDescriptor::IndexDescriptor(ObjectIndex& indexOwner)
    : IntParameterDescriptor("Object Index", nullptr, nullptr), owner(indexOwner)
{
}

void ObjectIndex::IndexDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    int32_t index = 0;
    out = IntValue(TextParsing::TryParseInt(text, index) ? index : GetMinimumInt());
}

void ObjectIndex::IndexDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    if (owner.ShowsNone() && value.GetTag() == Value::kInt && value.ToInt() == -1) {
        out = "None";
        return;
    }
    IntParameterDescriptor::ConvertValueToText(out, value);
}

ObjectIndex::ObjectIndex(const char* indexName, Object* list) : descriptor(*this), listener(*this), targetList(list)
{
    Init(indexName, &descriptor, IntValue(0), 1);
    if (targetList != nullptr)
        targetList->AddListener(&listener);
}

ObjectIndex::~ObjectIndex()
{
    if (targetList != nullptr)
        targetList->RemoveListener(&listener);
    // The modulations read the intensity descriptor to their end, so they go first.
    NotifyDeletedOnce();
    DeleteAllChildObjects();
    intensity.reset();
}

int ObjectIndex::GetListSize() const
{
    return targetList != nullptr ? targetList->GetNumChildren() : 0;
}

int32_t ObjectIndex::GetMaximumIndex() const
{
    const int32_t minimum = GetMinimumIndex();
    if (targetList == nullptr)
        return minimum;
    return std::max(int32_t(GetListSize()) - 1, minimum);
}

std::string ObjectIndex::GetValueText(const Value& value) const
{
    std::string text;
    descriptor.ConvertValueToText(text, value);
    return text;
}

void ObjectIndex::SetTargetList(Object* list)
{
    if (list == targetList)
        return;
    if (targetList != nullptr)
        targetList->RemoveListener(&listener);
    targetList = list;
    if (targetList != nullptr)
        targetList->AddListener(&listener);
    UpdateNullable();
}

void ObjectIndex::CreateIntensityDescriptor()
{
    intensity = std::make_unique<ModulationIntensityParameterDescriptor>(&descriptor, nullptr, nullptr, 0);
}

void ObjectIndex::RefreshRange()
{
    descriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
    if (intensity == nullptr)
        return;
    intensity->UpdateRange();
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* modulation = dynamic_cast<ModulationBase*>(GetServerChild(i)))
            modulation->BindTargetParameter(*this);
}

void ObjectIndex::OnListChildrenAdded(int start, int count)
{
    RefreshRange();
    const int32_t index = CurrentIndex();
    if (index >= start)
        SetValue(IntValue(index + count), kChangeModeDirect);
}

void ObjectIndex::OnListChildrenRemoved(int start, int count)
{
    RefreshRange();
    const int32_t index = CurrentIndex();
    if (index >= start + count)
        SetValue(IntValue(index - count), kChangeModeDirect);
    else if (index >= start)
        SetValue(IntValue(index), kChangeModeDirect); // clipped to the new maximum when needed
}

bool ObjectIndex::FollowRearrangement(const std::vector<int>& positions)
{
    const int length = int(positions.size());
    if (length != GetListSize())
        return false;
    std::vector<bool> seen(positions.size(), false);
    for (int entry : positions) {
        if (entry < 0 || entry >= length || seen[size_t(entry)])
            return false;
        seen[size_t(entry)] = true;
    }
    RefreshRange();
    const int32_t index = CurrentIndex();
    if (index >= 0 && index < length)
        SetValue(IntValue(positions[size_t(index)]), kChangeModeDirect);
    return true;
}

NullableObjectIndex::NullableObjectIndex(const char* indexName, Object* list) : ObjectIndex(indexName, list)
{
    SetValue(IntValue(-1), kChangeModeDirect);
}

DynamicallyNullableObjectIndex::DynamicallyNullableObjectIndex(const char* indexName, Object* list)
    : NullableObjectIndex(indexName, list)
{
    nullableNow = list == nullptr || list->GetNumChildren() == 0;
    SetValue(GetValue(), kChangeModeDirect);
}

void DynamicallyNullableObjectIndex::UpdateNullable()
{
    nullableNow = GetListSize() == 0;
    SetValue(GetValue(), kChangeModeDirect);
}

void DynamicallyNullableObjectIndex::OnListChildrenAdded(int start, int count)
{
    const bool wasNullable = nullableNow;
    nullableNow = false;
    ObjectIndex::OnListChildrenAdded(start, count);
    if (wasNullable)
        SetValue(IntValue(0), kChangeModeDirect);
}

void DynamicallyNullableObjectIndex::OnListChildrenRemoved(int start, int count)
{
    const bool emptyNow = GetListSize() == 0;
    if (emptyNow)
        nullableNow = true;
    ObjectIndex::OnListChildrenRemoved(start, count);
    if (emptyNow)
        SetValue(IntValue(-1), kChangeModeDirect);
}

} // namespace Corvane
