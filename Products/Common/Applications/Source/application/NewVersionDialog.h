#pragma once

#include "OverlayDialogComponent.h"

namespace Corvane::Common
{
class ApplicationContext;

// The overlay that offers a newer version of the application: "Update" opens the
// download, "Not Now" closes, and "Don't ask me again" keeps the version from being
// offered at start-up again.
class NewVersionDialog : public OverlayDialogComponent
{
public:
    NewVersionDialog(ApplicationContext& context, const juce::String& title, const juce::Font& titleFont,
                     juce::Justification titleJustification);
    ~NewVersionDialog() override;

    // Shows the offer over the parent as its modal overlay.
    void SetVersionText(juce::Component& parent, const juce::String& version, const juce::String& url);

    void resized() override;

    CachedGlyphLabel messageLabel;
    juce::ToggleButton dontAskToggle;
    juce::TextButton notNowButton;
    juce::TextButton updateButton;

private:
    void Finished(int result, const juce::String& version, const juce::String& url);

    ApplicationContext* context;
};
} // namespace Corvane::Common
