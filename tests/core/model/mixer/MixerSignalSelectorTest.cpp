// Mixer signal selectors: the choice list built from groups, the selection kept on the
// same bus, port or aux track while the lists change, the stored identifier, the engine
// signal and the users list of the selected bus or track.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "PerformanceTestSupport.h"
#include "Track.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Identifier = TavuProtocolMessage::MixerSignalIdentifier;
using Testing::SetDirect;

// Counts announcements without looking at which descriptor sent them. One change may announce more
// than once, so the tests compare with an earlier count instead of expecting an exact number.
class DescriptorCounter : public ParameterDescriptor::Listener
{
public:
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

class SelectorTest : public ::testing::Test
{
protected:
    // The counter is declared after the performance and so is destroyed before it. Without this
    // step the track's descriptor would still hold a pointer to a dead listener. A test that uses
    // CountedOutput() must therefore keep track 0 until the end.
    void TearDown() override
    {
        if (counted != nullptr)
            counted->GetParameterDescriptor()->RemoveListener(&counter);
    }
    // The output of a lone track, with its descriptor changes counted.
    OutputBusSelector& CountedOutput()
    {
        // A test may make its own tracks first; one is added only if there is none. Call this
        // method once per test, as it adds the listener each time.
        if (tracks.GetNumChildren() == 0)
            MakeTracks(1);
        counted = &OutputOf(0);
        counted->GetParameterDescriptor()->AddListener(&counter);
        return *counted;
    }
    // Audio tracks, whose outputs take part in the routing.
    void MakeTracks(int count)
    {
        // New tracks are appended, so just the ones from the old count onwards get the Audio type
        // and existing types stay as they are.
        const int first = tracks.GetNumChildren();
        ASSERT_EQ(tracks.CreateChildObjects(-1, count, kChangeModeDirect), count);
        for (int i = first; i < first + count; ++i)
            SetType(i, TrackType::kAudio);
    }
    void SetType(int track, TrackType type)
    {
        SetDirect(tracks.GetTrack(track)->GetTypeParameter(), IntValue(int32_t(type)));
    }
    // The selector lives inside the track at this index. After the list is reordered the same
    // index may give another track's selector.
    OutputBusSelector& OutputOf(int track) { return tracks.GetTrack(track)->GetTrack()->GetOutput().GetSelector(); }

