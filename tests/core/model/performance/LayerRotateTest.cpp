// Layer rotation: which instrument tracks each note-on goes to in every direction and
// count, how resets, disabled layers and too few layers change that, the random draws,
// and the stored form.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "LayerRotate.h"
#include "Performance.h"
#include "Track.h"

namespace Corvane {
namespace LayerRotateTests {
namespace {

using Layers = std::vector<int32_t>;

void Set(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(IntValue(value), kChangeModeDirect);
}

// The performance is built but not activated, so nothing else moves the rotation: the tests call
// Reset, PollResetTrigger and ComputeLayerOrder by hand.
class LayerRotateTest : public ::testing::Test
{
protected:
    // Declared first because the performance takes its address, and rotate and channel are in turn
    // read out of the performance; members are initialised in this order and destroyed in reverse.
    EngineContext context;
    Performance performance{"Pool Object", &context};
    LayerRotate& rotate = *performance.GetLayerRotate();
    const ModulationSourceData* channel = &performance.GetChannelValueSet(false);
    std::vector<Track*> instruments; // by layer number

    // Instrument tracks, with an audio track between the first two, which is no layer.
    void MakeLayers(int count)
    {
        // With a count of 3 the list becomes instrument, audio, instrument, instrument, so layers
        // 0, 1 and 2 sit at positions 0, 2 and 3, and a rotation that counted list positions would
        // give other numbers.
        TrackList& tracks = performance.GetTrackList();
        for (int layer = 0; layer < count; ++layer) {
            ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
            DynamicTrack* holder = tracks.GetTrack(tracks.GetNumChildren() - 1);
            Set(holder->GetTypeParameter(), int32_t(TrackType::kInstrument));
            ASSERT_NE(holder->GetTrack(), nullptr);
            instruments.push_back(holder->GetTrack());
            // Room permitting (four tracks by default), an audio track after the first.
            if (layer == 0 && count < 4) {
                ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
                Set(tracks.GetTrack(tracks.GetNumChildren() - 1)->GetTypeParameter(), int32_t(TrackType::kAudio));
            }
        }
    }

    void Configure(int32_t direction, int32_t perNote)
    {
        // Before playing starts this asks for no restart, so a test that wants to begin at the
        // direction's start calls Reset afterwards.
        Set(rotate.GetEnable(), 1);
        Set(rotate.GetDirection(), direction);
        Set(rotate.GetLayersPerNote(), perNote);
    }

