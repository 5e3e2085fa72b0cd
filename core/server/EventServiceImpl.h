#pragma once

#include "API/Message/EventMessages.rpcz.h"

namespace Corvane {

class EventManager;
class Server;

// Lets clients play notes and send raw MIDI into the engine, through the engine's event
// manager. Takes no context lock.
class EventServiceImpl : public TavuProtocolMessage::EventService
{
public:
    explicit EventServiceImpl(Server* server) : server(server) {}

    void NoteOn(const TavuProtocolMessage::NoteOnRequest& request,
                rpcz::reply_handle<TavuProtocolMessage::NoteOnResponse> response) override;
    void NoteOff(const TavuProtocolMessage::NoteOffRequest& request,
                 rpcz::reply_handle<TavuProtocolMessage::NoteOffResponse> response) override;
    void RawMidiMessage(const TavuProtocolMessage::RawMidiMessageRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::RawMidiMessageResponse> response) override;

private:
    // Runs deliver with the engine's event manager and answers; an engine without one
    // (not yet initialised, or stopped) answers RESULT_GENERIC_FAILURE.
    template <typename Response, typename Deliver>
    void Answer(const rpcz::reply_handle<Response>& reply, Deliver deliver);

    Server* server;
};

} // namespace Corvane
