/*
 * Holds the voice variation amounts as parameters and hands them out by reference, so callers
 * change the parameters themselves.
 */
#pragma once

#include "Parameter.h"
#include "ServerObject.h"

#include "Bank/VoiceVariationSettings.pb.h"

namespace Corvane {

// How strongly each voice's random value varies its pitch, filter, oscillator, envelopes,
// LFOs and portamento, all scaled by the master amount.
class VoiceVariationSettings : public ServerObject
{
public:
    VoiceVariationSettings();
    ~VoiceVariationSettings() override;

    void WriteToMessage(TavuProtocolMessage::VoiceVariationSettings& message) const;
    void ReadFromMessage(const TavuProtocolMessage::VoiceVariationSettings& message);

    IntParameter& GetMaster() { return master; }
    IntParameter& GetPitch() { return pitch; }
    IntParameter& GetFilter() { return filter; }
    IntParameter& GetOscillator() { return oscillator; }
    IntParameter& GetEnvelope() { return envelope; }
    IntParameter& GetLfo() { return lfo; }
    IntParameter& GetPortamento() { return portamento; }
    // Read-only access covers master, pitch, envelope and LFO; the other three are reachable only
    // through a non-const object.
    const IntParameter& GetMaster() const { return master; }
    const IntParameter& GetPitch() const { return pitch; }
    const IntParameter& GetEnvelope() const { return envelope; }
    const IntParameter& GetLfo() const { return lfo; }

private:
    // The constructor registers these by address. A further amount needs a member here, its
    // AddParameter call and a line in both message methods, or it will not be stored and restored.
    IntParameter master;
    IntParameter pitch;
    IntParameter filter;
    IntParameter oscillator;
    IntParameter envelope;
    IntParameter lfo;
    IntParameter portamento;
};

} // namespace Corvane
