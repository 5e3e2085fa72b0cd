/*
 * These tests drive the sample pane and its waveform view as a user would, by typing offsets,
 * dragging markers, zooming and dropping files, then read the results back from the zone's sample
 * state, the undo history and painted images. Each test shows a zone first, since the pane edits
 * the sample of the selected zone. Offsets are then set without undo, so that a later undo step
 * can come from nothing but the gesture under test. Changes that arrive later, such as a thumbnail
 * or a zoom by key, are awaited by pumping messages.
 */
#include "EditorFixture.h"

using namespace EditorTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
using Waveform = SampleEditorComponent::WaveformComponent;

// Adds to the editor fixture what a single shown sample needs. Frame positions here assume 48000
// Hz, the default rate of ShowZone, so FrameX must not be used with a sample shown at another
// rate.
struct SampleFixture : EditorFixture
{
    // A zone over the whole keyboard playing a file of the given length, shown in the pane.
    KeyZone::Ptr ShowZone(int frames, bool looped, double rate = 48000.0, const juce::String& name = "s.wav",
                          int channels = 1)
    {
        // A looped file carries one loop from frame 0 to its last frame, frames - 1. The loop
        // decides how the sample comes up: without one it is a one-shot with its loop controls
        // off, as ControlsAreEnabledByTheShownSample checks.
        const juce::File file = WriteAudio(name, frames, rate, channels,
                                           looped ? TestAudio::WavLoop(0, frames - 1) : juce::StringPairArray());
        auto zone = AddZone(0, 127, file);
        editor->SelectZone(Document().IndexOfKeyZone(zone.get()));
        return zone;
    }

    // Writes the three offsets straight into the state, past the limits that typing and dragging
    // keep, so the caller must pass values in a sensible order. The null undo manager keeps the
    // writes out of the history, and clearing it also drops the steps left by adding the zone.
    // Loop start is written last, which leaves its marker selected; the zoom test relies on that.
    void SetOffsets(KeyZone& zone, int start, int loopStart, int end)
    {
        auto& state = zone.GetSample().GetState();
        state.setProperty(ModelIds::EndOffsetSampleFrames, end, nullptr);
        state.setProperty(ModelIds::NormalStartOffsetSampleFrames, start, nullptr);
        state.setProperty(ModelIds::LoopStartOffsetSampleFrames, loopStart, nullptr);
        Undo().clearUndoHistory();
    }

    // Enters text the way a user does: open the field's editor, replace the text without a change
    // message, press Return, then let pending messages run. A failed assertion leaves just this
    // helper, and the calling test goes on.
    void Type(ValueEditComponent& field, const juce::String& text)
    {
        field.showEditor();
        ASSERT_NE(nullptr, field.getCurrentTextEditor());
        field.getCurrentTextEditor()->setText(text, false);
        field.getCurrentTextEditor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        Pump();
    }

    int Property(KeyZone& zone, const juce::Identifier& id) { return (int) zone.GetSample().GetState()[id]; }

    // The x of a frame in the waveform at the current zoom.
    float FrameX(int frame)
    {
        // The view is counted in seconds, so the frame is first turned into seconds and then
        // scaled to the area's width. With a view of 0 to 1 s over 1000 px, frame 24000 is 0.5 s
        // and gives x 500. The result goes stale once the view is zoomed, moved or resized.
        const auto range = Waveform().GetVisibleRange();
        const double seconds = frame / 48000.0;
        return (float) ((seconds - range.getStart()) / range.getLength() * Waveform().GetWaveformArea().getWidth());
    }

    // Sends press, a single move and release, all three carrying the same press position. The
    // release has no button held, as in a real one. Both x values are worked out before the press,
    // so a view that moves during the drag does not change them.
    void DragMarker(float fromX, float toX, float y = 60.0f)
    {
        const juce::Point<float> down { fromX, y };
        Waveform().mouseDown(MouseWith(Waveform(), down, down, kLeft));
        Waveform().mouseDrag(MouseWith(Waveform(), { toX, y }, down, kLeft, true));
        Waveform().mouseUp(MouseWith(Waveform(), { toX, y }, down, juce::ModifierKeys()));
    }
};

