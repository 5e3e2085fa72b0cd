#include "EngineContext.h"
#include "MidiMessage.h"
#include "Performance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
Corvane::MidiMessage Message(const std::vector<uint8_t>& bytes)
{
    return Corvane::MidiMessage(bytes.data(), int32_t(bytes.size()));
}

TEST(Performance, DispatchKeepsTheDamperOfItsOwnChannelState)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t sourceKind;
        uint8_t releaseOnly;
        uint8_t expected; // damper state after the event, starting from 90
    };
    const Case cases[] = {
        {"pedal down on channel 1", {0xB0, 64, 127}, 0, 0, 127},
        {"pedal up on channel 16", {0xBF, 64, 0}, 0, 0, 0},
        {"routed event", {0xB3, 64, 20}, 2, 0, 20},
        {"reset all controllers", {0xB0, 121, 0}, 0, 0, 0},
        {"other controller", {0xB0, 65, 0}, 0, 0, 90},
        {"note-on with the damper's numbers", {0x90, 64, 0}, 0, 0, 90},
        {"control change without its value", {0xB0, 64}, 0, 0, 90},
        {"channel-addressed", {0xB0, 64, 0}, 1, 0, 90},
        {"release-only", {0xB0, 64, 0}, 0, 1, 90},
        {"system exclusive", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 0, 0, 90},
        {"system common", {0xF2, 64, 0}, 0, 0, 90},
        {"system real-time", {0xFF, 64, 0}, 0, 0, 90},
        {"empty", {}, 0, 0, 90},
    };
    Corvane::EngineContext context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Corvane::Performance performance("Pool Object", &context);
        // The playing performance: one in another state takes only releases and pedals.
        performance.QmtStateMachine::Start();
        EXPECT_EQ(performance.GetContext(), &context);
        performance.DispatchMidiEvent({}, Message({0xB0, 64, 90}), false);
        ASSERT_EQ(performance.GetDamperPedalState(), 90);

        Corvane::MidiMessageContext source;
        source.sourceKind = c.sourceKind;
        source.releaseOnly = c.releaseOnly;
        performance.DispatchMidiEvent(source, Message(c.bytes), false);
        EXPECT_EQ(int(performance.GetDamperPedalState()), int(c.expected));
    }
}

} // namespace
