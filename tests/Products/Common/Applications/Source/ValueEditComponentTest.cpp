/*
 * Tests the number field, the value slider and their labelled combinations by calling key, mouse
 * and focus handlers directly. FieldFixture links a field to a value tree property through an undo
 * manager, so a change passes from the field to the tree, where Stored() reads it. Text that is
 * committed by Return or by losing focus takes effect in the message loop and needs a Pump()
 * before it is checked; arrow keys and drags are checked at once.
 */
#include "ValueSliderComponent.h"
#include "WidgetTestUtils.h"

using namespace Corvane::Common;
using WidgetTest::Mouse;
using WidgetTest::Paint;
using WidgetTest::Pixel;
using WidgetTest::Pump;

namespace
{
const juce::Identifier kKey { "BottomKey" };

// A field linked to a value tree property through the undo manager, as the editors link them.
struct FieldFixture : ::testing::Test
{
    FieldFixture()
    {
        // Set without the undo manager, so 60 is the base value that an undo returns to and not a
        // change of its own.
        tree.setProperty(kKey, 60, nullptr);
        field.getTextValue().referTo(tree.getPropertyAsValue(kKey, &undoManager));
        field.setBounds(0, 0, 60, 20);
        field.minimum = 0;
        field.maximum = 127;
        field.step = 1;
        field.bigStep = 12;
    }

    // The reference is good only while the editor is open; a commit or hideEditor deletes the
    // editor, and the next use needs a new call.
    juce::TextEditor& OpenEditor()
    {
        field.showEditor();
        auto* editor = field.getCurrentTextEditor();
        EXPECT_NE(nullptr, editor);
        return *editor;
    }

    // Replaces the whole text, presses Return and pumps, since the text editor posts the Return
    // key as a message. The editor has normally closed when this returns.
    void TypeAndReturn(const juce::String& text)
    {
        auto& editor = OpenEditor();
        editor.setText(text, false);
        editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        Pump();
    }

    // Hands the key to the field with the open editor as its origin, as happens when the field
    // listens to its editor's keys. The result tells whether the field used the key or left it to
    // the editor.
    bool Arrow(int keyCode, bool shift = false)
    {
        auto* editor = field.getCurrentTextEditor();
        return field.keyPressed(juce::KeyPress(keyCode, shift ? juce::ModifierKeys::shiftModifier : 0, 0), editor);
    }

    // The cast also reads text as a number, so a typed "77" that was stored as a string still
    // gives 77.
    int Stored() const { return (int) tree[kKey]; }

    juce::UndoManager undoManager;
    juce::ValueTree tree { "KeyZone" };
    ValueEditComponent field { "Bottom Key", &undoManager };
};
} // namespace

TEST_F(FieldFixture, OpeningTheEditorStartsANamedTransactionAndSelectsTheShownValue)
{
    field.valueToText = [](int v) { return "N" + juce::String(v); };
    auto& editor = OpenEditor();
    EXPECT_EQ(juce::String("Change Bottom Key"), undoManager.getCurrentTransactionName());
    EXPECT_EQ(juce::String("N60"), editor.getText());
    // "N60" has three characters, so the range from 0 to 3 is the whole text and typing replaces
    // it.
    EXPECT_EQ(juce::Range<int>(0, 3), editor.getHighlightedRegion());
}

TEST_F(FieldFixture, ReturnWithConvertersStoresTheConstrainedValue)
{
    field.textToValue = [](const juce::String& text) { return text == "C4" ? 60 : text.getIntValue(); };
    field.constrain = [](int v) { return juce::jlimit(48, 100, v); };
    // "40" is read as 40 and then raised by the constraint to 48, the lower limit, before it is
    // stored. One undo leads straight back to 60, so 40 was not stored on the way.
    TypeAndReturn("40");
    EXPECT_EQ(48, Stored());
    EXPECT_EQ(juce::String("Change Bottom Key"), undoManager.getUndoDescription());
    undoManager.undo();
    EXPECT_EQ(60, Stored());
}

TEST_F(FieldFixture, UnreadableTextKeepsTheOldValue)
{
    struct Case
    {
        const char* name;
        std::function<int(const juce::String&)> textToValue;
        std::function<int(int)> constrain;
    };
    // Setting one converter is enough to stop the raw text from being committed. In both cases
    // "-1" counts as unreadable: the property stays 60 and the editor still closes. As the value
    // does not change, the second case needs no reset.
    const Case cases[] = {
        { "constrain only", {}, [](int v) { return v; } },
        { "text to value answering -1", [](const juce::String&) { return -1; }, {} },
    };
    for (const auto& c : cases)
    {
        field.textToValue = c.textToValue;
        field.constrain = c.constrain;
        TypeAndReturn("-1");
        EXPECT_EQ(60, Stored()) << c.name;
        EXPECT_EQ(nullptr, field.getCurrentTextEditor()) << c.name;
    }
}

TEST_F(FieldFixture, ReturnWithoutConvertersCommitsTheTypedText)
{
    // With neither converter set, the text itself is what goes into the property.
    TypeAndReturn("77");
    EXPECT_EQ(77, Stored());
}

