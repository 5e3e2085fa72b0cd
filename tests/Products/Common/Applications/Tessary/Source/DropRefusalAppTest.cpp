// Files dragged from another program over the main window, through the X server as a file
// manager drags them: the window answers each position with whether a drop would be taken
// there, which the file manager shows with its cursor.
#include "AppFixture.h"
#include "SampleEditorComponent.h"
#include "TessaryKeyboardComponent.h"
#include "WaveformComponent.h"
#include "XDragSource.h"

using namespace AppTest;

namespace
{
struct DragCase
{
    const char* file;
    const char* over;
    bool accepted;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.file << " over the " << c.over;
}
} // namespace

TEST_F(AppFixture, DragsThatNoPartOfTheWindowTakesAreRefused)
{
    WidgetTest::XDragSource source;
    ASSERT_TRUE(source.IsAvailable());
    Start();
    // As with an instrument connected: the editor, not the waiting strip, fills the window.
    Main().HideConnectionView();
    auto& editor = Main().GetMultisampleEditor();
    for (const char* name : { "Piano C4.wav", "Piano C4.flac", "Piano C4.ogg" })
        ASSERT_TRUE(TestAudio::WriteAudioFile(folder.Child(name), TestAudio::AudioShape {})) << name;
    WidgetTest::Pump(50);

    const std::map<juce::String, juce::Point<int>> places = {
        { "keyboard", editor.GetKeyboard().getScreenBounds().getCentre() },
        { "waveform", editor.GetSampleEditor().GetWaveform().getScreenBounds().getCentre() },
        // Between the logo and the tab buttons: no component there takes files.
        { "header", Main().getScreenPosition() + juce::Point<int>(400, 28) },
    };
    const DragCase cases[] = {
        { "Piano C4.wav", "keyboard", true },   { "Piano C4.flac", "keyboard", false },
        { "Piano C4.ogg", "keyboard", false },  { "Piano C4.wav", "waveform", true },
        { "Piano C4.flac", "waveform", false }, { "Piano C4.wav", "header", false },
    };
    const unsigned long window =
        (unsigned long) (juce::pointer_sized_uint) app->GetMainWindow()->getPeer()->getNativeHandle();
    const auto pump = [] { WidgetTest::Pump(5); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c));
        const auto place = places.at(c.over);
        // Entering, before any position, the window has not yet seen the files: never an accept.
        EXPECT_EQ(std::optional<bool>(false), source.Enter(window, { folder.Child(c.file).getFullPathName() }, pump));
        // The first move after the files are known, and a second one on the same component.
        EXPECT_EQ(std::optional<bool>(c.accepted), source.MoveTo(place.x, place.y, pump));
        EXPECT_EQ(std::optional<bool>(c.accepted), source.MoveTo(place.x + 1, place.y + 1, pump));
        source.Leave();
        WidgetTest::Pump(20);
    }
    EXPECT_EQ(0, editor.GetDocument().GetNumKeyZones());

    // Positions that come before the files: the window cannot know yet whether it takes them.
    const auto keyboard = places.at("keyboard");
    source.HoldFileRequests(true);
    EXPECT_EQ(std::optional<bool>(false),
              source.Enter(window, { folder.Child("Piano C4.flac").getFullPathName() }, pump));
    EXPECT_EQ(std::optional<bool>(false), source.MoveTo(keyboard.x, keyboard.y, pump));
    EXPECT_EQ(std::optional<bool>(false), source.MoveTo(keyboard.x + 1, keyboard.y, pump));
    source.HoldFileRequests(false);
    EXPECT_EQ(std::optional<bool>(false), source.MoveTo(keyboard.x + 2, keyboard.y, pump));
    source.Leave();
    WidgetTest::Pump(20);

    // A drop that is taken still arrives.
    ASSERT_EQ(std::optional<bool>(false),
              source.Enter(window, { folder.Child("Piano C4.wav").getFullPathName() }, pump));
    ASSERT_EQ(std::optional<bool>(true), source.MoveTo(keyboard.x, keyboard.y, pump));
    ASSERT_TRUE(source.Drop(pump));
    EXPECT_TRUE(WidgetTest::PumpUntil([&] { return editor.GetDocument().GetNumKeyZones() == 1; }));
}

TEST_F(AppFixture, APositionReadAheadOutsideTheEventHandlingIsAnswered)
{
    WidgetTest::XDragSource source;
    ASSERT_TRUE(source.IsAvailable());
    Start();
    Main().HideConnectionView();
    auto& editor = Main().GetMultisampleEditor();
    ASSERT_TRUE(TestAudio::WriteAudioFile(folder.Child("Piano C4.wav"), TestAudio::AudioShape {}));
    WidgetTest::Pump(50);
    const auto keyboard = editor.GetKeyboard().getScreenBounds().getCentre();
    const unsigned long window =
        (unsigned long) (juce::pointer_sized_uint) app->GetMainWindow()->getPeer()->getNativeHandle();
    const auto pump = [] { WidgetTest::Pump(5); };
    ASSERT_EQ(std::optional<bool>(false),
              source.Enter(window, { folder.Child("Piano C4.wav").getFullPathName() }, pump));
    ASSERT_EQ(std::optional<bool>(true), source.MoveTo(keyboard.x, keyboard.y, pump));

    // A pointer query waits for the X server and reads the position that has arrived into
    // Xlib's queue, outside the window's event handling: it is answered all the same.
    source.SendPosition(keyboard.x + 1, keyboard.y);
    juce::Desktop::getMousePosition();
    EXPECT_EQ(std::optional<bool>(true), source.WaitForStatus(pump));
    source.Leave();
    WidgetTest::Pump(20);
}
