#pragma once

#include "CommonLookAndFeel.h"
#include "DropRefusal.h"

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

// The application's one top-level window: the menu bar over a scrolling view of the
// content, black behind it. Closing asks the application to quit, and the window keeps
// its placement in the settings and itself on a display. Drags from other programs that
// none of its components takes are refused.
class MainWindow : public juce::DocumentWindow, public Desktop::RefusedDropTarget
{
public:
    // The tooltip window that the setting "EnableTooltips" switches off at once.
    class HidableTooltipWindow : public juce::TooltipWindow
    {
    public:
        HidableTooltipWindow(juce::Component* parent, ApplicationContext& context, int delayMs = 700);

        juce::String getTipFor(juce::Component&) override;

    private:
        ApplicationContext& context;
    };

    static constexpr int kScrollBarThickness = 12;

    // The window shows and owns the content.
    MainWindow(ApplicationContext& context, const juce::String& title, juce::Component* content,
               juce::MenuBarModel* menuBarModel);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void paint(juce::Graphics&) override;

    juce::Viewport& GetViewport() { return *viewport; }
    juce::Component* GetContent() const { return viewport->getViewedComponent(); }
    HidableTooltipWindow& GetTooltipWindow() { return tooltipWindow; }

    // Keeps the whole window, its frame included, on the display that holds most of it;
    // called after every change of size. A window larger than the display's user area is
    // made smaller, and the viewport scrolls its content.
    void KeepOnDisplay();
    // Where a window whose client area has these bounds, inside that frame, goes to lie
    // wholly inside the user area: as large as it is or as the area allows, moved in no
    // further than it must.
    static juce::Rectangle<int> PlaceInside(juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                            juce::Rectangle<int> userArea);

private:
    ApplicationContext& context;
    HidableTooltipWindow tooltipWindow;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ScrollBarLookAndFeel> scrollBarLookAndFeel;
};
} // namespace Corvane::Common
