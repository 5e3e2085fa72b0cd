/*
 * Tests the undoable text field, the coloured text buttons and the progress bar through their
 * public calls. Typed text goes through Typed(), which opens the field's editor and returns what
 * was accepted. Painted results are checked by drawing a widget into an image and comparing single
 * pixels, so the expected colours and columns are exact values tied to the sizes given to Paint.
 */
#include "CommonColours.h"
#include "ProgressBarComponent.h"
#include "SimpleTextButton.h"
#include "UndoableTextEditor.h"
#include "WidgetTestUtils.h"

using namespace Corvane::Common;
using WidgetTest::Mouse;
using WidgetTest::Paint;
using WidgetTest::Pixel;

namespace
{
// Types the text into the editor one character at a time, as the keyboard would.
juce::String Typed(UndoableTextEditor& field, const juce::String& text)
{
    // The label has a text editor only between showEditor and hideEditor, so it must be opened
    // before it can be fetched.
    field.showEditor();
    auto* editor = field.getCurrentTextEditor();
    EXPECT_NE(nullptr, editor);
    if (editor == nullptr)
        return {};
    editor->setText({}, false);
    // insertTextAtCaret passes the text through the editor's input filter, which setText would
    // bypass. The text goes in as one insertion, and what comes back is what the filter let
    // through.
    editor->insertTextAtCaret(text);
    return editor->getText();
}
} // namespace

