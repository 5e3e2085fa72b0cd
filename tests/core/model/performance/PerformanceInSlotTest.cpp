// A performance in a transition slot of the engine, rendered block by block with voices of
// the test voice model: when its tracks count as released, what a steal request that ends
// it takes, what the product hears, what a refresh of the settings resets, the physics pad,
// which events the physics and the vector envelope pool hear, and the order of its sub-rate
// steps as its macros and its layer rotation see it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AssignableMacroParameterModulation.h"
#include "ClassicVectorEG.h"
#include "ContextWriteLock.h"
#include "DebugSettings.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "LayerRotate.h"
#include "Mixer.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Modulation.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "PlayingPerformanceFixture.h"
#include "QmtManager.h"
#include "StealRequest.h"
#include "SystemDescriptors.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "TumbraPhysics.h"
#include "ValueKinds.h"
#include "VectorEGPool.h"
#include "VoicePool.h"

namespace Corvane {
namespace PerformanceInSlotTests {
namespace {

using Testing::TestEngine;
using Testing::TestVoiceModel;

constexpr int32_t kKindNotes = 0;
constexpr int32_t kKindChannel = 1;
constexpr int32_t kKindRouted = 2;

TestEngine::Options WithPhysicsAndVectorEG()
{
    TestEngine::Options options;
    options.tumbraPhysics = true;
    options.performanceVectorEG = true;
    return options;
}

// The product of these tests: it has the physics and the vector envelope (each can be
// switched off) and notes which performances were activated and selected again in their slot.
class NotingProduct : public Testing::HarnessProduct
{
public:
    NotingProduct()
    {
        performanceVectorEG = true;
        tumbraPhysics = true;
    }
    void OnPerformanceActivated(Performance* performance) override
    {
        lastActivated.store(performance);
        activations.fetch_add(1);
    }
    void OnPerformanceReselected(Performance* performance) override
    {
        lastReselected.store(performance);
        reselections.fetch_add(1);
    }

    std::atomic<Performance*> lastActivated{nullptr};
    std::atomic<Performance*> lastReselected{nullptr};
    std::atomic<int> activations{0};
    std::atomic<int> reselections{0};
};

// The test voice model is registered before the engine is made, so that the engine's slots
// fit its patches.
struct RegistersTheTestModel
{
    int32_t modelIndex = TestVoiceModel::Register();
};

class PerformanceInSlot : protected RegistersTheTestModel, public Testing::PlayingPerformanceFixture
{
protected:
    PerformanceInSlot() : PlayingPerformanceFixture(WithPhysicsAndVectorEG())
    {
        engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
    }

    VoicePool& Voices() { return *engine->GetVoicePool(); }
    // A stored performance of instrument tracks, each playing a patch of the test model; its row.
    int64_t Store(const std::string& name, int tracks)
    {
        int64_t row = 0;
        Between([&] {
            Performance stored("", &engine.GetContext());
            stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
            Testing::MakeInstrumentTracks(stored, tracks, modelIndex);
            row = stored.WriteToDatabase(0, nullptr);
        });
        return row;
    }
    // Selected and sounding from its slot, with nothing else left in the other.
    Performance* SelectAndWait(int64_t row)
    {
        Performance* selected = Select(row);
        EXPECT_NE(selected, nullptr);
        EXPECT_TRUE(TransitionOver(selected));
        return selected;
    }
    // On the audio owner thread (this one), as the sub-rate event processor hands events on.
    void Send(uint8_t status, uint8_t data1, uint8_t data2, int32_t kind = kKindNotes)
    {
        MidiMessageContext source;
        source.sourceId = 1;
        source.sourceKind = kind;
        const uint8_t bytes[3] = {status, data1, data2};
        Qmt().DispatchMidiEvent(source, MidiMessage(bytes, 3));
    }
    void Set(ServerObject& parameter, int32_t value)
    {
        Between([&] { parameter.SetValue(IntValue(value), kChangeModeDirect); });
    }
    bool Released(Performance& performance)
    {
        bool released = false;
        Between([&] { released = performance.AreAllTracksReleased(); });
        return released;
    }

