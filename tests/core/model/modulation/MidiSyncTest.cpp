// The tempo sync settings of periodic modulators: defaults, the stored form, the note
// lengths in clocks and the synced periods at a tempo.
#include <array>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "MidiSync.h"
#include "MidiSyncManager.h"
#include "Modulation.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "NoteLengthParameterDescriptor.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

// These are note length indices, not lengths: the period test below puts them at 24, 8, 2.25 and
// 4.5 clocks.
constexpr int32_t kQuarter = 12;
constexpr int32_t kEighthTriplet = 7;
constexpr int32_t kSixtyFourthDotted = 2;
constexpr int32_t kThirtySecondDotted = 5;

// A context whose source 451 gives the lane values a test sets, holding one MidiSync.
class SyncOwner : public ServerObject, public ModulationContext
{
public:
    static constexpr int32_t kSource = 451;

    // The context has no parent, so an id that FindLocalSource turns down is not looked for in an
    // outer context.
    explicit SyncOwner(EngineContext* engine)
        : ServerObject(""), ModulationContext(engine, nullptr, "Sync Source Test", "Sync Target Test")
    {
        AddChild(&sync);
    }
    // The modulations made by Modulate are deleted first, while their parameters and this context
    // still exist. The sync is a member, so it is only detached from the child list before its own
    // destructor runs.
    ~SyncOwner() override
    {
        for (IntParameter* parameter : {&sync.GetNoteLength(), &sync.GetNoteLengthMultiplier()})
            parameter->DeleteAllChildObjects();
        RemoveChildren(0, GetNumChildren(), false);
    }
    ModulationContext* GetModulationContext() const override { return const_cast<SyncOwner*>(this); }
    Object* GetOwnerObject() const override { return const_cast<SyncOwner*>(this); }
    // The lookup is const but hands out a mutable source, hence the cast. Ids other than 451 give
    // null.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id == kSource ? const_cast<Settable*>(&source) : nullptr;
    }
    // Position -1 appends, so the new modulation is the last child. The returned reference is
    // valid until the parameter's children are deleted.
    Modulation& Modulate(IntParameter& parameter, int32_t intensity)
    {
        parameter.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(kSource), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
        return modulation;
    }

    // A source that ignores voices and output index and gives back the lanes last written to
    // values, which start at 0.
    class Settable : public ModulationSource
    {
    public:
        Settable() : ModulationSource("Settable") {}
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
        FourFloats values{};
    } source;
    MidiSync sync{"MIDI Sync"};
};

// Each test builds its SyncOwner on this engine, which outlives it. The voices stay as
// constructed, since Settable does not look at them.
class MidiSyncTest : public ::testing::Test
{
protected:
    EngineContext engine;
    ModulationSourceData voices;
};

TEST_F(MidiSyncTest, ANewObjectIsAQuarterNoteOnceWithTheSyncOff)
{
    SyncOwner owner(&engine);
    EXPECT_EQ(owner.sync.GetTempoSync().GetStoredValue(), 0);
    EXPECT_EQ(owner.sync.GetNoteLength().GetStoredValue(), kQuarter);
    EXPECT_EQ(owner.sync.GetNoteLengthMultiplier().GetStoredValue(), 1);
    // The defaults are checked in the message too, because a stored form that left them out would
    // depend on the reader's own defaults.
    TavuProtocolMessage::MidiSync message;
    owner.sync.WriteToMessage(message);
    EXPECT_EQ(message.duration().value(), int32_t(TavuProtocolMessage::NOTE_LENGTH_QUARTER));
    EXPECT_EQ(message.times().value(), 1);
    EXPECT_FALSE(message.midi_sync_on().value());
    std::string text;
    owner.sync.GetNoteLength().GetParameterDescriptor()->ConvertValueToText(text, IntValue(kQuarter));
    EXPECT_EQ(text, "1/4");
    EXPECT_FALSE(owner.sync.GetNoteLength().GetParameterDescriptor()->IsValidValue(IntValue(0)))
        << "Off cannot be chosen";
}

