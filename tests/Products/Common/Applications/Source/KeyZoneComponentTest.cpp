/*
 * Checks the panel that edits one key zone, from both sides: changes made through its controls
 * must reach the zone's state and the undo history, and the zone's values must show in the
 * controls. The fixture builds a document with zones on real audio files, and a test picks the
 * zone shown with SetZone. Mouse and text events are handed straight to the controls, so most
 * steps need no window. Where a result arrives through the message queue, Pump runs the queue
 * before the check.
 */
#include "KeyZoneComponent.h"
#include "ModelIdentifiers.h"
#include "MultiSample.h"
#include "TestAudioFiles.h"
#include "WidgetTestUtils.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace Corvane::Common;
using WidgetTest::Mouse;
using WidgetTest::Paint;
using WidgetTest::Pixel;
using WidgetTest::Pump;

namespace
{
// The undo manager is declared before the document and the panel, which both take a reference to
// it, and the panel comes last because it also refers to the document. They are destroyed in the
// reverse order.
struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
        panel.setBounds(0, 0, 1100, 90);
        stereoFile = folder.Child("stereo.wav");
        monoFile = folder.Child("mono.wav");
        TestAudio::AudioShape audio;
        audio.channels = 2;
        EXPECT_TRUE(TestAudio::WriteAudioFile(stereoFile, audio));
        audio.channels = 1;
        EXPECT_TRUE(TestAudio::WriteAudioFile(monoFile, audio));
    }

    // Returns a zone with an empty undo history behind it. The keys are written without the undo
    // manager and the history is cleared at the end, so the undo checks in a test see the panel's
    // own changes and nothing of this preparation.
    KeyZone::Ptr AddZone(int bottom, int top, const juce::File& file)
    {
        auto zone = document.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->LoadSampleFile(file, true));
        zone->GetState().setProperty(ModelIds::BottomKey, bottom, nullptr);
        zone->GetState().setProperty(ModelIds::TopKey, top, nullptr);
        undoManager.clearUndoHistory();
        return zone;
    }

    // Types as a user would: opens the field's editor, replaces its text and presses Return to
    // commit it. A failed assertion here leaves this helper alone, and the calling test goes on to
    // its own checks.
    void Type(ValueEditComponent& field, const juce::String& text)
    {
        field.showEditor();
        ASSERT_NE(nullptr, field.getCurrentTextEditor());
        field.getCurrentTextEditor()->setText(text, false);
        field.getCurrentTextEditor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        Pump();
    }

    int Property(KeyZone& zone, const juce::Identifier& id) { return (int) zone.GetState()[id]; }

    TestAudio::TempFolder folder;
    juce::File stereoFile, monoFile;
    juce::UndoManager undoManager;
    MultiSample document { undoManager };
    KeyZoneComponent panel { undoManager, document };
};
} // namespace

TEST_F(PanelFixture, WithoutAZoneEverythingIsDisabledAndTheSwatchOpensNothing)
{
    EXPECT_FALSE(panel.bottomKey.isEnabled());
    EXPECT_FALSE(panel.originalKey.isEnabled());
    EXPECT_FALSE(panel.fixedPitch.isEnabled());
    EXPECT_FALSE(panel.tune.isEnabled());
    EXPECT_FALSE(panel.leftLevel.isEnabled());
    EXPECT_FALSE(panel.rightLevel.isVisible());
    EXPECT_ARGB(0xff262626, Pixel(Paint(panel.colorSwatch, 30, 14), 15, 7));
    // A colour picker would be one more component on the desktop, so an unchanged count after the
    // click and the pump shows that none opened. The empty transaction name shows that the click
    // began no undo step either.
    const int before = juce::Desktop::getInstance().getNumComponents();
    panel.colorSwatch.mouseDown(Mouse(panel.colorSwatch, { 5, 5 }, { 5, 5 }));
    Pump();
    EXPECT_EQ(before, juce::Desktop::getInstance().getNumComponents());
    EXPECT_TRUE(undoManager.getCurrentTransactionName().isEmpty());
    // A typed value passes unchanged with no zone shown.
    EXPECT_EQ(200, panel.bottomKey.edit.constrain(200));
}