    NotingProduct product;
};

// ---- when the tracks count as released

struct ReleaseCase
{
    const char* name;
    bool hold;        // "Hold" on
    bool ownChannel;  // the track on MIDI channel 4, played there; else the global channel
    bool damperFirst; // the damper down before the key
    bool keyUp;       // the key released before the question
    bool damperLast;  // the damper down once the key's voice has ended
    bool released;
};

class TracksReleased : public PerformanceInSlot, public ::testing::WithParamInterface<ReleaseCase>
{
};

// A track is quiet when its sounding data hold no voice, or hold no key and no pedal: the
// performance's own keys and pedal count only through its tracks, and "Hold" excuses the
// notes it keeps on the global channel.
TEST_P(TracksReleased, WhenEveryTrackIsQuietOrHeldOnPurpose)
{
    const ReleaseCase& c = GetParam();
    Performance* performance = SelectAndWait(Store("A", 1));
    ASSERT_NE(performance, nullptr);
    Track& track = *performance->GetTrackList().GetTrack(0)->GetTrack();
    if (c.ownChannel) {
        Set(track.GetUseGlobalMidiChannel(), 0);
        Set(track.GetMidiInputChannel(), 3);
    }
    Set(performance->GetHold(), c.hold ? 1 : 0);
    Blocks(1);
    ASSERT_TRUE(Released(*performance)) << "nothing played yet";
    const uint8_t channel = c.ownChannel ? 3 : 0;
    const int32_t kind = c.ownChannel ? kKindChannel : kKindNotes;
    if (c.damperFirst)
        Send(uint8_t(MidiStatus::kControlChange | channel), 64, 127, kind);
    Send(uint8_t(MidiStatus::kNoteOn | channel), 60, 100, kind);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 1; }));
    if (c.keyUp) {
        Send(uint8_t(MidiStatus::kNoteOff | channel), 60, 0, kind);
        Blocks(2);
    }
    if (c.damperLast) {
        ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 0; }));
        Send(uint8_t(MidiStatus::kControlChange | channel), 64, 127, kind);
        Blocks(2);
        ASSERT_TRUE(performance->GetChannelValueSet(false).IsDamperDown());
    }
    EXPECT_EQ(Released(*performance), c.released);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TracksReleased,
    ::testing::Values(ReleaseCase{"KeyDownOnTheGlobalChannel", false, false, false, false, false, false},
                      ReleaseCase{"KeyUp", false, false, false, true, false, true},
                      ReleaseCase{"KeyUpUnderTheDamper", false, false, true, true, false, false},
                      ReleaseCase{"DamperDownOnceSilent", false, false, false, true, true, true},
                      ReleaseCase{"HoldKeepsTheGlobalChannelOnPurpose", true, false, false, false, false, true},
                      ReleaseCase{"HoldDoesNotExcuseATrackOnItsOwnChannel", true, true, false, false, false, false},
                      ReleaseCase{"OwnChannelKeyUp", false, true, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A damper pressed after the last voice ended holds nothing: the outgoing performance
// leaves its slot and gives back its mixer channels and patch slots with the pedal down.
TEST_F(PerformanceInSlot, AnOutgoingPerformanceWhoseDamperIsDownButSilentLeavesItsSlot)
{
    constexpr int kTracks = 2;
    const int64_t first = Store("A", kTracks);
    const int64_t second = Store("B", kTracks);
    Performance* outgoing = SelectAndWait(first);
    ASSERT_NE(outgoing, nullptr);
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == kTracks; }));
    Send(MidiStatus::kNoteOff, 60, 0);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 0; }));
    Send(MidiStatus::kControlChange, 64, 127);
    Blocks(2);
    ASSERT_TRUE(outgoing->GetChannelValueSet(false).IsDamperDown());

    Performance* incoming = Select(second);
    ASSERT_NE(incoming, nullptr);
    ASSERT_TRUE(TransitionOver(incoming)) << "the outgoing one waits for its pedal";
    EXPECT_EQ(outgoing->GetState(), QmtStateMachine::kIdle);
    Between([&] {
        EXPECT_TRUE(incoming->GetChannelValueSet(false).IsDamperDown()) << "the pedal is still down";
        EXPECT_EQ(engine->GetMixer()->GetChannelSlots().GetUsedCount(), kTracks);
        EXPECT_EQ(engine->GetPatchSlotManager()->GetUsedCount(), kTracks);
    });
    Send(MidiStatus::kControlChange, 64, 0);
}

// ---- a steal request that ends a transition

