#pragma once

#include "CommonLookAndFeel.h"

namespace Corvane::Common
{
class ApplicationContext;

// The application's main window: black behind its content, closing asks the application
// to quit, and its placement is remembered in the settings.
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

    MainWindow(const juce::String& name, ApplicationContext& context);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void paint(juce::Graphics&) override;

    ScrollBarLookAndFeel& GetScrollBarLookAndFeel() { return scrollBarLookAndFeel; }

private:
    ApplicationContext& context;
    ScrollBarLookAndFeel scrollBarLookAndFeel;
};
} // namespace Corvane::Common
