// The track and bus lists of a performance: names by position, limits, bus numbers,
// listeners, and deletions whose undo gives the selectors back their bus or aux track.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "UndoManager.h"

namespace Corvane {
namespace {

using Testing::ChildNames;
using Testing::DirectoryPerformance;

// One listener call as a value. The permutation is filled only for "rearranged", where index and
// count stay 0.
struct Notification
{
    std::string what;
    int index;
    int count;
    std::vector<int> permutation;
    // Compares all four fields, so one comparison of two vectors checks the number, order and
    // arguments of the calls.
    bool operator==(const Notification& other) const
    {
        return what == other.what && index == other.index && count == other.count && permutation == other.permutation;
    }
};

// Keeps the calls of one list in the order they came. Removal has an entry before and one after,
// so a test can check that both arrive and in which order. Tests clear the record before the step
// they examine.
class RecordingListener : public PerformanceSignalListListener
{
public:
    void ChildrenAdded(int index, int count) override { heard.push_back({"added", index, count, {}}); }
    void ChildrenAboutToBeRemoved(int index, int count) override { heard.push_back({"removing", index, count, {}}); }
    void ChildrenRemoved(int index, int count) override { heard.push_back({"removed", index, count, {}}); }
    void ChildrenRearranged(const std::vector<int>& permutation) override
    {
        heard.push_back({"rearranged", 0, 0, permutation});
    }
    std::vector<Notification> heard;
};

class SignalListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        buses.AddSignalListener(&busListener);
        tracks.AddSignalListener(&trackListener);
    }
    // The listeners are declared after the performance and so are destroyed before it. Without
    // this removal the lists would hold pointers to dead listeners while the performance is torn
    // down.
    void TearDown() override
    {
        buses.RemoveSignalListener(&busListener);
        tracks.RemoveSignalListener(&trackListener);
    }

    // A child's object name is its position and changes when the list does. The name parameter set
    // here travels with the bus, so tests can recognise it after a move.
    void NameBus(int index, const char* name)
    {
        buses.GetTypedChild(index)->GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
    }
    std::vector<int32_t> BusNumbers() const
    {
        std::vector<int32_t> numbers;
        for (int i = 0; i < buses.GetNumChildren(); ++i)
            numbers.push_back(buses.GetTypedChild(i)->GetBusNumber());
        return numbers;
    }

    // The order of these members matters: the performance takes the context's address and must be
    // destroyed before it, and the two references are bound to lists inside the performance.
    EngineContext context;
    DirectoryPerformance performance{&context};
    BusList& buses = performance.GetBusList();
    TrackList& tracks = performance.GetTrackList();
    RecordingListener busListener;
    RecordingListener trackListener;
};