TEST_F(PerformanceInSlot, AStealRequestThatEndsTheOutgoingPerformanceTakesItsTracksHeldVoices)
{
    constexpr int kTracks = 3;
    Performance* outgoing = SelectAndWait(Store("A", kTracks));
    ASSERT_NE(outgoing, nullptr);
    const int64_t next = Store("B", 1);
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == kTracks; }));
    ASSERT_NE(Select(next), nullptr);
    Blocks(1);
    ASSERT_EQ(outgoing->GetState(), QmtStateMachine::kWaitingForRelease) << "its key holds it";

    StealRequest request;
    request.triggerMessage = StealRequest::SystemTrigger();
    Between([&] { Qmt().ReclaimAllWithVoices(&request); });
    EXPECT_EQ(request.voicesStolen, kTracks) << "one held voice of each track";
    EXPECT_TRUE(outgoing->IsKilled());
    EXPECT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 0; }));
    Send(MidiStatus::kNoteOff, 60, 0);
}

// The block in which a killed performance's fade reaches silence asks for the cut, and the
// block's end applies it to the slot's mixer side: it mixes nothing from the next block on.
TEST_F(PerformanceInSlot, AKilledPerformancesMixerSideIsCutAtTheEndOfTheBlockItsFadeEnds)
{
    Performance* outgoing = SelectAndWait(Store("A", 1));
    ASSERT_NE(outgoing, nullptr);
    const int64_t next = Store("B", 1);
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 1; }));
    ASSERT_NE(Select(next), nullptr);
    Blocks(1);
    ASSERT_EQ(outgoing->GetState(), QmtStateMachine::kWaitingForRelease) << "its key holds it";
    const int slot = outgoing->GetSlotIndex();
    ASSERT_TRUE(Qmt().IsMixerSideLive(slot));

    Between([&] { Qmt().ReclaimAllTransitions(); });
    ASSERT_TRUE(outgoing->IsKilled());
    int blocks = 0;
    ASSERT_TRUE(BlocksUntil([&] {
        EXPECT_EQ(Qmt().GetMixerSlotState(slot).cut, Qmt().GetPerformanceBlock(slot).cut) << "after block " << blocks;
        ++blocks;
        return Qmt().GetPerformanceBlock(slot).cut != 0;
    }));
    EXPECT_GT(blocks, 1) << "the fade takes blocks";
    EXPECT_FALSE(Qmt().IsMixerSideLive(slot));
    Send(MidiStatus::kNoteOff, 60, 0);
}

// ---- what the product hears

TEST_F(PerformanceInSlot, TheProductHearsOfEachActivationAndOfAReselectionInTheSlot)
{
    const int64_t first = Store("A", 1);
    const int64_t second = Store("B", 1);
    Performance* a = SelectAndWait(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(product.activations.load(), 1);
    EXPECT_EQ(product.lastActivated.load(), a);
    EXPECT_EQ(product.reselections.load(), 0) << "an activation is no reselection";

    // Selected again while its key still holds it: its transition starts again.
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 1; }));
    Performance* b = Select(second);
    ASSERT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == b; }));
    EXPECT_EQ(product.activations.load(), 2);
    EXPECT_EQ(product.lastActivated.load(), b);
    ASSERT_EQ(a->GetState(), QmtStateMachine::kWaitingForRelease);
    Between([&] { Qmt().timerCallback(); });
    ASSERT_FALSE(a->GetRoutingChangedFlag().IsSet());
    Between([&] { Qmt().SelectPerformance(a); });
    EXPECT_EQ(a->GetState(), QmtStateMachine::kSounding);
    EXPECT_TRUE(a->GetRoutingChangedFlag().IsSet()) << "its routing is ordered again at the next timer tick";
    Between([&] { Qmt().timerCallback(); });
    EXPECT_FALSE(a->GetRoutingChangedFlag().IsSet());
    EXPECT_EQ(product.reselections.load(), 1);
    EXPECT_EQ(product.lastReselected.load(), a);
    EXPECT_EQ(product.activations.load(), 2);
    Send(MidiStatus::kNoteOff, 60, 0);
}

// ---- a refresh of the settings

