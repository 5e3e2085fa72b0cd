/*
 * Tests the overlay dialog's layout, painting and modal life cycle, then the divider and the about
 * box. Layout and painting are checked without a window, by setting bounds and reading pixels from
 * an image. The modal test needs a desktop window and a running message loop, because results
 * reach their callbacks asynchronously. A dialog there is shown over a parent, becomes modal on
 * top of it, and leaves the parent when it is dismissed with a result.
 */
#include "AboutComponent.h"
#include "CommonLookAndFeel.h"
#include "DividerComponent.h"
#include "OverlayDialogComponent.h"
#include "WidgetTestUtils.h"

using namespace Corvane::Common;
using WidgetTest::Paint;
using WidgetTest::Pixel;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
struct TestDialog : OverlayDialogComponent
{
    TestDialog(const juce::String& title, bool withClose)
        : OverlayDialogComponent(title, juce::Font(15.0f), juce::Justification::centredLeft)
    {
        // Just the size is given here; the base class centres the panel when the dialog gets its
        // bounds.
        panelBounds.setSize(330, 175);
        if (withClose)
        {
            closeButton = std::make_unique<juce::TextButton>("x");
            addAndMakeVisible(*closeButton);
        }
    }
};

struct Results
{
    std::vector<int> received;
    juce::ModalComponentManager::Callback* Callback()
    {
        // The modal manager takes ownership of the callback, but the lambda points back to this
        // object. A Results must therefore outlive the modal states it was passed to.
        return juce::ModalCallbackFunction::create([this](int result) { received.push_back(result); });
    }
};
} // namespace

TEST(OverlayDialogTest, PanelIsCentredAndTheTitleRowFitsThePanel)
{
    TestDialog dialog("Update Available", true);
    EXPECT_EQ(juce::String("OverlayDialog"), dialog.getName());
    EXPECT_TRUE(dialog.getWantsKeyboardFocus());
    dialog.setBounds(0, 0, 800, 600);
    // Centred: (800 - 330) / 2 = 235, and (600 - 175) / 2 = 212.5, rounded to 213.
    EXPECT_EQ(juce::Rectangle<int>(235, 213, 330, 175), dialog.panelBounds);
    ASSERT_NE(nullptr, dialog.titleLabel);
    // Title row 38 high, 298 wide; the 17-px close button takes its right end.
    EXPECT_EQ(juce::Rectangle<int>(251, 213, 281, 38), dialog.titleLabel->getBounds());
    EXPECT_EQ(juce::Rectangle<int>(532, 223, 17, 17), dialog.closeButton->getBounds());
    EXPECT_ARGB(0xffd9d9d9, dialog.titleLabel->findColour(juce::Label::textColourId).getARGB());

    struct Case
    {
        int panelHeight, titleHeight;
    };
    // The title row is the panel height less 16, held between 0 and 38: 40 gives 24, 10 gives 0,
    // and 100 would give 84 but stops at 38.
    for (const auto& c : { Case { 16, 0 }, Case { 10, 0 }, Case { 40, 24 }, Case { 100, 38 } })
    {
        dialog.panelBounds.setSize(330, c.panelHeight);
        // Changing panelBounds alone triggers no layout, so resized is called by hand.
        dialog.resized();
        EXPECT_EQ(c.titleHeight, dialog.titleLabel->getHeight()) << c.panelHeight;
    }
}

TEST(OverlayDialogTest, UntitledDialogLaysOutOnlyTheCloseButton)
{
    TestDialog dialog({}, true);
    EXPECT_EQ(nullptr, dialog.titleLabel);
    dialog.setBounds(0, 0, 400, 300);
    // The panel starts at 35, 63. Without a title the button still takes the right end of the
    // 298-pixel row, 10 pixels down.
    EXPECT_EQ(juce::Rectangle<int>(35 + 16 + 298 - 17, 63 + 10, 17, 17), dialog.closeButton->getBounds());
}

