/*
 * Tests modulations as children of an IntParameter: creating them, storing them in messages,
 * reading the modulated value per lane, and moving them to another parameter with undo. The
 * parameter sits under an owner that is both its parent object and its modulation context. A read
 * goes from the parameter to its modulations, whose source ids the owner resolves to a constant
 * source with lanes set by the test. The owner's matrix keeps a row for each of these modulations.
 * Parameters and descriptors are not owned by the object tree, so tests delete the modulations and
 * detach the parameters before either is destroyed.
 */
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "Modulation.h"
#include "ModulationContext.h"
#include "ObjectDirectory.h"
#include "Parameter.h"
#include "UndoManager.h"
#include "Parameter/ParameterValue.pb.h"

namespace Corvane {
namespace {

// A four-output source whose lane values a test sets.
class ConstantSource : public ModulationSource
{
public:
    ConstantSource() : ModulationSource("Constant") {}
    // Each output scales the lanes by its index plus one, so output 2 gives three times the set
    // values and a wrong output shows in the result.
    void GetValue(FourFloats& out, const ModulationSourceData*, int outputIndex) const noexcept override
    {
        out = values;
        for (float& lane : out)
            lane *= float(outputIndex + 1);
    }
    // Limits the source to the four outputs that one modulator slot has ids for.
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < 4; }
    FourFloats values{};
};

constexpr int kSlotSource = 451;    // output 0 of the first program modulator slot
constexpr int kMissingSource = 455; // the second slot, which does not exist

// A modulation scope that provides the first modulator slot's four outputs.
class ContextOwner : public ServerObject, public ModulationContext
{
public:
    // The engine pointer is kept here as well, for GetContext. A parent context is searched when
    // this one does not know an id.
    ContextOwner(EngineContext* engine, ModulationContext* parentContext, bool voice = false)
        : ServerObject(""),
          ModulationContext(engine, parentContext, "Modulation Source Test", "Modulation Target Test"),
          engineContext(engine),
          voiceContext(voice)
    {
    }
    // Detaches whatever is still listed without deleting it, since the children are held by the
    // tests.
    ~ContextOwner() override { RemoveChildren(0, GetNumChildren(), false); }
    EngineContext* GetContext() const override { return engineContext; }
    ModulationContext* GetModulationContext() const override { return const_cast<ContextOwner*>(this); }
    Object* GetOwnerObject() const override { return const_cast<ContextOwner*>(this); }
    bool IsVoiceContext() const override { return voiceContext; }
    // Answers for 451 to 454. kMissingSource is 455, the first id past them, and so finds nothing
    // here.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        if (id >= kSlotSource && id < kSlotSource + 4 && source.HasOutput(ModulationSource::OutputIndexOfId(id)))
            return const_cast<ConstantSource*>(&source);
        return nullptr;
    }

    ConstantSource source;

private:
    EngineContext* engineContext;
    bool voiceContext;
};

class ModulationTest : public ::testing::Test
{
protected:
    // A parameter over the range, with an intensity descriptor, under the context owner.
    IntParameter& MakeParameter(int32_t minimum, int32_t maximum, int32_t value)
    {
        // Held by pointer so that the addresses given to parameters stay valid when the vector
        // grows. The second to last flag asks for an intensity descriptor, without which
        // modulations have no effect.
        descriptors.push_back(std::make_unique<BasicParameterDescriptor>(
            "Test Range", minimum, maximum, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true));
        parameters.push_back(std::make_unique<IntParameter>());
        // The owner lists the parameter as a child, but the vector owns it, so TearDown has to
        // take it off the list.
        owner.AddParameter(parameters.back().get(), "Level", descriptors.back().get(), IntValue(value), 1);
        return *parameters.back();
    }
    // Appends at position -1 and then takes the last child. The intensity is set through the
    // parameter's own intensity range, so a value beyond that range would not be kept as given.
    Modulation& AddModulation(IntParameter& parameter, int source, int intensity)
    {
        parameter.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(source), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
        return modulation;
    }
    ModulationSourceData* Voices() { return &voices; }

    // Declared in order of need: the owner takes the engine's address, and the parameters are
    // destroyed before their descriptors and their owner.
    EngineContext engine;
    ContextOwner owner{&engine, nullptr};
    std::vector<std::unique_ptr<BasicParameterDescriptor>> descriptors;
    std::vector<std::unique_ptr<IntParameter>> parameters;
    ModulationSourceData voices;

