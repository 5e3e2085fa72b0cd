#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// The content of the about box: the product logo over a dark gradient, the legal notice
// and the version along the bottom.
class AboutComponent : public juce::Component
{
public:
    explicit AboutComponent(const juce::String& logoResourceName);

    void resized() override;
    void paint(juce::Graphics&) override;

    juce::Image logo;
    juce::Label noticeLabel;
    juce::Label versionLabel;
};

// Opens the about box (600 x 400, "About " + the application name) asynchronously; the
// caller keeps owning the component.
juce::DialogWindow* ShowAboutBox(AboutComponent& about);
} // namespace Corvane::Common
