/*
 * Drives the editor's keyboard pane through its file-drag, mouse, note and MIDI callbacks, and
 * checks the outcome in the document, the undo history, the painted pixels and the rendered audio.
 * A drop runs in two stages: the drag moves build a plan with the zones to add, and filesDropped
 * commits that plan to the document as one undo step. Key presses travel from the on-screen keys
 * to the processor's pending MIDI, which the next rendered blocks turn into sound. Zone selection
 * and the processor's zone list follow changes only once the message loop runs, so tests pump
 * before they check them.
 */
#include "EditorFixture.h"

#include <cmath>

using namespace EditorTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
using MidiKeyboard = TessaryKeyboardComponent::TessaryMidiKeyboardComponent;

// Calls the component callbacks directly, so most tests need neither a window nor a real drag.
// Those that send mouse events call PutOnDesktop first.
struct KeyboardFixture : EditorFixture
{
    juce::StringArray Paths(std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add(file.getFullPathName());
        return paths;
    }

    // A drag that enters the keyboard and moves to a key.
    bool DragTo(const juce::StringArray& files, int key)
    {
        // Same order as a real drag: a refused one gets no position, so no plan is made for it.
        // The position is what triggers planning; without this move, filesDropped would have
        // nothing to commit. KeyX is a float while the callback takes whole pixels, hence the
        // rounding.
        const bool interested = Keyboard().isInterestedInFileDrag(files);
        if (interested)
            Keyboard().fileDragMove(files, (int) std::lround(KeyX(key)), 60);
        return interested;
    }

    // Paints the editor with its children into an image of the same size, so an image pixel has
    // the same coordinates as the editor. Works without a window.
    juce::Image PaintEditor()
    {
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        return image;
    }

    // The colour at the middle of a key's cell in the zone bar, in editor coordinates.
    juce::uint32 ZoneBarColourAt(const juce::Image& image, int key)
    {
        // The cell is relative to the zone bar, which sits inside the keyboard pane; the pixel is
        // looked up in an image of the whole editor.
        const auto cell = ZoneBar().GetKeyCellBounds(key).getCentre().toInt();
        const auto point = editor->getLocalPoint(&ZoneBar(), cell);
        return WidgetTest::Pixel(image, point.x, point.y);
    }

    // Renders the audition for a while and gives the loudest sample.
    float RenderPeak(int blocks = 8)
    {
        // The MIDI buffer passed in is empty, so a note can only come from what the processor has
        // pending. Eight blocks of 512 frames are 4096 frames, about 85 ms at 48 kHz.
        float peak = 0.0f;
        juce::MidiBuffer none;
        for (int i = 0; i < blocks; ++i)
        {
            juce::AudioBuffer<float> buffer(2, 512);
            processor.processBlock(buffer, none);
            peak = juce::jmax(peak, buffer.getMagnitude(0, 512));
        }
        return peak;
    }
};