    // The vector destroys the parameters before the owner goes, which would leave dead pointers in
    // its child list. Modulations are deleted first, while their parameter is still attached to
    // the context whose matrix lists them.
    void TearDown() override
    {
        for (auto& parameter : parameters)
            parameter->DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }
};

TEST(ModulationSourceIdTest, StoredIdsSurviveRenumberingAndGroupsShareOneStoredId)
{
    struct Case
    {
        int32_t internal;
        int32_t stored;
        int32_t readBack;
    };
    // The two numberings overlap: internal 313 is stored as 274, while internal 274 has no stored
    // id and becomes 0. The outputs of a slot share one stored id, so 453 is stored as 10000 and
    // reads back as the slot's first output, 451. The output index has to be stored beside it.
    const Case cases[] = {
        {0, 0, 0},         {1, 265, 1},       {4, 0, 0},         {5, 1, 5},           {124, 128, 124},
        {243, 258, 243},   {255, 269, 255},   {256, 400, 256},   {274, 0, 0},         {276, 507, 276},
        {308, 631, 308},   {313, 274, 313},   {314, 312, 314},   {316, 1000, 315},    {446, 313, 443},
        {453, 10000, 451}, {580, 30000, 579}, {710, 20000, 707}, {1235, 40100, 1235}, {-3, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModulationSourceParameterDescriptor::InternalIdToStored(c.internal), c.stored) << c.internal;
        EXPECT_EQ(ModulationSourceParameterDescriptor::StoredIdToInternal(c.stored), c.readBack) << c.internal;
    }
    EXPECT_EQ(ModulationSourceParameterDescriptor::StoredIdToInternal(1032), 0) << "slot 32 does not exist";
}

TEST_F(ModulationTest, StoredModulationsRoundTripThroughTheParameterMessage)
{
    IntParameter& written = MakeParameter(0, 127, 64);
    // Source 453 is the interesting one here: its stored id alone would read back as 451.
    Modulation& first = AddModulation(written, kSlotSource + 2, -90); // output 2 of the slot
    first.GetIntensityModSourceSelector().SetValue(IntValue(20), kChangeModeDirect);
    first.GetNotesParameter().SetValue(TextValue(std::string(70, 'n')), kChangeModeDirect);
    AddModulation(written, 124, 33);

    TavuProtocolMessage::IntParameter message;
    IntParameter::WriteToMessage(written, message);
    ASSERT_EQ(message.modulation_list().modulation_size(), 2);
    const auto& stored = message.modulation_list().modulation(0);
    EXPECT_EQ(int(stored.source().type()), 10000);
    EXPECT_EQ(stored.source().output_index(), 2);
    // The output index is written twice, in the source and in the modulation itself. The next test
    // reads a message that has only the second.
    EXPECT_EQ(stored.source_output_index(), 2);
    // Internal id 20 is stored as 16, lower by 4 just as 5 is stored as 1.
    EXPECT_EQ(int(stored.intensity_mod_source().type()), 16);
    EXPECT_EQ(stored.notes(), std::string(70, 'n'));

    IntParameter& read = MakeParameter(0, 127, 0);
    IntParameter::ReadFromMessage(read, message);
    ASSERT_EQ(read.GetNumChildren(), 2);
    TavuProtocolMessage::IntParameter again;
    IntParameter::WriteToMessage(read, again);
    // Equal bytes cover the sources, intensities and notes of both modulations at once, including
    // those not checked one by one above.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // A shorter list replaces the modulations; an empty one removes them all.
    message.mutable_modulation_list()->mutable_modulation()->RemoveLast();
    IntParameter::ReadFromMessage(read, message);
    EXPECT_EQ(read.GetNumChildren(), 1);
    // A message without a modulation list counts as an empty list and does not leave the old
    // modulations in place.
    IntParameter::ReadFromMessage(read, TavuProtocolMessage::IntParameter());
    EXPECT_EQ(read.GetNumChildren(), 0);
}

