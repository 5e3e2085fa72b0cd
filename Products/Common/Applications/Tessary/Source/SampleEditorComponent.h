#pragma once

#include "DividerComponent.h"
#include "KeyZone.h"
#include "SimpleTextButton.h"
#include "ValueSliderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

// The SAMPLE pane of the multisample editor: the selected zone's waveform with its offset
// markers, the playback switches and the three offsets, each bound to the zone's sample
// through the undo manager.
class SampleEditorComponent : public juce::Component, public juce::ValueTree::Listener
{
public:
    class WaveformComponent;

    // Offset edits and waveform markers are numbered alike.
    enum Marker
    {
        kStartMarker = 0,
        kLoopStartMarker = 1,
        kEndMarker = 2,
        kNumMarkers = 3
    };

    SampleEditorComponent(ApplicationContext& context, juce::UndoManager& undoManager);
    ~SampleEditorComponent() override;

    void SetKeyZone(KeyZone* zone);
    KeyZone* GetKeyZone() const { return zone.get(); }

    // The offset edit of a marker.
    ValueEditWithLabelComponent& GetOffsetEdit(int marker);
    WaveformComponent& GetWaveform() { return *waveform; }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void resized() override;

    juce::Label title;
    UndoableTextButton oneShot;
    UndoableTextButton boost;
    ValueSliderWithLabelAndEditComponent loopTune;
    DividerComponent divider;
    juce::Label offsetsLabel;
    ValueEditWithLabelComponent start;
    ValueEditWithLabelComponent end;
    ValueEditWithLabelComponent loopStart;
    std::array<juce::DrawableRectangle, kNumMarkers> swatches;

private:
    void Bind(juce::Value& target, const juce::Identifier& property);
    int SampleFrames() const;

    std::unique_ptr<WaveformComponent> waveform;
    KeyZone::Ptr zone;
    juce::ValueTree observedSample;
    ApplicationContext& context;
    juce::UndoManager& undoManager;
};
} // namespace Corvane::Common