TEST_F(PerformanceInSlot, APanicTakesEveryChannelValueSetBackToItsDefaultsAndTheBallToTheCentre)
{
    Performance* performance = SelectAndWait(Store("A", 2));
    ASSERT_NE(performance, nullptr);
    Set(performance->GetTumbraPhysics().GetEnablePhysics(), 1);
    Send(MidiStatus::kControlChange, 1, 100);
    Send(MidiStatus::kControlChange, 74, 90);
    Send(MidiStatus::kPitchBend, 0, 0x70);
    Blocks(2);
    Between([&] { performance->SetTumbraPhysicsPosition(true, 0.2f, 0.9f, 0.0f, 0.0f); });

    std::vector<const ChannelValuesBase*> sets{&performance->GetChannelValueSet(false),
                                               &performance->GetChannelValueSet(true)};
    for (int t = 0; t < performance->GetTrackList().GetNumChildren(); ++t)
        sets.push_back(&performance->GetTrackList().GetTrack(t)->GetTrack()->GetChannelValues());
    Performance::AudioOutputChannelList& outputs = performance->GetAudioOutputs();
    for (int i = 0; i < outputs.GetNumChildren(); ++i) {
        sets.push_back(&outputs.GetChannel(i)->GetChannelValues());
        sets.push_back(&outputs.GetChannel(i)->GetCommonChannelValues());
    }
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance();
    ASSERT_GT(outputs.GetNumChildren(), 0);
    for (size_t i = 0; i < sets.size(); ++i)
        ASSERT_EQ(sets[i]->GetController(74).value, 90) << "set " << i << " heard the controller";
    const TumbraPhysicsSubRateParams* ball = nullptr;
    Between([&] { ball = performance->GetPhysicsBlock(); });
    ASSERT_NE(ball, nullptr);
    ASSERT_NE(ball->y, 50.0f);

    DebugSettings& debug = engine->GetSystemPreferences()->GetDebugSettings();
    Between([&] { debug.GetPanic().SetValue(IntValue(1), kChangeModeDirect); });
    Between([&] {
        for (size_t i = 0; i < sets.size(); ++i) {
            SCOPED_TRACE("set " + std::to_string(i));
            EXPECT_EQ(sets[i]->GetController(1).value, defaults.GetController(1).value);
            EXPECT_EQ(sets[i]->GetController(74).value, defaults.GetController(74).value);
            EXPECT_EQ(sets[i]->GetPitchBend().target, defaults.GetPitchBend().target);
        }
        EXPECT_EQ(ball->x, 50.0f);
        EXPECT_EQ(ball->y, 50.0f);
        EXPECT_EQ(ball->velocityX, 0.0f);
        EXPECT_EQ(ball->padPressed, 0);
    });
}

// ---- the physics pad

TEST_F(PerformanceInSlot, ThePhysicsPositionIsSetAndReadThroughTheEngineWhileInASlot)
{
    Performance* performance = SelectAndWait(Store("A", 1));
    ASSERT_NE(performance, nullptr);
    Set(performance->GetTumbraPhysics().GetEnablePhysics(), 1);
    Set(performance->GetTumbraPhysics().GetHoldPosition(), 1);
    Blocks(1);
    TumbraPhysicsSubRateParams* ball = nullptr;
    Between([&] {
        ball = performance->GetPhysicsBlock();
        ASSERT_NE(ball, nullptr);
        performance->SetTumbraPhysicsPosition(true, 0.25f, 0.75f, 3.0f, -1.5f);
        // Positions x 100 into all three pairs, velocities x 0.13333334 into both pairs.
        EXPECT_EQ(ball->padPressed, 1);
        for (float x : {ball->previousX, ball->x, ball->outputX})
            EXPECT_FLOAT_EQ(x, 25.0f);
        for (float y : {ball->previousY, ball->y, ball->outputY})
            EXPECT_FLOAT_EQ(y, 75.0f);
        for (float v : {ball->previousVelocityX, ball->velocityX})
            EXPECT_FLOAT_EQ(v, 3.0f * 0.13333334f);
        for (float v : {ball->previousVelocityY, ball->velocityY})
            EXPECT_FLOAT_EQ(v, -1.5f * 0.13333334f);
        ball->gravityX = 30.0f;
        ball->gravityY = 80.0f;
        ball->strength = -40.0f;
        Performance::TumbraPhysicsPosition read;
        performance->GetTumbraPhysicsPosition(read);
        EXPECT_TRUE(read.physicsEnabled);
        EXPECT_FLOAT_EQ(read.positionX, 0.25f);
        EXPECT_FLOAT_EQ(read.positionY, 0.75f);
        EXPECT_FLOAT_EQ(read.gravityPointX, 0.3f);
        EXPECT_FLOAT_EQ(read.gravityPointY, 0.8f);
        EXPECT_FLOAT_EQ(read.inverseGravityPointStrength, -0.4f);
    });
}

