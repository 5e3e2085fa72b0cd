// The LFO's descriptors and the static descriptors of the LFO and the number generator:
// the frequency's range, tapers, octave intensity and its fast power of two, and the
// choice lists' stored codes.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "LfoParameterDescriptors.h"
#include "ModulationDescriptors.h"

namespace Corvane {
namespace {

using Intensity = ExponentialModulationIntensityParameterDescriptor<2, 1000>;

// The cast is unchecked, so the frequency's intensity descriptor has to be an object of exactly
// this instantiation. If its base or its steps per octave change, the alias above has to change
// with them.
const Intensity& FrequencyIntensity()
{
    return *static_cast<const Intensity*>(FrequencyParamDescriptor::GetInstance().GetModulationIntensityDescriptor());
}

TEST(LfoFrequencyDescriptorTest, RangeModulationRangeAndIntensitySpan)
{
    const FrequencyParamDescriptor& d = FrequencyParamDescriptor::GetInstance();
    EXPECT_EQ(d.GetName(), std::string("LFO Frequency"));
    // The integers are millihertz: 1 to 32000 stands for 0.001 Hz to 32 Hz, and the conversions at
    // the end of this test scale by 1000 between them and hertz.
    EXPECT_EQ(d.GetMinimumInt(), 1);
    EXPECT_EQ(d.GetMaximumInt(), 32000);
    EXPECT_EQ(d.GetUnitText(), "Hz");
    EXPECT_TRUE(d.CanModulate());
    EXPECT_TRUE(d.IsRealTimeParameter());
    // The logarithms are taken of the millihertz integers, so the lower bound is ln 1 = 0 and the
    // upper one ln 32000, about 10.37. The macro arithmetic further down builds on this zero.
    EXPECT_FLOAT_EQ(d.GetLogMinimum(), 0.0f);
    EXPECT_NEAR(d.GetLogMaximum(), std::log(32000.0), 1e-5);
    // floor(ln 0.001 x 1000 / ln 2) and ceil(ln 32 x 1000 / ln 2).
    EXPECT_EQ(d.GetModulationRangeMinimum(), int32_t(std::floor(std::log(0.001) * 1000.0 / std::log(2.0))));
    // ln 0.001 x 1000 / ln 2 is -9965.78, which floor takes to -9966. The upper end is exactly
    // five octaves, so a rounding error in the logarithms must not let ceil reach 5001.
    EXPECT_EQ(d.GetModulationRangeMinimum(), -9966);
    EXPECT_EQ(d.GetModulationRangeMaximum(), 5000);
    // An intensity can carry the frequency from one end of its range to the other, so its limits
    // are the sum of both distances, 9966 + 5000 = 14966, with either sign. The span is the larger
    // distance alone, and it is what a modulation sum of 1 amounts to.
    EXPECT_EQ(FrequencyIntensity().GetMinimumInt(), -14966);
    EXPECT_EQ(FrequencyIntensity().GetMaximumInt(), 14966);
    EXPECT_EQ(FrequencyIntensity().GetSpan(), 9966);

    Value stored;
    d.ConvertValueToStorage(stored, IntValue(2000));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 2.0f) << "stored in hertz";
    Value back;
    d.ConvertValueFromStorage(back, FloatValue(0.25f));
    EXPECT_EQ(IntOfValue(back), 250);
    std::string text;
    d.ConvertValueToText(text, IntValue(12345));
    EXPECT_EQ(text, "12.345");
}

TEST(LfoFrequencyDescriptorTest, ControlTaperPassesItsBreakPoints)
{
    const FrequencyParamDescriptor& d = FrequencyParamDescriptor::GetInstance();
    // Entry k belongs to position k / 10, so the eleven values divide the control into ten equal
    // parts. Between two of them the taper is linear in the value: 2500 lies midway between 2000
    // at 0.4 and 3000 at 0.5.
    const int32_t values[] = {1, 80, 400, 1000, 2000, 3000, 4200, 5700, 7500, 9500, 32000};
    for (int k = 0; k <= 10; ++k)
        EXPECT_NEAR(d.GetControlTaper()->ValueToPosition(IntValue(values[k])), k * 0.1f, 1e-5) << k;
    // Halfway between 2 Hz and 3 Hz at 0.45.
    EXPECT_NEAR(d.GetControlTaper()->ValueToPosition(IntValue(2500)), 0.45f, 1e-5);
}

TEST(LfoFrequencyDescriptorTest, OctaveIntensityTextAndStorage)
{
    const Intensity& intensity = FrequencyIntensity();
    Value stored;
    // The integer counts thousandths of an octave and the stored form is the factor 2^(value /
    // 1000), so -2000 is stored as 2^-2 = 0.25.
    intensity.ConvertValueToStorage(stored, IntValue(1000));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 2.0f);
    intensity.ConvertValueToStorage(stored, IntValue(-2000));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), 0.25f);
    Value back;
    intensity.ConvertValueFromStorage(back, FloatValue(0.5f));
    EXPECT_EQ(IntOfValue(back), -1000);
    // A factor that is no whole power of two checks the rounding on the way back: 1442.6951 is
    // 1000 / ln 2, so 3.0 gives 1584.96 and becomes 1585.
    intensity.ConvertValueFromStorage(back, FloatValue(3.0f));
    EXPECT_EQ(IntOfValue(back), int32_t(std::lround(std::log(3.0) * 1442.6951)));

    std::string text;
    intensity.ConvertValueToText(text, IntValue(0));
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // number of decimals open. A factor of one changes nothing, which the text marks as off.
    EXPECT_EQ(text.rfind("x1.0", 0), 0u) << text;
    EXPECT_NE(text.find(" (Off)"), std::string::npos) << text;
    intensity.ConvertValueToText(text, IntValue(1000));
    EXPECT_EQ(text.rfind("x2.0", 0), 0u) << text;
    EXPECT_EQ(text.find("(Off)"), std::string::npos);
    // The x in front is optional when typing and a comma counts as a decimal point, so the four
    // spellings of the factor 2 give the same 1000.
    for (const char* typed : {"x2", "2", "x2,0", "2.0"}) {
        Value value;
        intensity.ConvertTextToValue(value, typed);
        EXPECT_EQ(IntOfValue(value), 1000) << typed;
    }
}