// The limits behind the expected values: the end stays at least 8 frames after the start of a
// one-shot, or after the loop start of a looped sample, and never goes beyond the last frame. So
// with the end at 1000 a start typed as 2000 becomes 992, and with the loop start at 500 an end
// typed as 400 becomes 508. A looped start may equal the loop start.
TEST_F(SampleFixture, TypedOffsetsAreKeptInOrder)
{
    struct Case
    {
        const char* name;
        bool oneShot;
        int start, loopStart, end;
        int marker;
        const char* typed;
        int stored;
    };
    // -5 is read as a number and held at 0, while -1 is the field's mark for text without a
    // number, so the old start of 100 stays.
    const Case cases[] = {
        { "one-shot start past the end", true, 100, 100, 1000, SampleEditorComponent::kStartMarker, "2000", 992 },
        { "negative start", true, 100, 100, 1000, SampleEditorComponent::kStartMarker, "-5", 0 },
        { "unreadable -1 keeps the start", true, 100, 100, 1000, SampleEditorComponent::kStartMarker, "-1", 100 },
        { "one-shot end before the start", true, 100, 100, 1000, SampleEditorComponent::kEndMarker, "50", 108 },
        { "looped start past the loop", false, 100, 500, 1000, SampleEditorComponent::kStartMarker, "700", 500 },
        { "loop start past the end", false, 100, 500, 1000, SampleEditorComponent::kLoopStartMarker, "995", 992 },
        { "loop start before the start", false, 100, 500, 1000, SampleEditorComponent::kLoopStartMarker, "50", 100 },
        { "looped end before the loop", false, 100, 500, 1000, SampleEditorComponent::kEndMarker, "400", 508 },
        { "end past the frames", false, 100, 500, 1000, SampleEditorComponent::kEndMarker, "5000", 1999 },
    };
    // One zone serves all cases. Its 2000 frames make 1999 the highest end offset, which the last
    // case reaches.
    auto zone = ShowZone(2000, true);
    // Indexed by the marker constants, so the order must stay start, loop start, end.
    const juce::Identifier properties[] = { ModelIds::NormalStartOffsetSampleFrames,
                                            ModelIds::LoopStartOffsetSampleFrames, ModelIds::EndOffsetSampleFrames };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The mode and the offsets are written anew for each case, as the case before has changed
        // them.
        zone->GetSample().GetState().setProperty(ModelIds::OneShotId, c.oneShot, nullptr);
        SetOffsets(*zone, c.start, c.loopStart, c.end);
        Type(SamplePane().GetOffsetEdit(c.marker).edit, c.typed);
        EXPECT_EQ(Property(*zone, properties[c.marker]), c.stored);
    }
}

// The stored unit is a tenth of a cent, so 12.34 is kept as 123 and shown again as 12.3. The
// slider works in the stored unit too: its ends of -999 and 999 stand for -99.9 and 99.9 cents.
TEST_F(SampleFixture, LoopTuneIsTypedInCentsAndStoredInTenths)
{
    auto zone = ShowZone(2000, true);
    auto& edit = SamplePane().loopTune.edit;
    Type(edit, "12.34");
    EXPECT_EQ(Property(*zone, ModelIds::LoopTuneTenthsOfCents), 123);
    Type(edit, "-12.34");
    EXPECT_EQ(Property(*zone, ModelIds::LoopTuneTenthsOfCents), -123);
    EXPECT_EQ(edit.valueToText(-123), "-12.3");
    EXPECT_EQ(edit.valueToText(0), "0.0");
    EXPECT_EQ(edit.valueToText(-999), "-99.9");
    // -0.1 reads as -1, which the field takes for no number.
    Type(edit, "-0.1");
    EXPECT_EQ(Property(*zone, ModelIds::LoopTuneTenthsOfCents), -123);
    EXPECT_EQ(SamplePane().loopTune.slider.getMinimum(), -999.0);
    EXPECT_EQ(SamplePane().loopTune.slider.getMaximum(), 999.0);
}

