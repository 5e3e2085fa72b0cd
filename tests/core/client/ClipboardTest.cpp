/*
 * Tests the clipboard from the client's side against a running server: objects are copied and
 * pasted through proxies, and the outcome is read from the server's own objects. The first fixture
 * works on a small tree of patches with known levels, the second on the programs of an instrument
 * that is playing. A paste reaches the server and its effects come back as notifications, so the
 * tests settle or poll before they look at results or at the undo history.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "Clipboard.h"
#include "DynamicTrack.h"
#include "EveryTrackPlays.h"
#include "InstrumentTrack.h"
#include "Performance.h"
#include "PlayingInstrumentFixture.h"
#include "UndoManagerBase.h"

namespace Corvane::Testing {
namespace {

// A group whose new children are patches, the type that patches are copied as.
class PatchList : public TestTree::PatchGroup
{
public:
    using PatchGroup::PatchGroup;
    // This name equals the content type that a copied patch reports, which is how the list comes
    // to accept patches as new children while the fixture's plain group refuses them.
    std::string GetChildTypeName() const override { return "Value"; }
};

// "|Tree" holds the patches P, Q and R and the list "Items" besides the fixture's group.
class ClipboardTest : public ProxyFixture
{
protected:
    void SetUp() override
    {
        // Added before the base SetUp, which attaches the tree to the server and connects the
        // client, so the client finds them from the start.
        tree.AddChild(&q);
        tree.AddChild(&r);
        tree.AddChild(&items);
        ProxyFixture::SetUp();
        OnServer([&] {
            // Three different levels, so that a pasted value tells which patch it came from.
            patch.SetLevel(70);
            q.SetLevel(10);
            r.SetLevel(40);
        });
    }
    void TearDown() override
    {
        // The clipboard was built on the plain client pointer, so it goes before the client. The
        // proxies then go with the client, before the list's children are deleted on the server.
        clipboard.reset();
        client.reset();
        OnServer([&] {
            tree.history.ClearUndoHistory();
            items.DeleteAllChildObjects();
        });
        ProxyFixture::TearDown();
    }

    int LevelOf(const TestTree::Patch& object)
    {
        // A level lies between 0 and 100, so -1 cannot be mistaken for one that was read.
        int level = -1;
        OnServer([&] { level = object.Level(); });
        return level;
    }
    int NumItems()
    {
        int count = 0;
        OnServer([&] { count = items.GetNumChildren(); });
        return count;
    }
    std::vector<int> ItemLevels()
    {
        std::vector<int> levels;
        OnServer([&] {
            for (int i = 0; i < items.GetNumChildren(); ++i)
                levels.push_back(items.PatchAt(i)->Level());
        });
        return levels;
    }
    void MakeItems(const std::vector<int>& levels)
    {
        OnServer([&] {
            items.CreateChildObjects(0, int(levels.size()), kChangeModeDirect);
            for (size_t i = 0; i < levels.size(); ++i)
                items.PatchAt(int(i))->SetLevel(levels[i]);
            // Clears the history so that the first undo step a test sees is its own paste, not
            // this preparation.
            tree.history.ClearUndoHistory();
        });
        // Lets the client handle the notifications of the new children before a test looks them up
        // by path.
        Settle();
    }
    // The history as the client sees it, reached through a proxy, so it is current only after
    // Settle.
    UndoManagerBase* History() { return Proxy("|Tree|Q")->GetUndoManager(); }

    TestTree::Patch q{"Q"};
    TestTree::Patch r{"R"};
    PatchList items{"Items"};
    std::unique_ptr<Clipboard> clipboard = std::make_unique<Clipboard>(client.get());
};

// The paste takes Q from 10 to 70 and a single undo brings back 10. The label given to Copy is
// separate from the content's type: it has to match in CanPaste, while the type name appears in
// the description of the undo step.
TEST_F(ClipboardTest, APasteOntoAnObjectOfTheTypeIsOneUndoStep)
{
    const ObjectReference p = Proxy("|Tree|P");
    const ObjectReference target = Proxy("|Tree|Q");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(clipboard->Copy(p.get(), "Patch"));
    EXPECT_EQ(clipboard->GetContentTypeName(), "Value");
    EXPECT_TRUE(clipboard->CanPaste(target.get(), "Patch"));
    EXPECT_FALSE(clipboard->CanPaste(target.get(), "Program")) << "another label";
    EXPECT_EQ(clipboard->MakePasteTransactionName(target.get()), "Paste Value 'P' to 'Q'");

    // Without a name the clipboard uses the one MakePasteTransactionName gives, as the description
    // below shows. The last argument limits the number of children, and 0 sets no limit.
    ASSERT_TRUE(clipboard->Paste({target}, true, std::nullopt, 0));
    Settle();
    EXPECT_EQ(LevelOf(q), 70);
    EXPECT_EQ(LevelOf(patch), 70);
    UndoManagerBase* history = History();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetUndoDescription(), "Paste Value 'P' to 'Q'");

    ASSERT_TRUE(history->Undo());
    Settle();
    EXPECT_EQ(LevelOf(q), 10);
    EXPECT_FALSE(history->CanUndo()) << "the paste was one step";
}

// The list is not itself a patch, so each copy becomes a new child of it: P and R give levels 70
// and 40, in the order they were copied.
TEST_F(ClipboardTest, OnAnotherTypeThePasteMakesNewChildrenWithinTheLimit)
{
    ASSERT_TRUE(clipboard->CopyObjects({Proxy("|Tree|P"), Proxy("|Tree|R")}, std::nullopt, "Patch"));
    EXPECT_EQ(clipboard->GetContent()->name, "Values");
    const ObjectReference list = Proxy("|Tree|Items");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(clipboard->CanPaste(list.get(), "Patch"));

    ASSERT_TRUE(clipboard->Paste({list}, true, std::string("Paste Patches"), 0));
    Settle();
    EXPECT_EQ(ItemLevels(), (std::vector<int>{70, 40}));
    UndoManagerBase* history = History();
    EXPECT_EQ(history->GetUndoDescription(), "Paste Patches");
    ASSERT_TRUE(history->Undo());
    Settle();
    EXPECT_EQ(NumItems(), 0) << "the new children went with the same step";

    // With a limit of 1 only the first of the two copies finds room, so R is left out. The second
    // paste finds the list full and still succeeds.
    ASSERT_TRUE(clipboard->Paste({list}, false, std::nullopt, 1));
    Settle();
    EXPECT_EQ(ItemLevels(), std::vector<int>{70});
    ASSERT_TRUE(clipboard->Paste({list}, false, std::nullopt, 1)) << "nothing to add, not a failure";
    Settle();
    EXPECT_EQ(NumItems(), 1);
    EXPECT_FALSE(clipboard->Paste({Proxy("|Tree|Group")}, false, std::nullopt, 0)) << "takes no such children";
}

// A single copy is repeated over the targets. Several copies start at the target, go on over the
// siblings after it and end in new children once the siblings run out.
TEST_F(ClipboardTest, CopiesAreDealtOutOverTargetsAndTheSiblingsAfterThem)
{
    MakeItems({1, 2});
    const ObjectReference first = Proxy("|Tree|Items|0");
    const ObjectReference second = Proxy("|Tree|Items|1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_TRUE(clipboard->Copy(Proxy("|Tree|R").get(), "Patch"));
    ASSERT_TRUE(clipboard->Paste({first, second}, false, std::nullopt, 0));
    Settle();
    EXPECT_EQ(ItemLevels(), (std::vector<int>{40, 40})) << "one copy onto each target";

    ASSERT_TRUE(clipboard->CopyObjects({Proxy("|Tree|P"), Proxy("|Tree|Q"), Proxy("|Tree|R")}, std::nullopt, "Patch"));
    // The list already holds two children, so with a limit of 2 only the target itself changes: 40
    // becomes 70, and the sibling keeps its 40 though it exists.
    ASSERT_TRUE(clipboard->Paste({first}, false, std::nullopt, 2));
    Settle();
    EXPECT_EQ(ItemLevels(), (std::vector<int>{70, 40})) << "at the limit nothing after the target is placed";

    // Without a limit P lands on the target, Q overwrites the sibling's 40 with 10, and R becomes
    // a third child with 40.
    ASSERT_TRUE(clipboard->Paste({first}, false, std::nullopt, 0));
    Settle();
    EXPECT_EQ(ItemLevels(), (std::vector<int>{70, 10, 40})) << "the next sibling is overwritten, then a child made";
}

TEST_F(ClipboardTest, AFailedCopyKeepsTheContentBefore)
{
    ASSERT_TRUE(clipboard->Copy(Proxy("|Tree|Q").get(), "Patch"));
    // Makes P fail while its stored form is being written, so this copy breaks off inside the
    // server rather than being refused for its type.
    OnServer([&] { patch.failWrites = true; });
    EXPECT_FALSE(clipboard->Copy(Proxy("|Tree|P").get(), "Patch"));
    OnServer([&] { patch.failWrites = false; });
    EXPECT_FALSE(clipboard->Copy(Proxy("|Tree|Group").get(), "Patch")) << "not storable";
    // One object that cannot be stored fails the whole copy, even though P alone would do.
    EXPECT_FALSE(clipboard->CopyObjects({Proxy("|Tree|P"), Proxy("|Tree|Group")}, std::nullopt, "Patch"));
    EXPECT_FALSE(clipboard->CopyObjects({}, std::nullopt, "Patch"));
    EXPECT_EQ(clipboard->GetContent()->name, "Q");

    ASSERT_TRUE(clipboard->Paste({Proxy("|Tree|R")}, false, std::nullopt, 0));
    Settle();
    // R goes from 40 to Q's 10, which proves that the stored data survived the failed copies and
    // not just the name.
    EXPECT_EQ(LevelOf(r), 10);

    // A clipboard without a client or content answers with an empty type name and refuses to
    // paste, even under an empty label.
    Clipboard empty(nullptr);
    EXPECT_EQ(empty.GetContentTypeName(), "");
    EXPECT_FALSE(empty.CanPaste(Proxy("|Tree|R").get(), ""));
    EXPECT_FALSE(empty.Paste({Proxy("|Tree|R")}, false, std::nullopt, 0));
    EXPECT_FALSE(clipboard->Paste({}, false, std::nullopt, 0));
    // A parameter is not stored by itself, so the call leads from the level to the patch that
    // holds it.
    EXPECT_EQ(Clipboard::GetStorableObject(Proxy("|Tree|P|Level").get()), Proxy("|Tree|P"));
}

// A track's "Program" of a playing instrument, copied and pasted onto another track's as
// the editor does: the paste is an undoable read of the program's stored form.
class ProgramClipboardTest : public PlayingInstrumentFixture
{
protected:
    ProgramClipboardTest() : PlayingInstrumentFixture("tessary-program-clipboard") {}

    // Two instrument tracks whose programs play the test voice model, named by the track.
    int64_t StoreTwoTracks()
    {
        ContextWriteLock lock(&Context());
        Performance stored("", &Context());
        TrackList& tracks = stored.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 2, kChangeModeDirect);
        for (int t = 0; t < 2; ++t) {
            // The type is set first, as the cast below succeeds only once the track is an
            // instrument track.
            tracks.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                            kChangeModeDirect);
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(t)->GetTrack());
            if (track == nullptr)
                return 0;
            PlayTheTestModel(*track->GetProgram());
            track->GetProgram()->GetNameParameter().SetValue(TextValue(kNames[t]), kChangeModeDirect);
        }
        // Returns the row id of the stored performance. The early return of 0 marks a track of the
        // wrong kind, and the test accepts only ids above 0.
        return stored.WriteToDatabase(0, nullptr);
    }
    // The program of the current performance's track, as the instrument holds it now.
    std::string ProgramName(int track)
    {
        // Takes the lock anew and looks up the performance on each call, so it can be polled. An
        // empty name stands for no performance or another kind of track, which matches neither of
        // the expected names.
        ContextWriteLock lock(&Context());
        Performance* current = Selector()->GetPerformance();
        auto* instrumentTrack =
            current != nullptr ? dynamic_cast<InstrumentTrack*>(current->GetTrackList().GetTrack(track)->GetTrack())
                               : nullptr;
        return instrumentTrack != nullptr ? instrumentTrack->GetProgram()->GetNameParameter().GetStoredValue()
                                          : std::string();
    }
    // Gives the path of the program's container, not of the program itself. It takes the current
    // performance as given, so call it only after one has been selected.
    std::string ProgramPath(int track)
    {
        ContextWriteLock lock(&Context());
        auto* instrumentTrack =
            dynamic_cast<InstrumentTrack*>(Selector()->GetPerformance()->GetTrackList().GetTrack(track)->GetTrack());
        return instrumentTrack != nullptr ? instrumentTrack->GetProgramContainer().GetFullPath() : std::string();
    }

    static constexpr const char* kNames[2] = {"First Program", "Second Program"};
};

TEST_F(ProgramClipboardTest, APastedProgramReplacesTheTracksProgramAndUndoBringsItBack)
{
    const int64_t row = StoreTwoTracks();
    ASSERT_GT(row, 0);
    {
        // The lock is confined to this block, because the check polled below takes it by itself
        // and the instrument needs the chance to go on.
        ContextWriteLock lock(&Context());
        Selector()->SelectRowId(row);
    }
    // Goes on only when the selector and the engine hold the same performance and its tracks play;
    // the program paths are read from that performance.
    ASSERT_TRUE(PlayedEventually([&] {
        ContextWriteLock lock(&Context());
        Performance* current = Selector()->GetPerformance();
        return current != nullptr && Qmt().GetCurrentPerformance() == current && EveryTrackPlays(*current);
    }));
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    const ObjectReference source = client->GetObjectByPath(ProgramPath(0));
    const ObjectReference target = client->GetObjectByPath(ProgramPath(1));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->IsStorable()) << "the wire says whether an undoable read is taken";

    Clipboard clipboard(client.get());
    ASSERT_TRUE(clipboard.Copy(source.get(), "Program"));
    EXPECT_EQ(clipboard.GetContentTypeName(), "Program");
    ASSERT_TRUE(clipboard.CanPaste(target.get(), "Program"));
    ASSERT_TRUE(clipboard.Paste({target}, true, std::nullopt, 0));
    // Polls the instrument's own state, since the pasted program may take effect there some time
    // after Paste returns.
    EXPECT_TRUE(PlayedEventually([&] { return ProgramName(1) == kNames[0]; })) << ProgramName(1);
    EXPECT_EQ(ProgramName(0), kNames[0]);

    UndoManagerBase* history = target->GetUndoManager();
    ASSERT_NE(history, nullptr);
    // The instrument can show the new program before the client has handled the notification of
    // the undo step, so the history is read only after this.
    ASSERT_TRUE(client->Checkpoint(10000));
    EXPECT_EQ(history->GetUndoDescription(), "Paste Program 'First Program' to 'Program'");
    // The undo goes through the client's proxy history and has to bring back the second program on
    // the instrument itself.
    ASSERT_TRUE(history->Undo());
    EXPECT_TRUE(PlayedEventually([&] { return ProgramName(1) == kNames[1]; })) << ProgramName(1);
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
