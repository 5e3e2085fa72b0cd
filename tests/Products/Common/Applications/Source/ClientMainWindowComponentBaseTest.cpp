#include "ClientApplicationBase.h"
#include "ClientMainWindowComponentBase.h"
#include "FoundDevicesDiscovery.h"
#include "MainWindow.h"
#include "NetworkDiscovery.h"
#include "Service.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "WidgetTestUtils.h"

using namespace Corvane::Common;
using WidgetTest::Paint;
using WidgetTest::Pixel;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
using TestDiscovery = FoundDevicesDiscovery;

class TestMainComponent : public ClientMainWindowComponentBase
{
public:
    using ClientMainWindowComponentBase::ClientMainWindowComponentBase;
    bool IsWaitingForReboot() override { return waitingForReboot; }
    bool waitingForReboot = false;
};

struct MainComponentFixture : ::testing::Test
{
    // Parallel test processes each need their own settings folder; it goes once the
    // context that writes there is gone.
    TestAudio::TempFolder folder;
    TestContext context { folder.Get() };
    TestDiscovery discovery;
    TestMainComponent component { context };
};
} // namespace

TEST_F(MainComponentFixture, ConnectionViewStartsWaitingWithItsMessageHidden)
{
    auto& view = component.GetConnectionView();
    EXPECT_EQ(juce::String("Connection"), view.getName());
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(&component, view.getParentComponent());
    EXPECT_EQ(juce::String("Connection Status"), view.statusLabel.getName());
    EXPECT_EQ(juce::String("Waiting for device..."), view.statusLabel.getText());
    EXPECT_EQ(32.0f, view.statusLabel.getFont().getHeight());
    EXPECT_EQ(juce::String("Sub Mesage"), view.messageLabel.getText());
    EXPECT_FALSE(view.messageLabel.isVisible());
    EXPECT_EQ(&view, view.messageLabel.getParentComponent());
    EXPECT_EQ(nullptr, component.GetNewVersionDialog().getParentComponent());
}

TEST_F(MainComponentFixture, StatusFollowsConnectionDiscoveryAndReboot)
{
    struct Case
    {
        bool connected, withDiscovery;
        int found;
        bool rebooting;
        const char* status;
        const char* message;
        bool serviceAvailable = true;
        // Found beside them on a port the application does not reach.
        int elsewhere = 0;
    };
    const Case cases[] = {
        { false, true, 2, false, "Please select a device",
          "Multiple devices detected. Please select one from the Devices menu." },
        { false, true, 1, false, "Waiting for device...", "" },
        { false, true, 0, true, "Waiting for reboot...", "" },
        { false, false, 0, false, "Waiting for device...", "" },
        { false, true, 3, true, "Please select a device",
          "Multiple devices detected. Please select one from the Devices menu." },
        { true, true, 2, true, "Waiting for device...", "" },
        // Without the DNS-SD service nothing is found, and the view says why.
        { false, true, 0, false, "Waiting for device...", "mDNS service is not available.", false },
        { false, true, 0, true, "Waiting for reboot...", "mDNS service is not available.", false },
        { true, true, 0, false, "Waiting for device...", "", false },
        // One the application cannot reach is no choice.
        { false, true, 1, false, "Waiting for device...", "", true, 1 },
        { false, true, 0, false, "Waiting for device...", "", true, 2 },
        { false, true, 2, false, "Please select a device",
          "Multiple devices detected. Please select one from the Devices menu.", true, 1 },
    };
    auto& view = component.GetConnectionView();
    for (const auto& c : cases)
    {
        context.SetDnsSdServiceAvailable(c.serviceAvailable);
        context.SetDeviceConnected(c.connected);
        discovery.SetFoundDevices(c.found, c.elsewhere);
        context.SetNetworkDiscovery(c.withDiscovery ? &discovery : nullptr);
        component.waitingForReboot = c.rebooting;
        component.UpdateConnectionStatus();
        EXPECT_EQ(juce::String(c.status), view.statusLabel.getText()) << c.found << " + " << c.elsewhere;
        EXPECT_EQ(juce::String(c.message), view.messageLabel.getText()) << c.found << " + " << c.elsewhere;
        EXPECT_EQ(juce::String(c.message).isNotEmpty(), view.messageLabel.isVisible())
            << c.found << " + " << c.elsewhere;
    }
    context.SetNetworkDiscovery(nullptr);
    context.SetDnsSdServiceAvailable(true);
}

