#pragma once

#include "ParameterTextConverter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

// MIDI channel parameters: channels 0 to 15 shown as "1" to "16", -1 as "None".
class MidiChannelParameterDescriptor : public BasicParameterDescriptor
{
public:
    class ParameterTextConverter : public IntegerNumberParameterTextConverter<0>
    {
    public:
        std::string ValueToText(int32_t value) const override;
        // "None" gives -1; otherwise the leading number minus one, so a text without
        // digits gives -1 as well.
        int32_t TextToValue(const std::string& text) const override;
    };

    MidiChannelParameterDescriptor(const char* name, int32_t minimum, int32_t maximum);

private:
    ParameterTextConverter channelText;
};

// "MIDI Channel": 0 to 15; built with the shared descriptors, in their order.
extern MidiChannelParameterDescriptor MidiChannelDescriptor;

} // namespace Corvane