// Acceptance is decided from names and folder contents, before any audio is read. A file with the
// right extension but broken content passes here and fails later, when the drop is planned.
TEST_F(KeyboardFixture, OnlyWavAndAiffFilesOrFoldersHoldingThemAreTaken)
{
    const juce::File wav = WriteAudio("a.wav");
    const juce::File aiff = WriteAudio("b.AIFF");
    const juce::File mp3 = folder.Child("c.mp3");
    ASSERT_TRUE(mp3.replaceWithText("not audio"));
    const juce::File mp3Folder = folder.Child("mp3s");
    ASSERT_TRUE(mp3Folder.getChildFile("d.mp3").create());
    // The audio file lies two levels down with an upper-case extension: the search must go into
    // subfolders and ignore case.
    const juce::File nested = folder.Child("nested");
    WriteAudio("nested/deeper/KICK.WAV");
    // A folder whose only audio file has a name starting with a dot counts as holding none.
    const juce::File hidden = folder.Child("hidden");
    WriteAudio("hidden/.secret.wav");

    struct Case
    {
        juce::StringArray entries;
        bool taken;
    };
    // One unsuitable entry refuses the whole selection, as with the WAV and MP3 pair. A path with
    // a good extension is still refused if the file does not exist.
    const Case cases[] = {
        { Paths({ wav }), true },         { Paths({ wav, aiff }), true },
        { Paths({ nested }), true },      { Paths({ mp3 }), false },
        { Paths({ mp3Folder }), false },  { Paths({ hidden }), false },
        { Paths({ wav, mp3 }), false },   { Paths({ folder.Child("missing.wav") }), false },
        { juce::StringArray(""), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Keyboard().isInterestedInFileDrag(c.entries), c.taken) << c.entries.joinIntoString(", ");
}

TEST_F(KeyboardFixture, DroppedFilesBecomeZonesThatTheZoneBarAndWaveformShow)
{
    const juce::File low = WriteAudio("Strings C3.wav", 8000, 44100.0);
    const juce::File high = WriteAudio("Strings C5.wav", 6000, 48000.0, 2);
    const auto files = Paths({ low, high });

    ASSERT_TRUE(DragTo(files, 60));
    EXPECT_EQ(Keyboard().GetDragFileCount(), 2);
    EXPECT_EQ(Keyboard().GetLastDropKey(), 60);
    ASSERT_EQ(Keyboard().GetDropPlan().entries.size(), 2u);
    // Planning leaves the document alone: the planned zones exist only in the plan until the drop.
    EXPECT_EQ(Document().GetNumKeyZones(), 0);

    // While dragging: a green frame, the planned zones previewed in the zone bar.
    auto image = PaintEditor();
    const auto frame = Keyboard().getBounds();
    EXPECT_ARGB(0xff39ff14, WidgetTest::Pixel(image, frame.getX() + 1, frame.getY() + 1));
    // Key 10 lies in the first planned zone, which is to cover keys 0 to 60.
    const auto& planned = *Keyboard().GetDropPlan().entries[0].newZone;
    EXPECT_ARGB((juce::uint32) planned.color.get(), ZoneBarColourAt(image, 10));

    Keyboard().filesDropped(files, (int) KeyX(60), 60);
    EXPECT_EQ(Keyboard().GetDragFileCount(), 0);
    ASSERT_EQ(Document().GetNumKeyZones(), 2);
    EXPECT_EQ(Undo().getUndoDescription(), "Add Key Zone");
    KeyZone& first = *Document().GetKeyZone(0);
    KeyZone& second = *Document().GetKeyZone(1);
    // Keys detected from the names, then mapped over the whole keyboard.
    EXPECT_EQ(first.originalKey.get(), 48);
    // C3 is key 48 and C5 is key 72. The border falls midway, (48 + 72) / 2 = 60, so the first
    // zone ends at 60 and the second starts at 61; the outer ends stretch to keys 0 and 127.
    EXPECT_EQ(second.originalKey.get(), 72);
    EXPECT_EQ(first.bottomKey.get(), 0);
    EXPECT_EQ(first.topKey.get(), 60);
    EXPECT_EQ(second.bottomKey.get(), 61);
    EXPECT_EQ(second.topKey.get(), 127);
    ASSERT_NE(first.GetSample().GetAudioData(), nullptr);
    EXPECT_TRUE(first.GetSample().GetAudioData()->HasFrames());

    // The first new zone is selected: the zone bar outlines it, the waveform shows its sample.
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 0; }));
    EXPECT_EQ(Waveform().GetKeyZone(), &first);
    // The thumbnail measures seconds: 8000 frames at 44100 Hz are about 0.181 s.
    EXPECT_NEAR(Waveform().GetThumbnail().getTotalLength(), 8000.0 / 44100.0, 1e-6);
    EXPECT_EQ(Waveform().GetInformationLabel().getText(), "Strings C3.wav   16-bit   44100 Hz");
    // The highlighted key is the original key of the selected zone, not its bottom key, which is
    // 0.
    EXPECT_EQ(Keyboard().GetKeyboard().GetHighlightedNote(), 48);
    image = PaintEditor();
    EXPECT_ARGB((juce::uint32) first.color.get(), ZoneBarColourAt(image, 30));
    EXPECT_ARGB((juce::uint32) second.color.get(), ZoneBarColourAt(image, 100));
    EXPECT_NE((juce::uint32) first.color.get(), (juce::uint32) second.color.get());
    const auto area = Waveform().GetWaveformArea();
    // The waveform area is relative to its own component, so its origin is moved into editor
    // coordinates before the image is searched.
    const auto waveformOrigin = editor->getLocalPoint(&Waveform(), area.getPosition());
    EXPECT_TRUE(WidgetTest::AreaHasColour(image, area.withPosition(waveformOrigin), CommonColours::text.getARGB()));

    // One undo step takes both zones away again.
    Undo().undo();
    EXPECT_EQ(Document().GetNumKeyZones(), 0);
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == -1; }));
    EXPECT_EQ(Waveform().GetThumbnail().getTotalLength(), 0.0);
}