TEST_F(SampleFixture, ControlsAreEnabledByTheShownSample)
{
    auto& pane = SamplePane();
    // Reads the controls afresh at each call. The order is One Shot, boost, loop tune, start, loop
    // start, end, so the third and fifth places are the loop controls that a one-shot sample turns
    // off.
    auto enabled = [&] {
        return std::vector<bool> { pane.oneShot.isEnabled(), pane.boost.isEnabled(),     pane.loopTune.isEnabled(),
                                   pane.start.isEnabled(),   pane.loopStart.isEnabled(), pane.end.isEnabled() };
    };
    EXPECT_EQ(enabled(), std::vector<bool>(6, false));
    auto zone = ShowZone(2000, false);
    EXPECT_EQ(enabled(), (std::vector<bool> { true, true, false, true, false, true }));

    // One Shot off: the loop controls come alive, in one undo step of the button's name.
    const juce::Point<float> centre = pane.oneShot.getLocalBounds().getCentre().toFloat();
    // Setting the toggle state sends a click message but no mouse event, so the press is delivered
    // by hand before it.
    pane.oneShot.mouseDown(MouseWith(pane.oneShot, centre, centre, kLeft));
    pane.oneShot.setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(zone->GetSample().oneShot.get());
    EXPECT_EQ(Undo().getUndoDescription(), "Change One Shot");
    EXPECT_EQ(enabled(), std::vector<bool>(6, true));
    Undo().undo();
    EXPECT_TRUE(zone->GetSample().oneShot.get());
    // Undo writes the state back, and the button and the loop controls must follow it without
    // being touched themselves.
    EXPECT_TRUE(pane.oneShot.getToggleState());
    EXPECT_FALSE(pane.loopStart.isEnabled());
}

// The field is read right after the undo, with no pumping between, so it has to be updated within
// the undo call itself. Start goes from 10 to 200 and back to 10.
TEST_F(SampleFixture, UndoOfATypedStartShowsTheOldValueAtOnce)
{
    auto zone = ShowZone(2000, true);
    SetOffsets(*zone, 10, 500, 1999);
    auto& edit = SamplePane().start.edit;
    Type(edit, "200");
    EXPECT_EQ(Property(*zone, ModelIds::NormalStartOffsetSampleFrames), 200);
    EXPECT_EQ(Undo().getUndoDescription(), "Change Start");
    Undo().undo();
    EXPECT_EQ(edit.GetIntValue(), 10);
}

TEST_F(SampleFixture, DraggingAMarkerIsOneUndoStepAndKeepsTheOffsetsInOrder)
{
    auto zone = ShowZone(48000, true);
    SetOffsets(*zone, 1000, 20000, 40000);
    // The size is set before FrameX is first called, because it divides the view over the area's
    // width. The drags below end far past a limit, so the expected frame is the limit itself and
    // does not depend on how pixels round to frames.
    Waveform().setSize(1000, 200);
    const int endBefore = 40000;

    // End dragged to the left: stops 8 frames after the loop start.
    DragMarker(FrameX(endBefore), FrameX(5000));
    EXPECT_EQ(Property(*zone, ModelIds::EndOffsetSampleFrames), 20008);
    EXPECT_EQ(Waveform().GetSelectedMarker(), SampleEditorComponent::kEndMarker);
    EXPECT_EQ(Undo().getUndoDescription(), "Change Offset");
    Undo().undo();
    EXPECT_EQ(Property(*zone, ModelIds::EndOffsetSampleFrames), endBefore);
    // An empty history after one undo shows that press, move and release made a single step. This
    // holds because SetOffsets cleared the history first.
    EXPECT_FALSE(Undo().canUndo());

    // Start dragged past the loop start stops at it.
    DragMarker(FrameX(1000), FrameX(30000));
    EXPECT_EQ(Property(*zone, ModelIds::NormalStartOffsetSampleFrames), 20000);
    EXPECT_EQ(Waveform().GetSelectedMarker(), SampleEditorComponent::kStartMarker);

    // A one-shot sample has no loop marker to hit, and its end stops 8 after the start.
    zone->GetSample().GetState().setProperty(ModelIds::OneShotId, true, nullptr);
    // The start was left at 20000 by the drag above, so the offsets are laid out again. The loop
    // start of 20000 stays stored but no longer limits the end, which can now come down to 1000 +
    // 8. A press 2 px beside a marker still hits it, and -1 means that none was hit.
    SetOffsets(*zone, 1000, 20000, 40000);
    EXPECT_EQ(Waveform().HitTestMarker({ FrameX(20000), 60.0f }), -1);
    EXPECT_EQ(Waveform().HitTestMarker({ FrameX(1000) + 2.0f, 60.0f }), SampleEditorComponent::kStartMarker);
    DragMarker(FrameX(40000), FrameX(0));
    EXPECT_EQ(Property(*zone, ModelIds::EndOffsetSampleFrames), 1008);
}