TEST_F(PanelFixture, MonoAndStereoZonesShowTheirLevelControls)
{
    auto mono = AddZone(48, 59, monoFile);
    auto stereo = AddZone(60, 72, stereoFile);
    panel.SetZone(mono.get());
    EXPECT_EQ(juce::String("Level (%)"), panel.leftLevel.caption.getText());
    EXPECT_FALSE(panel.rightLevel.isVisible());
    EXPECT_FALSE(panel.linkButton.isVisible());
    EXPECT_TRUE(panel.leftLevel.isEnabled());
    // Goes from the mono to the stereo zone in the same panel, so the caption and the visibility
    // must be updated on a change of zone and not just set up once.
    panel.SetZone(stereo.get());
    EXPECT_EQ(juce::String("Left Level (%)"), panel.leftLevel.caption.getText());
    EXPECT_TRUE(panel.rightLevel.isVisible());
    EXPECT_TRUE(panel.linkButton.isVisible());
}

TEST_F(PanelFixture, KeyFieldsReadNoteNamesAndKeepZonesApart)
{
    // The neighbours leave gaps on both sides of the zone: 36 to 47, then 50 to 72, then 80 to 90.
    // The limits tested below follow from these numbers.
    auto lower = AddZone(36, 47, monoFile);
    auto zone = AddZone(50, 72, monoFile);
    auto upper = AddZone(80, 90, monoFile);
    panel.SetZone(zone.get());
    EXPECT_EQ(juce::String("D3"), panel.bottomKey.edit.valueToText(panel.bottomKey.edit.GetIntValue()));

    struct Case
    {
        ValueEditComponent* field;
        const char* typed;
        const juce::Identifier* property;
        int expected;
    };
    // A bottom key of 40 would overlap the lower zone and stops at 47 + 1 = 48; 100 stops at the
    // zone's own top, 72. A top key of 100 stops below the upper zone at 80 - 1 = 79, and 10 stops
    // at the zone's own bottom, 50. "H9" is no note, so the old 72 stays.
    const Case cases[] = {
        { &panel.bottomKey.edit, "C4", &ModelIds::BottomKey, 60 },
        { &panel.bottomKey.edit, "40", &ModelIds::BottomKey, 48 },
        { &panel.bottomKey.edit, "100", &ModelIds::BottomKey, 72 },
        { &panel.topKey.edit, "100", &ModelIds::TopKey, 79 },
        { &panel.topKey.edit, "10", &ModelIds::TopKey, 50 },
        { &panel.topKey.edit, "H9", &ModelIds::TopKey, 72 },
        { &panel.originalKey.edit, "A4", &ModelIds::OriginalKey, 69 },
    };
    for (const auto& c : cases)
    {
        // Put back before each case, because an earlier one may have moved a key that limits the
        // next; the expected numbers hold for 50 to 72.
        zone->GetState().setProperty(ModelIds::BottomKey, 50, nullptr);
        zone->GetState().setProperty(ModelIds::TopKey, 72, nullptr);
        Type(*c.field, c.typed);
        EXPECT_EQ(c.expected, Property(*zone, *c.property)) << c.typed;
    }
    // Names the last case in the table, the original key, so the order of the table matters here.
    EXPECT_EQ(juce::String("Change Original Key"), undoManager.getUndoDescription());
    EXPECT_EQ(4, panel.bottomKey.edit.maxTextLength);
}

TEST_F(PanelFixture, TuneAndLevelsShowTenths)
{
    auto zone = AddZone(48, 59, stereoFile);
    // The state and the sliders hold whole tenths and the text shows the decimal point: -125 reads
    // "-12.5", "12.3" is stored as 123, and a level of "-100" percent as -1000.
    zone->GetState().setProperty(ModelIds::TuneTenthsOfCents, -125, nullptr);
    panel.SetZone(zone.get());
    EXPECT_EQ(-125.0, panel.tune.slider.getValue());
    EXPECT_EQ(juce::String("-12.5"), panel.tune.edit.valueToText(panel.tune.edit.GetIntValue()));
    Type(panel.tune.edit, "12.3");
    EXPECT_EQ(123, Property(*zone, ModelIds::TuneTenthsOfCents));
    Type(panel.leftLevel.edit, "-100");
    EXPECT_EQ(-1000, Property(*zone, ModelIds::LeftLevelSignedTenthsOfPercent));
    EXPECT_EQ(juce::String("Change Left Level (%)"), undoManager.getUndoDescription());
    // In tenths again: tune runs from -99.9 to 99.9 cents, and a level from -100 to 100 percent.
    EXPECT_EQ(juce::Range<double>(-999, 999), panel.tune.slider.getRange());
    EXPECT_EQ(juce::Range<double>(-1000, 1000), panel.rightLevel.slider.getRange());
}