// The zone under the pointer gives up its range to be shared with the new ones. Keys 48 to 71 are
// 24 keys; one old and two new zones get 8 each: 48 to 55, 56 to 63 and 64 to 71.
TEST_F(KeyboardFixture, ADropOnAZoneSplitsIt)
{
    const juce::File existing = WriteAudio("existing.wav");
    AddZone(48, 71, existing);
    const auto files = Paths({ WriteAudio("one.wav"), WriteAudio("two.wav") });
    ASSERT_TRUE(DragTo(files, 60));
    // The drop position is 0, 0, far from key 60, yet the split is at the zone under key 60: the
    // plan from the last move is what gets committed.
    Keyboard().filesDropped(files, 0, 0);
    ASSERT_EQ(Document().GetNumKeyZones(), 3);
    EXPECT_EQ(Document().GetKeyZone(0)->topKey.get(), 55);
    EXPECT_EQ(Document().GetKeyZone(1)->bottomKey.get(), 56);
    EXPECT_EQ(Document().GetKeyZone(1)->topKey.get(), 63);
    EXPECT_EQ(Document().GetKeyZone(2)->bottomKey.get(), 64);
    EXPECT_EQ(Document().GetKeyZone(2)->topKey.get(), 71);
    Undo().undo();
    EXPECT_EQ(Document().GetNumKeyZones(), 1);
    EXPECT_EQ(Document().GetKeyZone(0)->topKey.get(), 71);
}

// The bad file has a WAV name, so the drag is accepted and the failure shows up only in planning.
// The readable file is not added on its own, and the failing file is listed by name without its
// folder.
TEST_F(KeyboardFixture, AnUnreadableFileRefusesTheWholeDrop)
{
    const juce::File good = WriteAudio("good.wav");
    const juce::File bad = folder.Child("bad.wav");
    ASSERT_TRUE(bad.replaceWithText("RIFF but no audio"));
    const auto files = Paths({ good, bad });
    ASSERT_TRUE(DragTo(files, 60));
    EXPECT_TRUE(Keyboard().GetDropPlan().entries.empty());
    EXPECT_EQ(Keyboard().GetInvalidFiles(), juce::StringArray("bad.wav"));

    const auto image = PaintEditor();
    const auto frame = Keyboard().getBounds();
    EXPECT_ARGB(0xff8f1300, WidgetTest::Pixel(image, frame.getX() + 1, frame.getY() + 1));
    // The overlay darkens the keyboard's white keys.
    const auto keys = Keyboard().GetKeyboard().getBounds() + Keyboard().getPosition();
    // A pixel near the bottom left corner belongs to the lowest white key, below the black keys;
    // undarkened it would be pure white.
    EXPECT_NE(WidgetTest::Pixel(image, keys.getX() + 3, keys.getBottom() - 3), 0xffffffffu);

    Keyboard().filesDropped(files, 0, 0);
    EXPECT_EQ(Document().GetNumKeyZones(), 0);
    // A refused drop must not leave an empty undo step behind either.
    EXPECT_FALSE(Undo().canUndo());
}

// Planning opens the dragged files, which is too much work for each pixel of movement. Deleting
// the file makes a new plan visible: it would come out empty.
TEST_F(KeyboardFixture, ADragReplansOnlyWhenItReachesAnotherKey)
{
    const juce::File a = WriteAudio("a.wav");
    const auto files = Paths({ a });
    AddZone(0, 40, WriteAudio("zone.wav"));
    ASSERT_TRUE(DragTo(files, 70));
    ASSERT_FALSE(Keyboard().GetDropPlan().entries.empty());

    // The file goes away; within the same key the plan stays as it was.
    ASSERT_TRUE(a.deleteFile());
    // A key's cell is about ten pixels wide, so two pixels further right is still key 70.
    Keyboard().fileDragMove(files, (int) std::lround(KeyX(70)) + 2, 60);
    EXPECT_FALSE(Keyboard().GetDropPlan().entries.empty());
    Keyboard().fileDragMove(files, (int) std::lround(KeyX(71)), 60);
    EXPECT_TRUE(Keyboard().GetDropPlan().entries.empty());
    EXPECT_EQ(Keyboard().GetLastDropKey(), 71);

    Keyboard().fileDragExit(files);
    EXPECT_EQ(Keyboard().GetDragFileCount(), 0);
}