TEST_F(ModulationTest, AStoredOutputIndexOfZeroFallsBackToTheModulationsOwnField)
{
    IntParameter& parameter = MakeParameter(0, 127, 0);
    TavuProtocolMessage::IntParameter message;
    // Only the modulation's own index is set. The source's output_index keeps its default of 0,
    // which a reader cannot tell from a missing one.
    auto* stored = message.mutable_modulation_list()->add_modulation();
    stored->mutable_source()->set_type(static_cast<TavuProtocolMessage::ModulationSource_Type>(10000));
    stored->set_source_output_index(2);
    IntParameter::ReadFromMessage(parameter, message);
    ASSERT_EQ(parameter.GetNumChildren(), 1);
    // Slot id 10000 is 451, plus output 2 from the modulation's own field gives 453.
    EXPECT_EQ(static_cast<Modulation*>(parameter.GetServerChild(0))->GetSourceSelector().GetSourceId(),
              kSlotSource + 2);
}

TEST_F(ModulationTest, ModulatedValuesClampToTheRangeAndRoundHalfUp)
{
    struct Case
    {
        int32_t minimum, maximum, value;
        int source;
        int intensity;
        float lane;
        int32_t expected;
    };
    // The first two cases leave the range: 100 + 64 is held at 127, and 100 - 127 at 0. Halves go
    // toward the larger number on both sides of zero, unlike std::round, which would turn -2.5
    // into -3.
    const Case cases[] = {
        {0, 127, 100, kSlotSource, 64, 1.0f, 127},
        {0, 127, 100, kSlotSource, -127, 1.0f, 0},
        {-64, 63, 0, kSlotSource, 32, -1.0f, -32},
        {0, 100, 50, kSlotSource, 30, 1.0f, 80},
        {0, 100, 50, kSlotSource, 70, 1.0f, 100},
        {0, 100, 0, kSlotSource, 5, 0.5f, 3},      // 2.5 rounds up
        {-100, 100, 0, kSlotSource, 5, -0.5f, -2}, // -2.5 rounds up too
        {0, 100, 50, 0, 70, 1.0f, 50},             // Off contributes nothing
        {0, 100, 50, kMissingSource, 70, 1.0f, 50},
    };
    for (const Case& c : cases) {
        IntParameter& parameter = MakeParameter(c.minimum, c.maximum, c.value);
        AddModulation(parameter, c.source, c.intensity);
        // Only lane 0 is driven, so lane 1 must still show the stored value.
        owner.source.values = {c.lane, 0.0f, 0.0f, 0.0f};
        const auto modulated = parameter.GetModulatedValue(Voices());
        EXPECT_EQ(modulated[0], c.expected) << c.minimum << ".." << c.maximum << " intensity " << c.intensity;
        EXPECT_EQ(modulated[1], c.value);
        EXPECT_EQ(parameter.GetModulatedValue(nullptr)[0], c.value) << "no voices, no modulation";
    }
}

// The normalised modulated value, which float consumers read: value / e plus the scaled sum,
// kept within minimum / e .. maximum / e.
TEST_F(ModulationTest, NormalisedModulatedValuesStayWithinTheNormalisedRange)
{
    // The divisor e is the larger size of the two range ends: 100 for -100..100, and 64 for
    // -64..63.
    struct Case
    {
        int32_t minimum, maximum, value;
        int intensity;
        float lane, scale;
        double e;
    };
    const Case cases[] = {
        {0, 100, 50, 80, 1.0f, 1.0f, 100.0},      // 1.3 is held at 1
        {0, 100, 50, 80, 1.0f, 0.5f, 100.0},      // 0.9 passes
        {0, 100, 20, 80, -1.0f, 1.0f, 100.0},     // -0.6 is held at 0
        {-100, 100, -60, -70, 1.0f, 1.0f, 100.0}, // -1.3 is held at -1
        {-100, 100, 0, 30, -1.0f, 2.0f, 100.0},   // -0.6 passes
        {-64, 63, 40, 50, 1.0f, 1.0f, 64.0},      // held at 63 / 64
    };
    for (const Case& c : cases) {
        IntParameter& parameter = MakeParameter(c.minimum, c.maximum, c.value);
        AddModulation(parameter, kSlotSource, c.intensity);
        owner.source.values = {c.lane, 0.0f, 0.0f, 0.0f};
        // Both the value and the intensity are divided by e. In the first case 50/100 + 1 x 80/100
        // is 1.3, and the last gives 90/64, held at 63/64.
        const double unclamped = c.value / c.e + double(c.lane) * (c.intensity / c.e) * double(c.scale);
        const double expected = std::min(std::max(unclamped, c.minimum / c.e), c.maximum / c.e);
        // The scale is given per lane. Just lane 0 uses the case's value, and lane 1 is checked
        // with a source of 0.
        const auto normalised = parameter.GetModulatedNormalizedValue(Voices(), {c.scale, 1.0f, 1.0f, 1.0f});
        EXPECT_NEAR(normalised[0], expected, 1e-6) << c.minimum << ".." << c.maximum << " at " << c.value
                                                   << " intensity " << c.intensity << " scale " << c.scale;
        EXPECT_NEAR(normalised[1], c.value / c.e, 1e-6) << "a lane whose source is 0";
    }
}