TEST_F(PanelFixture, FixedPitchDisablesTheOriginalKeyAndUndoEnablesItAgain)
{
    auto zone = AddZone(48, 59, monoFile);
    panel.SetZone(zone.get());
    EXPECT_TRUE(panel.originalKey.isEnabled());
    // The press names the undo transaction and the toggle after it makes the change, so the two
    // calls must stay in this order.
    panel.fixedPitch.mouseDown(Mouse(panel.fixedPitch, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ(juce::String("Change Fixed Pitch"), undoManager.getCurrentTransactionName());
    panel.fixedPitch.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(zone->fixedPitch.get());
    EXPECT_FALSE(panel.originalKey.isEnabled());
    // There is no Pump before the checks, so the panel has to follow the undone value at once.
    undoManager.undo();
    EXPECT_FALSE(zone->fixedPitch.get());
    EXPECT_TRUE(panel.originalKey.isEnabled());

    // A zone that is fixed already shows its original key disabled.
    zone->GetState().setProperty(ModelIds::FixedPitch, true, nullptr);
    // Showing no zone in between makes the next SetZone a real change, so the disabled state must
    // come from reading the zone and not from the earlier toggle.
    panel.SetZone(nullptr);
    panel.SetZone(zone.get());
    EXPECT_FALSE(panel.originalKey.isEnabled());
}

TEST_F(PanelFixture, LinkedLevelsMoveTogetherAndUndoAsOneStep)
{
    auto zone = AddZone(48, 59, stereoFile);
    // Starts from unequal levels, so that the reset to 0 on linking shows and the last undo has
    // two different values to bring back.
    zone->GetState().setProperty(ModelIds::LeftLevelSignedTenthsOfPercent, 300, nullptr);
    zone->GetState().setProperty(ModelIds::RightLevelSignedTenthsOfPercent, -200, nullptr);
    panel.SetZone(zone.get());

    panel.linkButton.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(0, Property(*zone, ModelIds::LeftLevelSignedTenthsOfPercent));
    EXPECT_EQ(0, Property(*zone, ModelIds::RightLevelSignedTenthsOfPercent));
    EXPECT_EQ(juce::String("Change Stereo Levels"), undoManager.getUndoDescription());

    // The press and release around the new value make it a drag of its own, apart from the step
    // that linking recorded.
    panel.leftLevel.slider.mouseDown(Mouse(panel.leftLevel.slider, { 5, 5 }, { 5, 5 }));
    panel.leftLevel.slider.setValue(250, juce::sendNotificationSync);
    panel.leftLevel.slider.mouseUp(Mouse(panel.leftLevel.slider, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ(250, Property(*zone, ModelIds::RightLevelSignedTenthsOfPercent));

    // The first undo takes back the drag on both sides together, 250 to 0, and the second the
    // linking, back to 300 and -200. The button stays on, so the link itself is not part of the
    // undo history.
    undoManager.undo();
    EXPECT_EQ(0, Property(*zone, ModelIds::LeftLevelSignedTenthsOfPercent));
    EXPECT_EQ(0, Property(*zone, ModelIds::RightLevelSignedTenthsOfPercent));
    undoManager.undo();
    EXPECT_EQ(300, Property(*zone, ModelIds::LeftLevelSignedTenthsOfPercent));
    EXPECT_EQ(-200, Property(*zone, ModelIds::RightLevelSignedTenthsOfPercent));
    EXPECT_TRUE(panel.linkButton.getToggleState());

    // Switching the link off changes nothing.
    panel.linkButton.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(300, Property(*zone, ModelIds::LeftLevelSignedTenthsOfPercent));
}

// Needs a real window: the colour picker is a call-out box on the desktop.
TEST_F(PanelFixture, ColourPicksAreOneUndoStepAndKeepTheirZone)
{
    auto zone = AddZone(48, 59, monoFile);
    auto other = AddZone(60, 72, monoFile);
    // Written without the undo manager, so the zone's first colour is not an undo step and the
    // check at the end can expect an empty history.
    zone->GetState().setProperty(ModelIds::Color, (int) 0xff3366cc, nullptr);
    const int originalColour = zone->color.get();
    panel.SetZone(zone.get());
    panel.addToDesktop(0);
    panel.setVisible(true);
    Pump(50);

    panel.colorSwatch.mouseDown(Mouse(panel.colorSwatch, { 5, 5 }, { 5, 5 }));
    Pump(100);
    juce::CallOutBox* box = nullptr;
    // The picker is a window of its own and no child of the panel, so it has to be looked for
    // among the desktop's components.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* found = dynamic_cast<juce::CallOutBox*>(juce::Desktop::getInstance().getComponent(i)))
            box = found;
    ASSERT_NE(nullptr, box);
    auto* selector = dynamic_cast<juce::ColourSelector*>(box->getChildComponent(0));
    ASSERT_NE(nullptr, selector);
    EXPECT_EQ(juce::String("Zone Color"), selector->getName());
    EXPECT_EQ(200, selector->getWidth());
    // The state holds the colour as a signed int, which is negative for an opaque colour; the cast
    // makes it comparable with the unsigned ARGB value.
    EXPECT_EQ((juce::uint32) originalColour, selector->getCurrentColour().getARGB());

    // Picked half transparent, 0x80ff0000, but stored as 0xffff0000: the zone's colour is always
    // made opaque.
    selector->setCurrentColour(juce::Colour(0x80ff0000), juce::sendNotificationSync);
    EXPECT_EQ((int) 0xffff0000, zone->color.get());
    // The selection moves on; the open picker keeps writing to its own zone.
    panel.SetZone(other.get());
    selector->setCurrentColour(juce::Colour(0xff00ff00), juce::sendNotificationSync);
    EXPECT_EQ((int) 0xff00ff00, zone->color.get());
    EXPECT_EQ(juce::String("Change Zone Color"), undoManager.getUndoDescription());
    // Red and then green were picked, yet one undo restores the first colour and leaves nothing
    // more to undo, so picks from one opened picker share a transaction.
    undoManager.undo();
    EXPECT_EQ(originalColour, zone->color.get());
    EXPECT_FALSE(undoManager.canUndo());

    // The box closes through the message queue, so the pump lets it go while the zone and the
    // panel still exist.
    box->dismiss();
    Pump(200);
    panel.removeFromDesktop();
}

TEST_F(PanelFixture, LayoutPlacesTheRowsAndBlocks)
{
    auto zone = AddZone(48, 59, stereoFile);
    panel.SetZone(zone.get());
    panel.setBounds(0, 0, 1100, 90);
    // The blocks meet without gaps where they belong together: the title ends at 75, where the
    // swatch begins, and the link button at 375 + 27 = 402, where both levels begin.
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 75, 30), panel.title.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(75, 8, 30, 14), panel.colorSwatch.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(15, 35, 150, 23), panel.bottomKey.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(180, 35, 134, 23), panel.topKey.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(15, 63, 150, 23), panel.originalKey.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(194, 63, 120, 23), panel.fixedPitch.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(375, 46, 27, 28), panel.linkButton.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(402, 35, 293, 20), panel.leftLevel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(402, 60, 293, 20), panel.rightLevel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(755, 35, 275, 20), panel.tune.getBounds());
    panel.setBounds(0, 0, 900, 90);
    // Tune keeps its left edge and gives up width instead: from 755 a panel of 900 leaves 145,
    // where 1100 had room for the full 275.
    EXPECT_EQ(juce::Rectangle<int>(755, 35, 145, 20), panel.tune.getBounds());
}