// Within 1e-5 of 2^x: the rational form has no fourth-power term in its denominator.
TEST(LfoFrequencyDescriptorTest, Exp2FastFollowsThePowerOfTwo)
{
    // The lanes get x, -x, x / 2 and 0, so a result that leaked from one lane into another would
    // show. Comparing the quotient with 1 makes the bound a relative one, equally strict at 2^-20
    // and at 2^20.
    for (float x = -20.0f; x <= 20.0f; x += 0.37f) {
        const FourFloats result = Exp2Fast({x, -x, x * 0.5f, 0.0f});
        EXPECT_NEAR(result[0] / std::exp2(x), 1.0, 1e-5) << x;
        EXPECT_NEAR(result[1] / std::exp2(-x), 1.0, 1e-5) << x;
        EXPECT_NEAR(result[2] / std::exp2(x * 0.5f), 1.0, 1e-5) << x;
        EXPECT_FLOAT_EQ(result[3], 1.0f);
    }
    // The expected side is the function's own result at 128, since 2^128 lies just beyond the
    // largest finite float.
    EXPECT_FLOAT_EQ(Exp2Fast({1000.0f, 0, 0, 0})[0], Exp2Fast({128.0f, 0, 0, 0})[0]) << "clamped to 128";
}

TEST(LfoFrequencyDescriptorTest, ModulatedFrequencyByMacroAndModulationSums)
{
    struct Case
    {
        float stored;
        float macro;
        float sum;
    };
    const Case cases[] = {{2000, 0, 0},   {2000, 0, 0.1f}, {2000, 0, -0.25f}, {2000, 0.5f, 0}, {2000, -0.5f, 0},
                          {500, 1.0f, 0}, {500, -1.0f, 0}, {30000, 0, 1.0f},  {2, 0, -1.0f},   {8000, 0.25f, 0.3f}};
    for (const Case& c : cases) {
        double base = c.stored;
        if (c.macro != 0.0f) {
            // The macro moves the frequency on the logarithmic scale, by its fraction of the way
            // to the top or to the bottom. From 2000, +0.5 gives sqrt(2000 x 32000) = 8000 and
            // -0.5 gives sqrt(2000 x 1), about 44.7.
            const double l = std::log(base);
            const double moved = c.macro > 0 ? l + (std::log(32000.0) - l) * c.macro : l - (0.0 - l) * c.macro;
            base = std::clamp(std::exp(moved), 1.0, 32000.0);
        }
        // The modulation acts on the value the macro has already moved, and the result is clamped
        // once more. A sum of 0.1 is 996.6 thousandths of an octave, so 2000 becomes about 3991,
        // while 30000 with a sum of 1 stops at 32000.
        const double octaves = std::clamp(9966.0 * c.sum, -14966.0, 14966.0) * 0.001;
        const double expected = std::clamp(base * std::exp2(octaves), 1.0, 32000.0);
        const FourFloats hz = FrequencyParamDescriptor::GetModulatedFrequency(c.stored, c.macro, {c.sum, 0, 0, 0});
        EXPECT_NEAR(hz[0] / expected, 1.0, 1e-4) << c.stored << " " << c.macro << " " << c.sum;
        if (c.sum != 0.0f) {
            EXPECT_NEAR(hz[1] / base, 1.0, 1e-4) << "an unmodulated lane";
        }
    }
}