TEST(PhysicsPositionOutsideASlot, IsLeftUntouchedAndSetsNothing)
{
    TestEngine engine(WithPhysicsAndVectorEG());
    Performance performance("", &engine.GetContext());
    Performance::TumbraPhysicsPosition position;
    position.positionX = 0.5f;
    position.inverseGravityPointStrength = 7.0f;
    performance.SetTumbraPhysicsPosition(true, 0.1f, 0.1f, 1.0f, 1.0f);
    performance.GetTumbraPhysicsPosition(position);
    EXPECT_FALSE(position.physicsEnabled);
    EXPECT_EQ(position.positionX, 0.5f);
    EXPECT_EQ(position.positionY, 0.0f);
    EXPECT_EQ(position.inverseGravityPointStrength, 7.0f);
}

// Only routed events (kind 2) reach the physics, and only with a product that has it. The
// seven-bit pad protocol places the ball by controller 18 at once.
TEST_F(PerformanceInSlot, OnlyRoutedEventsOfAProductWithThePhysicsMoveTheBall)
{
    Performance* performance = SelectAndWait(Store("A", 1));
    ASSERT_NE(performance, nullptr);
    IntParameter* protocol = engine->GetSystemPreferences()->GetPhysicsProtocol();
    ASSERT_NE(protocol, nullptr);
    Set(*protocol, int32_t(TumbraPhysicsCommunication::kProtocol2D));
    const struct
    {
        const char* name;
        int32_t kind;
        bool physics;
        bool moves;
    } cases[] = {
        {"from an input", kKindNotes, true, false},
        {"to a channel", kKindChannel, true, false},
        {"routed", kKindRouted, true, true},
        {"routed, without the product's physics", kKindRouted, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        product.tumbraPhysics = c.physics;
        TumbraPhysicsSubRateParams* ball = nullptr;
        Between([&] {
            ball = performance->GetPhysicsBlock();
            ASSERT_NE(ball, nullptr);
            ball->Centre();
        });
        ASSERT_NE(ball, nullptr);
        // Controller 18 at 0 puts the ball at the pad's left edge.
        Send(MidiStatus::kControlChange, 18, 0, c.kind);
        EXPECT_EQ(ball->x, c.moves ? 0.0f : 50.0f);
    }
    product.tumbraPhysics = true;
}

// ---- what "Hold" keeps back

TEST_F(PerformanceInSlot, ANoteOffThatHoldKeepsReachesTheVectorEnvelopePoolOnlyWhenHoldEnds)
{
    Performance* performance = SelectAndWait(Store("A", 1));
    ASSERT_NE(performance, nullptr);
    VectorEGPool& pool = *engine->GetVectorEGPool();
    Set(performance->GetHold(), 1);
    Blocks(1);
    Send(MidiStatus::kNoteOn, 64, 100);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 1; }));
    ASSERT_EQ(pool.GetNumActive(), 1) << "the note took an entry";
    // No voice follows the envelope's entry, so the note-off would give it back.
    Send(MidiStatus::kNoteOff, 64, 0);
    Blocks(2);
    EXPECT_EQ(pool.GetNumActive(), 1) << "kept with its note";
    EXPECT_EQ(Voices().GetSoundingVoiceCount(), 1);
    Set(performance->GetHold(), 0);
    ASSERT_TRUE(BlocksUntil([&] { return Voices().GetSoundingVoiceCount() == 0; }));
    EXPECT_EQ(pool.GetNumActive(), 0) << "given back when the note-off went out";
}

// ---- the order of the sub-rate steps

