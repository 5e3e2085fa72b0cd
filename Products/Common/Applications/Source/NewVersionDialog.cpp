/*
 * Builds a fixed-size overlay with a message, a toggle and two buttons, and reports the choice
 * through Dismiss. The constructor wires the children and sets the panel size, SetVersionText
 * fills in the message and then shows the overlay, and resized places the children inside
 * panelBounds. The context must outlive the dialog, because the product name is read from it at
 * each offer.
 */
#include "NewVersionDialog.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
namespace
{
constexpr int kPanelWidth = 330;
constexpr int kPanelHeight = 175;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 8;
} // namespace

NewVersionDialog::NewVersionDialog(ApplicationContext& contextToUse, const juce::String& title,
                                   const juce::Font& titleFont, juce::Justification titleJustification)
    : OverlayDialogComponent(title, titleFont, titleJustification),
      messageLabel("new version", juce::Font(14.0f), juce::Justification::centredLeft),
      dontAskToggle("Don't ask me again"), notNowButton("Not Now"), updateButton("Update"), context(&contextToUse)
{
    messageLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    // The casts give the list one element type, which the compiler cannot deduce from pointers to
    // different classes.
    for (juce::Component* child : { (juce::Component*) &messageLabel, (juce::Component*) &dontAskToggle,
                                    (juce::Component*) &notNowButton, (juce::Component*) &updateButton })
        addAndMakeVisible(child);
    for (juce::Button* button : { (juce::Button*) &dontAskToggle, (juce::Button*) &notNowButton,
                                  (juce::Button*) &updateButton })
        button->setWantsKeyboardFocus(false);
    // The result tells the two answers apart: 1 for the update, 0 for declining. The state of
    // dontAskToggle is not part of it and has to be read from the public member.
    updateButton.onClick = [this] { Dismiss(1); };
    notNowButton.onClick = [this] { Dismiss(0); };
    panelBounds.setSize(kPanelWidth, kPanelHeight);
}

void NewVersionDialog::SetVersionText(juce::Component& parent, const juce::String& version, const juce::String&)
{
    messageLabel.setText("Version " + version + " of " + context->GetProductName()
                             + " is now available.\nPress Update to begin download.",
                         juce::dontSendNotification);
    Show(*this, parent, nullptr);
}

void NewVersionDialog::resized()
{
    OverlayDialogComponent::resized();
    // Copied only after the base class has done its layout, so a panel position set there is the
    // one used here.
    const auto panel = panelBounds;
    const int titleBottom = panel.getY() + juce::jmin(panel.getHeight() - kMargin, maxTitleHeight);
    const int buttonsTop = panel.getBottom() - kMargin - kButtonHeight;
    messageLabel.setBounds(panel.getX() + kMargin, titleBottom, panel.getWidth() - 2 * kMargin, 52);
    dontAskToggle.setBounds(panel.getX() + kMargin - 4, buttonsTop, 150, kButtonHeight);
    updateButton.setBounds(panel.getRight() - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
    // Placed leftwards from updateButton, so that one must have its bounds first. With the panel's
    // left edge at 0, updateButton starts at 330 - 16 - 80 = 234 and this one at 234 - 8 - 80 =
    // 146.
    notNowButton.setBounds(updateButton.getX() - kButtonGap - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
}
} // namespace Corvane::Common
