/*
 * Pins the mapping between stored MIDI channels 0 to 15 and their shown numbers 1 to 16, with -1
 * as None, in both directions.
 */
#include "MidiChannelParameterDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
TEST(MidiChannelParameterDescriptor, ShowsChannelsFromOneAndNoneForMinusOne)
{
    const Corvane::MidiChannelParameterDescriptor::ParameterTextConverter converter;
    struct Case
    {
        int32_t value;
        const char* text;
    };
    for (const Case& c : {Case{-1, "None"}, Case{0, "1"}, Case{15, "16"}})
    {
        EXPECT_EQ(converter.ValueToText(c.value), c.text);
        EXPECT_EQ(converter.TextToValue(c.text), c.value);
    }
    // The leading blank and the trailing letter are ignored, and the shown 3 is stored as 2.
    EXPECT_EQ(converter.TextToValue(" 3x"), 2);
    EXPECT_EQ(converter.TextToValue("none"), -1); // no digits
    EXPECT_EQ(Corvane::MidiChannelDescriptor.GetMinimumInt(), 0);
    EXPECT_EQ(Corvane::MidiChannelDescriptor.GetMaximumInt(), 15);
}
} // namespace
