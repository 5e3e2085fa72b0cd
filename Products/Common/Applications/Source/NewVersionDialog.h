#pragma once

#include "OverlayDialogComponent.h"

namespace Corvane::Common
{
class ApplicationContext;

// The overlay that offers a newer version of the application.
class NewVersionDialog : public OverlayDialogComponent
{
public:
    NewVersionDialog(ApplicationContext& context, const juce::String& title, const juce::Font& titleFont,
                     juce::Justification titleJustification);

    // Shows the offer over the parent as its modal overlay.
    void SetVersionText(juce::Component& parent, const juce::String& version, const juce::String& url);

    void resized() override;

    CachedGlyphLabel messageLabel;
    juce::ToggleButton dontAskToggle;
    juce::TextButton notNowButton;
    juce::TextButton updateButton;

private:
    ApplicationContext* context;
};
} // namespace Corvane::Common