TEST_F(ModulationTest, WithoutModulationsEveryLaneIsTheStoredValue)
{
    IntParameter& parameter = MakeParameter(0, 127, 42);
    EXPECT_EQ(parameter.GetModulatedValue(Voices()), (std::array<int32_t, 4>{42, 42, 42, 42}));
    // The sum is separate from the stored value: with no modulations it is 0 in each lane, not 42.
    EXPECT_EQ(parameter.SumModulations(Voices()), (std::array<float, 4>{}));
}

TEST_F(ModulationTest, AnIntensityModSourceScalesTheIntensityAndAMissingOneSilencesIt)
{
    IntParameter& parameter = MakeParameter(0, 100, 0);
    Modulation& modulation = AddModulation(parameter, kSlotSource, 40);
    owner.source.values = {0.5f, 1.0f, 0.0f, 0.0f};
    // The same source drives both the modulation and its intensity, so its lane value counts
    // twice: 1 x 1 x 40 in lane 1.
    modulation.GetIntensityModSourceSelector().SetValue(IntValue(kSlotSource), kChangeModeDirect);
    EXPECT_EQ(parameter.GetModulatedValue(Voices())[1], 40);
    EXPECT_EQ(parameter.GetModulatedValue(Voices())[0], 10); // 0.5 x 0.5 x 40
    // Stored directly, because the context offers no source 455. A missing intensity source counts
    // as 0, unlike one set to Off, which leaves the intensity whole.
    modulation.GetIntensityModSourceSelector().StoreValue(IntValue(kMissingSource));
    EXPECT_EQ(parameter.GetModulatedValue(Voices())[1], 0);
}

TEST_F(ModulationTest, RelativeModulationMovesTheBaseTowardAnEnd)
{
    IntParameter& parameter = MakeParameter(0, 100, 50);
    struct Case
    {
        float amount;
        float expected;
    };
    // The amount is the share of the way from the base 0.5 to the end it points at. 0.5 goes half
    // way to 1, which is 0.75; -0.5 goes half way to 0, which is 0.25; and 1 lands exactly on the
    // end.
    for (const Case& c : {Case{0.5f, 0.75f}, Case{-0.5f, 0.25f}, Case{0.0f, 0.5f}, Case{1.0f, 1.0f}})
        EXPECT_FLOAT_EQ(parameter.ApplyRelativeModulation(nullptr, c.amount)[2], c.expected) << c.amount;
}

TEST_F(ModulationTest, ModulationsOfVoiceSourcesAreReported)
{
    struct Case
    {
        int source;
        int intensityModSource;
        bool perVoice;
    };
    // A voice source in either selector is enough. 310 and 313 are built in, and 707 belongs to
    // the ids of a voice context.
    const Case cases[] = {{0, 0, false}, {kSlotSource, 0, false}, {310, 0, true}, {0, 313, true}, {707, 0, true}};
    for (const Case& c : cases) {
        IntParameter& parameter = MakeParameter(0, 100, 0);
        // Created with the source Off, then given its real ids below.
        Modulation& modulation = AddModulation(parameter, 0, 10);
        // Set directly: voice sources are not found outside a voice context.
        modulation.GetSourceSelector().StoreValue(IntValue(c.source));
        modulation.GetIntensityModSourceSelector().StoreValue(IntValue(c.intensityModSource));
        EXPECT_EQ(parameter.UsesVoiceModulationSource(), c.perVoice) << c.source << " " << c.intensityModSource;
    }
}

