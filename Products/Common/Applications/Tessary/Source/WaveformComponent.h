#pragma once

#include "KeyZone.h"
#include "SampleEditorComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace Corvane::Common
{
// The selected zone's waveform, drawn from the sample's 16-bit frames in memory, with the
// Start, Loop Start and End markers that the user drags, two zoom controls, a scroll bar
// and an information line. A dropped audio file replaces the shown sample or, with no zone
// shown, becomes a new zone.
class SampleEditorComponent::WaveformComponent : public juce::Component,
                                                 public juce::FileDragAndDropTarget,
                                                 public juce::ScrollBar::Listener,
                                                 public juce::Slider::Listener,
                                                 public juce::ValueTree::Listener,
                                                 public juce::ChangeListener,
                                                 public juce::FocusChangeListener
{
public:
    // Draws exactly from the frames when zoomed in, from the cached thumbnail otherwise.
    class MyAudioThumbnail : public juce::AudioThumbnail
    {
    public:
        using juce::AudioThumbnail::AudioThumbnail;

        void drawChannel(juce::Graphics& g, const juce::Rectangle<int>& area, double startTime, double endTime,
                         int channelNum, float verticalZoomFactor) override;

        // The reader last handed to the thumbnail, which owns it.
        juce::AudioFormatReader* reader = nullptr;
    };

    // A thin track with a bar for a thumb; a double click resets it.
    class ZoomSlider : public juce::Slider
    {
    public:
        explicit ZoomSlider(bool horizontal);

        void paint(juce::Graphics& g) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
    };

    static constexpr int kThumbnailCacheSize = 10;
    static constexpr int kSourceFramesPerThumbnailPoint = 256;
    static constexpr double kShortestVisibleSeconds = 0.0005;

    WaveformComponent(ApplicationContext& context, SampleEditorComponent& owner, juce::UndoManager& undoManager);
    ~WaveformComponent() override;

    void SetKeyZone(KeyZone* zone);
    void UpdateZoom();
    void ResetZoom();
    juce::Rectangle<int> GetWaveformArea() const;
    juce::Value GetMarkerValue(int marker) const;
    juce::Rectangle<float> GetMarkerBounds(int marker) const;
    int HitTestMarker(juce::Point<float> point) const;
    void SetVisibleRange(juce::Range<double> range);
    juce::Range<double> GetVisibleRange() const { return { visibleStart, visibleEnd }; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    void sliderValueChanged(juce::Slider* slider) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void globalFocusChanged(juce::Component* focusedComponent) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    KeyZone* GetKeyZone() const { return zone.get(); }
    int GetSelectedMarker() const { return selectedMarker; }
    int GetHoveredMarker() const { return hoveredMarker; }
    int GetDraggedMarker() const { return draggedMarker; }
    juce::Label& GetInformationLabel() { return information; }
    ZoomSlider& GetHorizontalZoom() { return horizontalZoom; }
    ZoomSlider& GetVerticalZoom() { return verticalZoom; }
    juce::ScrollBar& GetScrollBar() { return scrollBar; }
    MyAudioThumbnail& GetThumbnail() { return thumbnail; }

private:
    const SampleAudioData* AudioData() const;
    double SampleRate() const;
    bool IsOneShot() const;
    int MarkerFrames(int marker) const;
    void FollowScrollBar();

    ApplicationContext& context;
    SampleEditorComponent& owner;
    juce::UndoManager& undoManager;
    juce::Label information;
    ZoomSlider horizontalZoom { true };
    ZoomSlider verticalZoom { false };
    juce::ScrollBar scrollBar { false };
    double visibleStart = 0.0;
    double visibleEnd = 0.0;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { kThumbnailCacheSize };
    MyAudioThumbnail thumbnail { kSourceFramesPerThumbnailPoint, formatManager, thumbnailCache };
    KeyZone::Ptr zone;
    juce::ValueTree observedSample;
    int selectedMarker = kStartMarker;
    int hoveredMarker = -1;
    int draggedMarker = -1;
    int dragStartValue = 0;
    juce::Value markerValue;
};
} // namespace Corvane::Common