TEST(ModulationDescriptorsTest, LfoAndNumberGeneratorCatalogueEntries)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        const char* name;
        int32_t minimum;
        int32_t maximum;
        bool realTime;
        bool modulatable;
    };
    const Case cases[] = {
        {&LfoWaveformDescriptor, "LFO Waveform", 0, 18, false, true},
        {&LfoShapeModeDescriptor, "LFO Shape Mode", 0, 1, false, false},
        {&LfoSyncNotesModeDescriptor, "LFO Sync Notes Mode", 0, 1, false, false},
        {&LfoShapeDescriptor, "LFO Shape", -100, 100, true, true},
        {&LfoOffsetDescriptor, "LFO Offset", -100, 100, true, true},
        {&LfoPhaseDescriptor, "Phase", -180, 180, false, true},
        {&NumberGeneratorValueDescriptor, "NumberGenerator Value", -10000, 10000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.descriptor->GetName(), std::string(c.name));
        EXPECT_EQ(c.descriptor->GetMinimumInt(), c.minimum);
        EXPECT_EQ(c.descriptor->GetMaximumInt(), c.maximum);
        EXPECT_EQ(c.descriptor->IsRealTimeParameter(), c.realTime);
        EXPECT_EQ(c.descriptor->CanModulate(), c.modulatable);
    }

    // The catalogue keeps them in start-up order between the two type choices.
    int waveform = -1;
    int value = -1;
    int voiceType = -1;
    // The scan compares addresses, so the catalogue has to point at these global objects and not
    // at copies. An index left at -1 means not found, and the first check below also rejects index
    // 0, because a type choice has to come before the waveform.
    for (int i = 0; i < kNumModulationDescriptors; ++i) {
        if (kModulationDescriptors[i].descriptor == &LfoWaveformDescriptor)
            waveform = i;
        if (kModulationDescriptors[i].descriptor == &NumberGeneratorValueDescriptor)
            value = i;
        if (kModulationDescriptors[i].descriptor == &VoiceModulatorTypeDescriptor)
            voiceType = i;
    }
    EXPECT_GT(waveform, 0);
    EXPECT_GT(value, waveform);
    EXPECT_EQ(voiceType, value + 1);

    struct Text
    {
        const ParameterDescriptor* descriptor;
        int32_t value;
        const char* text;
    };
    const Text texts[] = {
        {&LfoWaveformDescriptor, 0, "Triangle"},
        {&LfoWaveformDescriptor, 13, "Random1 (S/H)"},
        {&LfoWaveformDescriptor, 18, "Random6 (Continuous)"},
        {&LfoShapeModeDescriptor, 1, "Asymmetric"},
        {&LfoSyncNotesModeDescriptor, 1, "Free Run"},
        {&LfoShapeDescriptor, 25, "+25"},
        {&LfoOffsetDescriptor, -7, "-7"},
        {&NumberGeneratorValueDescriptor, 5050, "+50.50"},
    };
    for (const Text& t : texts) {
        std::string text;
        t.descriptor->ConvertValueToText(text, IntValue(t.value));
        EXPECT_EQ(text, t.text);
    }
    EXPECT_EQ(LfoPhaseDescriptor.GetUnitText(), "deg");
}

