/*
 * Pins how parameter descriptors turn the integers they work in into limits, display text, stored
 * values and steps. Scaled descriptors take float bounds and are then asked about integers counted
 * in their finest step, so those expectations are scalings worked out by hand. TextOf and Stored
 * wrap the two conversions, while clipping and stepping are called directly on a Value. Modulation
 * is checked through the second descriptor that a descriptor hands out for its intensity.
 */
#include <string>

#include <gtest/gtest.h>

#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {
namespace {

std::string TextOf(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

// Gives the form meant for storage, which can differ from the integer passed in: 125 tenths of a
// cent come back as the float 12.5.
Value Stored(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return stored;
}

TEST(ValueDescriptorTest, CentsInTenthsShowOneDecimalAndStepByTenCents)
{
    // Ten steps make one cent, so the bounds 0 and 50 become the integers 0 and 500.
    const CentsParameterDescriptorTemplate<10> cents("Detune", 0.0f, 50.0f, false, true);
    EXPECT_EQ(cents.GetMinimumInt(), 0);
    EXPECT_EQ(cents.GetMaximumInt(), 500);
    EXPECT_EQ(TextOf(cents, 125), "12.5");
    EXPECT_EQ(cents.GetUnitText(), "cents");
    EXPECT_TRUE(ValuesEqual(Stored(cents, 125), FloatValue(12.5f)));
    // Counted in tenths like the value itself, so 100 is ten whole cents.
    EXPECT_EQ(cents.GetCoarseStep(), 100);
    Value stepped;
    // One step up with the last flag set moves by the coarse step: 125 + 100 = 225.
    cents.StepValue(stepped, IntValue(125), 1, true);
    EXPECT_EQ(IntOfValue(stepped), 225);
}

TEST(ValueDescriptorTest, PercentHundredthsOfASignedRangeShowThePlus)
{
    const PercentHundredthsParameterDescriptor percent("Amount", -100.0f, 100.0f, false, true);
    EXPECT_EQ(percent.GetMinimumInt(), -10000);
    EXPECT_EQ(percent.GetMaximumInt(), 10000);
    EXPECT_EQ(TextOf(percent, 2500), "+25.00");
    // Written as a product so that the expected float goes through the same kind of rounding,
    // since 0.01f has no exact binary form.
    EXPECT_TRUE(ValuesEqual(Stored(percent, 2500), FloatValue(2500 * 0.01f)));
}

TEST(ValueDescriptorTest, APitchTuneShowsSemitonesAndModulatesOverItsOwnRange)
{
    // The first pair of bounds limits the value, the second pair the modulation. Both are in
    // cents, and only the text divides by 100, so 150 reads as 1.50 semitones.
    const PitchTuneParameterDescriptorTemplate<1> tune("Tune", -4800.0f, 4800.0f, -4800.0f, 4800.0f, true);
    EXPECT_EQ(TextOf(tune, 150), "+1.50");
    EXPECT_EQ(TextOf(tune, -150), "-1.50");
    EXPECT_EQ(tune.GetCoarseStep(), 100);
    ASSERT_TRUE(tune.CanModulate());
    const ParameterDescriptor* intensity = tune.GetModulationIntensityDescriptor();
    // The intensity must be able to cross the whole modulation range in either direction: 4800 -
    // (-4800) = 9600.
    EXPECT_EQ(intensity->GetMinimumInt(), -9600);
    EXPECT_EQ(intensity->GetMaximumInt(), 9600);
    EXPECT_EQ(intensity->GetID(), tune.GetID() + 1);
    // Storage stays in cents although the text shows semitones.
    EXPECT_TRUE(ValuesEqual(Stored(tune, 150), FloatValue(150.0f)));

    // A narrower value range with a wider modulation range.
    const PitchTuneParameterDescriptorTemplate<1> narrow("Tune", 0.0f, 1200.0f, -2400.0f, 2400.0f, true);
    EXPECT_EQ(narrow.GetMaximumInt(), 1200);
    // Follows the modulation bounds, 2400 - (-2400) = 4800, and not the value's own width of 1200.
    EXPECT_EQ(narrow.GetModulationIntensityDescriptor()->GetMaximumInt(), 4800);
    EXPECT_EQ(TextOf(narrow, 100), "+1.00") << "the sign follows the modulation range";
}

TEST(ValueDescriptorTest, AFixedStringListSpansItsTextsAndIsNeverRealTime)
{
    // The length is passed separately as 25, so a text added here needs that argument and the
    // expected maximum of 24 changed too. The seven letters of the last entry set the maximum text
    // length.
    static const char* const texts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",  "j", "k", "l",      "m",
                                        "n", "o", "p", "q", "r", "s", "t", "u", "vw", "x", "y", "longest"};
    const FixedStringListParameterDescriptor list("List", texts, 25, nullptr, true, 0);
    EXPECT_EQ(list.GetMinimumInt(), 0);
    EXPECT_EQ(list.GetMaximumInt(), 24);
    EXPECT_EQ(list.GetMaxTextLength(), 7);
    EXPECT_EQ(list.GetParameterType(), ParameterDescriptor::kStringList);
    EXPECT_FALSE(list.IsRealTimeParameter());
    // The cast yields null for another descriptor type, hence the assertion before its use. The
    // converters are compared by address because they are shared instances.
    auto* intensity = dynamic_cast<const IntParameterDescriptor*>(list.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetTextConverter(), &IntegerNumberParameterTextConverter<0>::GetInstance());
    EXPECT_EQ(intensity->GetStorageConverter(), &GenericParameterStorageConverter::GetInstance());

    // The last argument is the lowest index on offer, so clipping raises 0 to 1.
    const FixedStringListParameterDescriptor fromOne("List", texts, 25, nullptr, false, 1);
    Value clipped = IntValue(0);
    fromOne.ClipValue(clipped);
    EXPECT_EQ(IntOfValue(clipped), 1) << "a list from 1 never offers its first text";
}

TEST(ValueDescriptorTest, AStringDescriptorCutsLongTextsToItsLength)
{
    const StringParameterDescriptor text("Text", 256);
    EXPECT_EQ(text.GetMaximumInt(), 256);
    Value value = TextValue(std::string(300, 'x'));
    text.ClipValue(value);
    EXPECT_EQ(value.ToText().size(), 256u);
    // A value that holds no text passes through the clip unchanged.
    Value number = IntValue(4);
    text.ClipValue(number);
    EXPECT_TRUE(ValuesEqual(number, IntValue(4)));
}

TEST(ValueDescriptorTest, ScaledValuesStepCoarselyByTheirClasssStep)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        int32_t coarseStep;
    };
    const ScaledValueParameterDescriptor<1> one("One", 0.0f, 10.0f, false, true);
    const ScaledValueParameterDescriptor<10> ten("Ten", 0.0f, 10.0f, false, true);
    const ScaledValueParameterDescriptor<100> hundred("Hundred", 0.0f, 10.0f, false, true);
    // At one step per cent, a coarse step of 10 is the same ten cents that take 100 steps in
    // tenths.
    const CentsParameterDescriptorTemplate<1> cents("Cents", -100.0f, 100.0f, false, true);
    const FrameRateParameterDescriptor frames("Frames", 1.0f, 60.0f, false, true);
    const PitchModParamDescriptors::TransposeSemitonesParameterDescriptor transpose("Transpose", -24, 24, false, true);
    const LagTimeParameterDescriptor lag("Lag", 0.0f, 10.0f, false, true);
    const Case cases[] = {{&one, 1},
                          {&ten, 10},
                          {&hundred, 100},
                          {&cents, 10},
                          {&PercentSignedDescriptor, 10},
                          {&PercentTenthsSignedDescriptor, 10},
                          {&PercentHundredthsSignedDescriptor, 100},
                          {&frames, 10},
                          {&BpmDescriptor, 100},
                          {&lag, 1000},
                          {&PanDescriptor, 10},
                          {&transpose, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->GetCoarseStep(), c.coarseStep) << c.descriptor->GetName();
}

} // namespace
} // namespace Corvane
