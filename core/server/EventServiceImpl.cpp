/*
 * Passes the clients' note and raw MIDI requests to the engine's event manager and answers each of
 * them once. The three handlers differ only in the function they give to Answer, which looks up
 * the manager, runs that function before it returns and sends the reply.
 */
#include "EventServiceImpl.h"

#include <exception>
#include <string>

#include "Engine.h"
#include "EngineContext.h"
#include "EventManager.h"
#include "Server.h"

namespace Corvane {

template <typename Response, typename Deliver>
void EventServiceImpl::Answer(const rpcz::reply_handle<Response>& reply, Deliver deliver)
{
    Response response;
    // The engine is looked up anew for each request, inside the try, so that an exception from the
    // lookup or the delivery becomes a failure result and the reply below is still sent.
    try {
        Engine* engine = server->GetContext()->GetEngine();
        EventManager* events = engine != nullptr ? engine->GetEventManager() : nullptr;
        if (events != nullptr)
            deliver(*events);
        else
            response.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    } catch (const std::exception&) {
        response.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

void EventServiceImpl::NoteOn(const TavuProtocolMessage::NoteOnRequest& request,
                              rpcz::reply_handle<TavuProtocolMessage::NoteOnResponse> response)
{
    Answer(response,
           [&](EventManager& events) { events.NoteOn(request.channel(), request.note(), request.velocity()); });
}

void EventServiceImpl::NoteOff(const TavuProtocolMessage::NoteOffRequest& request,
                               rpcz::reply_handle<TavuProtocolMessage::NoteOffResponse> response)
{
    Answer(response,
           [&](EventManager& events) { events.NoteOff(request.channel(), request.note(), request.velocity()); });
}

void EventServiceImpl::RawMidiMessage(const TavuProtocolMessage::RawMidiMessageRequest& request,
                                      rpcz::reply_handle<TavuProtocolMessage::RawMidiMessageResponse> response)
{
    Answer(response, [&](EventManager& events) {
        // The bytes stay in the request's string, so the pointer holds only while the request
        // lives.
        const std::string& bytes = request.midi_message();
        events.RawMidiMessage(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    });
}

} // namespace Corvane