// Checks painted pixels, first with all three markers, then as a one-shot, then with no zone
// selected.
TEST_F(SampleFixture, TheWaveformDrawsItsMarkersInTheirColours)
{
    auto zone = ShowZone(48000, true);
    // With a waveform area 1000 px wide these offsets put each marker on one whole pixel.
    SetOffsets(*zone, 4824, 24024, 43224);
    // Painted 1018 px wide so that the waveform area comes out at 1000, which the next line
    // confirms. Frame 4824 is then at 4824 / 48000 * 1000 = 100.5, the middle of pixel 100, and
    // the other two lie at 500.5 and 900.5. A marker between two pixels would be blended, and its
    // exact colour would not be found.
    const auto image = WidgetTest::Paint(Waveform(), 1018, 200);
    ASSERT_EQ(Waveform().GetWaveformArea().getWidth(), 1000);
    const auto area = Waveform().GetWaveformArea();
    // A strip 3 px wide around the marker's left edge allows for a rounding step of one pixel, and
    // the 10 rows start 5 px below the top of the area.
    auto markerColumn = [&](int marker) {
        const auto bounds = Waveform().GetMarkerBounds(marker).toNearestInt();
        return juce::Rectangle<int>(bounds.getX() - 1, area.getY() + 5, 3, 10);
    };
    for (int marker : { 0, 1, 2 })
        EXPECT_TRUE(
            WidgetTest::AreaHasColour(image, markerColumn(marker), CommonColours::markerColours[marker].getARGB()))
            << marker;
    EXPECT_TRUE(WidgetTest::AreaHasColour(image, area, CommonColours::text.getARGB()));

    // One-shot: no loop marker.
    zone->GetSample().GetState().setProperty(ModelIds::OneShotId, true, nullptr);
    const auto oneShot = WidgetTest::Paint(Waveform(), 1018, 200);
    EXPECT_FALSE(WidgetTest::AreaHasColour(oneShot, markerColumn(1), CommonColours::markerColours[1].getARGB()));

    // No zone: the empty text instead.
    editor->SelectZone(-1);
    const auto empty = WidgetTest::Paint(Waveform(), 1018, 200);
    EXPECT_FALSE(WidgetTest::AreaHasColour(empty, area, CommonColours::markerColours[0].getARGB()));
    // Cutting 80 px off the top and bottom leaves the middle band, so the empty text has to be
    // found there and not near the edges.
    EXPECT_TRUE(WidgetTest::AreaDiffersFrom(empty, area.reduced(0, 80), CommonColours::darkBackground.getARGB()));
    EXPECT_FALSE(Waveform().GetInformationLabel().isVisible());
    EXPECT_FALSE(Waveform().GetHorizontalZoom().isVisible());
}

