#pragma once

// The request frame shared by the object service's handlers; only their sources include it.

#include <exception>
#include <mutex>
#include <optional>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "ObjectServiceImpl.h"
#include "ServerObject.h"

namespace Corvane {

// The locks of one request in the server's lock order: the context lock, then the object
// registry's. Members go in reverse order, so the registry lock is released first.
class ObjectRequestLocks
{
public:
    ObjectRequestLocks(EngineContext* context, ObjectServiceImpl::Lock lock)
    {
        using Lock = ObjectServiceImpl::Lock;
        if (lock == Lock::kShared || lock == Lock::kSharedRegistry)
            shared.emplace(context);
        else if (lock == Lock::kWrite || lock == Lock::kWriteRegistry)
            exclusive.emplace(context);
        if (lock == Lock::kSharedRegistry || lock == Lock::kWriteRegistry)
            registry = ObjectMapLock();
    }

private:
    std::optional<ContextReadLock> shared;
    std::optional<ContextWriteLock> exclusive;
    std::unique_lock<std::recursive_mutex> registry;
};

template <typename Response, typename Work>
void ObjectServiceImpl::Answer(Lock lock, Response& response, const rpcz::reply_handle<Response>& reply, Work&& work)
{
    try {
        ObjectRequestLocks locks(context, lock);
        work();
    } catch (...) {
        // Whatever was filled goes out with the failure. Exceptions of any kind end here,
        // because a handler that let one escape would leave its client without a reply.
        response.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

template <typename Request, typename Response, typename Work>
void ObjectServiceImpl::Serve(Lock lock, const Request& request, const rpcz::reply_handle<Response>& reply, Work&& work)
{
    Response response;
    Answer(lock, response, reply, [&] {
        ServerObject* object = Resolve(request.object_path());
        if (object == nullptr)
            response.set_result(TavuProtocolMessage::RESULT_NO_OBJECT);
        else
            work(*object, response);
    });
}

} // namespace Corvane
