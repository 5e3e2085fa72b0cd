// When a trigger fires: crossings of the threshold per lane in its three detection forms,
// the note-on rule, and the held-note rule of note values at channel level.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulatorTrigger.h"

namespace Corvane {
namespace ModulatorTriggerTests {
namespace {

// Drives a ModulatorTrigger from a source whose four lane values the tests write directly, so a
// crossing is two detection calls with different values between them. The fixture builds the
// trigger, and the tests pass a ModulatorTriggerState into the detection calls. That state carries
// what a lane last saw from one call to the next, so the order of the calls is part of what is
// tested. Further tests feed the trigger from a channel's notes and check its reset and its stored
// form.
constexpr int32_t kSettableSource = 451;

// A context whose source 451 gives the lane values a test sets.
class TriggerContext : public ServerObject, public ModulationContext
{
public:
    explicit TriggerContext(EngineContext* engine)
        : ServerObject(""), ModulationContext(engine, nullptr, "Trigger Source Test", "Trigger Target Test")
    {
    }
    Object* GetOwnerObject() const override { return const_cast<TriggerContext*>(this); }
    // Answers the settable source for its own id and nullptr for other ids, so a trigger set to id
    // 0 finds nothing here. The cast is needed because a const method has to hand out a mutable
    // pointer.
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id == kSettableSource ? const_cast<Settable*>(&source) : nullptr;
    }

    class Settable : public ModulationSource
    {
    public:
        Settable() : ModulationSource("Settable") {}
        // Ignores the other two arguments, so whoever asks reads the same four values. They are
        // read at the call, which lets a test move the source by writing `values` between two
        // detections.
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
        FourFloats values{};
    } source;
};

class ModulatorTriggerTest : public ::testing::Test
{
protected:
    // Replaces the fixture's trigger, so a reference from an earlier call dangles after the next
    // one. The threshold is in hundredths: 50 gives 0.5 and -50 gives -0.5, and a negative one
    // fires on the way down. `noteOn` decides whether the trigger has the child that
    // GetTriggerAtNoteOn returns.
    ModulatorTrigger& Make(int32_t threshold, bool noteOn, int32_t sourceId = kSettableSource)
    {
        trigger = std::make_unique<ModulatorTrigger>(&context, "Trigger", noteOn);
        trigger->GetSourceSelector().SetValue(IntValue(sourceId), kChangeModeDirect);
        trigger->GetThresholdParameter().SetValue(IntValue(threshold), kChangeModeDirect);
        return *trigger;
    }
    void SetAll(float value) { context.source.values.fill(value); }