    // Each call stands for one note-on and moves the rotation on, so an order cannot be looked at
    // twice. Only the first count entries belong to the note.
    Layers Next()
    {
        LayerOrder order;
        rotate.ComputeLayerOrder(order);
        return Layers(order.layers.begin(), order.layers.begin() + order.count);
    }
};

TEST_F(LayerRotateTest, ChildrenInOrderWithTheirDefaults)
{
    std::vector<std::string> names;
    for (int i = 0; i < rotate.GetNumChildren(); ++i)
        names.push_back(rotate.GetChild(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Enable", "Direction", "Layers Per Note", "Reset"}));
    EXPECT_FALSE(rotate.IsEnabled());
    EXPECT_EQ(rotate.GetDirection().GetStoredValue(), LayerRotate::kForward);
    EXPECT_EQ(rotate.GetLayersPerNote().GetStoredValue(), 1);
    EXPECT_EQ(rotate.GetPerformance(), &performance);
    EXPECT_FALSE(rotate.GetResetTrigger().HasTriggerAtNoteOn());
    Set(rotate.GetLayersPerNote(), 9);
    EXPECT_EQ(rotate.GetLayersPerNote().GetStoredValue(), 3) << "clipped by its descriptor";
}

struct OrderCase
{
    const char* name;
    int layers;
    int32_t direction;
    int32_t perNote;
    // One entry per successive note-on. Vectors compare by position, so {2, 0} and {0, 2} differ.
    std::vector<Layers> notes; // after the performance starts playing
};

class LayerOrders : public LayerRotateTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(LayerOrders, FollowTheDirectionFromTheStart)
{
    const OrderCase& c = GetParam();
    MakeLayers(c.layers);
    Configure(c.direction, c.perNote);
    // The reset makes the first note take the direction's starting layer: with three layers, 0 for
    // Forward and 2 for Backward.
    rotate.Reset(channel);
    for (size_t i = 0; i < c.notes.size(); ++i)
        EXPECT_EQ(Next(), c.notes[i]) << "note " << i;
}

// The first layer moves by one per note whatever the count, and the others follow upwards from it,
// wrapping at the end. Backward with two per note therefore starts at 2, 1, 0 and gives {2, 0},
// {1, 2}, {0, 1}. ForwardBackward turns without repeating an end: 0, 1, 2, 1, 0. When the count
// reaches the number of layers, as with 3 wanted of 2, each note takes them all and nothing
// rotates.
INSTANTIATE_TEST_SUITE_P(
    Tables, LayerOrders,
    ::testing::Values(
        OrderCase{"Forward", 3, LayerRotate::kForward, 1, {{0}, {1}, {2}, {0}, {1}}},
        OrderCase{"Backward", 3, LayerRotate::kBackward, 1, {{2}, {1}, {0}, {2}, {1}}},
        OrderCase{"ForwardBackward", 3, LayerRotate::kForwardBackward, 1, {{0}, {1}, {2}, {1}, {0}, {1}, {2}}},
        OrderCase{"ForwardBackwardOfTwo", 2, LayerRotate::kForwardBackward, 1, {{0}, {1}, {0}, {1}}},
        OrderCase{"ForwardTwoPerNote", 3, LayerRotate::kForward, 2, {{0, 1}, {1, 2}, {2, 0}, {0, 1}}},
        OrderCase{"BackwardTwoPerNote", 3, LayerRotate::kBackward, 2, {{2, 0}, {1, 2}, {0, 1}, {2, 0}}},
        OrderCase{"ForwardBackwardTwoPerNote",
                  3,
                  LayerRotate::kForwardBackward,
                  2,
                  {{0, 1}, {1, 2}, {2, 0}, {1, 2}, {0, 1}, {1, 2}}},
        OrderCase{"ForwardThreeOfFour", 4, LayerRotate::kForward, 3, {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}}},
        OrderCase{"EveryLayerAtOnce", 2, LayerRotate::kForward, 3, {{0, 1}, {0, 1}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerRotateTest, WithoutAResetTheFirstNoteMovesOnFromLayerZero)
{
    // The rotation starts out as if layer 0 had just been played, so Forward steps to 1.
    MakeLayers(3);
    Configure(LayerRotate::kForward, 1);
    EXPECT_EQ(Next(), Layers{1});
    EXPECT_EQ(Next(), Layers{2});
}

TEST_F(LayerRotateTest, AResetStartsAgainFromTheBeginning)
{
    MakeLayers(3);
    Configure(LayerRotate::kForward, 1);
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{0});
    EXPECT_EQ(Next(), Layers{1});
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{0});
    Set(rotate.GetDirection(), LayerRotate::kBackward);
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{2});
}

TEST_F(LayerRotateTest, TheResetTriggerFiresWhenItsSourceCrossesTheThreshold)
{
    MakeLayers(3);
    Configure(LayerRotate::kForward, 1);
    auto& macros = performance.GetMacroModifiers();
    ASSERT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    AssignableMacroParameterModulation& macro = *macros.GetMacro(0);
    Set(rotate.GetResetTrigger().GetSourceSelector(), 256);
    ASSERT_EQ(rotate.GetResetTrigger().GetSourceSelector().GetSourceId(), 256);
    macro.UpdateValue(channel);
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{0});
    EXPECT_EQ(Next(), Layers{1});
    rotate.PollResetTrigger(channel);
    EXPECT_FALSE(rotate.IsResetPending()) << "below the threshold";
    // Setting the parameter alone does not reach the trigger: the macro has to be updated first,
    // and only then polled.
    Set(macro.GetValueParameter(), 1000);
    macro.UpdateValue(channel);
    rotate.PollResetTrigger(channel);
    EXPECT_TRUE(rotate.IsResetPending());
    // The poll only marks the reset; this note carries it out and clears the mark, so the rotation
    // goes to 0 instead of on from 1 to 2.
    EXPECT_EQ(Next(), Layers{0});
    // Still above: no new crossing.
    rotate.PollResetTrigger(channel);
    EXPECT_EQ(Next(), Layers{1});
}

TEST_F(LayerRotateTest, DisabledLayersAreSkipped)
{
    MakeLayers(4);
    Configure(LayerRotate::kForward, 1);
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{0});
    EXPECT_EQ(Next(), Layers{1});
    // The layer last played goes: the next higher eligible one follows.
    Set(instruments[1]->GetEnable(), 0);
    // Eligible are 0, 2 and 3. The rotation still remembers layer 1 by its number although it is
    // gone, and 2 is the next above it.
    EXPECT_EQ(Next(), Layers{2});
    EXPECT_EQ(Next(), Layers{3});
    Set(instruments[3]->GetEnable(), 0);
    EXPECT_EQ(Next(), Layers{0}) << "nothing above the last one: from the start";
    EXPECT_EQ(Next(), Layers{2});
    // Backwards from a gone layer: the next lower one.
    Set(rotate.GetDirection(), LayerRotate::kBackward);
    Set(instruments[2]->GetEnable(), 0);
    Set(instruments[1]->GetEnable(), 1);
    // Layer 2 was played last, and 0 and 1 are eligible, so the next lower one is 1, which takes
    // part again from the first note after it was enabled.
    EXPECT_EQ(Next(), Layers{1});
}

TEST_F(LayerRotateTest, TooFewLayersSoundAllAndRestartTheRotation)
{
    MakeLayers(3);
    Configure(LayerRotate::kForward, 2);
    Set(instruments[2]->GetEnable(), 0);
    rotate.Reset(channel);
    for (int note = 0; note < 3; ++note) {
        EXPECT_EQ(Next(), (Layers{0, 1}));
        // Two eligible layers for two per note already count as too few. Each such note leaves a
        // reset pending, which is why the first note after layer 2 returns begins at {0, 1}.
        EXPECT_TRUE(rotate.IsResetPending());
    }
    Set(instruments[2]->GetEnable(), 1);
    EXPECT_EQ(Next(), (Layers{0, 1})) << "the rotation starts from the beginning";
    EXPECT_EQ(Next(), (Layers{1, 2}));
}

TEST_F(LayerRotateTest, WithoutEligibleLayersTheNoteReachesNone)
{
    Configure(LayerRotate::kForward, 1);
    EXPECT_EQ(Next(), Layers{});
    MakeLayers(2);
    for (Track* track : instruments)
        Set(track->GetEnable(), 0);
    EXPECT_EQ(Next(), Layers{});
}

TEST_F(LayerRotateTest, RandomDrawsFollowTheGeneratorWithoutRepeats)
{
    MakeLayers(3);
    Configure(LayerRotate::kRandom, 2);
    rotate.Reset(channel);
    // A mirror of the rotation's own generator, which must take exactly one step per draw or the
    // sequences part. The first step gives 907633515, about 0.211 of the range; times 3 that is
    // index 0, so layer 0. The second gives 2641306770, about 0.615; times the 2 left that is
    // index 1 of {1, 2}, so the note is {0, 2}.
    uint32_t x = 0; // the generator starts cleared
    std::set<int32_t> seen;
    for (int note = 0; note < 200; ++note) {
        std::vector<int32_t> pool = {0, 1, 2};
        Layers expected;
        for (int draw = 0; draw < 2; ++draw) {
            x = x * 196314165u + 907633515u;
            const int32_t c = int32_t(pool.size());
            int32_t k = int32_t(double(x) / 4294967296.0 * c);
            k = std::min(std::max(k, 0), c - 1);
            expected.push_back(pool[size_t(k)]);
            // The drawn layer leaves the pool, so a note cannot take it twice. The rest keep their
            // ascending order, which decides what the next index means.
            pool.erase(pool.begin() + k);
        }
        const Layers layers = Next();
        ASSERT_EQ(layers, expected) << "note " << note;
        EXPECT_NE(layers[0], layers[1]);
        seen.insert(layers.begin(), layers.end());
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LayerRotateTest, SwitchingOnWhilePlayingRestarts)
{
    MakeLayers(3);
    Configure(LayerRotate::kForward, 1);
    Next(); // layer 1: the rotation has moved on
    // Switching on asks for a restart only while playing. Reset begins that state and ClearActive
    // ends it, so the same off-and-on pair is tried before, between and after.
    Set(rotate.GetEnable(), 0);
    Set(rotate.GetEnable(), 1);
    EXPECT_FALSE(rotate.IsResetPending()) << "not playing";
    rotate.Reset(channel);
    EXPECT_EQ(Next(), Layers{0});
    EXPECT_EQ(Next(), Layers{1});
    Set(rotate.GetEnable(), 0);
    Set(rotate.GetEnable(), 1);
    EXPECT_TRUE(rotate.IsResetPending());
    EXPECT_EQ(Next(), Layers{0});
    rotate.ClearActive();
    Set(rotate.GetEnable(), 0);
    Set(rotate.GetEnable(), 1);
    EXPECT_FALSE(rotate.IsResetPending());
}

TEST_F(LayerRotateTest, StoredFormRoundTrips)
{
    Configure(LayerRotate::kForwardBackward, 3);
    Set(rotate.GetResetTrigger().GetThresholdParameter(), 20);
    TavuProtocolMessage::LayerRotate written;
    rotate.WriteToMessage(written);
    EXPECT_TRUE(written.enable().value());
    EXPECT_EQ(written.direction().value(), TavuProtocolMessage::LayerRotate::FORWARD_BACKWARD);
    EXPECT_EQ(written.num_layers_per_note().value(), 3);
    EXPECT_TRUE(written.has_reset_trigger());

    Performance other("Pool Object", &context);
    LayerRotate& copy = *other.GetLayerRotate();
    copy.ReadFromMessage(written);
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.GetDirection().GetStoredValue(), LayerRotate::kForwardBackward);
    EXPECT_EQ(copy.GetLayersPerNote().GetStoredValue(), 3);
    EXPECT_EQ(copy.GetResetTrigger().GetThresholdParameter().GetStoredValue(), 20);
    TavuProtocolMessage::LayerRotate again;
    copy.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString());

