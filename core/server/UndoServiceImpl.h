#pragma once

#include "API/Message/UndoMessages.rpcz.h"

namespace Corvane {

class Server;
class UndoManager;

// Lets clients drive the undo managers of the server's object trees. A client names an
// undo manager by its handle (UndoManager::GetId, as digests and undo notifications carry
// it); 0 names the process-wide one. A handle that names no live manager answers
// RESULT_NO_OBJECT.
class UndoServiceImpl : public TavuProtocolMessage::UndoService
{
public:
    explicit UndoServiceImpl(Server* server) : server(server) {}

    void ClearUndoHistory(const TavuProtocolMessage::ClearUndoHistoryRequest& request,
                          rpcz::reply_handle<TavuProtocolMessage::ClearUndoHistoryResponse> response) override;
    void GetStatus(const TavuProtocolMessage::GetStatusRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::GetStatusResponse> response) override;
    void BeginNewTransaction(const TavuProtocolMessage::BeginNewTransactionRequest& request,
                             rpcz::reply_handle<TavuProtocolMessage::BeginNewTransactionResponse> response) override;
    void Undo(const TavuProtocolMessage::UndoRequest& request,
              rpcz::reply_handle<TavuProtocolMessage::UndoResponse> response) override;
    void Redo(const TavuProtocolMessage::RedoRequest& request,
              rpcz::reply_handle<TavuProtocolMessage::RedoResponse> response) override;
    void ClearFutureTransactions(
        const TavuProtocolMessage::ClearFutureTransactionsRequest& request,
        rpcz::reply_handle<TavuProtocolMessage::ClearFutureTransactionsResponse> response) override;
    void SetDirty(const TavuProtocolMessage::SetDirtyRequest& request,
                  rpcz::reply_handle<TavuProtocolMessage::SetDirtyResponse> response) override;

private:
    enum class Lock
    {
        kShared,
        kExclusive
    };

    // The frame of every handler: the context lock in the given mode, the handle
    // resolved (RESULT_NO_OBJECT when it names no live manager), the work, unlock, then
    // the one reply; exceptions answer RESULT_GENERIC_FAILURE.
    template <typename Request, typename Response, typename Work>
    void Answer(const Request& request, const rpcz::reply_handle<Response>& reply, Lock mode, Work work);

    Server* server;
};

} // namespace Corvane
