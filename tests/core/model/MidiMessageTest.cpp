/*
 * Checks that a MidiMessage made from bytes, and its copy and assignment, hold exactly those
 * bytes, for an empty message up to one of six bytes, and that the channel follows from the first
 * byte.
 */
#include "MidiMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
Corvane::MidiMessage Message(const std::vector<uint8_t>& bytes)
{
    return Corvane::MidiMessage(bytes.data(), int32_t(bytes.size()));
}

TEST(MidiMessage, CopiesExactlyItsBytesInlineOrInABlock)
{
    const std::vector<std::vector<uint8_t>> messages = {
        {}, {0xF8}, {0xB0, 64, 127}, {0x90, 60, 100, 0}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}};
    for (const std::vector<uint8_t>& bytes : messages)
    {
        SCOPED_TRACE(bytes.size());
        const Corvane::MidiMessage original = Message(bytes);
        Corvane::MidiMessage copy(original);
        // The target starts with seven bytes, so the assignment has to replace longer content with
        // shorter, down to none.
        Corvane::MidiMessage assigned = Message({0xF0, 1, 2, 3, 4, 5, 0xF7});
        assigned = original;
        for (const Corvane::MidiMessage* message : {&original, static_cast<const Corvane::MidiMessage*>(&copy),
                                                   static_cast<const Corvane::MidiMessage*>(&assigned)})
        {
            ASSERT_EQ(message->GetLength(), int32_t(bytes.size()));
            EXPECT_EQ(std::vector<uint8_t>(message->GetData(), message->GetData() + message->GetLength()), bytes);
        }
        EXPECT_NE(copy.GetData(), original.GetData());
        // An empty message answers 0, a status from 0xF0 up answers -1, and others give their low
        // four bits.
        EXPECT_EQ(original.GetChannel(), bytes.empty() ? 0 : bytes[0] >= 0xF0 ? -1 : bytes[0] & 0x0F);
    }
}
} // namespace
