#pragma once

#include "UndoManagerBase.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Corvane
{
// A named group of actions that undo and redo as one step.
struct UndoTransaction
{
    std::vector<std::unique_ptr<UndoableAction>> actions;
    std::string name;
    int64_t creationTimeUs = 0; // microseconds since 1970
};

// The undo history of one tree of server objects: transactions oldest first, a position
// between the undo and the redo side, and a budget of units that trims the oldest.
// No lock of its own: callers hold the engine context's write lock.
class UndoManager : public UndoManagerBase
{
public:
    UndoManager(int maxUnits, int minimumTransactions);
    ~UndoManager() override;

    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // The process-wide manager of objects outside any performance: a budget of one unit
    // and no minimum, so it keeps no history.
    static UndoManager& GetStaticUndoManager();
    // The live manager with this id (0 and the static manager's own id name the static
    // one), or null. Ids come from a counter and are never given twice.
    static UndoManager* FindLiveUndoManager(int64_t id);
    static bool IsLiveUndoManager(int64_t id) { return FindLiveUndoManager(id) != nullptr; }

    int64_t GetId() const { return id; }

    void ClearUndoHistory() override;
    bool Perform(std::unique_ptr<UndoableAction> action, const std::string& name) override;
    bool IsPerforming() const override { return performDepth.load() > 0; }
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() const override { return position > 0; }
    std::string GetUndoDescription() const override;
    bool Undo() override;
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() const override { return position < static_cast<int>(transactions.size()); }
    std::string GetRedoDescription() const override;
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() const override { return dirty || CanUndo(); }
    void SetDirty() override { dirty = true; }

    void SetMaxNumberOfStoredUnits(int maxUnits, int minimumTransactions);
    void SetCurrentTransactionName(const std::string& name) { pendingName = name; }
    int GetNumUnitsStored() const { return unitsStored; }
    int GetNumTransactions() const { return static_cast<int>(transactions.size()); }
    const UndoTransaction* GetCurrentTransaction() const;
    const UndoTransaction* GetNextTransaction() const;
    int GetNumActionsInCurrentTransaction() const;
    void GetActionsInCurrentTransaction(std::vector<UndoableAction*>& actions) const;
    int64_t GetTimeOfUndoTransaction() const;
    int64_t GetTimeOfRedoTransaction() const;

private:
    struct StaticTag
    {
    };
    explicit UndoManager(StaticTag);

    void DeleteAllTransactions(bool clearDirty);
    // Undoes or redoes one transaction; a failure drops the whole history.
    bool RunTransaction(UndoTransaction& transaction, bool undo);
    static int UnitsOf(const UndoTransaction& transaction);

    std::vector<std::unique_ptr<UndoTransaction>> transactions; // oldest first
    std::string pendingName;
    int unitsStored = 0;
    int maxUnits = 1;
    int minimumTransactions = 0;
    int position = 0;
    bool newTransaction = true;
    bool insideUndoOrRedo = false;
    std::atomic<int32_t> performDepth{0};
    bool dirty = false;
    int64_t id = 0;
    bool isStatic = false;
};
} // namespace Corvane
