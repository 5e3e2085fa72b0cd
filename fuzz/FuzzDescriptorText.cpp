// Texts typed on a client reach the server's descriptors through the protocol, and raw
// MIDI bytes reach the channel values: neither may crash, hang or read past a table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace {

using namespace Corvane;

const LagTimeParameterDescriptor lag("Lag", 0.0f, 10.0f, true, true);
const PitchTuneParameterDescriptorTemplate<1> tune("Tune", -4800.0f, 4800.0f, -4800.0f, 4800.0f, true);
const DecimalNumberParameterTextConverter thousandths(1000, true);

// Takes the text through each conversion in turn, clipping first so that the later steps get the
// clipped value. No result is compared: a fault shows only as a crash, a hang or a sanitizer
// report.
void RoundTrip(const ParameterDescriptor& descriptor, const std::string& text)
{
    Value value;
    descriptor.ConvertTextToValue(value, text);
    descriptor.ClipValue(value);
    std::string shown;
    descriptor.ConvertValueToText(shown, value);
    Value stored;
    descriptor.ConvertValueToStorage(stored, value);
    descriptor.ConvertValueFromStorage(value, stored);
    descriptor.ValueToControlPosition(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built with the size, since the input has no terminator and may hold zero bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < kNumSharedDescriptors; ++i)
        RoundTrip(*kSharedDescriptors[i].descriptor, text);
    RoundTrip(lag, text);
    RoundTrip(tune, text);
    thousandths.ValueToText(thousandths.TextToValue(text));

    static EngineContext context;
    // Made anew for each input, so no controller state carries over; only the context is shared.
    ChannelValues channel(&context, 0);
    // Takes whole groups of three: 8 bytes give messages at 0 and 3, and the last two are dropped.
    for (size_t at = 0; at + 3 <= size; at += 3) {
        channel.ProcessMidiMessage(MidiMessage(data + at, 3));
        channel.UpdateSmoothing();
    }
    return 0;
}
