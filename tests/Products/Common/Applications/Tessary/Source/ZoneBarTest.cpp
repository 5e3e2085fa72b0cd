#include "EditorFixture.h"

using namespace EditorTest;
using WidgetTest::Pump;

namespace
{
using ZoneBar = TessaryKeyboardComponent::ZoneBarComponent;

struct ZoneBarFixture : EditorFixture
{
    ZoneBarFixture() { audio = WriteAudio("a.wav"); }

    // Positions in the bar: the left and right ends and the middle of a key's cell.
    float LeftOf(int key) { return ZoneBar().GetKeyCellBounds(key).getX() + 1.0f; }
    float RightOf(int key) { return ZoneBar().GetKeyCellBounds(key).getRight() - 1.0f; }
    float MiddleOf(int key) { return ZoneBar().GetKeyCellBounds(key).getCentreX(); }
    // A position that reads as the key, for drags and drops.
    float At(int key) { return ((float) key + 0.25f) * TessaryKeyboardComponent::kSemitoneWidth; }

    void Press(float x, juce::ModifierKeys modifiers = kLeft)
    {
        pressAt = { x, 7.0f };
        ZoneBar().mouseDown(MouseWith(ZoneBar(), pressAt, pressAt, modifiers));
    }
    void DragTo(float x) { ZoneBar().mouseDrag(MouseWith(ZoneBar(), { x, 7.0f }, pressAt, kLeft, true)); }
    void Release(float x) { ZoneBar().mouseUp(MouseWith(ZoneBar(), { x, 7.0f }, pressAt, juce::ModifierKeys())); }

    void DropAt(float x) { ZoneBar().itemDropped({ ZoneBar::kZoneDragDescription, &ZoneBar(), { (int) x, 7 } }); }

