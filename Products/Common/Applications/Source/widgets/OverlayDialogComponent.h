#pragma once

#include "CachedGlyphLabel.h"

#include <memory>

namespace Corvane::Common
{
// The base of in-window dialogs: a translucent backdrop over the parent, a centred panel
// with an optional title row and close button, modal inside the main window.
class OverlayDialogComponent : public juce::Component
{
public:
    static constexpr const char* kComponentName = "OverlayDialog";

    OverlayDialogComponent(const juce::String& title, const juce::Font& font, juce::Justification titleJustification);
    ~OverlayDialogComponent() override;

    // Shows the dialog over the parent as a modal overlay; the manager owns the callback,
    // which receives the result given to Dismiss.
    static void Show(OverlayDialogComponent& dialog, juce::Component& parent,
                     juce::ModalComponentManager::Callback* callback);
    // Ends the dialog when it is modal; otherwise does nothing.
    void Dismiss(int result);

    void resized() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void mouseDown(const juce::MouseEvent&) override;

    int bottomReserve = 16;
    int sideMargin = 16;
    int maxTitleHeight = 38;
    // Its size is the subclass's; its position is set by resized.
    juce::Rectangle<int> panelBounds;
    std::unique_ptr<CachedGlyphLabel> titleLabel;
    std::unique_ptr<juce::Component> closeButton;
    bool escapeCloses = false;
    bool clickCloses = false;
};
} // namespace Corvane::Common
