/*
 * Answers remote undo requests by passing each through one template, which takes the engine
 * context's lock, finds the undo manager the request names and hands it to the handler's lambda
 * along with the response. Handlers differ only in lock mode and lambda: the status query shares
 * the lock, while the calls that change a manager hold it exclusively. Lambdas set a result only
 * on failure, so an untouched one goes out as the message's default.
 */
#include "UndoServiceImpl.h"

#include <exception>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "Server.h"
#include "UndoManager.h"

namespace Corvane {

namespace {
using TavuProtocolMessage::RESULT_GENERIC_FAILURE;
using TavuProtocolMessage::RESULT_NO_OBJECT;
} // namespace

template <typename Request, typename Response, typename Work>
void UndoServiceImpl::Answer(const Request& request, const rpcz::reply_handle<Response>& reply, Lock mode, Work work)
{
    // Lives outside the try block, so that the normal path and the catch both end in the same
    // send.
    Response response;
    const auto resolveAndWork = [&] {
        // Resolved under the context lock: managers go with their trees, which change
        // only under the write lock.
        if (UndoManager* manager = UndoManager::FindLiveUndoManager(request.undo_manager_id()))
            work(*manager, response);
        else
            response.set_result(RESULT_NO_OBJECT);
    };
    try {
        // Each lock is scoped to its branch, so it is released on leaving the branch, also when
        // the work throws, and is no longer held in the catch or during the send.
        if (mode == Lock::kExclusive) {
            ContextWriteLock lock(server->GetContext());
            resolveAndWork();
        } else {
            ContextReadLock lock(server->GetContext());
            resolveAndWork();
        }
    } catch (const std::exception&) {
        // Only the result is overwritten. Fields that the work filled before it threw stay in the
        // response.
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

void UndoServiceImpl::ClearUndoHistory(const TavuProtocolMessage::ClearUndoHistoryRequest& request,
                                       rpcz::reply_handle<TavuProtocolMessage::ClearUndoHistoryResponse> response)
{
    Answer(request, response, Lock::kExclusive, [](UndoManager& manager, auto&) { manager.ClearUndoHistory(); });
}

void UndoServiceImpl::GetStatus(const TavuProtocolMessage::GetStatusRequest& request,
                                rpcz::reply_handle<TavuProtocolMessage::GetStatusResponse> response)
{
    Answer(request, response, Lock::kShared, [](UndoManager& manager, auto& answer) {
        // Taking the mutable pointer creates the submessage, so the status is present even when
        // every flag is false and both descriptions are empty. With no live manager the lambda
        // does not run and the status stays absent.
        TavuProtocolMessage::UndoStatus& status = *answer.mutable_status();
        status.set_can_undo(manager.CanUndo());
        status.set_undo_description(manager.GetUndoDescription());
        status.set_can_redo(manager.CanRedo());
        status.set_redo_description(manager.GetRedoDescription());
        status.set_is_dirty(manager.IsDirty());
    });
}

void UndoServiceImpl::BeginNewTransaction(const TavuProtocolMessage::BeginNewTransactionRequest& request,
                                          rpcz::reply_handle<TavuProtocolMessage::BeginNewTransactionResponse> response)
{
    // Capturing the request by reference is enough, because Answer runs the lambda before it
    // returns.
    Answer(request, response, Lock::kExclusive,
           [&](UndoManager& manager, auto&) { manager.BeginNewTransaction(request.action_name()); });
}

void UndoServiceImpl::Undo(const TavuProtocolMessage::UndoRequest& request,
                           rpcz::reply_handle<TavuProtocolMessage::UndoResponse> response)
{
    Answer(request, response, Lock::kExclusive, [&](UndoManager& manager, auto& answer) {
        // The request's flag picks one of two undo calls. A false from either becomes the same
        // result code as an exception, so the client cannot tell the two apart by the code.
        const bool undone = request.current_transaction_only() ? manager.UndoCurrentTransactionOnly() : manager.Undo();
        if (!undone)
            answer.set_result(RESULT_GENERIC_FAILURE);
    });
}

void UndoServiceImpl::Redo(const TavuProtocolMessage::RedoRequest& request,
                           rpcz::reply_handle<TavuProtocolMessage::RedoResponse> response)
{
    Answer(request, response, Lock::kExclusive, [](UndoManager& manager, auto& answer) {
        if (!manager.Redo())
            answer.set_result(RESULT_GENERIC_FAILURE);
    });
}

void UndoServiceImpl::ClearFutureTransactions(
    const TavuProtocolMessage::ClearFutureTransactionsRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::ClearFutureTransactionsResponse> response)
{
    Answer(request, response, Lock::kExclusive, [](UndoManager& manager, auto&) { manager.ClearFutureTransactions(); });
}

void UndoServiceImpl::SetDirty(const TavuProtocolMessage::SetDirtyRequest& request,
                               rpcz::reply_handle<TavuProtocolMessage::SetDirtyResponse> response)
{
    Answer(request, response, Lock::kExclusive, [](UndoManager& manager, auto&) { manager.SetDirty(); });
}

} // namespace Corvane
