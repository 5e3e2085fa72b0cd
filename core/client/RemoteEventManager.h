#pragma once

#include "EventManagerBase.h"

namespace Corvane {

class Client;

// Sends events to the instrument's event service; failures are silent.
class RemoteEventManager : public EventManagerBase
{
public:
    explicit RemoteEventManager(Client* client) : client(client) {}

    void NoteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void NoteOff(int32_t channel, int32_t note, int32_t velocity) override;
    void RawMidiMessage(const uint8_t* bytes, int32_t length) override;

private:
    Client* const client;
};

} // namespace Corvane
