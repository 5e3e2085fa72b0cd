#pragma once

#include "CommonLookAndFeel.h"

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

// The application's one top-level window: the menu bar over a scrolling view of the
// content, black behind it. Closing asks the application to quit, and the window keeps
// its placement in the settings and itself on a display.
class MainWindow : public juce::DocumentWindow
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

private:
    void KeepOnDisplay();

    ApplicationContext& context;
    HidableTooltipWindow tooltipWindow;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ScrollBarLookAndFeel> scrollBarLookAndFeel;
};
} // namespace Corvane::Common
