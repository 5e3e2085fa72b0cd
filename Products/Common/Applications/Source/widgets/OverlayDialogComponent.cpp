/*
 * Shows a dialog as a modal layer that covers its parent, with a centred panel painted on a
 * backdrop. Show() clears menus away, attaches the dialog and makes it modal; Escape, a click or a
 * direct call to Dismiss() ends that state and detaches it. Neither step deletes the dialog, so
 * its owner keeps it alive and can show it again.
 */
#include "OverlayDialogComponent.h"

#include "CommonLookAndFeel.h"

#include <vector>

namespace Corvane::Common
{
namespace
{
constexpr int kMaxCloseButtonSize = 17;
}

OverlayDialogComponent::OverlayDialogComponent(const juce::String& title, const juce::Font& font,
                                               juce::Justification titleJustification)
    : juce::Component(kComponentName)
{
    setWantsKeyboardFocus(true);
    if (title.isNotEmpty())
    {
        titleLabel = std::make_unique<CachedGlyphLabel>(title, font, juce::Justification::centredLeft);
        titleLabel->setJustificationType(titleJustification);
        titleLabel->setBorderSize({ 0, 0, 0, 0 });
        // Looked up once, before the dialog has a parent, so a look-and-feel set later does not
        // change the title colour.
        titleLabel->setColour(juce::Label::textColourId, findColour(CommonLookAndFeel::dialogTitleTextColourId));
        addAndMakeVisible(*titleLabel);
    }
}

OverlayDialogComponent::~OverlayDialogComponent()
{
    // Passing false also counts a dialog that lies beneath another modal component.
    if (isCurrentlyModal(false))
        exitModalState(0);
}

void OverlayDialogComponent::Show(OverlayDialogComponent& dialog, juce::Component& parent,
                                  juce::ModalComponentManager::Callback* callback)
{
    // Menus and other transient modal components close; overlays below stay modal.
    auto* manager = juce::ModalComponentManager::getInstance();
    // Collected first because closing components changes the modal list, and held by safe pointers
    // because closing one may delete another. Overlays are recognised by component name alone, so
    // a renamed dialog would be closed here as well.
    std::vector<juce::Component::SafePointer<juce::Component>> transient;
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        if (auto* modal = manager->getModalComponent(i); modal != nullptr && modal->getName() != kComponentName)
            transient.emplace_back(modal);
    for (auto& modal : transient)
        if (modal != nullptr)
            modal->exitModalState(0);

    dialog.setVisible(true);
    parent.addAndMakeVisible(dialog);
    dialog.setBounds(parent.getLocalBounds());
    // Comes last because taking the focus needs a component that is showing. The modal manager
    // owns the callback; the final false keeps it from deleting the dialog.
    dialog.enterModalState(true, callback, false);
}

void OverlayDialogComponent::Dismiss(int result)
{
    // Makes a repeated call harmless.
    if (!isCurrentlyModal(false))
        return;
    // The callback runs later from the message loop, not inside this call.
    exitModalState(result);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
}

void OverlayDialogComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int pw = panelBounds.getWidth(), ph = panelBounds.getHeight();
    panelBounds.setPosition(w / 2 - pw / 2, h / 2 - ph / 2);

    const int panelHeight = juce::jmax(ph, 0);
    // The title row gives way to the bottom reserve: with a panel height of 60, a reserve of 40
    // and a maximum of 30 it is 20 high, and 0 once the reserve fills the panel.
    const int th = juce::jmin(panelHeight - juce::jmin(panelHeight, bottomReserve), maxTitleHeight);
    int tw = juce::jmax(pw - 2 * sideMargin, 0);
    const int rowX = panelBounds.getX() + sideMargin;
    const int rowY = panelBounds.getY();
    if (closeButton != nullptr)
    {
        const int s = juce::jmin(th, kMaxCloseButtonSize);
        const int m = juce::jmin(tw, s);
        // The button takes the right end of the row and the title the rest. If only 10 px are
        // left, a 17 px button is centred over them and the title gets none.
        closeButton->setBounds(rowX + (tw - m) + (m - s) / 2, rowY + (th - s) / 2, s, s);
        tw -= m;
    }
    if (titleLabel != nullptr)
        titleLabel->setBounds(rowX, rowY, tw, th);
}

void OverlayDialogComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(CommonLookAndFeel::dialogBackdropColourId));
    g.setColour(findColour(CommonLookAndFeel::dialogBackgroundColourId));
    g.fillRect(panelBounds);
    g.setColour(findColour(CommonLookAndFeel::dialogOutlineColourId));
    g.drawRect(panelBounds, 1);
}

bool OverlayDialogComponent::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (escapeCloses && key.getKeyCode() == juce::KeyPress::escapeKey && !modifiers.isShiftDown()
        && !modifiers.isCtrlDown() && !modifiers.isAltDown())
    {
        Dismiss(0);
        return true;
    }
    return false;
}

// Children receive their own clicks; a click elsewhere counts, including one on the painted panel.
void OverlayDialogComponent::mouseDown(const juce::MouseEvent&)
{
    if (clickCloses)
        Dismiss(0);
}
} // namespace Corvane::Common