    // Declared first because the performance takes its address; the references to the bus and
    // track lists in turn need the performance.
    EngineContext context;
    Performance performance{"Pool Object", &context};
    BusList& buses = performance.GetBusList();
    TrackList& tracks = performance.GetTrackList();
    DescriptorCounter counter;
    OutputBusSelector* counted = nullptr;
};

TEST_F(SelectorTest, TheChoicesAreNoneTheOutputsTheBusesThenTheAuxTracks)
{
    OutputBusSelector& bus = CountedOutput();
    EXPECT_EQ(bus.GetParameterDescriptor()->GetName(), std::string("Output Bus Selector"));
    // One entry for "None" and one for the single output, before any bus exists.
    EXPECT_EQ(bus.GetNumChoices(), 2);
    EXPECT_EQ(bus.GetChoiceText(0), "None");
    EXPECT_EQ(bus.GetChoiceText(1), "Main Out");
    bus.SelectFirstOutput();
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    EXPECT_EQ(bus.GetNumChoices(), 4);
    // Buses are listed after the outputs, so adding them does not move the values in front.
    EXPECT_EQ(bus.GetStoredValue(), 1) << "Main Out stays selected";
    // A bus without a name gets a text composed from its position, counted from 0.
    EXPECT_EQ(bus.GetChoiceText(2), "(Bus 0)");
    EXPECT_EQ(bus.GetChoiceText(3), "(Bus 1)");
    // Values outside the list, below or above, give the text of "None" instead of failing.
    EXPECT_EQ(bus.GetChoiceText(-1), "None");
    EXPECT_EQ(bus.GetChoiceText(99), "None");

    // Text conversions: the first exact match, else 0.
    Value value;
    bus.GetParameterDescriptor()->ConvertTextToValue(value, "Main Out");
    EXPECT_EQ(IntOfValue(value), 1);
    // This conversion respects letter case, unlike the lookup of port names in stored identifiers.
    bus.GetParameterDescriptor()->ConvertTextToValue(value, "main out");
    EXPECT_EQ(IntOfValue(value), 0);

    // A name replaces the composed text and announces the new choices; the value stays.
    bus.SetValue(IntValue(2), kChangeModeDirect);
    // Taken after the selection is set, so the increase below comes from the renaming.
    const int before = counter.changes;
    SetDirect(buses.GetTypedChild(0)->GetNameParameter(), TextValue("Drums"));
    EXPECT_EQ(bus.GetChoiceText(2), "Drums");
    EXPECT_GT(counter.changes, before);
    EXPECT_EQ(bus.GetStoredValue(), 2);
}

// Each row changes the bus list once; the selection follows its bus or falls back to "None".
TEST_F(SelectorTest, ABusSelectionFollowsItsBusThroughListChanges)
{
    // The expected value is the whole choice number: 0 for "None", 1 for the output, and 2 plus
    // the position for a bus.
    struct Step
    {
        const char* what;
        std::function<void(BusList&)> change;
        int32_t expected;
        const char* text;
    };
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    SetDirect(buses.GetTypedChild(0)->GetNameParameter(), TextValue("A"));
    SetDirect(buses.GetTypedChild(1)->GetNameParameter(), TextValue("B"));
    OutputBusSelector& bus = CountedOutput();
    // With "None", "Main Out", A and B in the list, 3 is bus B at position 1.
    bus.SetValue(IntValue(3), kChangeModeDirect);
    ASSERT_EQ(bus.GetChoiceText(3), "B");
    // The rows build on each other and cannot be reordered. B's position goes 1, 2, 2, 0, 0, 1, 0
    // and then it is gone, so the values go 3, 4, 4, 2, 2, 3, 2, 0.
    const Step steps[] = {
        {"a bus before it", [](BusList& list) { list.CreateChildObjects(0, 1, kChangeModeDirect); }, 4, "B"},
        {"a bus after it", [](BusList& list) { list.CreateChildObjects(-1, 1, kChangeModeDirect); }, 4, "B"},
        {"moved to the front",
         [](BusList& list) {
             // Entry i is the new position of the child now at i. B is at 2 and the list has 0
             // there, so it moves to the front and its value becomes 2 + 0. Read the other way
             // round, B would end at position 1.
             list.RearrangeChildObjects({1, 2, 0, 3});
         },
         2, "B"},
        {"two buses after it removed", [](BusList& list) { list.DeleteChildObjects(2, 2, kChangeModeDirect); }, 2, "B"},
        {"moved behind",
         [](BusList& list) {
             // B moves from 0 to 1 and its value from 2 to 3.
             list.RearrangeChildObjects({1, 0});
         },
         3, "B"},
        {"the bus before it removed", [](BusList& list) { list.DeleteChildObjects(0, 1, kChangeModeDirect); }, 2, "B"},
        {"the selected bus removed", [](BusList& list) { list.DeleteChildObjects(0, 1, kChangeModeDirect); }, 0,
         "None"},
    };
    for (const Step& step : steps) {
        const int before = counter.changes;
        step.change(buses);
        EXPECT_EQ(bus.GetStoredValue(), step.expected) << step.what;
        EXPECT_EQ(bus.GetChoiceText(bus.GetStoredValue()), step.text) << step.what;
        // The 2 stands for "None" and the single output; all other choices are buses, as no track
        // here is an aux track.
        EXPECT_EQ(bus.GetNumChoices(), 2 + buses.GetNumChildren()) << step.what;
        // Rows that leave the value at 4 or 2 must still announce the change, because the list of
        // choices itself is different.
        EXPECT_GT(counter.changes, before) << step.what << ": the choice list is announced";
    }
}

// Each row changes the tracks once; the output of track 0 follows its aux track.
TEST_F(SelectorTest, AnAuxSelectionFollowsItsTrackThroughListAndTypeChanges)
{
    struct Step
    {
        const char* what;
        std::function<void()> change;
        int32_t expected; // aux places after the single output; -1 for "None"
        const char* text;
    };
    MakeTracks(3);
    SetType(1, TrackType::kAux);
    SetType(2, TrackType::kAux);
    SetDirect(tracks.GetTrack(1)->GetNameParameter(), TextValue("Reverb"));
    SetDirect(tracks.GetTrack(2)->GetNameParameter(), TextValue("Delay"));
    const auto output = [&]() -> OutputBusSelector& { return OutputOf(0); };
    // The aux list holds track indices. A place in this list is something else: track 2 has place
    // 1.
    ASSERT_EQ(output().GetAuxTracks(), (std::vector<int32_t>{1, 2}));
    // Takes the place among the aux tracks, not the track index, so 1 selects track 2, named
    // "Delay".
    output().SelectAuxTrack(1);
    ASSERT_EQ(output().GetChoiceText(output().GetStoredValue()), "Delay");
    // The rows run in sequence on one track list. "Delay" has the aux places 1, 1, 2, 1, 0, 0, 0
    // and then none, while its track index goes 2, 3, 4, 4, 0, 0, 0, 0.
    const Step steps[] = {
        {"a track before it", [&] { tracks.CreateChildObjects(0, 1, kChangeModeDirect); }, 1, "Delay"},
        {"an aux track before it",
         [&] {
             // Goes in at index 1, ahead of the selecting track and both aux tracks. It counts as
             // an aux track only after its type is set, which moves "Delay" from place 1 to 2.
             tracks.CreateChildObjects(1, 1, kChangeModeDirect);
             SetType(1, TrackType::kAux);
         },
         2, "Delay"},
        {"the aux before it turns Audio", [&] { SetType(3, TrackType::kAudio); }, 1, "Delay"},
        {"reordered",
         [&] {
             // Reverses five tracks: "Delay" goes from index 4 to 0 and so to the first aux place,
             // ahead of the other aux track.
             tracks.RearrangeChildObjects({4, 3, 2, 1, 0});
         },
         0, "Delay"},
        {"a plain track removed", [&] { tracks.DeleteChildObjects(1, 1, kChangeModeDirect); }, 0, "Delay"},
        {"an aux track after it removed", [&] { tracks.DeleteChildObjects(2, 1, kChangeModeDirect); }, 0, "Delay"},
        {"it turns Audio", [&] { SetType(0, TrackType::kAudio); }, -1, "None"},
    };
    // The selector belongs to a track that moves; find it again after each step.
    DynamicTrack* owner = tracks.GetTrack(0);
    for (const Step& step : steps) {
        step.change();
        // Goes through the owner's pointer and not an index, since the rows move the owner from
        // track 0 to 1, 2 and back to 1.
        OutputBusSelector& selector = owner->GetTrack()->GetOutput().GetSelector();
        // Group 3 of the position is the aux tracks. With one output and no buses, place 0 encodes
        // to 2 and place 1 to 3.
        const int32_t expected = step.expected < 0 ? 0 : selector.EncodePosition({3, step.expected, 0});
        EXPECT_EQ(selector.GetStoredValue(), expected) << step.what;
        EXPECT_EQ(selector.GetChoiceText(selector.GetStoredValue()), step.text) << step.what;
        for (int32_t index : selector.GetAuxTracks())
            EXPECT_NE(tracks.GetTrack(index), owner) << step.what << ": a track never feeds itself";
    }
}

TEST_F(SelectorTest, ATrackNeverListsItselfAndAnotherTrackTurningAuxAddsOneChoice)
{
    MakeTracks(2);
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    SetType(0, TrackType::kAux);
    // Track 0 is the one aux track at this point and it leaves itself out, so its own list is
    // empty.
    EXPECT_TRUE(OutputOf(0).GetAuxTracks().empty());
    EXPECT_EQ(OutputOf(1).GetAuxTracks(), std::vector<int32_t>{0});
    // "None", the output, the bus and the aux track, in this order, which gives the aux track the
    // value 3.
    EXPECT_EQ(OutputOf(1).GetNumChoices(), 4);
    EXPECT_EQ(OutputOf(1).GetChoiceText(3), tracks.GetTrack(0)->GetNameText());
    SetDirect(tracks.GetTrack(0)->GetNameParameter(), TextValue("Reverb"));
    EXPECT_EQ(OutputOf(1).GetChoiceText(3), "Reverb");
    // Now both tracks are aux tracks, and each lists just the other one.
    SetType(1, TrackType::kAux);
    EXPECT_TRUE(OutputOf(1).GetAuxTracks() == std::vector<int32_t>{0}) << "still not itself";
    EXPECT_EQ(OutputOf(0).GetAuxTracks(), std::vector<int32_t>{1});
}

TEST_F(SelectorTest, TheIdentifierNamesKindPositionAndPortAndReadsBack)
{
    MakeTracks(3);
    SetType(2, TrackType::kAux);
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    OutputBusSelector& source = OutputOf(0);
    struct Case
    {
        const char* what;
        int32_t value;
        Identifier::SignalType type;
        int32_t index;
        const char* name;
    };
    // A bus is stored by its position and an aux track by its track index, here 2, although it has
    // place 0 among the aux tracks. Of these kinds the output alone carries a name, "Main", which
    // is not the displayed text "Main Out".
    const Case cases[] = {
        {"off", 0, Identifier::SIGNAL_TYPE_OFF, 0, ""},
        {"the output", 1, Identifier::SIGNAL_TYPE_OUTPUT, 0, "Main"},
        {"the second bus", 3, Identifier::SIGNAL_TYPE_BUS, 1, ""},
        {"the aux track", 4, Identifier::SIGNAL_TYPE_AUX_TRACK, 2, ""},
    };
    for (const Case& c : cases) {
        source.SetValue(IntValue(c.value), kChangeModeDirect);
        Identifier written;
        source.WriteIdentifier(written);
        EXPECT_EQ(written.type(), c.type) << c.what;
        EXPECT_EQ(written.index(), c.index) << c.what;
        EXPECT_EQ(written.name(), c.name) << c.what;
        OutputBusSelector& reader = OutputOf(1);
        // No row expects 2, so a read that does nothing cannot pass by chance.
        reader.SetValue(IntValue(2), kChangeModeDirect);
        reader.ReadIdentifier(written);
        EXPECT_EQ(reader.GetStoredValue(), c.value) << c.what;
        // The reader belongs to the performance and can look the signal up at once, so nothing has
        // to wait.
        EXPECT_FALSE(reader.HasPendingIdentifier()) << c.what;
    }
}

TEST_F(SelectorTest, UnknownIdentifiersSelectNoneAndPortNamesIgnoreCaseAndAliases)
{
    OutputBusSelector& bus = CountedOutput();
    struct Case
    {
        Identifier::SignalType type;
        int32_t index;
        const char* name;
        int32_t expected;
    };
    // "Master" and an empty name both find the main output, in any letter case tried here. The
    // other rows fall back to 0: an unknown port, a bus and an aux track that do not exist, and an
    // input, which this list does not offer.
    const Case cases[] = {
        {Identifier::SIGNAL_TYPE_OUTPUT, 0, "Master", 1},  {Identifier::SIGNAL_TYPE_OUTPUT, 0, "master", 1},
        {Identifier::SIGNAL_TYPE_OUTPUT, 0, "MAIN", 1},    {Identifier::SIGNAL_TYPE_OUTPUT, 0, "", 1},
        {Identifier::SIGNAL_TYPE_OUTPUT, 0, "Monitor", 0}, {Identifier::SIGNAL_TYPE_BUS, 0, "", 0},
        {Identifier::SIGNAL_TYPE_AUX_TRACK, 0, "", 0},     {Identifier::SIGNAL_TYPE_INPUT, 0, "In", 0},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected result, so a read that leaves the value alone
        // fails in either direction.
        bus.SetValue(IntValue(c.expected == 0 ? 1 : 0), kChangeModeDirect);
        Identifier identifier;
        identifier.set_type(c.type);
        identifier.set_index(c.index);
        identifier.set_name(c.name);
        bus.ReadIdentifier(identifier);
        EXPECT_EQ(bus.GetStoredValue(), c.expected) << c.type << " " << c.name;
    }
}

TEST_F(SelectorTest, ABusReadWhileDetachedWaitsForThePerformance)
{
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // Has no performance and so no buses to look in. Its usage of 0 also keeps it out of the
    // routing.
    OutputBusSelector detached("Bus", nullptr, 0, nullptr);
    Identifier identifier;
    identifier.set_type(Identifier::SIGNAL_TYPE_BUS);
    identifier.set_index(1);
    // The bus cannot be found yet, so the value goes to "None" and the identifier is kept for
    // later. Dropping it here would lose the stored choice.
    detached.ReadIdentifier(identifier);
    EXPECT_EQ(detached.GetStoredValue(), 0);
    EXPECT_TRUE(detached.HasPendingIdentifier());
    detached.SetPerformance(&performance);
    // The value is encoded from group and position, because this selector has no output choice and
    // its buses do not start at 2 as they do in a track's output.
    EXPECT_EQ(detached.GetStoredValue(), detached.EncodePosition({2, 1, 0}));
    EXPECT_FALSE(detached.HasPendingIdentifier());
    // Leaving takes the buses away and with them the selection.
    detached.SetPerformance(nullptr);
    // The identifier was used up when the selector joined, so leaving gives plain "None" and not a
    // new wait.
    EXPECT_EQ(detached.GetStoredValue(), 0);
    EXPECT_EQ(detached.GetNumChoices(), 1) << "the free selector has no output group";

    // Any other change of the value drops a pending identifier: the output of a track
    // that does not sound stays detached but lists the outputs.
    ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    OutputBusSelector& offOutput = OutputOf(0);
    // The track was created without setting a type, unlike in MakeTracks, and its output has not
    // joined the performance.
    ASSERT_EQ(offOutput.GetPerformance(), nullptr);
    offOutput.ReadIdentifier(identifier);
    ASSERT_TRUE(offOutput.HasPendingIdentifier());
    // Replaces the pending bus. Were it kept, joining below would overwrite this later choice with
    // the old identifier.
    offOutput.SelectFirstOutput();
    EXPECT_FALSE(offOutput.HasPendingIdentifier());
    offOutput.SetPerformance(&performance);
    EXPECT_EQ(offOutput.GetStoredValue(), 1) << "the later choice stands";
    // Puts the output back into the detached state in which the track had it.
    offOutput.SetPerformance(nullptr);
}

TEST_F(SelectorTest, TheSelectorIsAUserOfTheBusOrTrackItSelects)
{
    MakeTracks(2);
    SetType(1, TrackType::kAux);
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    OutputBusSelector& output = OutputOf(0);
    SignalUserList& busUsers = buses.GetTypedChild(0)->GetUsers();
    SignalUserList& trackUsers = tracks.GetTrack(1)->GetUsers();
    // Compares addresses, so it finds this very selector and not another one with an equal value.
    const auto holds = [&](SignalUserList& list) {
        const auto& users = list.GetUsers();
        return std::find(users.begin(), users.end(), &output) != users.end();
    };
    output.SetValue(IntValue(2), kChangeModeDirect);
    EXPECT_TRUE(holds(busUsers));
    EXPECT_FALSE(holds(trackUsers));
    // One change of value has to do both: leave the users of the old bus and join those of the new
    // track. A leftover entry would name a selector that no longer uses the bus.
    output.SelectAuxTrack(0);
    EXPECT_FALSE(holds(busUsers));
    EXPECT_TRUE(holds(trackUsers));
    output.SelectFirstOutput();
    EXPECT_FALSE(holds(trackUsers));
    // An output port has no list of users, so the selector is registered nowhere.
    EXPECT_EQ(output.GetRegisteredUsers(), nullptr);
}

TEST_F(SelectorTest, TheEngineSignalCarriesTheBusNumberAndAnAuxTrackOnlyWhileItSounds)
{
    MakeTracks(2);
    SetType(1, TrackType::kAux);
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // Removing the first bus and adding a new one is meant to pull number and position apart: the
    // second bus moves to position 0 but is still the same bus.
    ASSERT_TRUE(buses.DeleteChildObjects(0, 1, kChangeModeDirect));
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    OutputBusSelector& output = OutputOf(0);
    // Value 2 is the bus at position 0, the one that survived the deletion.
    output.SetValue(IntValue(2), kChangeModeDirect);
    EngineSignal signal = output.GetEngineSignal();
    EXPECT_EQ(signal.type, EngineSignal::kBus);
    EXPECT_EQ(signal.index, buses.GetTypedChild(0)->GetBusNumber()) << "the bus number, not the position";
    EXPECT_EQ(signal.extra, 0);
    output.SelectFirstOutput();
    signal = output.GetEngineSignal();
    EXPECT_EQ(signal.type, EngineSignal::kOutputPort);
    EXPECT_EQ(signal.index, 0);
    output.SelectAuxTrack(0);
    // The selection itself is valid; it is the engine signal that stays empty until the track
    // sounds. Code that needs the chosen track must therefore not go by this signal.
    EXPECT_EQ(output.GetEngineSignal().type, EngineSignal::kNone) << "the aux track is not sounding";
}

TEST_F(SelectorTest, RoutingSelectorsMarkTheRoutingChanged)
{
    DirtyFlag& flag = performance.GetRoutingChangedFlag();
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    // The usage of 1 makes the selector part of the routing; the one further down has 0 and is
    // not.
    auto routing = std::make_unique<OutputBusSelector>("Bus", nullptr, 1, nullptr);
    // Clears what adding the bus has set, so that the next check sees the joining alone.
    // TestAndClear in the checks does the same for the step after it.
    flag.TestAndClear();
    routing->SetPerformance(&performance);
    EXPECT_TRUE(flag.TestAndClear()) << "joining";
    routing->SetValue(IntValue(routing->EncodePosition({2, 0, 0})), kChangeModeDirect);
    EXPECT_TRUE(flag.TestAndClear()) << "a new value";
    routing->SetPerformance(nullptr);
    EXPECT_TRUE(flag.TestAndClear()) << "leaving";
    // Joins the performance in its constructor, so the flag is cleared after that and before the
    // value changes.
    OutputBusSelector other("Bus", &performance, 0, nullptr);
    flag.TestAndClear();
    other.SetValue(IntValue(other.EncodePosition({2, 0, 0})), kChangeModeDirect);
    EXPECT_FALSE(flag.IsSet()) << "a selector outside the routing";
}

class InputSelectorTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        // The first text is the name kept in identifiers, the second the one shown in the choice
        // list.
        context.GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"));
        context.GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 2", "Input 2"));
    }
};