TEST_F(ModulationTest, EveryModulationHasAMatrixRowThatGoesWithIt)
{
    IntParameter& parameter = MakeParameter(0, 100, 0);
    AddModulation(parameter, kSlotSource, 10);
    AddModulation(parameter, kSlotSource, 20);
    AddModulation(parameter, kSlotSource, 30);
    ModulationMatrix& matrix = owner.GetModulationMatrix();
    ASSERT_EQ(matrix.GetNumChildren(), 3);
    // Rows come in the order the modulations were created, so the second row belongs to the second
    // modulation.
    auto* row = static_cast<ModulationMatrix::Row*>(matrix.GetServerChild(1));
    EXPECT_EQ(row->GetTargetSelector().GetStoredValue(), parameter.GetID());
    EXPECT_EQ(row->GetRowModulation(), parameter.GetServerChild(1));

    // Removing the first modulation takes away row 0, and the rows after it move up and are
    // renamed to match their new index.
    parameter.DeleteChildObjects(0, 1, kChangeModeDirect);
    ASSERT_EQ(matrix.GetNumChildren(), 2);
    EXPECT_STREQ(matrix.GetServerChild(0)->GetName(), "0");
    EXPECT_STREQ(matrix.GetServerChild(1)->GetName(), "1");
    // Row 0 now has to point at the modulation that was second before, which is the parameter's
    // first child now.
    EXPECT_EQ(static_cast<ModulationMatrix::Row*>(matrix.GetServerChild(0))->GetRowModulation(),
              parameter.GetServerChild(0));
}

TEST_F(ModulationTest, AParameterHoldsAtMostThirtyOneModulations)
{
    IntParameter& parameter = MakeParameter(0, 100, 0);
    EXPECT_EQ(parameter.CreateChildObjects(-1, 29, kChangeModeDirect), 29);
    // A request beyond the limit is met in part: after 29, only 2 of the 5 are made, and the
    // return value says so. Callers must use it rather than the number they asked for.
    EXPECT_EQ(parameter.CreateChildObjects(-1, 5, kChangeModeDirect), 2);
    EXPECT_EQ(parameter.CreateChildObjects(-1, 1, kChangeModeDirect), 0);
}

TEST_F(ModulationTest, ANarrowerDescriptorRebindsTheModulationsIntensity)
{
    IntParameter& parameter = MakeParameter(0, 1000, 0);
    // 900 is allowed here because the range 0..1000 gives intensities up to 1000.
    Modulation& modulation = AddModulation(parameter, kSlotSource, 900);
    BasicParameterDescriptor narrow("Narrow", 0, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true);
    // The intensity range shrinks to 100 along with the parameter's, so the stored 900 is clipped
    // to 100 and the factor becomes 100 / 100.
    parameter.SetDescriptor(&narrow);
    EXPECT_EQ(IntOfValue(modulation.GetIntensityParameter().GetValue()), 100);
    EXPECT_FLOAT_EQ(modulation.GetIntensityFactor(), 1.0f);
    // The narrow descriptor is a local that ends before TearDown uses the parameter, so the first
    // one is put back.
    parameter.SetDescriptor(descriptors.front().get());
}

// The modulated reads take the intensity of the descriptor the parameter holds now: a
// stale one would keep the old span, or modulate a parameter that can no longer be.
TEST_F(ModulationTest, ModulatedReadsFollowADescriptorGivenWhileModulated)
{
    IntParameter& parameter = MakeParameter(0, 1000, 500);
    Modulation& modulation = AddModulation(parameter, kSlotSource, 500);
    owner.source.values = {-0.25f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(parameter.GetModulatedValue(Voices())[0], 375); // (0.5 - 0.25 x 0.5) x 1000

    // Span 100: the value is held at 100 (1.0), the intensity at 200 (2.0).
    BasicParameterDescriptor bipolar("Bipolar", -100, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true,
                                     true);
    // The value 500 is clipped to 100. The intensity may reach the full span of 200 here, so 500
    // is clipped to 200.
    parameter.SetDescriptor(&bipolar);
    ASSERT_FLOAT_EQ(modulation.GetIntensityFactor(), 2.0f);
    // Lane 0 is (1.0 - 0.25 x 2.0) x 100 = 50. With the old factor of 0.5 it would be about 88.
    EXPECT_EQ(parameter.GetModulatedValue(Voices()), (std::array<int32_t, 4>{50, 100, 100, 100}));
    EXPECT_FLOAT_EQ(parameter.GetModulatedNormalizedValue(Voices(), {1.0f, 1.0f, 1.0f, 1.0f})[0], 0.5f);

    // The second to last flag is false, so this descriptor has no intensity descriptor and the
    // modulation, though still a child, must count for nothing.
    BasicParameterDescriptor fixed("Fixed", 0, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, false, true);
    parameter.SetDescriptor(&fixed);
    EXPECT_EQ(parameter.GetModulatedValue(Voices()), (std::array<int32_t, 4>{100, 100, 100, 100}));
    // The normalised read gives 0 and not 100 / 100, so without an intensity descriptor it cannot
    // serve as the unmodulated value.
    EXPECT_EQ(parameter.GetModulatedNormalizedValue(Voices(), {1.0f, 1.0f, 1.0f, 1.0f}),
              (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}))
        << "no intensity, no normalised value";
    // Both local descriptors end with this test, before TearDown works on the parameter.
    parameter.SetDescriptor(descriptors.front().get());
}

