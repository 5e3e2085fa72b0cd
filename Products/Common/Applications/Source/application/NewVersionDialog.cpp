/*
 * Lays out the update offer on an overlay panel and stores the user's answer in the settings.
 * SetVersionText fills in the message and shows the overlay; a button's Dismiss ends it, and the
 * modal callback hands the result to Finished. Result 1 means Update, and whatever else arrives is
 * treated as Not Now.
 */
#include "NewVersionDialog.h"

#include "ApplicationContext.h"
#include "CommonLookAndFeel.h"
#include "DesktopIntegration.h"

namespace Corvane::Common
{
namespace
{
// Positions count from the panel's top-left corner. Both rows are centred in the width of 330: the
// content leaves 26 on either side, the two buttons 70, with 20 between them.
constexpr int kPanelWidth = 330;
constexpr int kPanelHeight = 175;
constexpr int kContentX = 26;
constexpr int kContentWidth = 278;
constexpr int kMessageY = 53;
constexpr int kMessageHeight = 30;
constexpr int kToggleY = 93;
constexpr int kToggleHeight = 15;
constexpr int kButtonY = 133;
constexpr int kButtonWidth = 85;
constexpr int kButtonHeight = 20;
constexpr int kNotNowX = 70;
constexpr int kUpdateX = 175;

juce::Font DialogFont()
{
    // The default look-and-feel may be of another class, in which case a plain 13-point font
    // serves.
    if (auto* lookAndFeel = dynamic_cast<CommonLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        return lookAndFeel->getDefaultFont();
    return juce::Font(13.0f);
}

// A child's bounds inside the box, cut to what is left of the box below its top.
void PlaceInBox(juce::Component& child, const juce::Rectangle<int>& box, int x, int y, int w, int h)
{
    // Only the height is limited. A button at y 133 with height 20 keeps 20 in a box 175 high,
    // gets 7 in one 140 high, and 0 in one 120 high, where the difference is negative.
    child.setBounds(box.getX() + x, box.getY() + y, w, juce::jlimit(0, h, box.getHeight() - y));
}
} // namespace

NewVersionDialog::NewVersionDialog(ApplicationContext& contextToUse, const juce::String& title,
                                   const juce::Font& titleFont, juce::Justification titleJustification)
    : OverlayDialogComponent(title, titleFont, titleJustification),
      messageLabel("new version", DialogFont(), juce::Justification::centredLeft), dontAskToggle("Don't ask me again"),
      notNowButton("Not Now"), updateButton("Update"), context(&contextToUse)
{
    messageLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    for (juce::Component* child : { (juce::Component*) &messageLabel, (juce::Component*) &dontAskToggle,
                                    (juce::Component*) &notNowButton, (juce::Component*) &updateButton })
        addAndMakeVisible(child);
    // A click on one of these does not move the keyboard focus to it.
    for (juce::Button* button :
         { (juce::Button*) &dontAskToggle, (juce::Button*) &notNowButton, (juce::Button*) &updateButton })
        button->setWantsKeyboardFocus(false);
    updateButton.onClick = [this] { Dismiss(1); };
    notNowButton.onClick = [this] { Dismiss(0); };
    panelBounds.setSize(kPanelWidth, kPanelHeight);
}

NewVersionDialog::~NewVersionDialog() = default;

void NewVersionDialog::SetVersionText(juce::Component& parent, const juce::String& version, const juce::String& url)
{
    messageLabel.setText("Version " + version + " of " + context->GetApplicationName()
                             + " is now available.\nPress Update to begin download.",
                         juce::dontSendNotification);
    // The callback runs after this method has returned, possibly after the dialog is deleted. It
    // therefore holds copies of both strings and a pointer that turns null with the dialog.
    juce::Component::SafePointer<NewVersionDialog> safe(this);
    Show(*this, parent, juce::ModalCallbackFunction::create([safe, version, url](int result) {
        if (safe != nullptr)
            safe->Finished(result, version, url);
    }));
}

void NewVersionDialog::Finished(int result, const juce::String& version, const juce::String& url)
{
    auto& settings = context->GetUserSettings();
    if (result == 1)
    {
        // The checker offers https addresses only; anything else is never handed on.
        if (url.startsWithIgnoreCase("https://"))
            Desktop::OpenWithDefaultApplication(url);
        // Choosing Update forgets any version silenced earlier, whatever the toggle says.
        settings.setValue(SettingKeys::kDontAskAgainForUpdateToVersion, juce::String());
    }
    else
    {
        // The setting holds one version: with the toggle on, "2.1" replaces an earlier "2.0"; with
        // it off, the entry is emptied.
        settings.setValue(SettingKeys::kDontAskAgainForUpdateToVersion,
                          dontAskToggle.getToggleState() ? version : juce::String());
    }
}

void NewVersionDialog::resized()
{
    OverlayDialogComponent::resized();
    const auto box = panelBounds;
    PlaceInBox(messageLabel, box, kContentX, kMessageY, kContentWidth, kMessageHeight);
    PlaceInBox(dontAskToggle, box, kContentX, kToggleY, kContentWidth, kToggleHeight);
    PlaceInBox(notNowButton, box, kNotNowX, kButtonY, kButtonWidth, kButtonHeight);
    PlaceInBox(updateButton, box, kUpdateX, kButtonY, kButtonWidth, kButtonHeight);
}
} // namespace Corvane::Common
