#pragma once

#include <memory>

namespace Corvane
{
// One undoable change. An action is performed at once by the undo manager that takes
// it and kept there for undo and redo.
class UndoableAction
{
public:
    virtual ~UndoableAction() = default;

    virtual bool Perform() = 0;
    virtual bool Undo() = 0;
    virtual int GetSizeInUnits() { return 10; }
    // An action with the effect of this one followed by next, or null when they do not merge.
    virtual std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* /*next*/) { return nullptr; }
};
} // namespace Corvane
