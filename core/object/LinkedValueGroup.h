#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Parameter.h"
#include "ServerObject.h"
#include "UndoableAction.h"
#include "Value.h"

namespace Corvane {

class EngineContext;

// A server object whose parameter children constrain each other: the group may correct a
// child's new value before it is applied and adjust the siblings afterwards.
class LinkedValueGroup : public ServerObject
{
public:
    explicit LinkedValueGroup(const char* name = "") : ServerObject(name) {}

    void OnChildValueChanged(Object* child, int changeMode) override;

    // The correction that a linked child asks for before it applies a value; nothing
    // while linking is disabled. (Our about-to-change hook passes the value read-only,
    // so the child brings it here itself.)
    void ConstrainValueOfChild(ServerObject* child, Value& value);

    bool IsLinkingEnabled() const { return linkingEnabled; }
    void SetLinkingEnabled(bool enabled) { linkingEnabled = enabled; }

protected:
    virtual void ConstrainChildValue(ServerObject* child, Value& value) = 0;
    virtual void ChildValueChanged(ServerObject* child) = 0;

private:
    bool linkingEnabled = true;
};

// Disables the group's linking for the life of the guard, so that bulk changes never
// meet constraints half-way.
class LinkingSuspension
{
public:
    explicit LinkingSuspension(LinkedValueGroup& group) : group(group) { group.SetLinkingEnabled(false); }
    ~LinkingSuspension() { group.SetLinkingEnabled(true); }
    LinkingSuspension(const LinkingSuspension&) = delete;
    LinkingSuspension& operator=(const LinkingSuspension&) = delete;

private:
    LinkedValueGroup& group;
};

// A parameter child of a linked value group; undoing a change of it restores all its
// siblings.
class LinkedValueObject : public IntParameter
{
public:
    LinkedValueObject() = default;
    explicit LinkedValueObject(const char* name) { SetName(name); }

    void ApplyValue(const Value& value, int changeMode) override;
    std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& value) override;
};

class LinkedValueChangeAction : public UndoableAction
{
public:
    LinkedValueChangeAction(ServerObject& object, const Value& newValue);

    bool Perform() override;
    bool Undo() override;

private:
    EngineContext* context;
    std::string objectPath;
    Value newValue;
    std::vector<Value> savedValues;
    bool saved = false;
};

} // namespace Corvane