// The existing zone covers all 128 keys, so no free range is left. The plan is empty for lack of
// room, which differs from unreadable files: the list of invalid files stays empty too.
TEST_F(KeyboardFixture, AFullMultisampleTakesNoMoreZones)
{
    const juce::File file = WriteAudio("z.wav");
    AddZone(0, 127, file);
    const auto files = Paths({ WriteAudio("x.wav"), WriteAudio("y.wav") });
    ASSERT_TRUE(DragTo(files, 200)); // far right of the keyboard: no zone to split there
    EXPECT_TRUE(Keyboard().GetDropPlan().entries.empty());
    EXPECT_TRUE(Keyboard().GetInvalidFiles().isEmpty());
    Keyboard().filesDropped(files, 0, 0);
    EXPECT_EQ(Document().GetNumKeyZones(), 1);
}

TEST_F(KeyboardFixture, TheKeyboardPlaysTheAudition)
{
    PutOnDesktop();
    processor.prepareToPlay(48000.0, 512);
    // The loop spans the whole second of audio, so the tone lasts as long as the key is held.
    AddZone(0, 127, WriteAudio("tone.wav", 48000, 48000.0, 1, TestAudio::WavLoop(0, 47999)));
    // The processor picks the new zone list up on the message thread.
    Pump();
    EXPECT_EQ(RenderPeak(), 0.0f);

    auto& keys = Keyboard().GetKeyboard();
    const auto position = keys.getRectangleForKey(60).getCentre();
    keys.mouseDown(MouseWith(keys, position, position, kLeft));
    EXPECT_TRUE(Keyboard().GetKeyboardState().isNoteOn(1, 60));
    {
        // The note is checked while it still waits in the pending queue, before a block is
        // rendered. The braces release the lock ahead of the next RenderPeak.
        const juce::ScopedLock lock(processor.GetPendingMidiLock());
        ASSERT_EQ(processor.GetPendingMidi().getNumEvents(), 1);
        const auto event = *processor.GetPendingMidi().begin();
        const auto message = event.getMessage();
        EXPECT_TRUE(message.isNoteOn());
        EXPECT_EQ(message.getChannel(), 1);
        EXPECT_EQ(message.getNoteNumber(), 60);
    }
    EXPECT_GT(RenderPeak(), 0.05f);

    keys.mouseUp(MouseWith(keys, position, position, juce::ModifierKeys()));
    // Two blocks, 1024 frames or about 21 ms, are thrown away so that the fade after the release
    // does not count; from then on the output must be exactly zero.
    RenderPeak(2); // the release ramp
    EXPECT_EQ(RenderPeak(), 0.0f);
}

// Notes go straight into the keyboard state, without a mouse. Key 70 belongs to the second zone,
// so a selection would move from index 0 to 1.
TEST_F(KeyboardFixture, PlayingAKeySelectsItsZoneOnlyWithTheCommandKeyUnlessSetOtherwise)
{
    const juce::File file = WriteAudio("a.wav");
    AddZone(0, 59, file);
    AddZone(60, 127, file);
    editor->SelectZone(0);

    // Ctrl is not held here, so the default setting selects nothing.
    Keyboard().GetKeyboardState().noteOn(1, 70, 1.0f);
    Keyboard().GetKeyboardState().noteOff(1, 70, 0.0f);
    Pump();
    EXPECT_EQ(editor->GetSelectedZoneIndex(), 0);

    // Changed after the editor was built: the setting has to take effect with the next note.
    context.GetUserSettings().setValue(SettingKeys::kRequireCommandKeyForSelectZone, false);
    Keyboard().GetKeyboardState().noteOn(1, 70, 1.0f);
    ASSERT_TRUE(PumpUntil([&] { return editor->GetSelectedZoneIndex() == 1; }));
    // The zoom of the waveform is left as it was.
    EXPECT_EQ(SamplePane().GetKeyZone(), Document().GetKeyZone(1));
}

