#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UndoableAction.h"
#include "Value.h"

namespace Corvane {

class EngineContext;
class ServerObject;

// The actions of the object model. None keeps a pointer to the object it changes: each
// keeps the engine context and the object's full path and finds the object again at every
// perform and undo, so an object deleted and re-created under its path is found again.
// States to restore are serialised buffers.

class ValueChangeAction : public UndoableAction
{
public:
    ValueChangeAction(ServerObject& object, const Value& newValue);

    bool Perform() override { return Apply(newValue); }
    bool Undo() override { return Apply(oldValue); }
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override;

    const std::string& GetObjectPath() const { return objectPath; }

protected:
    ValueChangeAction(EngineContext* context, std::string path, const Value& oldValue, const Value& newValue);
    bool Apply(const Value& value);

    EngineContext* context;
    std::string objectPath;
    Value oldValue;
    Value newValue;
};

class ChildCreateAction : public UndoableAction
{
public:
    ChildCreateAction(ServerObject& parent, int32_t index, int32_t count);

    bool Perform() override;
    bool Undo() override;
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override;

    int32_t GetCount() const { return count; }
    const std::string& GetChildName() const { return childName; }

private:
    ChildCreateAction() = default;

    EngineContext* context = nullptr;
    std::string parentPath;
    int32_t index = 0;
    int32_t count = 0;
    std::string childName;
    std::string initialBuffer;
};

class ChildDeleteAction : public UndoableAction
{
public:
    ChildDeleteAction(ServerObject& parent, int32_t index, int32_t count);

    bool Perform() override;
    bool Undo() override;

protected:
    // Saves the children (or their storable ancestor); false when nothing could be saved.
    bool SaveChildren(ServerObject& parent);

    EngineContext* context;
    std::string parentPath;
    int32_t index;
    int32_t count;
    std::string ancestorPath;
    std::vector<std::string> savedBuffers;
};

// Actions that overwrite an object's whole state; undo reads back the state saved at the
// first perform.
class RecallActionBase : public UndoableAction
{
public:
    explicit RecallActionBase(ServerObject& object);

    bool Perform() override;
    bool Undo() override;

    // The buffer the recall reads, when it reads one.
    virtual const std::string* GetBuffer() const { return nullptr; }
    virtual bool Recall(ServerObject& object) = 0;

    const std::string& GetObjectPath() const { return objectPath; }

protected:
    EngineContext* context;
    std::string objectPath;
    std::string savedState;
    bool hasSavedState = false;
    bool recallResult = false;
};

class ReadFromBufferAction : public RecallActionBase
{
public:
    ReadFromBufferAction(ServerObject& object, const std::string& bytes) : RecallActionBase(object), buffer(bytes) {}

    const std::string* GetBuffer() const override { return &buffer; }
    bool Recall(ServerObject& object) override;

private:
    std::string buffer;
};

class RecallDefaultSettingsAction : public RecallActionBase
{
public:
    using RecallActionBase::RecallActionBase;
    bool Recall(ServerObject& object) override;
};

class CopyFromDatabaseAction : public RecallActionBase
{
public:
    CopyFromDatabaseAction(ServerObject& object, int64_t rowId) : RecallActionBase(object), rowId(rowId) {}
    bool Recall(ServerObject& object) override;

private:
    int64_t rowId;
};

// A change of the type parameter of a dynamically typed object: the typed child is
// replaced, so the owner's whole state (or its storable ancestor's) is saved and restored.
class TypeChangeAction : public ValueChangeAction
{
public:
    TypeChangeAction(ServerObject& typeParameter, ServerObject& owner, const Value& newValue);

    bool Perform() override;
    bool Undo() override;
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override;

    const std::string& GetOwnerPath() const { return ownerPath; }

protected:
    // The action of both changes: the first one's old state, the second one's new value.
    TypeChangeAction(const TypeChangeAction& first, const TypeChangeAction& next);
    // The merged action takes over the state the first one saved.
    void TakeSavedStateFrom(TypeChangeAction& first);

private:
    std::string ownerPath;
    std::string savedPath;
    std::string savedState;
    bool hasSavedState = false;
};

} // namespace Corvane