TEST_F(InputSelectorTest, ListsInputsBusesAndOutputsAndFindsInputsByName)
{
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    InputSignalSelector input(&context, "Audio Input Source", &performance, 1, "None");
    // The descriptor's name belongs to the kind of selector; the text given to the constructor
    // does not replace it.
    EXPECT_EQ(input.GetParameterDescriptor()->GetName(), std::string("Input Signal Selector"));
    // The inputs come first and the outputs last, so "Main Out" has the value 4 here, while in an
    // output selector it is 1.
    const std::vector<std::string> expected{"None", "Input 1", "Input 2", "(Bus 0)", "Main Out"};
    ASSERT_EQ(input.GetNumChoices(), int32_t(expected.size()));
    for (int32_t v = 0; v < input.GetNumChoices(); ++v)
        EXPECT_EQ(input.GetChoiceText(v), expected[size_t(v)]);

    struct Case
    {
        int32_t value;
        uint8_t type, index, extra;
        Identifier::SignalType stored;
        const char* name;
    };
    // Value 2 is the second input, so the engine signal has the port index 1, while the identifier
    // stores the name "In 2" and no index. The bus goes to the engine by its number but is stored
    // by its position.
    const Case cases[] = {
        {0, EngineSignal::kNone, 0, 0, Identifier::SIGNAL_TYPE_OFF, ""},
        {2, EngineSignal::kInputPort, 1, 0, Identifier::SIGNAL_TYPE_INPUT, "In 2"},
        {3, EngineSignal::kBus, uint8_t(buses.GetTypedChild(0)->GetBusNumber()), 0, Identifier::SIGNAL_TYPE_BUS, ""},
        {4, EngineSignal::kOutputPort, 0, 0, Identifier::SIGNAL_TYPE_OUTPUT, "Main"},
    };
    for (const Case& c : cases) {
        input.SetValue(IntValue(c.value), kChangeModeDirect);
        const EngineSignal signal = input.GetEngineSignal();
        EXPECT_EQ(signal.type, c.type) << c.value;
        EXPECT_EQ(signal.index, c.index) << c.value;
        EXPECT_EQ(signal.extra, c.extra) << c.value;
        Identifier written;
        input.WriteIdentifier(written);
        EXPECT_EQ(written.type(), c.stored) << c.value;
        EXPECT_EQ(written.name(), c.name) << c.value;
        EXPECT_EQ(written.index(), 0) << c.value << ": the bus at position 0; an input leaves it unset";
        // Value 1 appears in no row, so reading the identifier has to change the selection to
        // pass.
        input.SetValue(IntValue(1), kChangeModeDirect);
        input.ReadIdentifier(written);
        EXPECT_EQ(input.GetStoredValue(), c.value) << c.value;
    }
    Identifier other;
    other.set_type(Identifier::SIGNAL_TYPE_INPUT);
    // Inputs are found by name with letter case ignored, and this one has the value 2.
    other.set_name("in 2");
    input.ReadIdentifier(other);
    EXPECT_EQ(input.GetStoredValue(), 2) << "the input in another letter case";
    other.set_name("In 3");
    input.ReadIdentifier(other);
    // The previous selection is not kept: an unknown name changes the value from 2 to "None".
    EXPECT_EQ(input.GetStoredValue(), 0) << "an input that does not exist";
}

TEST_F(InputSelectorTest, ABusOutsideTheRoutingCarriesTheMarkerExtra)
{
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    struct Case
    {
        int32_t usage;
        uint8_t extra;
    };
    // Of these four usages the odd ones, 1 and 3, give an extra of 0 and the even ones, 0 and 2,
    // give 255.
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{0, 255}, Case{2, 255}}) {
        InputSignalSelector input(&context, "Input", &performance, c.usage, "None");
        // Two inputs stand before the bus in the list, which gives the bus the value 3.
        input.SetValue(IntValue(3), kChangeModeDirect);
        EXPECT_EQ(input.GetEngineSignal().extra, c.extra) << "usage " << c.usage;
        EXPECT_FALSE(input.DependsOnTrackTypes());
    }
}

} // namespace
} // namespace Corvane