TEST(OverlayDialogTest, PaintsBackdropPanelAndOutline)
{
    juce::Component parent;
    TestDialog dialog({}, false);
    parent.addAndMakeVisible(dialog);
    parent.setBounds(0, 0, 400, 300);
    dialog.setBounds(parent.getLocalBounds());
    juce::Image image(juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        parent.paintEntireComponent(g, true);
    }
    // 0x8a black over white.
    EXPECT_ARGB(0xff757575, Pixel(image, 5, 5));
    // These are the panel's first and last pixels, 35 + 330 - 1 = 364 and 63 + 175 - 1 = 237, so
    // the outline lies inside the panel.
    EXPECT_ARGB(0xff505050, Pixel(image, 35, 63));
    EXPECT_ARGB(0xff505050, Pixel(image, 364, 237));
    EXPECT_ARGB(0xff262626, Pixel(image, 200, 150));
}

// Needs a real window: modal state and keyboard focus.
TEST(OverlayDialogTest, ShowClosesTransientModalsKeepsOverlaysAndDismissReportsTheResult)
{
    juce::Component window;
    window.setBounds(20, 20, 600, 400);
    window.addToDesktop(0);
    window.setVisible(true);
    Pump(50);

    Results menuResults, firstResults, secondResults;
    juce::Component menu("Menu");
    window.addAndMakeVisible(menu);
    // A plain modal component stands for a transient one such as a menu. Showing an overlay ends
    // it with result 0, while an overlay that is already open stays modal underneath.
    menu.enterModalState(false, menuResults.Callback());

    TestDialog first("First", false), second("Second", false);
    first.escapeCloses = true;
    OverlayDialogComponent::Show(first, window, firstResults.Callback());
    EXPECT_FALSE(menu.isCurrentlyModal(false));
    EXPECT_TRUE(first.isCurrentlyModal());
    EXPECT_EQ(&window, first.getParentComponent());
    EXPECT_EQ(window.getLocalBounds(), first.getBounds());

    OverlayDialogComponent::Show(second, window, secondResults.Callback());
    // Passing false asks whether the dialog is modal at all; the default asks whether it is the
    // foremost one.
    EXPECT_TRUE(first.isCurrentlyModal(false));
    EXPECT_TRUE(second.isCurrentlyModal());
    // The last child is drawn on top, so the new dialog covers the first.
    EXPECT_EQ(window.getNumChildComponents() - 1, window.getIndexOfChildComponent(&second));

    second.Dismiss(7);
    EXPECT_EQ(nullptr, second.getParentComponent());
    EXPECT_FALSE(second.isCurrentlyModal(false));
    // The dialog is no longer modal, so this second call must not deliver a 9.
    second.Dismiss(9);
    ASSERT_TRUE(PumpUntil([&] { return !menuResults.received.empty() && !secondResults.received.empty(); }));
    // Pumping on after the results have arrived gives a wrongly repeated callback time to show up.
    Pump(50);
    EXPECT_EQ(std::vector<int> { 0 }, menuResults.received);
    EXPECT_EQ(std::vector<int> { 7 }, secondResults.received);

    // Escape with a modifier is passed on; plain Escape closes.
    EXPECT_FALSE(first.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(first.isCurrentlyModal());
    EXPECT_TRUE(first.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(PumpUntil([&] { return !firstResults.received.empty(); }));
    EXPECT_EQ(std::vector<int> { 0 }, firstResults.received);

    // A dialog shown again works the same; a click closes it when asked to.
    first.clickCloses = true;
    OverlayDialogComponent::Show(first, window, firstResults.Callback());
    // The point lies outside the panel, and the handler is called directly, without a real mouse
    // event. As with Escape, the result is 0.
    first.mouseDown(WidgetTest::Mouse(first, { 1, 1 }, { 1, 1 }));
    ASSERT_TRUE(PumpUntil([&] { return firstResults.received.size() >= 2; }));
    EXPECT_EQ((std::vector<int> { 0, 0 }), firstResults.received);
    EXPECT_EQ(nullptr, first.getParentComponent());
    window.removeFromDesktop();
}

TEST(OverlayDialogTest, DismissingADialogThatIsNotModalLeavesIt)
{
    juce::Component parent;
    TestDialog dialog({}, false);
    parent.addAndMakeVisible(dialog);
    // Without a modal state there is nothing to end, so the dialog must stay in its parent.
    dialog.Dismiss(1);
    EXPECT_EQ(&parent, dialog.getParentComponent());
}

TEST(DividerTest, PaintsItsColourOrTheDefault)
{
    struct Case
    {
        std::optional<juce::Colour> colour;
        juce::uint32 enabled, disabled;
        bool opaque;
    };
    // Without a colour the divider looks the same enabled and disabled and does not claim to be
    // opaque. A given colour is darkened when disabled, to about 0.71 of each channel: 0x80
    // becomes 0x5b and 0xff becomes 0xb6.
    const Case cases[] = {
        { std::nullopt, 0xff505050, 0xff505050, false },
        { juce::Colour(0xff8080ff), 0xff8080ff, 0xff5b5bb6, true },
    };
    for (const auto& c : cases)
    {
        DividerComponent divider(c.colour);
        EXPECT_EQ(c.opaque, divider.isOpaque());
        EXPECT_ARGB(c.enabled, Pixel(Paint(divider, 10, 4), 5, 2));
        divider.setEnabled(false);
        EXPECT_ARGB(c.disabled, Pixel(Paint(divider, 10, 4), 5, 2));
    }
    // Darkening leaves alpha alone, so 0x80 stays. A translucent divider must not report itself
    // opaque, or JUCE would skip painting what lies behind it.
    DividerComponent translucent(juce::Colour(0x808080ff));
    EXPECT_FALSE(translucent.isOpaque());
    EXPECT_ARGB(0x805b5bb6, translucent.findColour(CommonLookAndFeel::disabledDividerColourId).getARGB());
}

TEST(AboutComponentTest, LaysOutTheBottomRowAndDrawsTheLogoAtHalfSize)
{
    AboutComponent about("Ravuzurererizadar_azi");
    ASSERT_TRUE(about.logo.isValid());
    const auto image = Paint(about, 600, 400);
    // Inside a margin of 10 the two labels share the width, (600 - 20) / 2 = 290 each, and sit at
    // 400 - 10 - 20 = 370.
    EXPECT_EQ(juce::Rectangle<int>(10, 370, 290, 20), about.noticeLabel.getBounds());
    EXPECT_EQ(juce::Rectangle<int>(300, 370, 290, 20), about.versionLabel.getBounds());
    EXPECT_EQ(juce::String("Version"), about.versionLabel.getName());
    EXPECT_TRUE(about.versionLabel.getText().startsWith("Version: "));
    EXPECT_ARGB(0xff4c4c4c, Pixel(image, 0, 0));
    // The half-size logo spans 378 x 96 px from (111, 152); its first tile is blue.
    const auto tile = image.getPixelAt(111 + 10, 152 + 10);
    EXPECT_GT(tile.getBlue(), 0xa0);
    EXPECT_LT(tile.getRed(), 0x40);

    // An unknown resource name leaves the logo invalid, and the component can still be built.
    AboutComponent missing("NoSuchResource");
    EXPECT_FALSE(missing.logo.isValid());
}

TEST(AboutComponentTest, AboutBoxOpensItsOwnWindowWithoutOwningTheContent)
{
    AboutComponent about("Ravuzurererizadar_azi");
    about.setTopLeftPosition(3, 4);
    // The caller owns the returned window, while the content stays with the test. The content is
    // declared first so that it outlives the window.
    std::unique_ptr<juce::DialogWindow> window(ShowAboutBox(about));
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(&about, window->getContentComponent());
    EXPECT_EQ(juce::String("About "), window->getName());
    EXPECT_FALSE(window->isResizable());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    window.reset();
    // Reading the logo after the window is gone shows that the window did not delete its content.
    EXPECT_TRUE(about.logo.isValid());
}