TEST_F(MainComponentFixture, ViewHidesOnConnectionAndShowsOnDisconnection)
{
    component.setBounds(0, 0, 800, 500);
    context.SetDeviceConnected(true);
    component.HideConnectionView();
    EXPECT_FALSE(component.GetConnectionView().isVisible());
    context.SetDeviceConnected(false);
    component.ShowConnectionView();
    EXPECT_TRUE(component.GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Waiting for device..."), component.GetConnectionView().statusLabel.getText());
}

TEST_F(MainComponentFixture, ConnectionViewLayoutAndPainting)
{
    auto& view = component.GetConnectionView();
    const auto image = Paint(view, 800, 500);
    EXPECT_EQ(juce::Rectangle<int>(0, 200, 800, 30), view.statusLabel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(0, 230, 800, 30), view.messageLabel.getBounds());
    EXPECT_ARGB(0xffb3b3b3, Pixel(image, 400, 0));
    EXPECT_ARGB(0xff1c1c1c, Pixel(image, 400, 1));
    EXPECT_ARGB(0xff1c1c1c, Pixel(image, 5, 400));
    EXPECT_TRUE(WidgetTest::AreaDiffersFrom(image, { 200, 200, 400, 30 }, 0xff1c1c1c));

    view.setBounds(0, 0, 100, 40);
    EXPECT_EQ(juce::Rectangle<int>(0, 16, 100, 24), view.statusLabel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(0, 40, 100, 0), view.messageLabel.getBounds());

    component.GetConnectionView().setVisible(false);
    const auto base = Paint(component, 300, 200);
    EXPECT_ARGB(0xff262626, Pixel(base, 150, 100));
    EXPECT_EQ(component.getLocalBounds(), component.GetNewVersionDialog().getBounds());
}

// Needs a real window: the update offer is a modal overlay.
TEST_F(MainComponentFixture, NewVersionOfferIsAModalOverlayClosedByItsButtons)
{
    component.setBounds(0, 0, 800, 500);
    component.addToDesktop(0);
    component.setVisible(true);
    auto& dialog = component.GetNewVersionDialog();
    ASSERT_NE(nullptr, dialog.titleLabel);
    EXPECT_EQ(juce::String("Update Available"), dialog.titleLabel->getText());
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 330, 175), dialog.panelBounds.withPosition(0, 0));

    dialog.SetVersionText(component, "2.1.0", "https://example.invalid/download");
    EXPECT_EQ(&component, dialog.getParentComponent());
    EXPECT_TRUE(dialog.isCurrentlyModal());
    EXPECT_EQ(juce::String("Version 2.1.0 of Tessary is now available.\nPress Update to begin download."),
              dialog.messageLabel.getText());
    EXPECT_EQ(juce::String("Don't ask me again"), dialog.dontAskToggle.getButtonText());
    EXPECT_FALSE(dialog.updateButton.getWantsKeyboardFocus());
    dialog.updateButton.triggerClick();
    EXPECT_TRUE(PumpUntil([&dialog] { return !dialog.isCurrentlyModal(false); }));
    EXPECT_FALSE(dialog.isCurrentlyModal(false));
    EXPECT_EQ(nullptr, dialog.getParentComponent());
    component.removeFromDesktop();
}