// Some descriptors get their intensity descriptor once their own range is final, after a
// parameter has stored its value under them: the first modulation brings it in.
TEST_F(ModulationTest, AnIntensityDescriptorMadeAfterTheValueWasStoredCountsFromTheFirstModulation)
{
    // Made without an intensity descriptor, so the parameter finds none when it is added below.
    descriptors.push_back(std::make_unique<BasicParameterDescriptor>(
        "Late", 0, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, false, true));
    parameters.push_back(std::make_unique<IntParameter>());
    IntParameter& parameter = *parameters.back();
    owner.AddParameter(&parameter, "Level", descriptors.back().get(), IntValue(50), 1);
    EXPECT_EQ(parameter.GetModulationIntensity(), nullptr);

    // Has to come before the first modulation: that is when the parameter looks for the intensity
    // descriptor again.
    descriptors.back()->CreateIntensityDescriptor();
    AddModulation(parameter, kSlotSource, 30);
    owner.source.values = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(parameter.GetModulationIntensity(), descriptors.back()->GetModulationIntensityDescriptor());
    // 50 + 30 in the driven lane. A parameter still holding the earlier null would stay at 50.
    EXPECT_EQ(parameter.GetModulatedValue(Voices()), (std::array<int32_t, 4>{80, 50, 50, 50}));
}

TEST_F(ModulationTest, AnExcludingParameterSkipsVoiceContexts)
{
    // The inner context is a voice context with the fixture's owner as its parent, so there is one
    // non-voice context to fall back on.
    ContextOwner voice(&engine, &owner, true);
    IntParameterExcludingVoiceModulation excluding;
    IntParameter plain;
    voice.AddParameter(&excluding, "Waveform", &NullParameterDescriptor, IntValue(0), 1);
    voice.AddParameter(&plain, "Level", &NullParameterDescriptor, IntValue(0), 1);
    // The excluding parameter goes past the voice context it sits in to the next one up, so its
    // modulations can only pick sources that exist outside single voices.
    EXPECT_EQ(excluding.GetModulationContext(), static_cast<ModulationContext*>(&owner));
    EXPECT_EQ(plain.GetModulationContext(), static_cast<ModulationContext*>(&voice));
    // Both parameters are declared after the context and destroyed before it, so they are detached
    // here.
    voice.RemoveChildren(0, voice.GetNumChildren(), false);
}

TEST_F(ModulationTest, TheModulatedControlPositionFollowsTheModulatedValue)
{
    IntParameter& parameter = MakeParameter(0, 100, 20);
    AddModulation(parameter, kSlotSource, 30);
    owner.source.values = {1.0f, 0.0f, 0.0f, 0.0f};
    auto* descriptor = static_cast<IntParameterDescriptor*>(parameter.GetParameterDescriptor());
    // (20 + 30) / 100 in the driven lane, and the plain 20 / 100 in the other.
    EXPECT_FLOAT_EQ(descriptor->GetModulatedControlPosition(parameter, Voices(), 0), 0.5f);
    EXPECT_FLOAT_EQ(descriptor->GetModulatedControlPosition(parameter, Voices(), 1), 0.2f);
    // What the owner answers for its parameter, as the server asks it for modulated values.
    const ServerObject& parent = owner;
    EXPECT_FLOAT_EQ(parent.ComputeModulatedValue(parameter, Voices(), 0), 0.5f);
    EXPECT_FLOAT_EQ(parent.ComputeModulatedValue(parameter, Voices(), 1), 0.2f);
    // A value that no integer descriptor describes sits at its descriptor's control position.
    IntParameter plain;
    owner.AddParameter(&plain, "Plain", &NullParameterDescriptor, IntValue(3), 1);
    EXPECT_FLOAT_EQ(parent.ComputeModulatedValue(plain, Voices(), 0),
                    NullParameterDescriptor.ValueToControlPosition(plain.GetValue()));
    // This parameter is a local, and TearDown would find it in the owner's list after its end.
    owner.RemoveChildren(owner.IndexOfChild(&plain), 1, false);
}