// AddZone sets the original key to the bottom key, so 0 means unchanged here. The events go to the
// pane, but carry the inner keyboard as their component, with positions relative to it.
TEST_F(KeyboardFixture, AltClickSetsTheOriginalKeyOfANormalZone)
{
    const juce::File file = WriteAudio("a.wav");
    auto zone = AddZone(0, 127, file);
    editor->SelectZone(0);
    PutOnDesktop();
    auto& keys = Keyboard().GetKeyboard();
    const auto position = keys.getRectangleForKey(64).getCentre();
    const juce::ModifierKeys altClick(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    zone->fixedPitch = true;
    // With the history emptied just before the click, canUndo tells only whether the click added a
    // step.
    Undo().clearUndoHistory();
    Keyboard().mouseDown(MouseWith(keys, position, position, altClick));
    EXPECT_EQ(zone->originalKey.get(), 0);
    EXPECT_FALSE(Undo().canUndo());

    zone->fixedPitch = false;
    Keyboard().mouseDown(MouseWith(keys, position, position, kLeft));
    EXPECT_EQ(zone->originalKey.get(), 0);
    Keyboard().mouseDown(MouseWith(keys, position, position, altClick));
    EXPECT_EQ(zone->originalKey.get(), 64);
    EXPECT_EQ(Undo().getUndoDescription(), "Change Original Key");
    Undo().undo();
    EXPECT_EQ(zone->originalKey.get(), 0);
}

// Each key has a mask with one bit per channel, bit 0 for channel 1, so channel 10 gives 1 << 9.
// Incoming messages change the mask at once, while the drawn state catches up in timerCallback,
// called by hand here instead of waiting for the timer.
TEST_F(KeyboardFixture, MidiInputMarksHeldKeysPerChannel)
{
    auto& keys = Keyboard().GetKeyboard();
    keys.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(10, 40, (juce::uint8) 100));
    keys.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 41, (juce::uint8) 100));
    EXPECT_EQ(keys.GetMidiHeldMask(40), 1 << 9);
    keys.timerCallback();
    EXPECT_TRUE(keys.IsDrawnAsMidiHeld(40));
    EXPECT_TRUE(keys.IsDrawnAsMidiHeld(41));

    // A note-on with velocity 0 ends the note.
    keys.handleIncomingMidiMessage(nullptr, juce::MidiMessage(0x99, 40, 0));
    EXPECT_EQ(keys.GetMidiHeldMask(40), 0);
    keys.timerCallback();
    EXPECT_FALSE(keys.IsDrawnAsMidiHeld(40));

    // Controller 123 is All Notes Off. It arrives on channel 5, yet releases key 41, which is held
    // on channel 1: the mask is cleared for all channels.
    keys.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(5, 123, 0));
    EXPECT_EQ(keys.GetMidiHeldMask(41), 0);
    EXPECT_TRUE(keys.IsDrawnAsMidiHeld(41));
    keys.timerCallback();
    EXPECT_FALSE(keys.IsDrawnAsMidiHeld(41));
}

TEST_F(KeyboardFixture, KeyboardGeometryAndLabels)
{
    struct Case
    {
        int width, expectedX;
    };
    // The keys keep their width of 1275 and are centred: (1300 - 1275) / 2 gives 12. In a narrower
    // pane the offset turns negative, -75 / 2 = -37, and both ends are cut off.
    for (const Case& c : { Case { 1300, 12 }, Case { 1200, -37 }, Case { 1275, 0 } })
    {
        Keyboard().setSize(c.width, 120);
        EXPECT_EQ(Keyboard().GetKeyboard().getX(), c.expectedX) << c.width;
        EXPECT_EQ(Keyboard().GetZoneBar().getX(), c.expectedX) << c.width;
        EXPECT_EQ(Keyboard().GetKeyboard().getWidth(), 1275);
    }
    Keyboard().setSize(1300, 120);
    // In a height of 120, the zone bar takes rows 5 to 19 and the keys rows 22 to 114, leaving 5
    // free below. Both share the same left edge and width, so zones line up with their keys.
    EXPECT_EQ(Keyboard().GetZoneBar().getBounds(), juce::Rectangle<int>(12, 5, 1275, 15));
    EXPECT_EQ(Keyboard().GetKeyboard().getBounds(), juce::Rectangle<int>(12, 22, 1275, 93));

    auto& keys = Keyboard().GetKeyboard();
    EXPECT_EQ(keys.getWhiteNoteText(60), "C4");
    EXPECT_EQ(keys.getWhiteNoteText(0), "C-1");
    EXPECT_EQ(TessaryKeyboardComponent::KeyAt(0.0f), 0);
    // An octave is seven white keys of 17 pixels, 119 in all, so x = 119 is where key 12 begins.
    EXPECT_EQ(TessaryKeyboardComponent::KeyAt(119.0f), 12);
    // Left of the first key the result must be -1; truncating -5 / 9.9 toward zero would wrongly
    // give key 0.
    EXPECT_EQ(TessaryKeyboardComponent::KeyAt(-5.0f), -1);
    EXPECT_FALSE(keys.getWantsKeyboardFocus());
}
} // namespace