    juce::File audio;
    juce::Point<float> pressAt;
};

TEST_F(ZoneBarFixture, DraggingAnEdgePushesTheNeighbourInOneUndoStep)
{
    auto low = AddZone(36, 47, audio);
    auto high = AddZone(48, 59, audio);
    Press(RightOf(47));
    EXPECT_EQ(ZoneBar().GetPressMode(), ZoneBar::kTopEdge);
    EXPECT_EQ(editor->GetSelectedZone(), low);
    DragTo(At(50));
    DragTo(At(55));
    Release(At(55));
    EXPECT_EQ(low->topKey.get(), 55);
    EXPECT_EQ(high->bottomKey.get(), 56);
    EXPECT_EQ(Undo().getUndoDescription(), "Change Top Key");
    Undo().undo();
    EXPECT_EQ(low->topKey.get(), 47);
    EXPECT_EQ(high->bottomKey.get(), 48);
    EXPECT_FALSE(Undo().canUndo());

    // At most up to the neighbour's last key but one.
    Press(RightOf(47));
    DragTo(At(70));
    EXPECT_EQ(low->topKey.get(), 58);
    EXPECT_EQ(high->bottomKey.get(), 59);
    Release(At(70));
    Undo().undo();

    // A bottom edge dragged past the zone's own top changes nothing.
    Press(LeftOf(48));
    EXPECT_EQ(ZoneBar().GetPressMode(), ZoneBar::kBottomEdge);
    EXPECT_EQ(editor->GetSelectedZone(), high);
    DragTo(At(62));
    EXPECT_EQ(high->bottomKey.get(), 48);
    // Into the neighbour, which keeps its first key.
    DragTo(At(30));
    EXPECT_EQ(high->bottomKey.get(), 37);
    EXPECT_EQ(low->topKey.get(), 36);
    Release(At(30));
    EXPECT_EQ(Undo().getUndoDescription(), "Change Bottom Key");
    Undo().undo();
    EXPECT_EQ(high->bottomKey.get(), 48);
    EXPECT_EQ(low->topKey.get(), 47);
}

TEST_F(ZoneBarFixture, TheRightHalfOfAZonesLastKeyBelongsToThatZone)
{
    auto low = AddZone(36, 47, audio);
    auto high = AddZone(48, 59, audio);
    // The right half of key 47's cell is the first zone's top handle, as drawn.
    const auto hit = ZoneBar().HitTestZone({ MiddleOf(47) + 0.5f, 7.0f });
    EXPECT_EQ(hit.zone, low);
    EXPECT_EQ(hit.part, ZoneBar::kTopEdge);
    EXPECT_EQ(ZoneBar().HitTestZone({ MiddleOf(44), 7.0f }).part, ZoneBar::kBody);
    EXPECT_EQ(ZoneBar().HitTestZone({ LeftOf(48), 7.0f }).zone, high);
    EXPECT_EQ(ZoneBar().HitTestZone({ MiddleOf(60), 7.0f }).zone, nullptr);
    EXPECT_EQ(ZoneBar().HitTestZone({ MiddleOf(40), 20.0f }).zone, nullptr);
}

TEST_F(ZoneBarFixture, MovingAZoneTrimsOrRefuses)
{
    struct Case
    {
        const char* name;
        int otherBottom, otherTop, delta;
        int movedBottom, movedTop, otherBottomAfter, otherTopAfter;
    };
    const Case cases[] = {
        { "swallows the other zone", 48, 59, 12, 36, 47, 48, 59 },
        { "trims the other zone", 48, 59, 6, 42, 53, 54, 59 },
        { "a two-key neighbour trims the move", 53, 54, 6, 42, 52, 53, 54 },
        { "swallows a two-key zone", 48, 49, 6, 36, 47, 48, 49 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor->NewMultisample(false);
        auto moved = AddZone(36, 47, audio);
        auto other = AddZone(c.otherBottom, c.otherTop, audio);
        Press(At(40));
        ASSERT_EQ(ZoneBar().GetDraggedZone(), moved.get());
        DropAt(At(40 + c.delta));
        EXPECT_EQ(ZoneBar().GetDraggedZone(), nullptr);
        Release(At(40 + c.delta));
        EXPECT_EQ(moved->bottomKey.get(), c.movedBottom);
        EXPECT_EQ(moved->topKey.get(), c.movedTop);
        EXPECT_EQ(other->bottomKey.get(), c.otherBottomAfter);
        EXPECT_EQ(other->topKey.get(), c.otherTopAfter);
        EXPECT_TRUE(Document().GetAdjustNeighbours());
        if (moved->bottomKey.get() != 36)
        {
            EXPECT_EQ(Undo().getUndoDescription(), "Move Zone");
            Undo().undo();
            EXPECT_EQ(moved->bottomKey.get(), 36);
            EXPECT_EQ(other->bottomKey.get(), c.otherBottom);
        }
    }
}

TEST_F(ZoneBarFixture, AMoveStartsOnlyAfterFourPixels)
{
    AddZone(36, 47, audio);
    Press(MiddleOf(40));
    DragTo(MiddleOf(40) + 4.0f);
    EXPECT_FALSE(ZoneBar().IsDragging());
    DragTo(MiddleOf(40) + 6.0f);
    EXPECT_TRUE(ZoneBar().IsDragging());
    Release(MiddleOf(40) + 6.0f);

    // A press beside every zone forgets the zone of a move that never started.
    Press(MiddleOf(40));
    Release(MiddleOf(40));
    Press(MiddleOf(100));
    EXPECT_EQ(ZoneBar().GetDraggedZone(), nullptr);
    DragTo(MiddleOf(110));
    EXPECT_FALSE(ZoneBar().IsDragging());
}

TEST_F(ZoneBarFixture, HandlesAreNarrowOnOneKeyZonesAndTheLastCellReachesTheEdge)
{
    AddZone(10, 10, audio);
    AddZone(20, 30, audio);
    const auto cell = ZoneBar().GetKeyCellBounds(10);
    EXPECT_EQ(ZoneBar().HitTestZone({ cell.getX() + 2.5f, 7.0f }).part, ZoneBar::kBottomEdge);
    EXPECT_EQ(ZoneBar().HitTestZone({ cell.getX() + 4.0f, 7.0f }).part, ZoneBar::kBody);
    EXPECT_EQ(ZoneBar().HitTestZone({ cell.getRight() - 2.5f, 7.0f }).part, ZoneBar::kTopEdge);
    const auto wide = ZoneBar().GetKeyCellBounds(20);
    EXPECT_EQ(ZoneBar().HitTestZone({ wide.getX() + 5.5f, 7.0f }).part, ZoneBar::kBottomEdge);

    const auto last = ZoneBar().GetKeyCellBounds(127);
    EXPECT_FLOAT_EQ(last.getRight(), (float) ZoneBar().getWidth());
    EXPECT_FLOAT_EQ(last.getX(), 127.0f * 119.0f / 12.0f);
}

TEST_F(ZoneBarFixture, DeleteAndBackspaceDeleteTheSelectedZoneThroughTheCommand)
{
    AddZone(0, 59, audio);
    AddZone(60, 127, audio);
    editor->SelectZone(0);
    EXPECT_FALSE(ZoneBar().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(Document().GetNumKeyZones(), 2);
    EXPECT_FALSE(ZoneBar().keyPressed(juce::KeyPress('x')));
    EXPECT_TRUE(ZoneBar().keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_EQ(Document().GetNumKeyZones(), 1);
    EXPECT_EQ(Undo().getUndoDescription(), "Delete Key Zone");

    // No zone selected: the command is disabled and nothing goes.
    Pump();
    ASSERT_EQ(editor->GetSelectedZoneIndex(), -1);
    EXPECT_TRUE(ZoneBar().keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(Document().GetNumKeyZones(), 1);
}

TEST_F(ZoneBarFixture, TheBarDrawsZonesTheSelectionAndTheHighlightedKey)
{
    auto first = AddZone(0, 40, audio, (int) 0xff112233);
    auto second = AddZone(41, 127, audio, (int) 0xff445566);
    second->fixedPitch = true;
    editor->SelectZone(0);
    EXPECT_EQ(Keyboard().GetKeyboard().GetHighlightedNote(), 0);
    EXPECT_ARGB(0xff112233, Keyboard().GetKeyboard().GetHighlightColour().getARGB());
    first->originalKey = 12;
    Pump();
    EXPECT_EQ(Keyboard().GetKeyboard().GetHighlightedNote(), 12);
    editor->SelectZone(1);
    EXPECT_EQ(Keyboard().GetKeyboard().GetHighlightedNote(), -1);

    const auto image = WidgetTest::Paint(ZoneBar(), 1275, 15);
    EXPECT_ARGB(0xff112233, WidgetTest::Pixel(image, (int) MiddleOf(20), 7));
    EXPECT_ARGB(0xff445566, WidgetTest::Pixel(image, (int) MiddleOf(90), 7));
    // The selected zone is outlined.
    EXPECT_ARGB(CommonColours::text.getARGB(), WidgetTest::Pixel(image, (int) MiddleOf(90), 0));
    EXPECT_ARGB(0xff112233, WidgetTest::Pixel(image, (int) MiddleOf(20), 0));
}

TEST_F(ZoneBarFixture, ADragOfFilesPreviewsOnlyTheNewZones)
{
    AddZone(0, 20, audio, (int) 0xff010101);
    AddZone(21, 40, audio, (int) 0xff020202);
    AddZone(41, 60, audio, (int) 0xff030303);
    const juce::StringArray files { WriteAudio("x.wav").getFullPathName(), WriteAudio("y.wav").getFullPathName() };
    ASSERT_TRUE(Keyboard().isInterestedInFileDrag(files));
    Keyboard().fileDragMove(files, (int) KeyX(90), 60);
    const auto& plan = Keyboard().GetDropPlan();
    ASSERT_EQ(plan.entries.size(), 5u);
    const auto image = WidgetTest::Paint(ZoneBar(), 1275, 15);
    for (size_t i = 3; i < 5; ++i)
    {
        const auto& planned = *plan.entries[i].newZone;
        EXPECT_ARGB((juce::uint32) planned.color.get(),
                    WidgetTest::Pixel(image, (int) ZoneBar().GetZoneBounds(planned).getCentreX(), 7));
    }
    Keyboard().fileDragExit(files);
    const auto after = WidgetTest::Paint(ZoneBar(), 1275, 15);
    EXPECT_ARGB(0xff262626,
                WidgetTest::Pixel(after, (int) ZoneBar().GetZoneBounds(*plan.entries[3].newZone).getCentreX(), 7));
}
} // namespace