// The sample lasts one second, so view positions read directly as fractions of it. Start lies at
// 24000 / 48000 = 0.5, and a view of 0.001 centred there begins at 0.4995.
TEST_F(SampleFixture, ZoomCentresOnTheSelectedMarkerInsideTheSample)
{
    auto zone = ShowZone(48000, true); // one second
    SetOffsets(*zone, 24000, 30000, 47999);
    auto& zoom = Waveform().GetHorizontalZoom();
    EXPECT_EQ(Waveform().GetVisibleRange(), juce::Range<double>(0.0, 1.0));
    // The last offset written selects its marker; a click into an edit selects its own.
    EXPECT_EQ(Waveform().GetSelectedMarker(), SampleEditorComponent::kLoopStartMarker);
    Waveform().globalFocusChanged(&SamplePane().start.edit);
    EXPECT_EQ(Waveform().GetSelectedMarker(), SampleEditorComponent::kStartMarker);

    zoom.setValue(0.9, juce::sendNotificationSync);
    auto range = Waveform().GetVisibleRange();
    EXPECT_NEAR(range.getLength(), 0.001, 1e-9);
    EXPECT_NEAR(range.getStart(), 0.5 - 0.0005, 1e-9);

    // Centred on the end, moved back inside the sample.
    Waveform().globalFocusChanged(&SamplePane().end.edit);
    EXPECT_EQ(Waveform().GetSelectedMarker(), SampleEditorComponent::kEndMarker);
    // A change of focus selects the marker, and this call then lays out the view around it. The
    // end at 47999 frames is about 0.99998 s; half a view more would pass the sample's end, so the
    // view is moved back to stop at 1.0 with its length kept.
    Waveform().UpdateZoom();
    range = Waveform().GetVisibleRange();
    EXPECT_NEAR(range.getEnd(), 1.0, 1e-9);
    EXPECT_NEAR(range.getLength(), 0.001, 1e-9);

    zoom.setValue(1.0, juce::sendNotificationSync);
    EXPECT_NEAR(Waveform().GetVisibleRange().getLength(), 0.0005, 1e-12);
    zoom.setValue(0.0, juce::sendNotificationSync);
    EXPECT_NEAR(Waveform().GetVisibleRange().getStart(), 0.0, 1e-12);
    EXPECT_NEAR(Waveform().GetVisibleRange().getEnd(), 1.0, 1e-12);

    // Shift and the arrow keys zoom by a tenth of each range.
    EXPECT_TRUE(Waveform().keyPressed(juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    // The key is answered at once, but the slider may reach its value later, hence the wait.
    // Horizontal zoom goes from 0 to 0.1. Vertical zoom goes from 1.0 to 1.375, a tenth of a range
    // 3.75 wide.
    ASSERT_TRUE(PumpUntil([&] { return std::abs(zoom.getValue() - 0.1) < 1e-9; }));
    auto& vertical = Waveform().GetVerticalZoom();
    EXPECT_TRUE(Waveform().keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_TRUE(PumpUntil([&] { return std::abs(vertical.getValue() - 1.375) < 1e-9; }));
    // False tells JUCE that the key was not used, so it can be offered to other components.
    EXPECT_FALSE(Waveform().keyPressed(juce::KeyPress('a', juce::ModifierKeys::shiftModifier, 0)));
    const juce::Point<float> middle = vertical.getLocalBounds().getCentre().toFloat();
    // A double click takes the vertical zoom back to its resting value of 1.0.
    vertical.mouseDoubleClick(MouseWith(vertical, middle, middle, kLeft));
    EXPECT_EQ(vertical.getValue(), 1.0);
}

TEST_F(SampleFixture, ADraggedMarkerTakesTheViewAlong)
{
    auto zone = ShowZone(48000, true);
    SetOffsets(*zone, 1000, 20000, 40000);
    Waveform().setSize(1000, 200);
    Waveform().globalFocusChanged(&SamplePane().start.edit);
    Waveform().GetHorizontalZoom().setValue(0.5, juce::sendNotificationSync);
    const auto before = Waveform().GetVisibleRange();
    // The start marker at 1000 frames is about 0.02 s in, closer to the sample's beginning than
    // half a view, so the view cannot be centred on it and begins at 0.
    ASSERT_EQ(before.getStart(), 0.0);
    // The loop start lies beyond the view's end: drag the start marker far right.
    DragMarker(FrameX(1000), (float) Waveform().GetWaveformArea().getRight() + 400.0f);
    const int start = Property(*zone, ModelIds::NormalStartOffsetSampleFrames);
    const auto after = Waveform().GetVisibleRange();
    EXPECT_GT(start, 1000);
    // The view has scrolled just far enough to keep the dragged marker at its right edge. Its
    // length must not change, since dragging scrolls but does not zoom.
    EXPECT_NEAR(after.getEnd(), start / 48000.0, 1e-9);
    EXPECT_NEAR(after.getLength(), before.getLength(), 1e-9);
}

TEST_F(SampleFixture, TheInformationLineNamesFileDepthAndRate)
{
    // The rate differs from the fixture's default of 48000, so a fixed or stale value would show.
    // The two channels do not appear in the text.
    ShowZone(3000, false, 44100.0, "kick.wav", 2);
    EXPECT_EQ(Waveform().GetInformationLabel().getText(), "kick.wav   16-bit   44100 Hz");
    EXPECT_TRUE(Waveform().GetInformationLabel().isVisible());
}

TEST_F(SampleFixture, ShowingASampleAgainReusesItsCachedThumbnail)
{
    auto first = ShowZone(48000, false, 48000.0, "a.wav");
    // The cache's thread builds the thumbnail in the background.
    ASSERT_TRUE(PumpUntil([&] { return Waveform().GetThumbnail().isFullyLoaded(); }));
    const auto hash = Waveform().GetThumbnail().getHashCode();
    // The second file has the same length, rate and channel count as the first, so the hash has to
    // tell the files apart by something else.
    auto second = ShowZone(48000, false, 48000.0, "b.wav");
    EXPECT_NE(Waveform().GetThumbnail().getHashCode(), hash);
    // Nothing is pumped after going back to the first zone, so a thumbnail that is already
    // complete must have come from the cache and not from a new build.
    editor->SelectZone(0);
    EXPECT_EQ(Waveform().GetThumbnail().getHashCode(), hash);
    EXPECT_TRUE(Waveform().GetThumbnail().isFullyLoaded());
}

TEST_F(SampleFixture, DrawingStrategiesFollowTheZoom)
{
    // 6.25 s: the whole sample is more than 256 frames a pixel, drawn from the thumbnail
    // once it is built; closer in, the exact extremes, then a line through the frames.
    ShowZone(300000, false);
    ASSERT_TRUE(PumpUntil([&] { return Waveform().GetThumbnail().isFullyLoaded(); }));
    // 300000 frames over at most 1000 px are at least 300 frames a pixel at zoom 0, above the
    // limit of 256. The larger values narrow the view step by step. The check is that something
    // was drawn at each zoom, not what its shape is.
    for (double zoom : { 0.0, 0.5, 0.95, 1.0 })
    {
        SCOPED_TRACE(zoom);
        Waveform().GetHorizontalZoom().setValue(zoom, juce::sendNotificationSync);
        const auto image = WidgetTest::Paint(Waveform(), 1000, 200);
        EXPECT_TRUE(
            WidgetTest::AreaDiffersFrom(image, Waveform().GetWaveformArea(), CommonColours::darkBackground.getARGB()));
    }
}

// Follows one file through three drops: with no zone it makes one without asking, over a zone with
// no answer waiting it changes nothing, and after an answer of 1 it replaces the sample in place.
TEST_F(SampleFixture, ADroppedFileReplacesTheSampleOnlyOnOk)
{
    const juce::File replacement = WriteAudio("Replacement.wav", 9000, 44100.0);
    const juce::StringArray files { replacement.getFullPathName() };
    EXPECT_TRUE(Waveform().isInterestedInFileDrag(files));
    EXPECT_FALSE(Waveform().isInterestedInFileDrag({ replacement.getFullPathName(), replacement.getFullPathName() }));
    EXPECT_FALSE(Waveform().isInterestedInFileDrag({ folder.Child("x.mp3").getFullPathName() }));

    // Without a zone the file becomes one.
    Waveform().filesDropped(files, 10, 10);
    ASSERT_EQ(Document().GetNumKeyZones(), 1);
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 0; }));
    EXPECT_TRUE(Dialogs().questions.empty());

    auto zone = Document().GetKeyZone(0);
    const juce::File other = WriteAudio("Other.wav", 5000, 48000.0);
    // The zone is pointed at another file, so that a replacement that did take place could be told
    // from one that was refused.
    zone->GetSample().SetFilePath(other);
    ASSERT_TRUE(zone->GetSample().ReloadAudioFile());
    editor->SelectZone(0);
    Waveform().filesDropped(files, 10, 10); // no answer: Cancel
    ASSERT_EQ(Dialogs().questions.size(), 1u);
    EXPECT_EQ(Dialogs().questions[0].title, "Replace Sample");
    EXPECT_EQ(Dialogs().questions[0].message, "Replace sample in this zone with 'Replacement.wav'?");
    EXPECT_EQ(zone->GetSample().GetFilePath(), other);

    Dialogs().answers.push_back(1);
    Waveform().filesDropped(files, 10, 10);
    EXPECT_EQ(zone->GetSample().GetFilePath(), replacement);
    // The frame count shows that the audio itself was loaded and not just the path changed.
    EXPECT_EQ(zone->GetSample().GetAudioData()->numFrames, 9000);
    EXPECT_EQ(Waveform().GetInformationLabel().getText(), "Replacement.wav   16-bit   44100 Hz");
    EXPECT_EQ(Document().GetNumKeyZones(), 1);
}
} // namespace
