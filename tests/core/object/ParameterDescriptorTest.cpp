/*
 * Checks how integer parameter descriptors and storage converters turn a value into its other
 * forms: clipped or stepped values, control positions, texts, protocol messages and stored values.
 * The descriptor tests build small descriptors on the stack, some as local subclasses that
 * override one virtual method, and compare results with numbers worked out from the range. The
 * converter tests call ToStorage and FromStorage on shared instances or on local tables. Several
 * tests reuse one output Value, so an expectation has to stand before the next call that
 * overwrites it.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "ParameterStorageConverter.h"
#include "descriptors/GainDecibelParameterDescriptor.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {
namespace {

// Returning the constructor call directly lets C++17 build the descriptor in the caller's
// variable. The id test depends on this, because it compares the address found in the map with
// that of its own variable.
BasicParameterDescriptor MakeRange(int32_t minimum, int32_t maximum, bool withIntensity = false)
{
    return BasicParameterDescriptor("Range", minimum, maximum, nullptr, ParameterDescriptor::kNumericInt, nullptr,
                                    withIntensity, true);
}

// Writes plain decimal numbers, so a joined text shows exactly what is added for the unit. The
// unit is kept as a bare pointer, so its text must outlive the converter; the tests pass string
// literals.
class UnitConverter : public ParameterTextConverter
{
public:
    explicit UnitConverter(const char* unitText) : unit(unitText) {}
    std::string ValueToText(int32_t value) const override { return std::to_string(value); }
    int32_t TextToValue(const std::string& text) const override { return std::atoi(text.c_str()); }
    std::string GetUnitText() const override { return unit; }
    const char* unit;
};

TEST(ParameterDescriptorTest, IdsComeFromTheMapAndAreNeverReused)
{
    int64_t goneId;
    {
        // The inner block ends this descriptor's life while its id is kept outside. Afterwards the
        // id must find nothing, and the next descriptor must get a larger one.
        BasicParameterDescriptor first = MakeRange(0, 1);
        goneId = first.GetID();
        EXPECT_GE(goneId, 2);
        EXPECT_EQ(ParameterDescriptorMap::GetInstance()->Find(goneId), &first);
    }
    EXPECT_EQ(ParameterDescriptorMap::GetInstance()->Find(goneId), nullptr);
    BasicParameterDescriptor second = MakeRange(0, 1);
    EXPECT_GT(second.GetID(), goneId);
    EXPECT_EQ(NullParameterDescriptor.GetID(), 0) << "the placeholder is not registered";
}

TEST(ParameterDescriptorTest, ClippingReadsOtherKindsAsZero)
{
    // The range leaves out 0 on purpose: an input read as 0 is clipped up to 5. The numbers 7, 8
    // and 9 lie inside the range, so converting them instead of reading 0 would show up as a
    // result other than 5.
    BasicParameterDescriptor range = MakeRange(5, 10);
    const Value inputs[] = {FloatValue(7.0f), TextValue("8"), Value(), Int64Value(9)};
    for (const Value& input : inputs) {
        Value clipped = input;
        range.ClipValue(clipped);
        EXPECT_EQ(clipped.GetTag(), Value::kInt);
        EXPECT_EQ(clipped.ToInt(), 5);
    }
}

TEST(ParameterDescriptorTest, StepValueFineIgnoresRangeCoarseMovesByPositionOnWideRanges)
{
    // The two ranges differ by one to sit on either side of the limit for wide ranges. On the
    // narrow one a coarse step still moves by 1, so 5 and 3 steps give 8; the fine step to -5
    // passes the minimum of 0 unclipped.
    BasicParameterDescriptor narrow = MakeRange(0, 248);
    BasicParameterDescriptor wide = MakeRange(0, 249);
    Value out;
    narrow.StepValue(out, IntValue(5), -10, false);
    EXPECT_EQ(IntOfValue(out), -5);
    narrow.StepValue(out, IntValue(5), 3, true);
    EXPECT_EQ(IntOfValue(out), 8);
    // Ten coarse steps make 0.04 of travel, 0.004 each. 100/249 + 0.04 is about 0.4416, which lies
    // near 110 on this range.
    wide.StepValue(out, IntValue(100), 10, true);
    // 100/249 + 0.04 of travel, quantized at one step.
    Value expected;
    wide.ControlPositionToValue(expected, wide.ValueToControlPosition(IntValue(100)) + 0.04f, true, 1.0f);
    EXPECT_EQ(IntOfValue(out), IntOfValue(expected));
    EXPECT_GT(IntOfValue(out), 105);
}

// A step count can come from a peer: the stepped value stops at the ends of 32 bits.
TEST(ParameterDescriptorTest, StepValueSaturatesInsteadOfWrapping)
{
    // A coarse step of 1000000 makes small step counts overflow: 5000 steps are 5000000000, more
    // than 32 bits hold. The range of 0 to 10 is far smaller than the expected results, which
    // shows that stepping does not clip to it.
    class CoarseRange : public BasicParameterDescriptor
    {
    public:
        CoarseRange() : BasicParameterDescriptor("Coarse", 0, 10, nullptr, kNumericInt, nullptr, false, true) {}
        int32_t GetCoarseStep() const override { return 1000000; }
    } coarse;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The rows cover the sum and the product. -1 plus kMin passes the lower end by one and stops
    // there, while 0 plus kMin lands on it exactly. kMax steps of 1000000 come to about 2.1e15,
    // which needs 64-bit arithmetic. The last row, 7 - 3000000, stays within 32 bits and must come
    // out unchanged.
    const struct
    {
        int32_t value;
        int32_t steps;
        bool coarse;
        int32_t expected;
    } cases[] = {
        {kMax - 1, 10, false, kMax}, {kMin + 1, -10, false, kMin}, {0, kMin, false, kMin},   {-1, kMin, false, kMin},
        {0, 5000, true, kMax},       {0, -5000, true, kMin},       {kMax, kMax, true, kMax}, {7, -3, true, 7 - 3000000},
    };
    for (const auto& c : cases) {
        Value out;
        coarse.StepValue(out, IntValue(c.value), c.steps, c.coarse);
        EXPECT_EQ(IntOfValue(out), c.expected) << c.value << " by " << c.steps << (c.coarse ? " coarse" : "");
    }
}

TEST(ParameterDescriptorTest, ControlPositionsMapLinearlyWithQuantization)
{
    BasicParameterDescriptor range = MakeRange(0, 10000);
    Value out;
    range.ControlPositionToValue(out, 0.12345f, false, 1.0f);
    EXPECT_EQ(IntOfValue(out), 1234);
    // Quantization rounds the same position to a multiple of 10, so 1234 becomes 1230. The end of
    // the travel must still reach 10000 exactly.
    range.ControlPositionToValue(out, 0.12345f, true, 1.0f);
    EXPECT_EQ(IntOfValue(out), 1230);
    range.ControlPositionToValue(out, 1.0f, true, 1.0f);
    EXPECT_EQ(IntOfValue(out), 10000);
    // Positions outside 0 to 1 stop at the ends of the range; unclipped, 1.7 would give 17000 and
    // -3 would give -30000.
    range.ControlPositionToValue(out, 1.7f, false, 1.0f);
    EXPECT_EQ(IntOfValue(out), 10000);
    range.ControlPositionToValue(out, -3.0f, false, 1.0f);
    EXPECT_EQ(IntOfValue(out), 0);
    EXPECT_FLOAT_EQ(range.ValueToControlPosition(IntValue(2500)), 0.25f);

    BasicParameterDescriptor negative = MakeRange(-10000, 10000);
    negative.ControlPositionToValue(out, 0.25f, true, 1.0f);
    // slope 20000: m = 19.98, step 50; -5000 stays, being a multiple.
    EXPECT_EQ(IntOfValue(out), -5000);
    negative.ControlPositionToValue(out, 0.2506f, true, 1.0f);
    EXPECT_EQ(IntOfValue(out), -5000) << "-4987 rounds toward the nearer multiple of 50";

    // A range of one value has a width of 0. Dividing by it would give NaN, which fails this
    // comparison, so the position has to be a plain 0.
    BasicParameterDescriptor single = MakeRange(3, 3);
    EXPECT_EQ(single.ValueToControlPosition(IntValue(3)), 0.0f);
}

TEST(ParameterDescriptorTest, ValidValueCacheDrivesThePositionMapping)
{
    class Sparse : public BasicParameterDescriptor
    {
    public:
        Sparse() : BasicParameterDescriptor("Sparse", 0, 9, nullptr, kNumericInt, nullptr, false, false) {}
        bool IsValidValue(const Value& value) const override { return IntOfValue(value) % 3 == 0; }
    } sparse;
    std::vector<Value> valid;
    EXPECT_TRUE(sparse.GetValidValues(valid));
    ASSERT_EQ(valid.size(), 4u);
    // Virtual calls made while the base constructor runs do not reach Sparse::IsValidValue, so the
    // cache is rebuilt here, once the object is complete.
    sparse.RebuildValidValueCache();
    EXPECT_EQ(sparse.GetValidValueCache(), (std::vector<int32_t>{0, 3, 6, 9}));
    Value out;
    // Positions run over the four cache entries, not over 0 to 9: 0.6 * 3 is 1.8, which rounds to
    // index 2 and gives 6. In the other direction 4 is not a valid value and takes the position of
    // 6, the next valid one above it, at index 2 of 3.
    sparse.ControlPositionToValue(out, 0.6f, true, 1.0f);
    EXPECT_EQ(IntOfValue(out), 6);
    EXPECT_FLOAT_EQ(sparse.ValueToControlPosition(IntValue(4)), 2.0f / 3.0f);

    class Nothing : public BasicParameterDescriptor
    {
    public:
        Nothing() : BasicParameterDescriptor("Nothing", 0, 9, nullptr, kNumericInt, nullptr, false, false) {}
        bool IsValidValue(const Value&) const override { return false; }
    } nothing;
    // The vector still holds the four values from above, so finding it empty shows that the call
    // clears it first. The result is true even when no value is valid.
    EXPECT_TRUE(nothing.GetValidValues(valid));
    EXPECT_TRUE(valid.empty());
}

TEST(ParameterDescriptorTest, IntensityDescriptorDoublesTheModulationRange)
{
    // The target is 127 wide, which gives intensities from -127 to 127. The span is 64, the larger
    // distance of an end from 0, and the normalized maximum is 63/64 = 0.984375.
    BasicParameterDescriptor target("Cutoff", -64, 63, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true);
    ASSERT_TRUE(target.CanModulate());
    auto* intensity = dynamic_cast<ModulationIntensityParameterDescriptor*>(target.GetModulationIntensityDescriptor());
    ASSERT_NE(intensity, nullptr);
    EXPECT_STREQ(intensity->GetName(), "Cutoff Modulation Intensity");
    EXPECT_EQ(intensity->GetMinimumInt(), -127);
    EXPECT_EQ(intensity->GetMaximumInt(), 127);
    EXPECT_EQ(intensity->GetSpan(), 64);
    EXPECT_FLOAT_EQ(intensity->GetNormalizedMinimum(), -1.0f);
    EXPECT_FLOAT_EQ(intensity->GetNormalizedMaximum(), 0.984375f);
}

TEST(ParameterDescriptorTest, TheProtocolFormCarriesRangeTypeAndUnit)
{
    static const UnitConverter dB("dB");
    // The limits travel as the raw integers -850 and 120, whatever the unit. This descriptor has
    // no taper, so that field must be absent from the message.
    BasicParameterDescriptor gain("Gain", -850, 120, &dB, ParameterDescriptor::kDatabaseUuidSelector, nullptr, true,
                                  true);
    TavuProtocolMessage::ParameterDescriptor message;
    gain.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Gain");
    EXPECT_EQ(message.min_value().int_value(), -850);
    EXPECT_EQ(message.max_value().int_value(), 120);
    EXPECT_TRUE(message.can_modulate());
    EXPECT_TRUE(message.allow_undo());
    EXPECT_EQ(message.type(), TavuProtocolMessage::ParameterDescriptor::DATABASE_UUID_SELECTOR);
    EXPECT_EQ(message.unit_text(), "dB");
    EXPECT_FALSE(message.has_control_taper());

    Value internal;
    // The way back for the type: the stored integer 8 has to become the internal constant again.
    ParameterTypeStorageConverter::GetInstance().FromStorage(internal, nullptr, IntValue(8));
    EXPECT_EQ(IntOfValue(internal), ParameterDescriptor::kDatabaseUuidSelector);
}

TEST(ParameterDescriptorTest, UnitTextJoinsTheValueText)
{
    static const UnitConverter percent("%"), hertz("Hz"), none("");
    struct Case
    {
        const ParameterTextConverter* converter;
        const char* expected;
    };
    // A percent sign follows the number directly, while a unit such as Hz is set off by a space.
    const Case cases[] = {{&percent, "42%"}, {&hertz, "42 Hz"}, {&none, "42"}};
    for (const Case& c : cases) {
        BasicParameterDescriptor descriptor("U", 0, 100, c.converter, ParameterDescriptor::kNumericInt, nullptr, false,
                                            false);
        IntParameter parameter;
        parameter.Init("U", &descriptor, IntValue(42), 1);
        EXPECT_EQ(parameter.GetValueText(true), c.expected);
    }
}

// Counts its notifications and can remove itself from within one. The pointer given to the
// constructor is just tested for null; the listener leaves the descriptor that notified it.
class ChangeCounter : public ParameterDescriptor::Listener
{
public:
    explicit ChangeCounter(ParameterDescriptor* descriptorToLeave = nullptr) : leave(descriptorToLeave) {}
    void DescriptorChanged(ParameterDescriptor* descriptor) override
    {
        ++changes;
        if (leave != nullptr)
            descriptor->RemoveListener(this);
    }
    int changes = 0;
    ParameterDescriptor* leave;
};

TEST(ParameterDescriptorTest, ListenersMayLeaveDuringANotification)
{
    BasicParameterDescriptor descriptor = MakeRange(0, 1);
    // In the first round the leaving counter removes itself inside its own callback, and the
    // second round must no longer reach it, hence 1 and 2. The removal must not make the running
    // notification skip the other listener.
    ChangeCounter leaving(&descriptor), staying;
    descriptor.AddListener(&leaving);
    descriptor.AddListener(&staying);
    descriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
    descriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
    EXPECT_EQ(leaving.changes, 1);
    EXPECT_EQ(staying.changes, 2);
    // Locals die in reverse order, so the counter goes before the descriptor. Removing it here
    // keeps the descriptor from holding a pointer to a dead listener.
    descriptor.RemoveListener(&staying);
}

TEST(StorageConverterTest, ScaledFloatsStoreByTheRoundedReciprocal)
{
    const auto& hundred = ScaledFloatParameterStorageConverter<100>::GetInstance();
    const auto& ten = ScaledFloatParameterStorageConverter<10>::GetInstance();
    const auto& thousand = ScaledFloatParameterStorageConverter<1000>::GetInstance();
    const auto& two = ScaledFloatParameterStorageConverter<2>::GetInstance();
    Value out;
    hundred.ToStorage(out, nullptr, IntValue(1));
    EXPECT_EQ(out.GetTag(), Value::kFloat);
    // Compared exactly, because the stored form is defined as a product with the float 0.01; the
    // other results allow for rounding in the last digits.
    EXPECT_EQ(out.ToFloat(), 0.01f * 1.0f);
    hundred.ToStorage(out, nullptr, IntValue(-250));
    EXPECT_FLOAT_EQ(out.ToFloat(), -2.5f);
    ten.ToStorage(out, nullptr, IntValue(125));
    EXPECT_FLOAT_EQ(out.ToFloat(), 12.5f);

    struct Case
    {
        const ParameterStorageConverter* converter;
        Value stored;
        int32_t expected;
    };
    // Halves round away from zero: 0.015 * 100 is 1.5 and gives 2, and -0.015 gives -2. An integer
    // in place of a float reads as 0, so the stored 7 does not become 70.
    const Case cases[] = {
        {&ten, FloatValue(12.5f), 125},      {&hundred, FloatValue(0.015f), 2}, {&hundred, FloatValue(-0.015f), -2},
        {&thousand, FloatValue(0.0005f), 1}, {&two, FloatValue(1.5f), 3},       {&ten, IntValue(7), 0},
    };
    for (const Case& c : cases) {
        c.converter->FromStorage(out, nullptr, c.stored);
        EXPECT_EQ(out.GetTag(), Value::kInt);
        EXPECT_EQ(out.ToInt(), c.expected) << c.stored.ToText();
    }
}

TEST(StorageConverterTest, GainStoresTheBottomAsMinusInfinity)
{
    const auto& gain = MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::GetInstance();
    Value out;
    // Values count tenths of a decibel. The bottom of -850 and anything below it, here -900, store
    // as -1000, while -849, one step higher, stores as the ordinary -84.9.
    for (int32_t bottom : {-850, -900}) {
        gain.ToStorage(out, nullptr, IntValue(bottom));
        EXPECT_EQ(out.ToFloat(), -1000.0f);
    }
    gain.ToStorage(out, nullptr, IntValue(-849));
    EXPECT_FLOAT_EQ(out.ToFloat(), -84.9f);
    gain.ToStorage(out, nullptr, TextValue("x"));
    EXPECT_EQ(out.ToFloat(), 0.0f);
    // Reading back just scales: -1000 * 10 is -10000, so the converter itself does not return to
    // the bottom of -850.
    gain.FromStorage(out, nullptr, FloatValue(-1000.0f));
    EXPECT_EQ(out.ToInt(), -10000);
}

TEST(StorageConverterTest, TablesFallBackToTheirDefault)
{
    enum class Kind
    {
        A,
        B,
        C,
        D
    };
    // An entry's position is the internal value and its content the stored one. The last template
    // argument is the internal value used when a stored number is not in the table: 99 gives 3.
    const TableMappingStorageConverter<int, Kind, 4, 3> noteLength({10, 20, 30, 40});
    const TableMappingStorageConverter<int, Kind, 2, 0> twoEntries({5, 0});
    Value out;
    noteLength.FromStorage(out, nullptr, IntValue(99));
    EXPECT_EQ(out.ToInt(), 3);
    noteLength.ToStorage(out, nullptr, IntValue(2));
    EXPECT_EQ(out.ToInt(), 30);
    noteLength.ToStorage(out, nullptr, FloatValue(2.0f));
    EXPECT_EQ(out.ToInt(), 10) << "not an integer: the first entry";
    // The fallback of this table is index 0, so a result of 1 shows that the stored 0 was really
    // found in the second entry.
    twoEntries.FromStorage(out, nullptr, IntValue(0));
    EXPECT_EQ(out.ToInt(), 1);
    twoEntries.FromStorage(out, nullptr, IntValue(5));
    EXPECT_EQ(out.ToInt(), 0);
    twoEntries.FromStorage(out, nullptr, TextValue("5"));
    EXPECT_EQ(out.ToInt(), 1) << "a text reads as integer 0, the index of the entry that holds 0";
}

} // namespace
} // namespace Corvane
