/*
 * Forwards undo and redo requests to a server's undo service and answers status queries from a
 * local copy. GetOrCreate finds or makes a manager through a process-wide registry; the
 * constructor fetches a first status and then listens for notifications. After that the copy
 * changes through ApplyStatus on a notification, or through SetDirty, while the request methods
 * leave it alone. An undo therefore shows in CanUndo through the server's notification, not
 * through Undo's own answer.
 */
#include "RemoteUndoManager.h"

#include <map>
#include <tuple>
#include <utility>

#include "Client.h"
#include "ClientCalls.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.rpcz.h"

namespace Corvane {

using ClientCalls::Call;
using ClientCalls::CallOk;
using TavuProtocolMessage::UndoService_Stub;

namespace {

// One manager per client and id while anyone holds it; never owning.
struct Registry
{
    std::mutex mutex;
    // By client, connection and id: a restarted server gives its ids again.
    using Key = std::tuple<const Client*, uint64_t, int64_t>;
    std::map<Key, std::weak_ptr<RemoteUndoManager>> managers;
};

Registry::Key MakeKey(const Client* client, uint64_t connection, int64_t id)
{
    return std::make_tuple(client, connection, id);
}

Registry& GetRegistry()
{
    // Allocated once and never destroyed, so a manager that ends during static destruction can
    // still lock the mutex and look up its entry.
    static auto* registry = new Registry();
    return *registry;
}

} // namespace

std::shared_ptr<RemoteUndoManager> RemoteUndoManager::GetOrCreate(Client* client, int64_t undoManagerId)
{
    Registry& registry = GetRegistry();
    const auto key = MakeKey(client, client->GetConnectionNumber(), undoManagerId);
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.managers.find(key);
        if (found != registry.managers.end())
            if (auto live = found->second.lock())
                return live;
    }
    // Made without the lock: making it asks the server.
    auto manager = std::make_shared<RemoteUndoManager>(client, undoManagerId);
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Keyed by the connection the manager recorded, not the one read for the lookup: the client
    // may have reconnected in between, and the destructor searches under the recorded number.
    registry.managers[MakeKey(client, manager->connection, undoManagerId)] = manager;
    return manager;
}

// A failed status request is not reported. The manager then keeps its defaults, nothing to undo or
// redo and not dirty, until a notification brings a status.
RemoteUndoManager::RemoteUndoManager(Client* owner, int64_t id)
    : client(owner), connection(owner->GetConnectionNumber()), undoManagerId(id)
{
    TavuProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(undoManagerId);
    TavuProtocolMessage::GetStatusResponse response;
    if (CallOk(client->GetStubs()->undo.get(), &UndoService_Stub::GetStatus, request, response,
               client->GetShortDeadlineMs()))
        ApplyStatus(response.status());
    client->AddServerMessageListener(undoManagerId, this);
}

RemoteUndoManager::~RemoteUndoManager()
{
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // When the last shared_ptr has gone, this manager's own weak_ptr already reads as expired,
        // so a live one under the same key belongs to another instance.
        const auto found = registry.managers.find(MakeKey(client, connection, undoManagerId));
        // A newer manager of the id keeps its entry.
        if (found != registry.managers.end() && found->second.expired())
            registry.managers.erase(found);
    }
    // Needed in the destructor body, while statusMutex and the strings still exist for a
    // HandleServerMessage running on the notification thread.
    client->UnregisterServerMessageListener(undoManagerId, this);
}

void RemoteUndoManager::ApplyStatus(const TavuProtocolMessage::UndoStatus& status)
{
    // One lock covers all five fields, so no getter sees a half-written status. Two getter calls
    // in a row may still answer from different statuses.
    std::lock_guard<std::mutex> lock(statusMutex);
    canUndo = status.can_undo();
    undoDescription = status.undo_description();
    canRedo = status.can_redo();
    redoDescription = status.redo_description();
    isDirty = status.is_dirty();
}

void RemoteUndoManager::HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() != TavuProtocolMessage::ServerPublishMessage::kUndoStatusChanged)
        return;
    // The status is stored and its mutex released before listeners are told; a listener calling
    // CanUndo under that non-recursive mutex would deadlock.
    ApplyStatus(message.undo_status_changed().status());
    SendChangeMessage();
}

void RemoteUndoManager::ClearUndoHistory()
{
    TavuProtocolMessage::ClearUndoHistoryRequest request;
    request.set_undo_manager_id(undoManagerId);
    TavuProtocolMessage::ClearUndoHistoryResponse response;
    Call(client->GetStubs()->undo.get(), &UndoService_Stub::ClearUndoHistory, request, response,
         client->GetShortDeadlineMs());
}

bool RemoteUndoManager::Perform(std::unique_ptr<UndoableAction>, const std::string&)
{
    // The action came by value, so it is destroyed on return and the caller cannot use it again.
    return false;
}

void RemoteUndoManager::BeginNewTransaction(const std::string& name)
{
    TavuProtocolMessage::BeginNewTransactionRequest request;
    request.set_undo_manager_id(undoManagerId);
    request.set_action_name(name);
    TavuProtocolMessage::BeginNewTransactionResponse response;
    Call(client->GetStubs()->undo.get(), &UndoService_Stub::BeginNewTransaction, request, response,
         client->GetShortDeadlineMs());
}

bool RemoteUndoManager::SendUndo(bool currentTransactionOnly)
{
    TavuProtocolMessage::UndoRequest request;
    request.set_undo_manager_id(undoManagerId);
    request.set_current_transaction_only(currentTransactionOnly);
    TavuProtocolMessage::UndoResponse response;
    // Undo and Redo wait on the long deadline, the other requests here on the short one.
    return CallOk(client->GetStubs()->undo.get(), &UndoService_Stub::Undo, request, response,
                  client->GetLongDeadlineMs());
}

bool RemoteUndoManager::Undo()
{
    return SendUndo(false);
}

bool RemoteUndoManager::UndoCurrentTransactionOnly()
{
    return SendUndo(true);
}

bool RemoteUndoManager::Redo()
{
    TavuProtocolMessage::RedoRequest request;
    request.set_undo_manager_id(undoManagerId);
    TavuProtocolMessage::RedoResponse response;
    return CallOk(client->GetStubs()->undo.get(), &UndoService_Stub::Redo, request, response,
                  client->GetLongDeadlineMs());
}

void RemoteUndoManager::ClearFutureTransactions()
{
    TavuProtocolMessage::ClearFutureTransactionsRequest request;
    request.set_undo_manager_id(undoManagerId);
    TavuProtocolMessage::ClearFutureTransactionsResponse response;
    Call(client->GetStubs()->undo.get(), &UndoService_Stub::ClearFutureTransactions, request, response,
         client->GetShortDeadlineMs());
}

bool RemoteUndoManager::CanUndo() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return canUndo;
}

std::string RemoteUndoManager::GetUndoDescription() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    // Returns a copy, since a reference would be read after the lock is released.
    return undoDescription;
}

bool RemoteUndoManager::CanRedo() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return canRedo;
}

std::string RemoteUndoManager::GetRedoDescription() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return redoDescription;
}

bool RemoteUndoManager::IsDirty() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return isDirty;
}

// Sends no request and no change message. The next ApplyStatus overwrites the flag, so a reported
// is_dirty of false clears it again.
void RemoteUndoManager::SetDirty()
{
    std::lock_guard<std::mutex> lock(statusMutex);
    isDirty = true;
}

} // namespace Corvane