// A scope with a history of its own whose matrix is one of its children, as a
// performance keeps them, and whose objects are found by path.
class HistoryOwner : public ContextOwner, public ObjectDirectory
{
public:
    // The constructor makes this object the engine's directory. Tests have to set that back to
    // null before the owner is destroyed.
    explicit HistoryOwner(EngineContext* engine) : ContextOwner(engine, nullptr) { engine->SetObjectDirectory(this); }
    // A const function has to return a mutable manager, which is why the member is mutable.
    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return true; }
    // Finds the object by its path each time, so a reference can still be resolved after an object
    // was deleted and made anew.
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(FindObjectByPath(path)); }

    mutable UndoManager manager{1000, 0};
};

TEST(ModulationTargetChangeTest, MovesTheModulationAndUndoPutsItBack)
{
    EngineContext engine;
    HistoryOwner owner(&engine);
    BasicParameterDescriptor narrow("Narrow", 0, 100, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true);
    BasicParameterDescriptor wide("Wide", -1000, 1000, nullptr, ParameterDescriptor::kNumericInt, nullptr, true, true);
    IntParameter from;
    IntParameter to;
    owner.AddParameter(&from, "From", &narrow, IntValue(0), 1);
    owner.AddParameter(&to, "To", &wide, IntValue(0), 1);
    ModulationMatrix& matrix = owner.GetModulationMatrix();
    // Undoable changes find their objects by path, and the matrix rows have one only while the
    // matrix is in the tree.
    owner.AddChild(&matrix);
    ASSERT_EQ(to.CreateChildObjects(-1, 1, kChangeModeDirect), 1); // the moved one goes after it
    ASSERT_EQ(from.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    auto& modulation = static_cast<Modulation&>(*from.GetServerChild(0));
    modulation.GetSourceSelector().SetValue(IntValue(kSlotSource), kChangeModeDirect);
    modulation.GetIntensityParameter().SetValue(IntValue(-50), kChangeModeDirect);
    // The rows follow creation order: row 0 belongs to the modulation of "To" and row 1 to that of
    // "From".
    ASSERT_EQ(matrix.GetNumChildren(), 2);

    // Fetches the row anew at each use, because moving a modulation replaces its row and a kept
    // pointer would be dead.
    auto selectorOfRow = [&](int index) -> ServerObject& {
        return static_cast<ModulationMatrix::Row*>(matrix.GetServerChild(index))->GetTargetSelector();
    };
    // Writes each modulation as source id and intensity, in child order, so one comparison covers
    // number, order and content. Before the move, "From" reads "451:-50 ".
    auto describe = [](IntParameter& parameter) {
        std::string text;
        for (int i = 0; i < parameter.GetNumChildren(); ++i) {
            auto& child = static_cast<Modulation&>(*parameter.GetServerChild(i));
            text += std::to_string(child.GetSourceSelector().GetSourceId()) + ":"
                    + std::to_string(IntOfValue(child.GetIntensityParameter().GetValue())) + " ";
        }
        return text;
    };
    const std::string before = describe(from) + "| " + describe(to);

    // Opened before the undoable change, so that removing the old modulation, making the new one
    // and rescaling it share one undo step.
    owner.manager.BeginNewTransaction("Change Target");
    // The move is started by nothing more than giving the row's target selector another
    // parameter's id.
    selectorOfRow(1).SetValue(Int64Value(to.GetID()), kChangeModeUndoable);
    // -50 of the range -100..100 is -1000 of -2000..2000.
    EXPECT_EQ(describe(from) + "| " + describe(to), "| 0:0 451:-1000 ");
    EXPECT_EQ(matrix.GetNumChildren(), 2) << "the moved modulation's row is replaced";
    EXPECT_EQ(Int64OfValue(selectorOfRow(1).GetValue()), to.GetID());
    EXPECT_EQ(owner.manager.GetUndoDescription(), "Change Target");

    ASSERT_TRUE(owner.manager.Undo());
    EXPECT_EQ(describe(from) + "| " + describe(to), before);
    // The row must follow the undo as well, pointing at "From" again in the same place.
    EXPECT_EQ(Int64OfValue(selectorOfRow(1).GetValue()), from.GetID());
    ASSERT_TRUE(owner.manager.Redo());
    EXPECT_EQ(describe(from) + "| " + describe(to), "| 0:0 451:-1000 ");
    // Undo and redo work through the one transaction and add none of their own.
    EXPECT_EQ(owner.manager.GetNumTransactions(), 1);

    // The history goes first, while the objects its entries were made for still exist. Then the
    // modulations are deleted and the local parameters detached, and the engine lets go of the
    // owner last.
    owner.manager.ClearUndoHistory();
    from.DeleteAllChildObjects();
    to.DeleteAllChildObjects();
    owner.RemoveChildren(0, owner.GetNumChildren(), false);
    engine.SetObjectDirectory(nullptr);
}

// A moved intensity keeps its share of the intensity range on its side of zero, rounded to
// the nearest integer, halves away from zero.
TEST(ModulationTargetChangeTest, TheMovedIntensityIsRescaledAndRounded)
{
    struct Case
    {
        int32_t fromMinimum, fromMaximum, toMinimum, toMaximum, intensity, expected;
    };
    // The new intensity is the old one divided by the old span and multiplied by the new: -64..63
    // spans 127 just like 0..127, so 50 stays 50, while 25 / 100 x 2 is 0.5 and becomes 1.
    const Case cases[] = {
        {0, 127, -64, 63, 50, 50},                           // the same intensity range
        {0, 127, 0, 1000, 50, 394},                          // 50 / 127 x 1000 = 393.7
        {0, 127, 0, 1000, -50, -394},                        // by the minima
        {0, 100, 0, 2, 25, 1},                               // 0.5 rounds away from zero
        {0, 100, 0, 2, -25, -1},      {0, 100, 0, 3, 10, 0}, // 0.3
    };
    for (const Case& c : cases) {
        // Each case has its own engine and owner, so row 0 is the only row and no history is
        // carried over.
        EngineContext engine;
        HistoryOwner owner(&engine);
        BasicParameterDescriptor fromRange("From Range", c.fromMinimum, c.fromMaximum, nullptr,
                                           ParameterDescriptor::kNumericInt, nullptr, true, true);
        BasicParameterDescriptor toRange("To Range", c.toMinimum, c.toMaximum, nullptr,
                                         ParameterDescriptor::kNumericInt, nullptr, true, true);
        IntParameter from;
        IntParameter to;
        owner.AddParameter(&from, "From", &fromRange, IntValue(0), 1);
        owner.AddParameter(&to, "To", &toRange, IntValue(0), 1);
        ModulationMatrix& matrix = owner.GetModulationMatrix();
        owner.AddChild(&matrix);
        ASSERT_EQ(from.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        auto& modulation = static_cast<Modulation&>(*from.GetServerChild(0));
        modulation.GetSourceSelector().SetValue(IntValue(kSlotSource), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(c.intensity), kChangeModeDirect);
        // Makes sure the starting intensity was taken unclipped, as the expected value is worked
        // out from it.
        ASSERT_EQ(IntOfValue(modulation.GetIntensityParameter().GetValue()), c.intensity);

        owner.manager.BeginNewTransaction("Change Target");
        static_cast<ModulationMatrix::Row*>(matrix.GetServerChild(0))
            ->GetTargetSelector()
            .SetValue(Int64Value(to.GetID()), kChangeModeUndoable);
        // Stops here if the move failed, since the next line takes the first child without a
        // check.
        ASSERT_EQ(to.GetNumChildren(), 1);
        auto& moved = static_cast<Modulation&>(*to.GetServerChild(0));
        EXPECT_EQ(IntOfValue(moved.GetIntensityParameter().GetValue()), c.expected)
            << c.intensity << " of " << c.fromMinimum << ".." << c.fromMaximum << " to " << c.toMinimum << ".."
            << c.toMaximum;

        // Needed in every round, because all of these objects are destroyed when the loop body
        // ends.
        owner.manager.ClearUndoHistory();
        from.DeleteAllChildObjects();
        to.DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
        engine.SetObjectDirectory(nullptr);
    }
}

} // namespace
} // namespace Corvane