    EngineContext engine;
    TriggerContext context{&engine};
    Testing::TestVoiceVector voices{&engine};
    // Declared after the context and therefore destroyed before it, since the trigger was given
    // the context's address.
    std::unique_ptr<ModulatorTrigger> trigger;
    ModulatorTriggerState state;
    // A lane takes part where its mask entry is nonzero. The detection results use the same form:
    // -1 for a lane that fired, 0 for one that did not.
    static constexpr FourInts kAll{-1, -1, -1, -1};
};

// One run of source values against one threshold. The four result rows must be as long as
// `values`, because the loop indexes them by tick without a check.
struct Crossing
{
    const char* name;
    int32_t threshold;
    std::vector<float> values;
    // Per tick: whether lane 0 fires in DetectTriggers, DetectTriggerLane and as on and
    // off edges.
    std::vector<bool> fires;
    std::vector<bool> laneFires;
    std::vector<bool> on;
    std::vector<bool> off;
};

TEST_F(ModulatorTriggerTest, CrossingsFireByTheRulesOfEachForm)
{
    // The forms part at the threshold itself. In the first run DetectTriggerLane fires on reaching
    // 0.5, the others on passing it at 0.7. In the second, -0.5 is no longer below the threshold,
    // so DetectTriggers fires again at the last -0.6, while DetectTriggerLane still counts -0.5 as
    // reached and stays quiet. The same -0.5 gives no off edge; 0.3 under a threshold of 0.5 does.
    const Crossing cases[] = {
        {"upward through 0.5",
         50,
         {0.2f, 0.5f, 0.7f},
         {false, false, true},
         {false, true, false},
         {false, false, true},
         {false, false, false}},
        {"downward through -0.5",
         -50,
         {0.0f, -0.6f, -0.7f, -0.5f, -0.6f},
         {false, true, false, false, true},
         {false, true, false, false, false},
         {false, true, false, false, true},
         {false, false, false, false, false}},
        {"edges both ways",
         50,
         {0.2f, 0.8f, 0.3f},
         {false, true, false},
         {false, true, false},
         {false, true, false},
         {false, false, true}},
    };
    for (const Crossing& c : cases) {
        Make(c.threshold, false);
        // Each form keeps its own state through the run. A detection stores the value it saw, so
        // with a shared state the first call would use up the crossing before the others looked.
        ModulatorTriggerState forAll{};
        ModulatorTriggerState forLane{};
        ModulatorTriggerState forEdges{};
        for (size_t tick = 0; tick < c.values.size(); ++tick) {
            SetAll(c.values[tick]);
            FourInts on{};
            FourInts off{};
            EXPECT_EQ(trigger->DetectTriggers(&voices, forAll, kAll)[0] != 0, c.fires[tick]) << c.name << " " << tick;
            EXPECT_EQ(trigger->DetectTriggerLane(&voices, forLane, 0), c.laneFires[tick]) << c.name << " " << tick;
            trigger->DetectTriggerEdges(&voices, forEdges, on, off, kAll);
            EXPECT_EQ(on[0] != 0, c.on[tick]) << c.name << " " << tick;
            EXPECT_EQ(off[0] != 0, c.off[tick]) << c.name << " " << tick;
        }
        // The mark outlasts the crossing: in the third run lane 0 fires at 0.8 and is still marked
        // after the value has dropped to 0.3.
        EXPECT_NE(forLane.fired[0], 0) << c.name << ": the one-lane form marks the lane that fired";
    }
}

TEST_F(ModulatorTriggerTest, TheMaskAndTheLanesAreKeptApart)
{
    Make(50, false);
    context.source.values = {0.0f, 0.0f, 0.0f, 0.0f};
    trigger->DetectTriggers(&voices, state, kAll);
    context.source.values = {0.9f, 0.1f, 0.9f, 0.9f};
    // Lanes 0 and 3 pass 0.5 and fire, lane 1 stops at 0.1, and lane 2 reaches 0.9 behind the
    // mask. Its value is stored all the same, so a crossing made under the mask is not reported
    // late once the lane is let in again.
    const FourInts fired = trigger->DetectTriggers(&voices, state, FourInts{-1, -1, 0, -1});
    EXPECT_EQ(fired, (FourInts{-1, 0, 0, -1}));
    EXPECT_EQ(state.lastValue, context.source.values) << "every lane remembers its value";
}

TEST_F(ModulatorTriggerTest, ADisabledTriggerOrSourceOffNeverFires)
{
    // The first round disables a trigger that has a live source, the second keeps it enabled with
    // source id 0. The step from 0 to 1 would otherwise cross 0.5.
    for (bool disable : {true, false}) {
        Make(50, true, disable ? kSettableSource : 0);
        if (disable)
            trigger->GetEnable().SetValue(IntValue(0), kChangeModeDirect);
        SetAll(0.0f);
        trigger->DetectTriggers(&voices, state, kAll);
        SetAll(1.0f);
        FourInts on{};
        FourInts off{};
        EXPECT_EQ(trigger->DetectTriggers(&voices, state, kAll), (FourInts{}));
        trigger->DetectTriggerEdges(&voices, state, on, off, kAll);
        EXPECT_EQ(on, (FourInts{}));
        // With "Trigger At Note-On" on every lane starts; off, none does.
        EXPECT_TRUE(trigger->IsTriggered(&voices, 0));
        trigger->GetTriggerAtNoteOn()->SetValue(IntValue(0), kChangeModeDirect);
        EXPECT_FALSE(trigger->IsTriggered(&voices, 0));
    }
}

TEST_F(ModulatorTriggerTest, NoteOnStartsFollowTheLevelWithoutTriggerAtNoteOn)
{
    Make(-50, true);
    trigger->GetTriggerAtNoteOn()->SetValue(IntValue(0), kChangeModeDirect);
    // Here the level alone decides, without an earlier value, and equality counts: -0.5 and -1.0
    // are at or below the threshold, -0.4 is above it.
    context.source.values = {-0.5f, -0.4f, -1.0f, 0.0f};
    EXPECT_TRUE(trigger->IsTriggered(&voices, 0));
    EXPECT_FALSE(trigger->IsTriggered(&voices, 1));
    EXPECT_TRUE(trigger->IsTriggered(&voices, 2));
    // Without the child every lane starts.
    Make(-50, false);
    EXPECT_FALSE(trigger->HasTriggerAtNoteOn());
    EXPECT_TRUE(trigger->IsTriggered(&voices, 1));
}

TEST_F(ModulatorTriggerTest, ResetsTakeTheSourceValueOfTheLane)
{
    Make(50, false);
    context.source.values = {0.1f, 0.2f, 0.3f, 0.4f};
    // All lanes are marked beforehand, so the checks show which marks each reset clears.
    state.fired = {-1, -1, -1, -1};
    state.gate = {-1, -1, -1, -1};
    trigger->ResetVoice(&voices, state, 2);
    EXPECT_EQ(state.fired, (FourInts{-1, -1, 0, -1}));
    EXPECT_EQ(state.gate, (FourInts{-1, -1, 0, -1}));
    EXPECT_FLOAT_EQ(state.lastValue[2], 0.3f);
    // Unlike ResetVoice, which touches just the lane it is given, this clears the marks of all
    // four lanes. It takes the source value for lane 0 alone and sets the other last values to 0.
    trigger->ResetLaneZero(&voices, state);
    EXPECT_EQ(state.fired, (FourInts{}));
    EXPECT_EQ(state.lastValue, (FourFloats{0.1f, 0.0f, 0.0f, 0.0f}));
}

// The calls build on each other through `state`, which has to see each change of the flag.
// Velocity 100 of 127 is about 0.79 and passes 0.5; velocity 20 is about 0.16 and does not,
// although its note-on raises the flag as well.
TEST_F(ModulatorTriggerTest, ANoteValueAtChannelLevelFiresWhenTheHeldNoteFlagChanges)
{
    Make(50, false, 253);         // velocity
    engine.AdvanceBlockCounter(); // past the block in which a fresh gate counts as fallen
    Testing::TestChannel channel(&engine);
    EXPECT_FALSE(trigger->LaneZeroTriggered(&channel, state));
    channel.NoteOn(60, 100);
    EXPECT_TRUE(trigger->LaneZeroTriggered(&channel, state)) << "the flag went up at a velocity of 0.5 or more";
    EXPECT_FALSE(trigger->LaneZeroTriggered(&channel, state)) << "no change, no fire";
    channel.NoteOff(60);
    EXPECT_TRUE(trigger->LaneZeroTriggered(&channel, state)) << "going down fires too";
    channel.NoteOn(61, 20);
    EXPECT_FALSE(trigger->LaneZeroTriggered(&channel, state)) << "below the threshold";
    // The same source per voice is a plain crossing.
    ModulatorTriggerState voiceState{};
    voices.StartLane(0, 60, 0, false);
    trigger->DetectTriggers(&voices, voiceState, kAll);
    voices.SetVelocity(0, 100);
    EXPECT_NE(trigger->DetectTriggers(&voices, voiceState, kAll)[0], 0);
}

TEST_F(ModulatorTriggerTest, ResetToDefaultsClearsSettingsAndModulations)
{
    Make(-20, true);
    trigger->GetEnable().SetValue(IntValue(0), kChangeModeDirect);
    // Gives the threshold a child object to stand for its modulation. The reset has to remove the
    // child as well as restore the value.
    trigger->GetThresholdParameter().CreateChildObjects(-1, 1, kChangeModeDirect);
    trigger->ResetToDefaults();
    EXPECT_EQ(IntOfValue(trigger->GetEnable().GetValue()), 1);
    EXPECT_EQ(trigger->GetSourceSelector().GetSourceId(), 0);
    EXPECT_EQ(IntOfValue(trigger->GetThresholdParameter().GetValue()), 50);
    EXPECT_FLOAT_EQ(trigger->GetThreshold(), 0.5f);
    EXPECT_EQ(trigger->GetThresholdParameter().GetNumChildren(), 0);
    EXPECT_EQ(IntOfValue(trigger->GetTriggerAtNoteOn()->GetValue()), 1);
}

// Each case writes a trigger, may strip a field from the message, and reads it into a new trigger.
// Without the enable field it reads as enabled, even though the writer was disabled. Without the
// note-on field it reads as off, although a new trigger with that child has it on.
TEST_F(ModulatorTriggerTest, StoredTriggersRoundTripAndOldFormsReadTheirDefaults)
{
    struct Case
    {
        const char* name;
        bool noteOn;
        std::function<void(ModulatorTrigger&)> fill;
        // Applied to the written form before it is read.
        std::function<void(TavuProtocolMessage::Trigger&)> alter;
        bool enabled;
        int32_t threshold;
        bool triggerAtNoteOn;
    };
    const Case cases[] = {
        {"DefaultWithNoteOn", true, [](ModulatorTrigger&) {}, nullptr, true, 50, true},
        {"DefaultWithoutNoteOn", false, [](ModulatorTrigger&) {}, nullptr, true, 50, false},
        {"Filled", true,
         [](ModulatorTrigger& t) {
             t.GetEnable().SetValue(IntValue(0), kChangeModeDirect);
             t.GetSourceSelector().SetValue(IntValue(kSettableSource), kChangeModeDirect);
             t.GetThresholdParameter().SetValue(IntValue(-35), kChangeModeDirect);
             t.GetTriggerAtNoteOn()->SetValue(IntValue(0), kChangeModeDirect);
         },
         nullptr, false, -35, false},
        {"WithoutEnable", true, [](ModulatorTrigger& t) { t.GetEnable().SetValue(IntValue(0), kChangeModeDirect); },
         [](TavuProtocolMessage::Trigger& message) { message.clear_enable(); }, true, 50, true},
        {"WithoutTriggerAtNoteOn", true, [](ModulatorTrigger&) {},
         [](TavuProtocolMessage::Trigger& message) { message.clear_trigger_at_note_on(); }, true, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Source 0 and the default threshold make a case with an empty `fill` write pure defaults.
        // The reference lasts until the next round calls Make.
        ModulatorTrigger& written = Make(ModulatorTrigger::kDefaultThreshold, c.noteOn, 0);
        c.fill(written);
        TavuProtocolMessage::Trigger message;
        written.WriteToMessage(message);
        EXPECT_EQ(message.has_trigger_at_note_on(), c.noteOn);
        if (c.alter)
            c.alter(message);
        ModulatorTrigger read(&context, "Read", c.noteOn);
        read.ReadFromMessage(message);
        EXPECT_EQ(IntOfValue(read.GetEnable().GetValue()) != 0, c.enabled);
        EXPECT_EQ(IntOfValue(read.GetThresholdParameter().GetValue()), c.threshold);
        EXPECT_FLOAT_EQ(read.GetThreshold(), float(c.threshold) * 0.01f);
        EXPECT_EQ(read.GetTriggerAtNoteOn() != nullptr && IntOfValue(read.GetTriggerAtNoteOn()->GetValue()) != 0,
                  c.triggerAtNoteOn);
        // Messages that were altered are left out, as they no longer match what the writer
        // produced. The reader has another name than the writer, so equal bytes also show that the
        // name is not stored.
        if (!c.alter) {
            TavuProtocolMessage::Trigger again;
            read.WriteToMessage(again);
            EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
        }
    }
}

} // namespace
} // namespace ModulatorTriggerTests
} // namespace Corvane