    // Only the direction is present here. Reading it also switches the enabled copy off, so a
    // missing enable field takes its default instead of keeping the earlier value.
    TavuProtocolMessage::LayerRotate unknown;
    unknown.mutable_direction()->set_value(7);
    copy.ReadFromMessage(unknown);
    EXPECT_EQ(copy.GetDirection().GetStoredValue(), LayerRotate::kForward) << "an unknown direction reads as Forward";
    EXPECT_FALSE(copy.IsEnabled());
}

TEST_F(LayerRotateTest, NotesAndPollsAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    MakeLayers(4);
    for (int32_t direction : {0, 1, 2, 3}) {
        Configure(direction, 2);
        rotate.Reset(channel);
        {
            // The window covers just the notes and polls: Configure and Reset stay outside, and
            // StayedRealTime is asked after it closes.
            Testing::CountingAllocator::AudioThreadWindow window;
            for (int note = 0; note < 200; ++note) {
                // Used directly instead of Next, whose returned vector would itself allocate.
                LayerOrder order;
                rotate.ComputeLayerOrder(order);
                rotate.PollResetTrigger(channel);
            }
        }
        EXPECT_TRUE(Testing::StayedRealTime()) << direction;
    }
}

} // namespace
} // namespace LayerRotateTests
} // namespace Corvane