TEST_F(MidiSyncTest, StoredFormsRoundTripAndOldFormsReadAsAQuarterNote)
{
    // The fill runs on both the writing and the reading object, and alter, if given, changes the
    // message in between. The last four fields are what the reading object must hold afterwards.
    struct Case
    {
        const char* name;
        std::function<void(SyncOwner&)> fill;
        // What a read of the written form is then read over.
        std::function<void(TavuProtocolMessage::MidiSync&)> alter;
        int32_t noteLength;
        int32_t multiplier;
        bool synced;
        int32_t noteLengthModulations;
    };
    const Case cases[] = {
        {"Default", [](SyncOwner&) {}, nullptr, kQuarter, 1, false, 0},
        {"Filled",
         [](SyncOwner& owner) {
             owner.sync.GetTempoSync().SetValue(IntValue(1), kChangeModeDirect);
             owner.sync.GetNoteLength().SetValue(IntValue(kEighthTriplet), kChangeModeDirect);
             owner.sync.GetNoteLengthMultiplier().SetValue(IntValue(3), kChangeModeDirect);
             owner.Modulate(owner.sync.GetNoteLength(), 4);
             owner.Modulate(owner.sync.GetNoteLengthMultiplier(), -2);
         },
         nullptr, kEighthTriplet, 3, true, 1},
        {"DottedSixtyFourth",
         [](SyncOwner& owner) { owner.sync.GetNoteLength().SetValue(IntValue(kSixtyFourthDotted), kChangeModeDirect); },
         nullptr, kSixtyFourthDotted, 1, false, 0},
        // Stored before the note length existed: a quarter note without modulations.
        {"WithoutDuration",
         [](SyncOwner& owner) {
             // Both the length and its modulation must vanish on reading: the object starts with
             // index 7 and one modulation and has to end with index 12 and none.
             owner.sync.GetNoteLength().SetValue(IntValue(kEighthTriplet), kChangeModeDirect);
             owner.Modulate(owner.sync.GetNoteLength(), 4);
         },
         [](TavuProtocolMessage::MidiSync& message) { message.clear_duration(); }, kQuarter, 1, false, 0},
        // The stored Off reads as index 0, which the parameter clips to its minimum.
        {"StoredOff", [](SyncOwner&) {},
         [](TavuProtocolMessage::MidiSync& message) {
             message.mutable_duration()->set_value(TavuProtocolMessage::NOTE_LENGTH_OFF);
         },
         1, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncOwner written(&engine);
        c.fill(written);
        TavuProtocolMessage::MidiSync message;
        written.sync.WriteToMessage(message);
        // The reading object starts out from the written one's settings.
        SyncOwner read(&engine);
        // A read that merely skipped absent fields would pass on a new object. Starting from the
        // written settings shows that it resets them.
        c.fill(read);
        if (c.alter)
            c.alter(message);
        read.sync.ReadFromMessage(message);
        EXPECT_EQ(read.sync.GetNoteLength().GetStoredValue(), c.noteLength);
        EXPECT_EQ(read.sync.GetNoteLengthMultiplier().GetStoredValue(), c.multiplier);
        EXPECT_EQ(read.sync.GetTempoSync().GetStoredValue() != 0, c.synced);
        EXPECT_EQ(read.sync.GetNoteLength().GetNumChildren(), c.noteLengthModulations);
        // An altered message need not come back byte for byte: the stored Off, for one, is read as
        // index 1. So only untouched forms are compared.
        if (!c.alter) {
            TavuProtocolMessage::MidiSync again;
            read.sync.WriteToMessage(again);
            // The bytes also cover what the checks above do not look at, such as the multiplier's
            // modulation in the Filled case.
            EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
            // The object above held the right settings before it read anything. A new one starts
            // from the defaults, so equal bytes here mean that the settings came from the message.
            SyncOwner fresh(&engine);
            fresh.sync.ReadFromMessage(message);
            TavuProtocolMessage::MidiSync third;
            fresh.sync.WriteToMessage(third);
            EXPECT_EQ(third.SerializeAsString(), message.SerializeAsString()) << "read into a new object";
        }
    }
}

TEST_F(MidiSyncTest, ModulatedNoteLengthsAndMultipliersPerLane)
{
    SyncOwner owner(&engine);
    owner.sync.GetNoteLengthMultiplier().SetValue(IntValue(4), kChangeModeDirect);
    owner.Modulate(owner.sync.GetNoteLength(), 3);
    owner.Modulate(owner.sync.GetNoteLengthMultiplier(), 2);
    owner.source.values = {1.0f, -1.0f, 0.0f, 0.5f};
    // The base 12 plus 3 times the lane gives 15, 9, 12 and 13.5, and the last is rounded up to
    // 14.
    EXPECT_EQ(owner.sync.GetNoteLengthValues(&voices), (std::array<int32_t, 4>{15, 9, 12, 14}));
    // The base 4 plus 2 times the lane gives 6, 2, 4 and 5.
    EXPECT_EQ(owner.sync.GetMultiplierValues(&voices), (std::array<int32_t, 4>{6, 2, 4, 5}));
    // The sync switch is off and has no modulation, so every lane reads 0.
    EXPECT_EQ(owner.sync.GetTempoSyncValues(&voices), (std::array<int32_t, 4>{}));
}

TEST(MidiSyncPeriodTest, SyncedPeriodsInTicksAtATempo)
{
    // The clocks are the note's length times the multiplier, so three eighth triplets of 8 clocks
    // equal one quarter of 24. The ticks are those clocks over the 0.064 clocks that pass per tick
    // at 120 BPM: 2.25 / 0.064 = 35.15625.
    struct Case
    {
        const char* name;
        int32_t noteLength;
        int32_t multiplier;
        double clocks;
        double ticksAt120;
    };
    const Case cases[] = {
        {"Quarter", kQuarter, 1, 24.0, 375.0},
        {"EighthTripletTimesThree", kEighthTriplet, 3, 24.0, 375.0},
        {"SixtyFourthDotted", kSixtyFourthDotted, 1, 2.25, 35.15625},
        {"ThirtySecondDotted", kThirtySecondDotted, 1, 4.5, 70.3125},
        {"Off", 0, 4, 0.0, 0.0},
    };
    // The driver works on the engine's context, so the engine is declared first and destroyed
    // last.
    Testing::TestEngine engine;
    Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(MidiSync::GetPeriodClocks(c.noteLength, c.multiplier), c.clocks);
        // Dividing by the driver's own rate ties the static period to the tempo the engine is
        // really driven at.
        EXPECT_DOUBLE_EQ(MidiSync::GetPeriodClocks(c.noteLength, c.multiplier) / driver.ClocksPerTick(), c.ticksAt120);
    }
    // The count is one past the last index, and an index out of range must give 0 clocks.
    EXPECT_FLOAT_EQ(MidiSync::GetClocks(kNumNoteLengths), 0.0f);

    // The tempo slot moves one quarter note in 375 ticks at 120 BPM.
    MidiSyncManager& sync = *engine->GetMidiSyncManager();
    driver.Run(375);
    // The position is fixed point with 32 fractional bits, so the factor 2^-32 turns it into
    // clocks. It should be 24 after 375 ticks.
    const double clocks = double(sync.GetSlotClock(0).position) * MidiSyncManager::kTwoPowMinus32;
    // Rounding the step by up to half of 2^-32 on each of 375 ticks adds up to less than 1e-7,
    // well inside the tolerance.
    EXPECT_NEAR(clocks, MidiSync::GetPeriodClocks(kQuarter, 1), 1e-6);
    EXPECT_NEAR(sync.GetTempo(0), 120.0, 1e-6);
}

} // namespace
} // namespace Corvane
