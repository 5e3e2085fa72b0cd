/*
 * Keeps the window's appearance and life tied to the shared ApplicationContext, which must outlive
 * it. The settings are read on each tooltip query and written once, when the window is destroyed.
 * Closing only passes a quit request to the running application object and does nothing when there
 * is none.
 */
#include "MainWindow.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
MainWindow::HidableTooltipWindow::HidableTooltipWindow(juce::Component* parent, ApplicationContext& contextToUse,
                                                       int delayMs)
    : juce::TooltipWindow(parent, delayMs), context(contextToUse)
{
}

juce::String MainWindow::HidableTooltipWindow::getTipFor(juce::Component& component)
{
    // Read on every query, so switching the setting takes effect at once.
    if (!context.GetUserSettings().getBoolValue(SettingKeys::kEnableTooltips, SettingKeys::kEnableTooltipsDefault))
        return {};
    return juce::TooltipWindow::getTipFor(component);
}

MainWindow::MainWindow(const juce::String& name, ApplicationContext& contextToUse)
    : juce::DocumentWindow(name, juce::Colours::black, juce::DocumentWindow::allButtons), context(contextToUse)
{
}

MainWindow::~MainWindow()
{
    context.GetUserSettings().setValue(SettingKeys::kMainWindow, getWindowStateAsString());
    // The content goes while scrollBarLookAndFeel still exists; the base class destructor would
    // run only after that member is gone.
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    // The application may ask to save documents first.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void MainWindow::paint(juce::Graphics& g) { g.fillAll(juce::Colours::black); }
} // namespace Corvane::Common
