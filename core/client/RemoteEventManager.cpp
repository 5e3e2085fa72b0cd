#include "RemoteEventManager.h"

#include <string>

#include "Client.h"
#include "ClientCalls.h"

#include "API/Message/EventMessages.rpcz.h"

namespace Corvane {

using TavuProtocolMessage::EventService_Stub;

void RemoteEventManager::NoteOn(int32_t channel, int32_t note, int32_t velocity)
{
    TavuProtocolMessage::NoteOnRequest request;
    request.set_channel(channel);
    request.set_note(note);
    request.set_velocity(velocity);
    TavuProtocolMessage::NoteOnResponse response;
    ClientCalls::Call(client->GetStubs()->event.get(), &EventService_Stub::NoteOn, request, response,
                      client->GetShortDeadlineMs());
}

void RemoteEventManager::NoteOff(int32_t channel, int32_t note, int32_t velocity)
{
    TavuProtocolMessage::NoteOffRequest request;
    request.set_channel(channel);
    request.set_note(note);
    request.set_velocity(velocity);
    TavuProtocolMessage::NoteOffResponse response;
    ClientCalls::Call(client->GetStubs()->event.get(), &EventService_Stub::NoteOff, request, response,
                      client->GetShortDeadlineMs());
}

void RemoteEventManager::RawMidiMessage(const uint8_t* bytes, int32_t length)
{
    TavuProtocolMessage::RawMidiMessageRequest request;
    if (bytes != nullptr && length > 0)
        request.set_midi_message(std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
    TavuProtocolMessage::RawMidiMessageResponse response;
    ClientCalls::Call(client->GetStubs()->event.get(), &EventService_Stub::RawMidiMessage, request, response,
                      client->GetShortDeadlineMs());
}

} // namespace Corvane