TEST_F(FieldFixture, FocusLossConvertsLikeReturn)
{
    field.textToValue = [](const juce::String& text) { return text == "C4" ? 60 : text.getIntValue(); };
    field.constrain = [](int v) { return juce::jmax(v, 10); };
    // Starts from 20, because the fixture's 60 is also the value of "C4" and a lost commit would
    // go unnoticed.
    tree.setProperty(kKey, 20, nullptr);

    auto& editor = OpenEditor();
    editor.setText("C4", false);
    editor.focusLost(juce::Component::focusChangedByMouseClick);
    Pump();
    EXPECT_EQ(nullptr, field.getCurrentTextEditor());
    EXPECT_EQ(60, Stored());
    // The property must hold the converted number and not the text "C4".
    EXPECT_TRUE(tree[kKey].toString() == "60");

    // Without converters the typed text is committed as it is.
    field.textToValue = {};
    field.constrain = {};
    // Opened anew, because the first editor was deleted by its commit.
    auto& plain = OpenEditor();
    plain.setText("77", false);
    plain.focusLost(juce::Component::focusChangedByMouseClick);
    Pump();
    EXPECT_EQ(77, Stored());
}

TEST_F(FieldFixture, ArrowKeysStepAndStopAtTheLimits)
{
    // From 60, Up adds step 1 and gives 61, then Shift+Down takes off bigStep 12 and gives 49. The
    // open editor must show the new value too.
    OpenEditor();
    EXPECT_TRUE(Arrow(juce::KeyPress::upKey));
    EXPECT_EQ(61, Stored());
    EXPECT_TRUE(Arrow(juce::KeyPress::downKey, true));
    EXPECT_EQ(49, Stored());
    EXPECT_EQ(juce::String("49"), field.getCurrentTextEditor()->getText());
    // Left is not used by the field, so that the editor can move its caret with it.
    EXPECT_FALSE(Arrow(juce::KeyPress::leftKey));
    Pump();
    // The stepped value does not close the editor.
    ASSERT_NE(nullptr, field.getCurrentTextEditor());
    // Six big steps would take 72 from 49; the value has to stop at the minimum 0.
    for (int i = 0; i < 6; ++i)
        Arrow(juce::KeyPress::downKey, true);
    EXPECT_EQ(0, Stored());

    field.getCurrentTextEditor()->setText("127", false);
    tree.setProperty(kKey, 127, nullptr);
    // With the history emptied, canUndo below answers for the next key press alone: a step that is
    // stopped at 127 must leave no undo entry.
    undoManager.clearUndoHistory();
    EXPECT_TRUE(Arrow(juce::KeyPress::upKey));
    EXPECT_EQ(127, Stored());
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(FieldFixture, ConstrainReplacesTheRangeClampForArrowsAndDrag)
{
    // A constraint that changes nothing still switches off the limits of the field: two steps up
    // from 60 give 62 although the maximum is 61.
    field.constrain = [](int v) { return v; };
    field.maximum = 61;
    OpenEditor();
    Arrow(juce::KeyPress::upKey);
    Arrow(juce::KeyPress::upKey);
    EXPECT_EQ(62, Stored());
    // The argument true drops the editor's text, so the drag starts from the stored 62.
    field.hideEditor(true);

    field.mouseDown(Mouse(field, { 10, 10 }, { 10, 10 }));
    // The pointer moves 250 pixels up, which is worth the whole range, so a value still held at
    // the maximum would show as 61.
    field.mouseDrag(Mouse(field, { 10, -240 }, { 10, 10 }, true));
    EXPECT_GT(Stored(), 61);
}

TEST_F(FieldFixture, DragCoversTheRangeIn250Pixels)
{
    field.minimum = 0;
    field.maximum = 100;
    tree.setProperty(kKey, 50, nullptr);
    struct Case
    {
        float dx, dy;
        int expected;
    };
    // A range of 100 over 250 pixels is 0.4 per pixel. Right and up both raise the value: 5 pixels
    // add 2 and give 52. 7 pixels are worth 2.8, and the fraction is dropped, so that is 52 as
    // well. 500 pixels are worth 200 and stop at 100 or 0.
    const Case cases[] = { { 5, 0, 52 }, { 0, -5, 52 }, { -5, 0, 48 }, { 7, 0, 52 }, { 500, 0, 100 }, { 0, 500, 0 } };
    for (const auto& c : cases)
    {
        field.mouseDown(Mouse(field, { 10, 10 }, { 10, 10 }));
        // A drag is counted from the value noted at mouseDown, not from the last value reached.
        EXPECT_EQ(50, field.dragStartValue);
        field.mouseDrag(Mouse(field, { 10 + c.dx, 10 + c.dy }, { 10, 10 }, true));
        EXPECT_EQ(c.expected, Stored()) << c.dx << "," << c.dy;
        // Back to 50 outside the undo history; the pump lets the field take the value over before
        // the next mouseDown notes its start.
        tree.setProperty(kKey, 50, nullptr);
        Pump(5);
    }
    EXPECT_EQ(juce::String("Change Bottom Key"), undoManager.getUndoDescription());
}

// The first points show the outline and the plain background, and the area check finds the digits.
// Disabling has to suppress the transaction and fade the outline: halfway between 0x88 and 0x1c is
// 0x52.
TEST_F(FieldFixture, DisabledFieldStartsNoTransactionAndPaintsFaded)
{
    auto image = Paint(field, 60, 20);
    EXPECT_ARGB(0xff888888, Pixel(image, 0, 0));
    EXPECT_ARGB(0xff1c1c1c, Pixel(image, 55, 10));
    EXPECT_TRUE(WidgetTest::AreaDiffersFrom(image, { 4, 2, 30, 16 }, 0xff1c1c1c));

    field.setEnabled(false);
    field.mouseDown(Mouse(field, { 10, 10 }, { 10, 10 }));
    EXPECT_TRUE(undoManager.getCurrentTransactionName().isEmpty());
    image = Paint(field, 60, 20);
    // Half-alpha outline over the field background.
    EXPECT_ARGB(0xff525252, Pixel(image, 0, 0));
}

TEST(ValueSliderTest, MouseDownStartsATransactionOnlyWhenEnabled)
{
    juce::UndoManager undoManager;
    ValueSliderComponent slider("Tune (cents)", &undoManager);
    slider.setRange(-999, 999, 1);
    slider.setBounds(0, 0, 200, 20);
    slider.setEnabled(false);
    // Called directly on a disabled slider, so the slider itself has to hold back the transaction
    // name.
    slider.mouseDown(Mouse(slider, { 100, 10 }, { 100, 10 }));
    EXPECT_TRUE(undoManager.getCurrentTransactionName().isEmpty());
    slider.setEnabled(true);
    slider.mouseDown(Mouse(slider, { 100, 10 }, { 100, 10 }));
    EXPECT_EQ(juce::String("Change Tune (cents)"), undoManager.getCurrentTransactionName());
    slider.mouseUp(Mouse(slider, { 100, 10 }, { 100, 10 }));
    EXPECT_EQ(juce::Slider::NoTextBox, slider.getTextBoxPosition());
}

TEST(ValueSliderTest, DoubleClickReturnsToZeroOrTheNearestLimit)
{
    struct Case
    {
        double minimum, maximum, start, expected;
    };
    // Zero is the target when the range contains it. Otherwise the limit closest to zero is taken:
    // 10 for 10 to 50, and -10 for -50 to -10.
    const Case cases[] = { { -999, 999, 300, 0 }, { 10, 50, 30, 10 }, { -50, -10, -30, -10 } };
    for (const auto& c : cases)
    {
        ValueSliderComponent slider("Level", nullptr);
        slider.setRange(c.minimum, c.maximum, 1);
        // Set without notification, so the start value sets off no listeners before the double
        // click.
        slider.setValue(c.start, juce::dontSendNotification);
        slider.mouseDoubleClick(Mouse(slider, { 5, 5 }, { 5, 5 }, false, 2));
        EXPECT_EQ(c.expected, slider.getValue());
    }
}

TEST(ValueCompositeTest, LayoutsFollowTheirWidths)
{
    // The caption takes the 85 pixels asked for, then comes a gap of 5, and the edit field gets
    // the rest: 150 - 90 = 60.
    ValueEditWithLabelComponent withLabel("Bottom Key", nullptr, 85);
    withLabel.setBounds(0, 0, 150, 23);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 85, 23), withLabel.caption.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(90, 0, 60, 23), withLabel.edit.getBounds());
    EXPECT_EQ(juce::Justification::centredRight, withLabel.caption.getJustificationType().getFlags());
    EXPECT_EQ(juce::String("Bottom Key"), withLabel.caption.getText());
    // Only 2 pixels are left after the caption here. The gap shrinks to them, and the edit field
    // gets width 0, not a negative one.
    withLabel.setBounds(0, 0, 87, 23);
    EXPECT_EQ(juce::Rectangle<int>(87, 0, 0, 23), withLabel.edit.getBounds());

    // This combination has no gap: the slider starts at 98 and takes 293 - 98 = 195.
    ValueSliderWithLabelComponent slider("Level", nullptr, 98);
    slider.setBounds(0, 0, 293, 20);
    EXPECT_EQ(juce::Rectangle<int>(98, 0, 195, 20), slider.slider.getBounds());

    // The edit field is set against the right edge at 275 - 48 = 227. The slider fills the space
    // from 80 up to a gap of 5 before it, which is 142 pixels.
    ValueSliderWithLabelAndEditComponent all("Tune (cents)", nullptr, 80, 48);
    all.setBounds(0, 0, 275, 20);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 80, 20), all.caption.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(227, 0, 48, 20), all.edit.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(80, 0, 142, 20), all.slider.getBounds());
    // With 20 pixels left after the caption, the edit field is served first and narrows from 48 to
    // 20, and the slider gets none.
    all.setBounds(0, 0, 100, 20);
    EXPECT_EQ(juce::Rectangle<int>(80, 0, 20, 20), all.edit.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(80, 0, 0, 20), all.slider.getBounds());
}
