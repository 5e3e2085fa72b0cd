/*
 * Builds the top-level window around a scrolling viewport, restores its last placement and fits it
 * on a display. The viewport owns the content, while the window only refers to the viewport, so
 * the destructor takes both apart by hand. The settings, command manager and key mappings come
 * from the context, which must outlive the window.
 */
#include "MainWindow.h"

#include "ApplicationContext.h"
#include "BinaryData.h"

namespace Corvane::Common
{
MainWindow::HidableTooltipWindow::HidableTooltipWindow(juce::Component* parent, ApplicationContext& contextToUse,
                                                       int delayMs)
    : juce::TooltipWindow(parent, delayMs), context(contextToUse)
{
}

// An empty tip makes the base class show nothing.
juce::String MainWindow::HidableTooltipWindow::getTipFor(juce::Component& component)
{
    // Read on every query, so switching the setting takes effect at once.
    if (!context.GetUserSettings().getBoolValue(SettingKeys::kEnableTooltips, SettingKeys::kEnableTooltipsDefault))
        return {};
    return juce::TooltipWindow::getTipFor(component);
}

MainWindow::MainWindow(ApplicationContext& contextToUse, const juce::String& title, juce::Component* content,
                       juce::MenuBarModel* menuBarModel)
    : juce::DocumentWindow(
        title, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      Desktop::RefusedDropTarget(static_cast<juce::Component&>(*this)), context(contextToUse),
      tooltipWindow(this, contextToUse)
{
    setUsingNativeTitleBar(true);
    // The menu bar takes height from the window, so it is set before the content decides the
    // window's size.
    setMenuBar(menuBarModel);

    viewport = std::make_unique<juce::Viewport>(juce::String());
    // The content must already have its size: the viewport copies it, and setContentNonOwned then
    // fits the window to the viewport.
    viewport->setSize(content->getWidth(), content->getHeight());
    // Both scroll bars when the window is smaller than its content, none otherwise.
    viewport->setScrollBarsShown(true, true, false, false);
    viewport->setScrollBarThickness(kScrollBarThickness);
    scrollBarLookAndFeel = std::make_unique<ScrollBarLookAndFeel>();
    scrollBarLookAndFeel->setColour(juce::ScrollBar::backgroundColourId, juce::Colour(0xff000000));
    viewport->getVerticalScrollBar().setLookAndFeel(scrollBarLookAndFeel.get());
    viewport->getHorizontalScrollBar().setLookAndFeel(scrollBarLookAndFeel.get());
    viewport->setViewedComponent(content, true);
    setContentNonOwned(viewport.get(), true);

    centreWithSize(getWidth(), getHeight());
    // If nothing usable is stored, the centred placement above stands.
    restoreWindowStateFromString(context.GetUserSettings().getValue(SettingKeys::kMainWindow, {}));
    KeepOnDisplay();

    addKeyListener(context.GetCommandManager().getKeyMappings());
    const auto icon = juce::ImageCache::getFromMemory(BinaryData::Tessaryicon_png, BinaryData::Tessaryicon_pngSize);
    if (icon.isValid())
        setIcon(icon);
    setVisible(true);
}

MainWindow::~MainWindow()
{
    // The state is read first, while the window still has its menu bar and content.
    context.GetUserSettings().setValue(SettingKeys::kMainWindow, getWindowStateAsString());
    // The scroll bars only refer to the look-and-feel, so they must let go of it before it is
    // deleted.
    viewport->getVerticalScrollBar().setLookAndFeel(nullptr);
    viewport->getHorizontalScrollBar().setLookAndFeel(nullptr);
    setMenuBar(nullptr);
    clearContentComponent();
    removeKeyListener(context.GetCommandManager().getKeyMappings());
    // The viewport deletes the content, and with it the main component.
    scrollBarLookAndFeel.reset();
    viewport.reset();
}

void MainWindow::KeepOnDisplay()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getBounds());
    if (display == nullptr)
        return;
    // Without a peer or a known frame size the border stays zero, and the bare bounds are fitted.
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    const auto placed = PlaceInside(getBounds(), frame, display->userArea);
    if (placed != getBounds())
        setBounds(placed);
}

// With a user area of 0, 0, 1920 x 1040 and a frame of 30 on top and 8 elsewhere, the room is 8,
// 30, 1904 x 1002. Bounds of 400 x 300 at 1800, 900 then move to 1512, 732.
juce::Rectangle<int> MainWindow::PlaceInside(juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                             juce::Rectangle<int> userArea)
{
    const auto room = frame.subtractedFrom(userArea);
    // A frame larger than the user area gives a negative room, hence the floor of zero.
    bounds.setSize(juce::jmax(0, juce::jmin(bounds.getWidth(), room.getWidth())),
                   juce::jmax(0, juce::jmin(bounds.getHeight(), room.getHeight())));
    return bounds.constrainedWithin(room);
}

void MainWindow::closeButtonPressed()
{
    // The application may ask to save documents first.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void MainWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}
} // namespace Corvane::Common
