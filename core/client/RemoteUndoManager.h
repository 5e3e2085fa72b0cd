#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ServerMessageListener.h"
#include "UndoManagerBase.h"

namespace TavuProtocolMessage {
class UndoStatus;
}

namespace Corvane {

class Client;

// The client's proxy of one undo manager of an object server. Requests go to the server;
// the status is what the server last reported, kept current by its notifications, and
// each notification tells the change listeners. One per manager id and client while
// anyone holds it.
class RemoteUndoManager : public UndoManagerBase, public ServerMessageListener
{
public:
    static std::shared_ptr<RemoteUndoManager> GetOrCreate(Client* client, int64_t undoManagerId);

    // Asks for the status; use GetOrCreate.
    RemoteUndoManager(Client* client, int64_t undoManagerId);
    ~RemoteUndoManager() override;

    int64_t GetUndoManagerId() const { return undoManagerId; }

    // UndoManagerBase
    void ClearUndoHistory() override;
    // A remote manager performs nothing; the action is not taken.
    bool Perform(std::unique_ptr<UndoableAction> action, const std::string& name) override;
    bool IsPerforming() const override { return false; }
    void BeginNewTransaction(const std::string& name) override;
    bool CanUndo() const override;
    std::string GetUndoDescription() const override;
    bool Undo() override;
    bool UndoCurrentTransactionOnly() override;
    bool CanRedo() const override;
    std::string GetRedoDescription() const override;
    bool Redo() override;
    void ClearFutureTransactions() override;
    bool IsDirty() const override;
    // Local only, until the server reports its own flag.
    void SetDirty() override;

    // ServerMessageListener
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

private:
    void ApplyStatus(const TavuProtocolMessage::UndoStatus& status);
    bool SendUndo(bool currentTransactionOnly);

    Client* const client;
    // The client's connection it was made in.
    const uint64_t connection;
    const int64_t undoManagerId;

    mutable std::mutex statusMutex;
    bool canUndo = false;
    std::string undoDescription;
    bool canRedo = false;
    std::string redoDescription;
    bool isDirty = false;
};

} // namespace Corvane
