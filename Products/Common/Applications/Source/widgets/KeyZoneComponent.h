#pragma once

#include "KeyZone.h"
#include "SimpleTextButton.h"
#include "ValueSliderComponent.h"

namespace Corvane::Common
{
class MultiSample;

// The KEY ZONE strip of the multisample editor: the selected zone's keys, tuning, levels
// and colour, each change an undo step of the editor's undo manager.
class KeyZoneComponent : public juce::Component, public juce::ValueTree::Listener, public juce::Button::Listener
{
public:
    // The zone's colour; a click opens a colour picker in a call-out box.
    class ColorSwatch : public juce::Component, public juce::ChangeListener
    {
    public:
        ColorSwatch(juce::UndoManager& undoManager, KeyZoneComponent& panel);
        ~ColorSwatch() override;

        void mouseDown(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        void changeListenerCallback(juce::ChangeBroadcaster*) override;

    private:
        juce::UndoManager& undoManager;
        KeyZoneComponent& panel;
        // The zone the open picker writes to, even when the selection changes meanwhile.
        KeyZone::Ptr pickedZone;
        juce::Component::SafePointer<juce::Component> openPicker;
    };

    // Links the left and right levels; drawn as a padlock with a bracket when on.
    class LinkChannelsButton : public juce::Button
    {
    public:
        LinkChannelsButton();

        void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    KeyZoneComponent(juce::UndoManager& undoManager, MultiSample& document);
    ~KeyZoneComponent() override;

    void SetZone(KeyZone* zone);
    KeyZone* GetZone() const { return zone.get(); }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void buttonClicked(juce::Button*) override;
    void resized() override;

    juce::Label title;
    ValueEditWithLabelComponent bottomKey;
    ValueEditWithLabelComponent originalKey;
    ValueEditWithLabelComponent topKey;
    UndoableTextButton fixedPitch;
    ValueSliderWithLabelAndEditComponent tune;
    ValueSliderWithLabelAndEditComponent leftLevel;
    ValueSliderWithLabelAndEditComponent rightLevel;
    LinkChannelsButton linkButton;
    ColorSwatch colorSwatch;

private:
    void Bind(const juce::Identifier& property, juce::Value& target);

    KeyZone::Ptr zone;
    juce::UndoManager& undoManager;
    MultiSample& document;
};
} // namespace Corvane::Common
