// The envelope descriptors: their catalogue entries, curve texts, the time tapers at two
// sub-rate multiples and the intensity ranges of the two level kinds.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "EnvelopeParameterDescriptors.h"
#include "ModulationDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
// Named, so that its helpers share a unity unit with other descriptor tests.
namespace EnvelopeDescriptorsTests {
namespace {

std::string Text(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

float Stored(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return FloatOfValue(stored);
}

int32_t FromStored(const ParameterDescriptor& descriptor, const Value& stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, stored);
    return IntOfValue(value);
}

int IndexOf(const ParameterDescriptor* descriptor)
{
    for (int i = 0; i < kNumModulationDescriptors; ++i)
        if (kModulationDescriptors[i].descriptor == descriptor)
            return i;
    return -1;
}

TEST(EnvelopeDescriptorsTest, CatalogueEntriesHaveTheirRangesFlagsAndStartUpOrder)
{
    struct Entry
    {
        const ParameterDescriptor* descriptor;
        const char* name;
        int32_t minimum, maximum;
        bool realTime, modulatable;
    };
    const Entry entries[] = {
        {&AnalogAdsrTimeDescriptor, "Analog ADSR Time", 0, 90000, false, true},
        {&EGStartFromDescriptor, "EG Start From", 0, 1, false, true},
        {&AnalogAdsrAttackOvershootDescriptor, "Analog ADSR Attack Overshoot", 0, 20, true, true},
        {&VoiceModulatorTypeDescriptor, "Voice Modulator Type", 0, 10, false, false},
        {&EGCurveIntegerDescriptor, "EG Curve Integer", 0, 10, false, true},
        {&EGCurveTenthsDescriptor, "EG Curve Tenths", 0, 100, true, true},
        {&EGLevelUnipolarExtendedDescriptor, "EG Level Unipolar Extended", 0, 100, true, true},
        {&EGLevelBipolarDescriptor, "EG Level Bipolar", -100, 100, true, true},
    };
    int previous = IndexOf(&LoopRepeatDescriptor);
    ASSERT_GE(previous, 0);
    for (const Entry& e : entries) {
        EXPECT_EQ(std::string(e.descriptor->GetName()), e.name);
        EXPECT_EQ(e.descriptor->GetMinimumInt(), e.minimum) << e.name;
        EXPECT_EQ(e.descriptor->GetMaximumInt(), e.maximum) << e.name;
        EXPECT_EQ(e.descriptor->IsRealTimeParameter(), e.realTime) << e.name;
        EXPECT_EQ(e.descriptor->CanModulate(), e.modulatable) << e.name;
        EXPECT_EQ(e.descriptor->CanModulate(), e.descriptor->GetModulationIntensityDescriptor() != nullptr) << e.name;
        const int index = IndexOf(e.descriptor);
        EXPECT_GT(index, previous) << e.name << " is built after the one before it";
        previous = index;
    }
}

TEST(EnvelopeDescriptorsTest, TextsStorageAndCoarseSteps)
{
    EXPECT_EQ(Text(EGCurveIntegerDescriptor, 0), "0 (linear)");
    EXPECT_EQ(Text(EGCurveIntegerDescriptor, 5), "5");
    EXPECT_EQ(Text(EGCurveIntegerDescriptor, 9), "9");
    EXPECT_EQ(Text(EGCurveIntegerDescriptor, 10), "10 (exp/log)");
    EXPECT_EQ(Text(EGCurveTenthsDescriptor, 55), "5.5");
    EXPECT_EQ(Text(EGLevelBipolarDescriptor, 40), "+40");
    EXPECT_EQ(Text(EGLevelUnipolarExtendedDescriptor, 40), "40");
    EXPECT_EQ(Text(EGStartFromDescriptor, 0), "Zero");
    EXPECT_EQ(Text(EGStartFromDescriptor, 1), "Current Value");

    EXPECT_FLOAT_EQ(Stored(EGCurveTenthsDescriptor, 55), 5.5f);
    EXPECT_EQ(FromStored(EGCurveTenthsDescriptor, FloatValue(5.5f)), 55);
    EXPECT_FLOAT_EQ(Stored(EGCurveIntegerDescriptor, 7), 7.0f);
    EXPECT_FLOAT_EQ(Stored(EGLevelBipolarDescriptor, -35), -35.0f);
    EXPECT_FLOAT_EQ(Stored(AnalogAdsrAttackOvershootDescriptor, 12), 12.0f);
    EXPECT_FLOAT_EQ(Stored(AnalogAdsrTimeDescriptor, 250), 0.25f) << "milliseconds are stored as seconds";
    EXPECT_EQ(FromStored(AnalogAdsrTimeDescriptor, FloatValue(1.5f)), 1500);

    EXPECT_EQ(EGCurveIntegerDescriptor.GetCurveScale(), 1.0f);
    EXPECT_EQ(EGCurveTenthsDescriptor.GetCurveScale(), 10.0f);
    EXPECT_EQ(EGCurveIntegerDescriptor.GetCoarseStep(), 1);
    EXPECT_EQ(EGCurveTenthsDescriptor.GetCoarseStep(), 10);
    EXPECT_EQ(EGLevelBipolarDescriptor.GetCoarseStep(), 10);
    EXPECT_EQ(EGLevelUnipolarExtendedDescriptor.GetCoarseStep(), 10);
}

TEST(EnvelopeDescriptorsTest, LevelIntensitiesSpanTheirOwnRanges)
{
    const ParameterDescriptor* bipolar = EGLevelBipolarDescriptor.GetModulationIntensityDescriptor();
    const ParameterDescriptor* extended = EGLevelUnipolarExtendedDescriptor.GetModulationIntensityDescriptor();
    EXPECT_EQ(bipolar->GetMinimumInt(), -100);
    EXPECT_EQ(bipolar->GetMaximumInt(), 100);
    EXPECT_EQ(extended->GetMinimumInt(), -150);
    EXPECT_EQ(extended->GetMaximumInt(), 150);
    EXPECT_NE(dynamic_cast<const ParameterDescriptorEGUnipolarExtendedLevel::
                               EGUnipolarExtendedLevelModulationIntensityParameterDescriptor*>(extended),
              nullptr);
}

TEST(EnvelopeDescriptorsTest, TimeTapersPlaceTheirQuartersAtTheirTimes)
{
    struct Case
    {
        int32_t multiple;
        int32_t quarter, half, threeQuarters;
    };
    for (const Case& c : {Case{1, 75, 750, 3750}, Case{8, 46, 93, 468}, Case{4, 18, 187, 937}}) {
        EGTimeParameterDescriptor descriptor(90.0f, 11.0f, c.multiple);
        EXPECT_EQ(std::string(descriptor.GetName()), "EG Time");
        const double ticksPerSecond = 48000.0 / (64.0 * c.multiple);
        EXPECT_EQ(descriptor.GetScale(), float(ticksPerSecond));
        EXPECT_EQ(descriptor.GetMinimumInt(), 0);
        EXPECT_NEAR(descriptor.GetMaximumInt(), 90.0 * ticksPerSecond, 1.0) << c.multiple;
        EXPECT_FLOAT_EQ(descriptor.GetFloorSeconds(), 0.00533f);
        const auto& points =
            static_cast<const PiecewiseLinearParameterControlTaper*>(descriptor.GetControlTaper())->GetBreakPoints();
        ASSERT_EQ(points.size(), 5u);
        const int32_t expected[] = {0, c.quarter, c.half, c.threeQuarters, descriptor.GetMaximumInt()};
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(points[i].position, 0.25f * float(i));
            EXPECT_EQ(IntOfValue(points[i].value), expected[i]) << c.multiple << " point " << i;
        }
    }
    const auto& analog =
        static_cast<const PiecewiseLinearParameterControlTaper*>(AnalogAdsrTimeDescriptor.GetControlTaper())
            ->GetBreakPoints();
    ASSERT_EQ(analog.size(), 5u);
    const int32_t ms[] = {0, 100, 1000, 5000, 90000};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(IntOfValue(analog[i].value), ms[i]);
}

} // namespace
} // namespace EnvelopeDescriptorsTests
} // namespace Corvane
