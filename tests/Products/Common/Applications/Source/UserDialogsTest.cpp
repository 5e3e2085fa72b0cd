/*
 * Opens real boxes through JuceUserDialogs and checks which of them CloseMessageBoxes takes down.
 * Each box is fetched from the modal component manager right after it is shown and held in a
 * SafePointer, which becomes null when the box is deleted. Closing finishes in the message loop,
 * so the tests pump until the pointers are null, and at the end they close the boxes that were
 * left.
 */
#include "UserDialogs.h"
#include "WidgetTestUtils.h"

#include <algorithm>

using namespace Corvane::Common;
using WidgetTest::PumpUntil;

namespace
{
// A deleted box counts as not shown. Passing false to isCurrentlyModal accepts a box that lies
// beneath other modal boxes, which is needed because several are open at once.
bool IsShown(const juce::Component::SafePointer<juce::Component>& box)
{
    return box != nullptr && box->isShowing() && box->isCurrentlyModal(false);
}
} // namespace

// The on-screen boxes: a box is taken down only when its title matches and its message
// begins with the text given; the others stay for the user.
TEST(UserDialogsTest, MessageBoxesAreTakenDownByTitleAndMessageStart)
{
    JuceUserDialogs dialogs;
    auto* modal = juce::ModalComponentManager::getInstance();
    // The third message differs only after "a.local", so the searched text must reach past the
    // device name to tell the two apart. The fourth has a matching message start but another
    // title, which is enough to keep it.
    const struct
    {
        const char* title;
        const char* message;
        bool closed;
    } boxes[] = {
        { "Connection Error", "Unable to connect to the device\n\na.local responded with:\n'Error 4'", true },
        { "Connection Error", "Unable to connect to the device\n\na.local responded with:\n'Error 2'", true },
        { "Connection Error", "Unable to connect to the device\n\na.local.lan responded with:\n'Error 4'", false },
        { "Communication Error", "Unable to connect to the device\n\na.local responded with:\n'x'", false },
    };
    std::vector<juce::Component::SafePointer<juce::Component>> shown;
    for (const auto& box : boxes)
    {
        dialogs.ShowMessageBox(UserDialogs::Icon::warning, box.title, box.message, "Ok");
        // Index 0 is the foremost modal component, so the box must be fetched before the next one
        // is shown on top of it.
        shown.emplace_back(modal->getModalComponent(0));
        ASSERT_TRUE(IsShown(shown.back())) << box.message;
        EXPECT_EQ(juce::String(box.title), shown.back()->getName());
    }

    dialogs.CloseMessageBoxes("Connection Error", "Unable to connect to the device\n\na.local responded with:\n");
    // Waiting for both pointers first means that the boxes meant to stay have had the same time to
    // disappear when they are checked.
    ASSERT_TRUE(PumpUntil([&] { return shown[0] == nullptr && shown[1] == nullptr; }));
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(!boxes[i].closed, IsShown(shown[i])) << boxes[i].message;

    // Closing again finds nothing more to take down; the user closes the rest.
    dialogs.CloseMessageBoxes("Connection Error", "Unable to connect to the device\n\na.local responded with:\n");
    // The modal manager is shared by the whole program, so a box left open would still be there
    // for the next test. Pointers to boxes already deleted are null and are passed over.
    for (auto& box : shown)
        if (box != nullptr)
            box->exitModalState(0);
    EXPECT_TRUE(PumpUntil(
        [&] { return std::all_of(shown.begin(), shown.end(), [](const auto& box) { return box == nullptr; }); }));
}

// A warning on the screen is taken down as a message box is, by its title.
TEST(UserDialogsTest, AStaleWarningIsTakenDownByItsTitle)
{
    JuceUserDialogs dialogs;
    auto* modal = juce::ModalComponentManager::getInstance();
    dialogs.ShowWarning("Send Error", "Error sending bank file:\n'/tmp/bank/PCM 0'");
    // Fetched now, because the next warning takes over index 0.
    const juce::Component::SafePointer<juce::Component> stale(modal->getModalComponent(0));
    dialogs.ShowWarning("Install Error", "Error installing current user bank");
    const juce::Component::SafePointer<juce::Component> other(modal->getModalComponent(0));
    ASSERT_TRUE(IsShown(stale));
    ASSERT_TRUE(IsShown(other));
    EXPECT_EQ(juce::String("Send Error"), stale->getName());

    dialogs.CloseMessageBoxes("Send Error", {});
    EXPECT_TRUE(PumpUntil([&] { return stale == nullptr; }));
    // Checked after the pumping above, when a wrongly closed box would have had time to go.
    EXPECT_TRUE(IsShown(other));
    other->exitModalState(0);
    EXPECT_TRUE(PumpUntil([&] { return other == nullptr; }));
}