TEST(ModulationDescriptorsTest, LfoChoiceListsStoreTheirCodes)
{
    struct Case
    {
        const ParameterDescriptor* descriptor;
        int32_t index;
        int32_t code;
    };
    // The index is the entry's place in the choice list and the code is the protocol's number for
    // it. The two need not agree and only the code is stored, so both directions are checked.
    const Case cases[] = {
        {&LfoShapeModeDescriptor, 0, TavuProtocolMessage::LFO::SHAPE_MODE_SYMMETRIC},
        {&LfoShapeModeDescriptor, 1, TavuProtocolMessage::LFO::SHAPE_MODE_ASYMMETRIC},
        {&LfoSyncNotesModeDescriptor, 0, TavuProtocolMessage::LFO::SYNC_NOTES_MODE_ORIGINAL},
        {&LfoSyncNotesModeDescriptor, 1, TavuProtocolMessage::LFO::SYNC_NOTES_MODE_FREE_RUN},
        {&LfoWaveformDescriptor, 7, TavuProtocolMessage::LFO::EXP_SAW_DOWN},
        {&LfoWaveformDescriptor, 15, TavuProtocolMessage::LFO::RANDOM_TIME},
    };
    for (const Case& c : cases) {
        Value stored;
        c.descriptor->ConvertValueToStorage(stored, IntValue(c.index));
        EXPECT_EQ(IntOfValue(stored), c.code) << c.descriptor->GetName();
        Value back;
        c.descriptor->ConvertValueFromStorage(back, IntValue(c.code));
        EXPECT_EQ(IntOfValue(back), c.index);
    }
    // Unknown codes: Asymmetric for the shape mode, the first entry for the others.
    struct Unknown
    {
        const ParameterDescriptor* descriptor;
        int32_t index;
    };
    // 42 has to remain a number that none of the three enumerations assigns. The shape mode's
    // fallback is the same index that an LFO message without a shape mode is read as.
    for (const Unknown& u : {Unknown{&LfoShapeModeDescriptor, 1}, Unknown{&LfoSyncNotesModeDescriptor, 0},
                             Unknown{&LfoWaveformDescriptor, 0}}) {
        Value back;
        u.descriptor->ConvertValueFromStorage(back, IntValue(42));
        EXPECT_EQ(IntOfValue(back), u.index) << u.descriptor->GetName();
    }
    Value stored;
    // The integers are hundredths of a percent: -2550 is stored as -25.5, just as 5050 is shown as
    // +50.50 above.
    NumberGeneratorValueDescriptor.ConvertValueToStorage(stored, IntValue(-2550));
    EXPECT_FLOAT_EQ(FloatOfValue(stored), -25.5f) << "float percent";
}

} // namespace
} // namespace Corvane