// Needs a real window: tooltips are only given for showing components.
TEST_F(MainComponentFixture, TooltipsFollowTheSettingWithoutRestart)
{
    juce::Component window;
    window.setBounds(10, 10, 200, 100);
    juce::TextButton button("Tip");
    button.setTooltip("Helpful text");
    window.addAndMakeVisible(button);
    button.setBounds(0, 0, 50, 20);
    window.addToDesktop(0);
    window.setVisible(true);
    button.setWantsKeyboardFocus(true);

    // Tooltips show only while the application is in the foreground; other programs on
    // the same display may take the focus, so try until both answers come in one go.
    MainWindow::HidableTooltipWindow tooltips(nullptr, context);
    juce::String shown, hidden, restored;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        window.toFront(true);
        button.grabKeyboardFocus();
        Pump(20);
        if (!juce::Process::isForegroundProcess())
            continue;
        context.GetUserSettings().setValue(SettingKeys::kEnableTooltips, true);
        shown = tooltips.getTipFor(button);
        context.GetUserSettings().setValue(SettingKeys::kEnableTooltips, false);
        hidden = tooltips.getTipFor(button);
        context.GetUserSettings().removeValue(SettingKeys::kEnableTooltips);
        restored = tooltips.getTipFor(button);
        if (juce::Process::isForegroundProcess())
            break;
    }
    EXPECT_EQ(juce::String("Helpful text"), shown);
    EXPECT_TRUE(hidden.isEmpty());
    EXPECT_EQ(juce::String("Helpful text"), restored);
    window.removeFromDesktop();
}

// Needs a real window: the placement is taken from the showing window.
TEST_F(MainComponentFixture, MainWindowPaintsBlackAndRemembersItsPlacement)
{
    {
        auto* content = new juce::Component();
        content->setSize(640, 480);
        MainWindow window(context, "Tessary", content, nullptr);
        window.setUsingNativeTitleBar(false);
        window.setBounds(30, 40, 640, 480);
        window.setVisible(true);
        Pump(30);
        juce::Image image(juce::Image::ARGB, 10, 10, true);
        juce::Graphics g(image);
        window.paint(g);
        EXPECT_ARGB(0xff000000, Pixel(image, 5, 5));
        EXPECT_EQ(12, window.GetViewport().getScrollBarThickness());
        EXPECT_EQ(content, window.GetContent());
    }
    EXPECT_TRUE(context.GetUserSettings().getValue(SettingKeys::kMainWindow).contains("640 480"));
}

// A window placed inside a display's user area, its frame (title bar and borders) included.
TEST(MainWindowPlacementTest, AWindowIsPlacedWhollyInsideTheUserArea)
{
    const juce::BorderSize<int> frame(30, 2, 2, 2);
    const juce::BorderSize<int> none;
    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        juce::BorderSize<int> frame;
        juce::Rectangle<int> userArea;
        juce::Rectangle<int> placed;
    };
    const Case cases[] = {
        // 150 % (1950 x 1290 and a 24-pixel menu bar) centred on a 1600 x 1000 screen.
        { "150 % on 1600 x 1000", { -175, -157, 1950, 1314 }, frame, { 0, 0, 1600, 1000 }, { 2, 30, 1596, 968 } },
        // 100 % on a screen 768 pixels high, under a 24-pixel panel.
        { "100 % on 1024 x 768", { -138, 2, 1300, 884 }, frame, { 0, 24, 1024, 744 }, { 2, 54, 1020, 712 } },
        { "fits where it is", { 100, 100, 650, 454 }, frame, { 0, 0, 1600, 1000 }, { 100, 100, 650, 454 } },
        { "left of and above the area", { -50, -20, 650, 454 }, frame, { 0, 0, 1600, 1000 }, { 2, 30, 650, 454 } },
        { "past the right and bottom edges",
          { 1200, 700, 650, 454 },
          frame,
          { 0, 0, 1600, 1000 },
          { 948, 544, 650, 454 } },
        { "on a second display", { 1500, 10, 1300, 884 }, none, { 1600, 0, 1280, 1024 }, { 1600, 10, 1280, 884 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.placed, MainWindow::PlaceInside(c.bounds, c.frame, c.userArea)) << c.name;
}
