/*
 * Keeps a linear history of performed actions, grouped into transactions, and runs it backwards or
 * forwards. The position splits the list: entries below it can be undone, entries from it on can
 * be redone. Perform runs an action first and then files it in the open transaction or in a new
 * one, while Undo and Redo share RunTransaction. A failing action empties the history, because the
 * recorded steps no longer match the state. A mutex guards the id lookup but not the history, so
 * calls on one manager must not overlap.
 */
#include "UndoManager.h"
#include "ScopeGuard.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace Corvane
{
namespace
{
// 0 names the process-wide manager and 1 the object server in notifications, so ids start at 2.
std::atomic<int64_t> g_nextId{2};

struct LiveManagers
{
    std::mutex mutex;
    std::map<int64_t, UndoManager*> byId;
};

LiveManagers& GetLiveManagers()
{
    static LiveManagers* live = new LiveManagers(); // outlives every manager
    return *live;
}

int64_t NowUs()
{
    using namespace std::chrono;
    // Wall-clock time, which can jump when the system clock is set; it suits display, not
    // measuring intervals.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

UndoManager::UndoManager(int maxUnitsToKeep, int minimumToKeep) : id(g_nextId.fetch_add(1))
{
    SetMaxNumberOfStoredUnits(maxUnitsToKeep, minimumToKeep);
    LiveManagers& live = GetLiveManagers();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.byId[id] = this;
}

// Not entered in the live map, so FindLiveUndoManager handles it separately. The zeros are clamped
// to a limit of one unit with no minimum number of transactions.
UndoManager::UndoManager(StaticTag) : id(g_nextId.fetch_add(1)), isStatic(true)
{
    SetMaxNumberOfStoredUnits(0, 0);
}

UndoManager::~UndoManager()
{
    if (!isStatic)
    {
        LiveManagers& live = GetLiveManagers();
        // The id goes first, so a lookup can't find this manager while its actions are being
        // destroyed.
        std::lock_guard<std::mutex> lock(live.mutex);
        live.byId.erase(id);
    }
    transactions.clear();
}

UndoManager& UndoManager::GetStaticUndoManager()
{
    static UndoManager manager{StaticTag{}};
    return manager;
}

// The lock ends with the return, so the caller must make sure that the manager outlives its use of
// the pointer.
UndoManager* UndoManager::FindLiveUndoManager(int64_t wanted)
{
    UndoManager& staticManager = GetStaticUndoManager();
    if (wanted == 0 || wanted == staticManager.id)
        return &staticManager;
    LiveManagers& live = GetLiveManagers();
    std::lock_guard<std::mutex> lock(live.mutex);
    auto found = live.byId.find(wanted);
    return found == live.byId.end() ? nullptr : found->second;
}

// Trims nothing by itself; the new limits take effect when the next successful Perform reaches
// ClearFutureTransactions.
void UndoManager::SetMaxNumberOfStoredUnits(int maxUnitsToKeep, int minimumToKeep)
{
    maxUnits = std::max(1, maxUnitsToKeep);
    minimumTransactions = std::max(0, minimumToKeep);
}

int UndoManager::UnitsOf(const UndoTransaction& transaction)
{
    int units = 0;
    for (const auto& action : transaction.actions)
        units += action->GetSizeInUnits();
    return units;
}

void UndoManager::ClearUndoHistory()
{
    DeleteAllTransactions(true);
}

// Passing false keeps the dirty flag, for histories lost through a failure and not cleared on
// request.
void UndoManager::DeleteAllTransactions(bool clearDirty)
{
    transactions.clear();
    unitsStored = 0;
    position = 0;
    if (clearDirty)
        dirty = false;
    SendChangeMessage();
}

bool UndoManager::Perform(std::unique_ptr<UndoableAction> action, const std::string& name)
{
    ++performDepth;
    const ScopeGuard leave([this] { --performDepth; });

    if (!action)
        return false;
    // An action that performs another while being undone or redone would change the list that
    // RunTransaction is walking.
    if (insideUndoOrRedo)
        return false; // the action is deleted unperformed
    if (!name.empty())
        pendingName = name;

    if (!action->Perform())
    {
        dirty = true;
        DeleteAllTransactions(false);
        return false;
    }

    UndoTransaction* current = nullptr;
    if (position > 0 && !newTransaction)
    {
        current = transactions[static_cast<size_t>(position - 1)].get();
        if (!current->actions.empty())
        {
            UndoableAction* last = current->actions.back().get();
            // The new action has already been performed; the merged one just replaces both records
            // and is not run again.
            if (std::unique_ptr<UndoableAction> merged = last->CreateCoalescedAction(action.get()))
            {
                // The size must be read before pop_back destroys the action. Replacing 3 units by
                // a merged action of 4 takes 3 off here and adds 4 below.
                unitsStored -= last->GetSizeInUnits();
                current->actions.pop_back();
                action = std::move(merged);
            }
        }
    }
    else
    {
        auto transaction = std::make_unique<UndoTransaction>();
        transaction->name = pendingName;
        transaction->creationTimeUs = NowUs();
        current = transaction.get();
        // Goes in ahead of the redoable entries, which ClearFutureTransactions drops afterwards.
        // With five transactions and position 3, the new one takes index 3, position becomes 4 and
        // the last two go.
        transactions.insert(transactions.begin() + position, std::move(transaction));
        ++position;
    }

    unitsStored += action->GetSizeInUnits();
    current->actions.push_back(std::move(action));
    newTransaction = false;
    ClearFutureTransactions();
    return true;
}

// Sets a mark and creates nothing, so calling it repeatedly leaves no empty transactions behind.
void UndoManager::BeginNewTransaction(const std::string& name)
{
    newTransaction = true;
    pendingName = name;
}

std::string UndoManager::GetUndoDescription() const
{
    const UndoTransaction* transaction = GetCurrentTransaction();
    return transaction ? transaction->name : std::string();
}

std::string UndoManager::GetRedoDescription() const
{
    const UndoTransaction* transaction = GetNextTransaction();
    return transaction ? transaction->name : std::string();
}

bool UndoManager::Undo()
{
    if (position <= 0)
        return false;
    return RunTransaction(*transactions[static_cast<size_t>(position - 1)], true);
}

bool UndoManager::UndoCurrentTransactionOnly()
{
    // After a boundary there is no open transaction, so the finished one before it is left alone.
    return newTransaction ? false : Undo();
}

bool UndoManager::Redo()
{
    if (position >= static_cast<int>(transactions.size()))
        return false;
    return RunTransaction(*transactions[static_cast<size_t>(position)], false);
}

bool UndoManager::RunTransaction(UndoTransaction& transaction, bool undo)
{
    bool succeeded = true;
    {
        // Restored on every way out, also when an action throws.
        const bool wasInside = insideUndoOrRedo;
        insideUndoOrRedo = true;
        const ScopeGuard restore([this, wasInside] { insideUndoOrRedo = wasInside; });
        const size_t count = transaction.actions.size();
        // Undo runs the actions newest first, redo oldest first.
        for (size_t i = 0; i < count && succeeded; ++i)
        {
            UndoableAction& action = *transaction.actions[undo ? count - 1 - i : i];
            succeeded = undo ? action.Undo() : action.Perform();
        }
        // The position moves only once each action has succeeded.
        if (succeeded)
            position += undo ? -1 : 1;
        else
        {
            // No partial transaction may remain to be redone or undone over a half-changed state.
            dirty = true;
            // Destroys the transaction that the parameter refers to, so it must not be touched
            // after this.
            DeleteAllTransactions(false);
        }
    }
    pendingName.clear();
    // The next action opens its own transaction instead of joining the one that position now
    // points behind.
    newTransaction = true;
    SendChangeMessage();
    return succeeded;
}

void UndoManager::ClearFutureTransactions()
{
    while (static_cast<int>(transactions.size()) > position)
    {
        unitsStored -= UnitsOf(*transactions.back());
        transactions.pop_back();
    }
    // Drops the oldest transactions until the units fit or the minimum count is reached. With a
    // limit of 10, a minimum of 2 and three transactions of 4 units, 12 falls to 8 and two remain;
    // a minimum of 3 would keep all 12.
    while (position > 0 && unitsStored > maxUnits && static_cast<int>(transactions.size()) > minimumTransactions)
    {
        unitsStored -= UnitsOf(*transactions.front());
        transactions.erase(transactions.begin());
        // Removing the front entry shifts each index down by one, and the position has to follow.
        --position;
        dirty = true;
    }
    SendChangeMessage();
}

const UndoTransaction* UndoManager::GetCurrentTransaction() const
{
    return position > 0 ? transactions[static_cast<size_t>(position - 1)].get() : nullptr;
}

const UndoTransaction* UndoManager::GetNextTransaction() const
{
    return position < static_cast<int>(transactions.size()) ? transactions[static_cast<size_t>(position)].get()
                                                            : nullptr;
}

int UndoManager::GetNumActionsInCurrentTransaction() const
{
    const UndoTransaction* transaction = GetCurrentTransaction();
    // A finished transaction counts as 0 here, although it can still be undone.
    return newTransaction || !transaction ? 0 : static_cast<int>(transaction->actions.size());
}

void UndoManager::GetActionsInCurrentTransaction(std::vector<UndoableAction*>& actions) const
{
    const UndoTransaction* transaction = GetCurrentTransaction();
    if (newTransaction || !transaction)
        return;
    // Appends without clearing the list. The manager keeps ownership, so the pointers last only
    // until their action is merged, trimmed or cleared.
    for (const auto& action : transaction->actions)
        actions.push_back(action.get());
}

int64_t UndoManager::GetTimeOfUndoTransaction() const
{
    const UndoTransaction* transaction = GetCurrentTransaction();
    // With nothing to undo this gives the present time, whereas the redo counterpart gives 0.
    return transaction ? transaction->creationTimeUs : NowUs();
}

int64_t UndoManager::GetTimeOfRedoTransaction() const
{
    const UndoTransaction* transaction = GetNextTransaction();
    return transaction ? transaction->creationTimeUs : 0;
}
} // namespace Corvane
