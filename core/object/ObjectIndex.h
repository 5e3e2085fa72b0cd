#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Parameter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

// A parameter that selects one child of another object (its target list) by position
// and keeps pointing at the same child while the list changes; its range follows the
// list's size. All its own value moves are direct (mode 2) and not recorded for undo.
class ObjectIndex : public IntParameter
{
public:
    ObjectIndex(const char* name, Object* targetList);
    ~ObjectIndex() override;

    void SetTargetList(Object* list);
    Object* GetTargetList() const { return targetList; }
    // Makes the index modulatable; owners call it once after construction.
    void CreateIntensityDescriptor();
    virtual void UpdateNullable() {}

    virtual int32_t GetMinimumIndex() const { return 0; }
    virtual int32_t GetMaximumIndex() const;
    virtual bool ShowsNone() const { return false; }

    std::string GetValueText(const Value& value) const override;
    using IntParameter::GetValueText;

    // Follows the selected child to its new place; false, and nothing changed, for
    // positions that are not a rearrangement of the whole list.
    bool FollowRearrangement(const std::vector<int>& positions);

protected:
    virtual void OnListChildrenAdded(int start, int count);
    virtual void OnListChildrenRemoved(int start, int count);
    void RefreshRange();
    int GetListSize() const;
    int32_t CurrentIndex() const { return GetStoredValue(); }

private:
    class IndexDescriptor : public IntParameterDescriptor
    {
    public:
        explicit IndexDescriptor(ObjectIndex& owner);

        int32_t GetMinimumInt() const override { return owner.GetMinimumIndex(); }
        int32_t GetMaximumInt() const override { return owner.GetMaximumIndex(); }
        bool IsRealTimeParameter() const override { return false; }
        bool CanModulate() const override { return owner.intensity != nullptr; }
        ParameterDescriptor* GetModulationIntensityDescriptor() const override { return owner.intensity.get(); }
        void ConvertTextToValue(Value& out, const std::string& text) const override;
        void ConvertValueToText(std::string& out, const Value& value) const override;

    private:
        ObjectIndex& owner;
    };

    class ListListener : public Object::Listener
    {
    public:
        explicit ListListener(ObjectIndex& owner) : owner(owner) {}
        void ObjectDeleted(Object*) override { owner.targetList = nullptr; }
        void ChildrenAdded(Object*, int start, int count) override { owner.OnListChildrenAdded(start, count); }
        void ChildrenRemoved(Object*, int start, int count) override { owner.OnListChildrenRemoved(start, count); }
        void ChildrenRearranged(Object*, const std::vector<int>& positions) override
        {
            owner.FollowRearrangement(positions);
        }

    private:
        ObjectIndex& owner;
    };

    IndexDescriptor descriptor;
    ListListener listener;
    Object* targetList;
    std::unique_ptr<ModulationIntensityParameterDescriptor> intensity;
};

// An index whose -1 means no child, shown as "None".
class NullableObjectIndex : public ObjectIndex
{
public:
    NullableObjectIndex(const char* name, Object* targetList);

    int32_t GetMinimumIndex() const override { return -1; }
    bool ShowsNone() const override { return true; }
};

// An index that may be -1 only while its list is missing or empty.
class DynamicallyNullableObjectIndex : public NullableObjectIndex
{
public:
    DynamicallyNullableObjectIndex(const char* name, Object* targetList);

    int32_t GetMinimumIndex() const override { return nullableNow ? -1 : 0; }
    void UpdateNullable() override;
    bool IsNullableNow() const { return nullableNow; }

protected:
    void OnListChildrenAdded(int start, int count) override;
    void OnListChildrenRemoved(int start, int count) override;

private:
    bool nullableNow = false;
};

} // namespace Corvane