TEST(UndoableTextEditorTest, AllowsExactlyTheFixedCharacterSet)
{
    // Pins the size of the set, so a character added or lost shows up even if no case below uses
    // it.
    EXPECT_EQ(90, UndoableTextEditor::AllowedCharacters().length());
    juce::UndoManager undoManager;
    UndoableTextEditor single("Name", &undoManager, 0, false);
    single.setSize(200, 24);
    EXPECT_EQ(juce::String("Name"), single.getText());
    struct Case
    {
        juce::String typed, expected;
    };
    // Characters outside the set are dropped one by one and the rest is kept: the accented letters
    // vanish from the third text and leave "Caf " with its space, and a single-line field also
    // loses the line break.
    const Case cases[] = {
        { "Piano [1] #2", "Piano [1] #2" },
        { "a\nb", "ab" },
        { juce::String::fromUTF8("Caf\xc3\xa9 \xc3\x84"), "Caf " },
        { "tab\there^`{}\\", "tabhere" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Typed(single, c.typed)) << c.typed;

    UndoableTextEditor multi("Notes", &undoManager, 0, true);
    multi.setSize(200, 80);
    EXPECT_EQ(juce::String("a\nb"), Typed(multi, "a\nb"));
    EXPECT_TRUE(multi.getCurrentTextEditor()->isMultiLine());
}

TEST(UndoableTextEditorTest, LengthLimitAppliesOnlyWhenSet)
{
    // The third argument is the limit: with 5, "Abcdefgh" is cut to "Abcde", while 0 means no
    // limit and lets all 500 characters through.
    UndoableTextEditor limited("Name", nullptr, 5, false);
    limited.setSize(200, 24);
    EXPECT_EQ(juce::String("Abcde"), Typed(limited, "Abcdefgh"));
    UndoableTextEditor unlimited("Name", nullptr, 0, false);
    unlimited.setSize(200, 24);
    const auto longText = juce::String::repeatedString("x", 500);
    EXPECT_EQ(longText, Typed(unlimited, longText));
}

TEST(UndoableTextEditorTest, EditIsOneNamedTransactionAndDisabledFieldsStartNone)
{
    juce::UndoManager undoManager;
    juce::ValueTree tree("MultiSample");
    // Set without the undo manager, so the starting value is not part of the history that is
    // undone below.
    tree.setProperty("Author", "Old", nullptr);
    UndoableTextEditor field("Author", &undoManager, 0, false);
    field.setSize(200, 24);
    // Links the field to the property through the undo manager, so a committed edit becomes an
    // undoable change of the tree.
    field.getTextValue().referTo(tree.getPropertyAsValue("Author", &undoManager));
    field.showEditor();
    // The name is already there when the editor opens, before anything has changed, so the later
    // commit falls into this transaction.
    EXPECT_EQ(juce::String("Change Author"), undoManager.getCurrentTransactionName());
    field.getCurrentTextEditor()->setText("New", false);
    // The argument false commits the editor's text; true would discard it.
    field.hideEditor(false);
    EXPECT_EQ(juce::String("New"), tree["Author"].toString());
    EXPECT_EQ(juce::String("Change Author"), undoManager.getUndoDescription());
    // A single undo must bring back "Old", which shows that the edit took one transaction.
    undoManager.undo();
    EXPECT_EQ(juce::String("Old"), tree["Author"].toString());

    // A second manager is needed because the first one already carries a transaction name.
    juce::UndoManager other;
    UndoableTextEditor disabled("Author", &other, 0, false);
    disabled.setEnabled(false);
    disabled.showEditor();
    EXPECT_TRUE(other.getCurrentTransactionName().isEmpty());
}

TEST(UndoableTextEditorTest, PaintsItsFieldColours)
{
    UndoableTextEditor field("Name", nullptr, 0, false);
    const auto image = Paint(field, 120, 24);
    // The corner shows the outline; the second point lies well to the right of the short text and
    // shows the background.
    EXPECT_ARGB(0xff888888, Pixel(image, 0, 0));
    EXPECT_ARGB(0xff1c1c1c, Pixel(image, 110, 20));
    EXPECT_EQ(juce::BorderSize<int>(3, 5, 1, 5), field.getBorderSize());
}

TEST(SimpleTextButtonTest, PaintsItsOwnColoursAndFlatGreyWhenDisabled)
{
    SimpleTextButton button("Fixed Pitch", juce::Colour(0xff626262), CommonColours::highlight, juce::Colours::black,
                            juce::Justification::centred);
    auto image = Paint(button, 120, 23);
    // Row 2 is above the centred caption, so the pixel shows the button's face and not a letter.
    EXPECT_ARGB(0xff626262, Pixel(image, 60, 2));
    button.setToggleState(true, juce::dontSendNotification);
    image = Paint(button, 120, 23);
    EXPECT_ARGB(0xff0060d4, Pixel(image, 60, 2));
    // Rounded corners leave the corner pixel mostly unpainted.
    EXPECT_LT(image.getPixelAt(0, 0).getAlpha(), 0xc0);
    // The toggle is still on here, so grey has to win over the highlight colour.
    button.setEnabled(false);
    image = Paint(button, 120, 23);
    EXPECT_ARGB(0xff626262, Pixel(image, 60, 2));

    SimpleTextButton red("Red", juce::Colour(0xffc00000), juce::Colour(0xffc00000), juce::Colours::white,
                         juce::Justification::centredLeft);
    // The first button's normal colour equals the disabled grey; a red one proves that the grey is
    // fixed and not simply the off colour.
    red.setEnabled(false);
    image = Paint(red, 60, 20);
    EXPECT_ARGB(0xff626262, Pixel(image, 30, 2));
    EXPECT_TRUE(red.GetLookAndFeel().justification == juce::Justification::centredLeft);
}

TEST(SimpleTextButtonTest, UndoableButtonNamesItsTransactionWhenEnabled)
{
    juce::UndoManager undoManager;
    UndoableTextButton button("Fixed Pitch", juce::Colour(0xff626262), CommonColours::highlight, juce::Colours::black,
                              juce::Justification::centred);
    button.undoManager = &undoManager;
    button.setBounds(0, 0, 120, 23);
    button.setEnabled(false);
    // The handler is called directly, so it is the button itself that must look at its enabled
    // state.
    button.mouseDown(Mouse(button, { 5, 5 }, { 5, 5 }));
    EXPECT_TRUE(undoManager.getCurrentTransactionName().isEmpty());
    button.setEnabled(true);
    button.mouseDown(Mouse(button, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ(juce::String("Change Fixed Pitch"), undoManager.getCurrentTransactionName());
}

TEST(ProgressBarTest, DeterminateAndMovingBars)
{
    constexpr juce::uint32 kGreen = 0xff3c9a54, kTrack = 0xff111111;
    ProgressBarComponent bar("Progress");
    struct Case
    {
        bool looping;
        double progress;
        int firstGreen, lastGreen; // -1: none
    };
    // 204 px wide: inner width 200 starting at x 2.
    const Case cases[] = {
        { false, 0.0, -1, -1 }, { false, 0.5, 2, 101 }, { false, 1.0, 2, 201 },  { false, 3.0, 2, 201 },
        { true, 0.5, 82, 117 }, { true, 0.0, 2, 17 },   { true, 1.0, 182, 203 },
    };
    for (const auto& c : cases)
    {
        bar.looping = c.looping;
        bar.progress = c.progress;
        const auto image = Paint(bar, 204, 10);
        // Both stay -1 when the row holds no green, which is what the case with progress 0.0
        // expects.
        int first = -1, last = -1;
        for (int x = 0; x < 204; ++x)
            if (Pixel(image, x, 5) == kGreen)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_EQ(c.firstGreen, first) << c.looping << " " << c.progress;
        EXPECT_EQ(c.lastGreen, last) << c.looping << " " << c.progress;
        EXPECT_ARGB(kTrack, Pixel(image, 0, 0));
    }
}

TEST(ProgressBarTest, TimerStepsRestartOnlyInMovingMode)
{
    ProgressBarComponent bar("Progress");
    bar.increment = 0.4;
    bar.looping = true;
    // Two steps of 0.4 give 0.8. The third would pass 1, and the bar then restarts at 0.0 instead
    // of carrying over the remaining 0.2.
    bar.timerCallback();
    bar.timerCallback();
    EXPECT_DOUBLE_EQ(0.8, bar.progress);
    bar.timerCallback();
    EXPECT_DOUBLE_EQ(0.0, bar.progress);

    bar.looping = false;
    // Goes on from the 0.0 left above. Outside moving mode the value may pass 1, here 4 * 0.4 =
    // 1.6; painting is what limits it to a full bar. The comparison has a tolerance because
    // repeated additions of 0.4 round.
    for (int i = 0; i < 4; ++i)
        bar.timerCallback();
    EXPECT_NEAR(1.6, bar.progress, 1e-9);
}
