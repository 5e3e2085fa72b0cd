#pragma once

#include "UndoableAction.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane
{
class ChangeBroadcaster;

class ChangeListener
{
public:
    virtual ~ChangeListener() = default;
    virtual void ChangeListenerCallback(ChangeBroadcaster* broadcaster) = 0;
};

// Calls its listeners synchronously, in the order they were added.
class ChangeBroadcaster
{
public:
    virtual ~ChangeBroadcaster() = default;

    void AddChangeListener(ChangeListener* listener);
    void RemoveChangeListener(ChangeListener* listener);
    void SendChangeMessage();

private:
    std::vector<ChangeListener*> listeners; // not owned
};

// The undo history of a tree of objects, in-process or on an instrument.
class UndoManagerBase : public ChangeBroadcaster
{
public:
    ~UndoManagerBase() override = default;

    virtual void ClearUndoHistory() = 0;
    virtual bool Perform(std::unique_ptr<UndoableAction> /*action*/, const std::string& /*name*/) { return false; }
    virtual bool IsPerforming() const { return false; }
    virtual void BeginNewTransaction(const std::string& name) = 0;
    virtual bool CanUndo() const = 0;
    virtual std::string GetUndoDescription() const = 0;
    virtual bool Undo() = 0;
    virtual bool UndoCurrentTransactionOnly() = 0;
    virtual bool CanRedo() const = 0;
    virtual std::string GetRedoDescription() const = 0;
    virtual bool Redo() = 0;
    virtual void ClearFutureTransactions() = 0;
    virtual bool IsDirty() const = 0;
    virtual void SetDirty() = 0;
};
} // namespace Corvane
