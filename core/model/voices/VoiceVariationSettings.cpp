/*
 * Registers seven percentage amounts as parameters of a server object and copies them to and from
 * a protocol message. The constructor sets the starting values, and reading a message replaces
 * them. Pitch and LFO are handled apart from the rest when reading, because a message may lack
 * them.
 */
#include "VoiceVariationSettings.h"

#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// Child objects are deleted first, so that only the plain value is left on the parameter.
void ResetVariationAmount(IntParameter& parameter, int32_t value)
{
    parameter.DeleteAllChildObjects();
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}
} // namespace

// The LFO amount starts at 0 here, whereas reading a message without that field sets it to 100.
VoiceVariationSettings::VoiceVariationSettings() : ServerObject("Voice Variation")
{
    AddParameter(&master, "Master", &PercentUnsignedModulatableDescriptor, IntValue(50), 1);
    AddParameter(&pitch, "Pitch", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
    AddParameter(&filter, "Filter", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
    AddParameter(&oscillator, "Oscillator", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
    AddParameter(&envelope, "Envelope", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
    AddParameter(&lfo, "LFO", &PercentUnsignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&portamento, "Portamento", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
}

// Called in the destructor body, while the parameter members still exist.
VoiceVariationSettings::~VoiceVariationSettings()
{
    NotifyDeletedOnce();
}

// The mutable accessors create each field, so a message written here has both pitch and LFO
// present when read back.
void VoiceVariationSettings::WriteToMessage(TavuProtocolMessage::VoiceVariationSettings& message) const
{
    FloatParameter::WriteToMessage(master, *message.mutable_master_percent());
    FloatParameter::WriteToMessage(portamento, *message.mutable_portamento_percent());
    FloatParameter::WriteToMessage(envelope, *message.mutable_envelope_percent());
    FloatParameter::WriteToMessage(filter, *message.mutable_filter_percent());
    FloatParameter::WriteToMessage(oscillator, *message.mutable_oscillator_percent());
    FloatParameter::WriteToMessage(pitch, *message.mutable_pitch_percent());
    FloatParameter::WriteToMessage(lfo, *message.mutable_lfo_percent());
}

void VoiceVariationSettings::ReadFromMessage(const TavuProtocolMessage::VoiceVariationSettings& message)
{
    // Compares addresses, not contents: only protobuf's shared default instance matches, not a
    // message that merely happens to be empty.
    const bool isDefault = &message == &TavuProtocolMessage::VoiceVariationSettings::default_instance();
    FloatParameter::ReadFromMessage(master, message.master_percent());
    FloatParameter::ReadFromMessage(filter, message.filter_percent());
    FloatParameter::ReadFromMessage(oscillator, message.oscillator_percent());
    FloatParameter::ReadFromMessage(envelope, message.envelope_percent());
    // Messages from before these amounts existed vary pitch and LFOs fully.
    if (isDefault || !message.has_pitch_percent())
        ResetVariationAmount(pitch, 100);
    else
        FloatParameter::ReadFromMessage(pitch, message.pitch_percent());
    if (!message.has_lfo_percent())
        ResetVariationAmount(lfo, 100);
    else
        FloatParameter::ReadFromMessage(lfo, message.lfo_percent());
    FloatParameter::ReadFromMessage(portamento, message.portamento_percent());
}

} // namespace Corvane