// The vector envelope runs before the macros and before the layer rotation looks at its
// reset: a macro that follows the envelope's X+ output has this block's value, and a reset
// triggered by that output is pending from the block in which the output passes the threshold.
TEST_F(PerformanceInSlot, MacrosAndTheLayerResetSeeThisBlocksVectorEnvelope)
{
    Performance* performance = SelectAndWait(Store("A", 2));
    ASSERT_NE(performance, nullptr);
    constexpr int32_t kXPlus = ModulationSourcePerformanceVectorEG::kFirstId;
    Between([&] {
        ClassicVectorEG& envelope = performance->GetVectorEG();
        envelope.GetLoopRepeatCount().SetValue(IntValue(127), kChangeModeDirect);
        TimingLane& timing = envelope.GetTimingLane();
        ServerObject* points = envelope.FindLaneByType(kLaneTypeVectorEG)->GetStepGroup();
        ASSERT_NE(points, nullptr);
        // From the left edge to the right one and back, a few ticks a point.
        const int32_t xs[] = {-127, 127, -127, 127, 0};
        for (int32_t i = 0; i < 5; ++i) {
            timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(6), kChangeModeDirect);
            points->GetChild(i)->FindChildByName("X Position")->SetValue(IntValue(xs[i]), kChangeModeDirect);
        }
        // A macro whose value is the envelope's X+ output.
        auto& macros = performance->GetMacroModifiers();
        ASSERT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        IntParameter& value = macros.GetMacro(0)->GetValueParameter();
        ASSERT_EQ(value.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        auto& modulation = static_cast<Modulation&>(*value.GetServerChild(value.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(kXPlus), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(1000), kChangeModeDirect);
        // The rotation's reset fires when X+ passes 50 %.
        ModulatorTrigger& reset = performance->GetLayerRotate()->GetResetTrigger();
        reset.GetSourceSelector().SetValue(IntValue(kXPlus), kChangeModeDirect);
        reset.GetThresholdParameter().SetValue(IntValue(50), kChangeModeDirect);
        performance->GetLayerRotate()->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    });
    const VectorEGPool& pool = *engine->GetVectorEGPool();
    // The key starts the envelope; as a rotated note it takes the pending reset.
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_FALSE(performance->GetLayerRotate()->IsResetPending());
    const AssignableMacroParameterModulation& macro = *performance->GetMacroModifiers().GetMacro(0);
    float last = pool.GetOutputValue(performance, 0)[0];
    int passes = 0;
    int moves = 0;
    for (int block = 0; block < 80; ++block) {
        Blocks(1);
        const float x = pool.GetOutputValue(performance, 0)[0];
        moves += x != last ? 1 : 0;
        ASSERT_NEAR(macro.GetCurrent(), x, 1e-6f) << "block " << block;
        if (last <= 0.5f && x > 0.5f) {
            ++passes;
            ASSERT_TRUE(performance->GetLayerRotate()->IsResetPending()) << "block " << block;
            // The next note takes it.
            Send(MidiStatus::kNoteOn, 62, 100);
            Send(MidiStatus::kNoteOff, 62, 0);
        }
        ASSERT_FALSE(performance->GetLayerRotate()->IsResetPending()) << "block " << block;
        last = x;
    }
    EXPECT_GT(moves, 20) << "the envelope moved";
    EXPECT_GT(passes, 1);
    Send(MidiStatus::kNoteOff, 60, 0);
}

// An edit of the macro list of a sounding performance runs while the engine leaves the
// list's values alone: a macro changed inside it takes its new value only after the edit.
TEST_F(PerformanceInSlot, AnEditOfTheSoundingMacroListPausesItsUpdateUntilItEnds)
{
    Performance* performance = SelectAndWait(Store("A", 1));
    ASSERT_NE(performance, nullptr);
    auto& macros = performance->GetMacroModifiers();
    Between([&] { ASSERT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1); });
    Blocks(2);
    AssignableMacroParameterModulation& macro = *macros.GetMacro(0);
    const float before = macro.GetCurrent();

    std::atomic<int> blocks{0};
    std::atomic<bool> done{false};
    int pauseSeen = -1;
    float currentWhilePaused = -1.0f;
    std::thread editor([&] {
        macros.ExecuteEdit([&] {
            pauseSeen = macros.GetPauser().GetPauseCount();
            macro.GetValueParameter().SetValue(IntValue(1000), kChangeModeDirect);
            const int start = blocks.load();
            while (blocks.load() < start + 4)
                std::this_thread::yield();
            currentWhilePaused = macro.GetCurrent();
        });
        done = true;
    });
    while (!done.load()) {
        Blocks(1);
        ++blocks;
    }
    editor.join();
    EXPECT_EQ(pauseSeen, 1);
    EXPECT_EQ(currentWhilePaused, before) << "not updated while the edit ran";
    EXPECT_EQ(macros.GetPauser().GetPauseCount(), 0);
    Blocks(1);
    EXPECT_NE(macro.GetCurrent(), before) << "updated once it ended";
}

} // namespace
} // namespace PerformanceInSlotTests
} // namespace Corvane
