#pragma once

#include <exception>

#include "API/Message/QueryResult.pb.h"
#include "rpcz/service.h"

namespace Corvane {

// The frame of a handler that takes no lock of its own, or releases it inside work:
// work fills the response, an exception from it answers RESULT_GENERIC_FAILURE with
// whatever was filled, and the one reply goes out after work is done.
template <typename Response, typename Work>
void Answer(const rpcz::reply_handle<Response>& reply, Work&& work)
{
    Response response;
    try {
        work(response);
    } catch (const std::exception&) {
        response.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

} // namespace Corvane