TEST_F(SignalListTest, InsertingRenamesTheFollowingChildrenAndTellsTheListenersOnce)
{
    // Index -1 appends at the end.
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    NameBus(0, "first");
    NameBus(1, "second");
    busListener.heard.clear();
    // Two buses go in at the front, so "first" moves from 0 to 2 and "second" from 1 to 3. The
    // listener hears one call for the pair, not one for each.
    ASSERT_EQ(buses.CreateChildObjects(0, 2, kChangeModeDirect), 2);
    EXPECT_EQ(ChildNames(buses), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(buses.GetTypedChild(2)->GetNameText(), "first");
    EXPECT_EQ(buses.GetTypedChild(3)->GetNameText(), "second");
    EXPECT_EQ(busListener.heard, (std::vector<Notification>{{"added", 0, 2, {}}}));
    EXPECT_EQ(buses.GetChildTypeName(), "Bus");
    EXPECT_EQ(tracks.GetChildTypeName(), "Track");
}

TEST_F(SignalListTest, BusesTakeTheLowestFreeNumberAndTheListHoldsFour)
{
    ASSERT_EQ(buses.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    EXPECT_EQ(BusNumbers(), (std::vector<int32_t>{0, 1, 2}));
    ASSERT_TRUE(buses.DeleteChildObjects(1, 1, kChangeModeDirect));
    ASSERT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    // A bus number is not a position: deleting the middle bus frees number 1, and the bus appended
    // at position 2 takes it, rather than 3.
    EXPECT_EQ(BusNumbers(), (std::vector<int32_t>{0, 2, 1})) << "the third child takes the freed number";
    // The result is the number really created, which can be less than asked for: with three buses
    // present only one more fits.
    EXPECT_EQ(buses.CreateChildObjects(-1, 3, kChangeModeDirect), 1) << "three asked, one place left";
    EXPECT_EQ(buses.CreateChildObjects(-1, 1, kChangeModeDirect), 0);
    EXPECT_EQ(buses.GetNumBusNumbersInUse(), 4);
    ASSERT_TRUE(buses.DeleteChildObjects(0, 4, kChangeModeDirect));
    EXPECT_EQ(buses.GetNumBusNumbersInUse(), 0);
}

TEST_F(SignalListTest, RemovingAndRearrangingTracksRenamesThem)
{
    // Expects the smaller of 5 and the list's own limit, so the test also holds for a limit of 4.
    ASSERT_EQ(tracks.CreateChildObjects(-1, 5, kChangeModeDirect),
              tracks.GetMaxNumChildren() < 5 ? tracks.GetMaxNumChildren() : 5);
    const int count = tracks.GetNumChildren();
    ASSERT_GE(count, 4);
    DynamicTrack* last = tracks.GetTrack(count - 1);
    trackListener.heard.clear();
    ASSERT_TRUE(tracks.DeleteChildObjects(1, 2, kChangeModeDirect));
    // Two tracks before it are gone, so the last one moves down by two: with five tracks, from "4"
    // to "2".
    EXPECT_STREQ(last->GetName(), ServerObject::GetChildName(count - 3));
    EXPECT_EQ(trackListener.heard, (std::vector<Notification>{{"removing", 1, 2, {}}, {"removed", 1, 2, {}}}));

    trackListener.heard.clear();
    DynamicTrack* first = tracks.GetTrack(0);
    // With three tracks left this is {2, 1, 0}. A reversal is its own inverse, so it reads the
    // same whether entries mean old or new positions.
    std::vector<int> reversed;
    for (int i = tracks.GetNumChildren() - 1; i >= 0; --i)
        reversed.push_back(i);
    tracks.RearrangeChildObjects(reversed);
    EXPECT_EQ(tracks.GetTrack(tracks.GetNumChildren() - 1), first);
    EXPECT_STREQ(first->GetName(), ServerObject::GetChildName(tracks.GetNumChildren() - 1));
    ASSERT_EQ(trackListener.heard.size(), 1u);
    EXPECT_EQ(trackListener.heard[0].what, "rearranged");
    EXPECT_EQ(trackListener.heard[0].permutation, reversed);
    EXPECT_STREQ(ServerObject::GetChildName(2999), "2999");
    // From 3000 on all children share one name, so a name identifies a position only up to 2999.
    EXPECT_STREQ(ServerObject::GetChildName(3000), ">2999");
    EXPECT_STREQ(ServerObject::GetChildName(4711), ">2999");
}

TEST_F(SignalListTest, TracksKeepTheirDefaultNamesNumberedByType)
{
    ASSERT_EQ(tracks.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    EXPECT_EQ(tracks.GetTrack(0)->GetNameText(), "Off Track 1");
    EXPECT_EQ(tracks.GetTrack(2)->GetNameText(), "Off Track 3");
    tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    tracks.GetTrack(2)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    // The number counts tracks of the same type up to this one, not positions: index 2 holds the
    // second instrument track, after the one at index 0.
    EXPECT_EQ(tracks.GetTrack(2)->GetNameText(), "Instrument Track 2");
    tracks.GetTrack(1)->GetNameParameter().SetValue(TextValue("Pads"), kChangeModeDirect);
    // The tracks at 1 and 2 move to 0 and 1. The remaining instrument track is now the first of
    // its type, so its default name changes to number 1.
    ASSERT_TRUE(tracks.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(tracks.GetTrack(1)->GetNameText(), "Instrument Track 1") << "renumbered after the removal";
    EXPECT_EQ(tracks.GetTrack(0)->GetNameText(), "Pads") << "a given name stays";
}

TEST_F(SignalListTest, AChangeOfTracksOrBusesMarksTheRoutingChanged)
{
    DirtyFlag& flag = performance.GetRoutingChangedFlag();
    // Drops any mark left from building the performance. TestAndClear also resets the flag on each
    // check below, so every step has to set it anew.
    flag.TestAndClear();
    buses.CreateChildObjects(-1, 1, kChangeModeDirect);
    EXPECT_TRUE(flag.TestAndClear());
    tracks.CreateChildObjects(-1, 2, kChangeModeDirect);
    EXPECT_TRUE(flag.TestAndClear());
    tracks.RearrangeChildObjects({1, 0});
    EXPECT_TRUE(flag.TestAndClear());
    tracks.DeleteChildObjects(0, 1, kChangeModeDirect);
    EXPECT_TRUE(flag.TestAndClear());
}

// Two outputs that send to a bus, children of the performance so that paths find them.
class BusUndoTest : public SignalListTest
{
protected:
    void SetUp() override
    {
        SignalListTest::SetUp();
        ASSERT_EQ(buses.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
        NameBus(0, "Drums");
        NameBus(1, "Keys");
        NameBus(2, "Vocals");
        for (auto& selector : selectors)
            performance.AddChild(selector.get());
        // The second number is the bus's index, so this stands for "Keys" at 1 and the next for
        // "Vocals" at 2. The buses have to exist before these values are encoded and set.
        keys = selectors[0]->EncodePosition({2, 1, 0});
        vocals = selectors[0]->EncodePosition({2, 2, 0});
        selectors[0]->SetValue(IntValue(keys), kChangeModeDirect);
        selectors[1]->SetValue(IntValue(keys), kChangeModeDirect);
        selectors[2]->SetValue(IntValue(vocals), kChangeModeDirect);
    }
    // The unique pointers own the selectors, so each is taken out of the performance before it is
    // destroyed. The index is looked up anew each time because a removal shifts the children
    // behind it. A test may already have reset one, hence the null check.
    void TearDown() override
    {
        for (auto& selector : selectors)
            if (selector != nullptr && performance.IndexOfChild(selector.get()) >= 0)
                performance.RemoveChildren(performance.IndexOfChild(selector.get()), 1, false);
        selectors[0].reset();
        selectors[1].reset();
        selectors[2].reset();
        SignalListTest::TearDown();
    }
    int32_t ValueOf(int selector) const { return selectors[size_t(selector)]->GetStoredValue(); }

    std::unique_ptr<OutputBusSelector> selectors[3] = {
        std::make_unique<OutputBusSelector>("Send A", &performance, 0, nullptr),
        std::make_unique<OutputBusSelector>("Send B", &performance, 0, nullptr),
        std::make_unique<OutputBusSelector>("Send C", &performance, 0, nullptr)};
    int32_t keys = 0;
    int32_t vocals = 0;
};

TEST_F(BusUndoTest, SelectorsFollowTheirBusAndCountAsItsUsers)
{
    EXPECT_EQ(selectors[0]->GetChoiceText(keys), "Keys");
    // Sends A and B both select "Keys" and count as two users; Send C is the only user of
    // "Vocals".
    EXPECT_EQ(buses.GetTypedChild(1)->GetUsers().GetUsers().size(), 2u);
    EXPECT_EQ(buses.GetTypedChild(2)->GetUsers().GetUsers().size(), 1u);
    // A bus inserted before them moves their value on, not their selection.
    ASSERT_TRUE(buses.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(selectors[0]->GetChoiceText(ValueOf(0)), "Keys");
    EXPECT_EQ(selectors[2]->GetChoiceText(ValueOf(2)), "Vocals");
    EXPECT_EQ(selectors[0]->GetEngineSignal().type, EngineSignal::kBus);
    // The engine signal carries the bus number, not the position: "Keys" now stands at position 0
    // but still reports 1.
    EXPECT_EQ(selectors[0]->GetEngineSignal().index, 1) << "the bus keeps its number";
}

// The deletion in undoable mode must record which selectors pointed at the bus, since their values
// are 0 afterwards and no longer tell.
TEST_F(BusUndoTest, UndoingTheDeletionOfABusGivesItsSelectorsItBack)
{
    UndoManagerBase* undo = performance.GetUndoManager();
    ASSERT_TRUE(buses.DeleteChildObjects(1, 1, kChangeModeUndoable));
    ASSERT_EQ(buses.GetNumChildren(), 2);
    EXPECT_EQ(ValueOf(0), 0) << "a selector of a deleted bus selects nothing";
    EXPECT_EQ(ValueOf(1), 0);
    EXPECT_EQ(selectors[2]->GetChoiceText(ValueOf(2)), "Vocals");

    // The second round checks that the redo left an undo step as complete as the first deletion
    // did. Each round ends with the bus deleted again, as the next one expects.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(undo->Undo());
        ASSERT_EQ(buses.GetNumChildren(), 3);
        EXPECT_EQ(buses.GetTypedChild(1)->GetNameText(), "Keys");
        EXPECT_EQ(buses.GetTypedChild(1)->GetBusNumber(), 1);
        // The bus returns to position 1 with its old name and number, so the values encoded in
        // SetUp are valid again, that of "Vocals" included.
        EXPECT_EQ(ValueOf(0), keys);
        EXPECT_EQ(ValueOf(1), keys);
        EXPECT_EQ(ValueOf(2), vocals);
        EXPECT_EQ(buses.GetTypedChild(1)->GetUsers().GetUsers().size(), 2u);
        // A redo saves the selections again for the next undo.
        ASSERT_TRUE(undo->Redo());
        EXPECT_EQ(buses.GetNumChildren(), 2);
        EXPECT_EQ(ValueOf(0), 0);
    }
}

TEST_F(BusUndoTest, AnUndoWhoseSelectorIsGoneRestoresTheOthersAndReportsFalse)
{
    UndoManagerBase* undo = performance.GetUndoManager();
    ASSERT_TRUE(buses.DeleteChildObjects(1, 1, kChangeModeUndoable));
    // Removed from the performance before it is destroyed, so that the undo finds no selector
    // there instead of a dangling child.
    performance.RemoveChildren(performance.IndexOfChild(selectors[1].get()), 1, false);
    selectors[1].reset();
    // False does not mean that nothing was undone: the bus is back and Send A selects it again.
    // Only the selection of the missing Send B could not be restored.
    EXPECT_FALSE(undo->Undo());
    ASSERT_EQ(buses.GetNumChildren(), 3);
    EXPECT_EQ(ValueOf(0), keys);
}

TEST_F(BusUndoTest, UndoingTheDeletionOfAnAuxTrackGivesItsSelectorItBack)
{
    ASSERT_EQ(tracks.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    for (int i : {1, 2})
        tracks.GetTrack(i)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kAux)), kChangeModeDirect);
    // Holds the track indices of the aux tracks in list order. Track 0 keeps its type and is left
    // out.
    ASSERT_EQ(selectors[0]->GetAuxTracks(), (std::vector<int32_t>{1, 2}));
    // Takes an index into the aux tracks, not into the track list: entry 1 of {1, 2} is track 2.
    selectors[0]->SelectAuxTrack(1);
    const int32_t second = ValueOf(0);
    EXPECT_EQ(selectors[0]->GetChoiceText(second), tracks.GetTrack(2)->GetNameText());
    EXPECT_EQ(tracks.GetTrack(2)->GetUsers().GetUsers().size(), 1u);

    UndoManagerBase* undo = performance.GetUndoManager();
    ASSERT_TRUE(tracks.DeleteChildObjects(2, 1, kChangeModeUndoable));
    EXPECT_EQ(selectors[0]->GetAuxTracks(), std::vector<int32_t>{1});
    EXPECT_EQ(ValueOf(0), 0) << "a selector of a deleted track selects nothing";
    EXPECT_EQ(ValueOf(1), keys) << "the bus selections stay";

    ASSERT_TRUE(undo->Undo());
    ASSERT_EQ(tracks.GetNumChildren(), 3);
    // The type has to come back with the track, as a track of another type would not be among the
    // aux tracks the selector can choose.
    EXPECT_EQ(tracks.GetTrack(2)->GetTrackType(), int32_t(TrackType::kAux));
    EXPECT_EQ(ValueOf(0), second);
    EXPECT_EQ(selectors[0]->GetChoiceText(ValueOf(0)), tracks.GetTrack(2)->GetNameText());
    EXPECT_EQ(tracks.GetTrack(2)->GetUsers().GetUsers().size(), 1u);
}

} // namespace
} // namespace Corvane
