#pragma once

#include "KeyZone.h"
#include "TessaryKeyboardComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// The strip above the keyboard that draws every key zone over its keys. A zone is
// selected by a click, resized by dragging an edge, moved by dragging its body and deleted
// with the Delete key; while audio files are dragged over the keyboard it previews the
// zones a drop would make.
class TessaryKeyboardComponent::ZoneBarComponent : public juce::Component,
                                                   public juce::DragAndDropTarget,
                                                   public juce::DragAndDropContainer,
                                                   public juce::ValueTree::Listener,
                                                   public juce::AsyncUpdater
{
public:
    // What a press or the pointer is on.
    enum Part
    {
        kNothing = 0,
        kBottomEdge = 1,
        kTopEdge = 2,
        kBody = 3
    };

    struct Hit
    {
        KeyZone::Ptr zone;
        int part = kNothing;
    };

    static constexpr const char* kZoneDragDescription = "zone";
    // Pixels the pointer moves before a press on a zone becomes a move.
    static constexpr int kMoveThreshold = 4;

    ZoneBarComponent(ApplicationContext& context, MultiSampleEditorComponent& editor,
                     TessaryKeyboardComponent& keyboardComponent);
    ~ZoneBarComponent() override;

    // Key cells line up with the keyboard; the last one reaches the bar's right edge.
    juce::Rectangle<float> GetKeyCellBounds(int key) const;
    juce::Rectangle<float> GetZoneBounds(const KeyZone& zone) const;
    static int GetKeyAt(float x);
    Hit HitTestZone(juce::Point<float> position) const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // juce::DragAndDropTarget: the bar's own zone moves.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void handleAsyncUpdate() override;

    void UpdateKeyHighlight();
    void paint(juce::Graphics& g) override;

    int GetPressMode() const { return pressMode; }
    int GetHoverMode() const { return hoverMode; }
    int GetHoverEdgeKey() const { return hoverEdgeKey; }
    bool IsDragging() const { return dragging; }
    KeyZone* GetDraggedZone() const { return draggedZone.get(); }
    KeyZone* GetHoveredZone() const { return hoveredZone.get(); }

private:
    float HandleWidth(const KeyZone& zone) const;
    bool IsDragValueIdle() const { return dragValue.refersToSameSourceAs(idleValue); }
    void StartZoneDrag(const juce::MouseEvent& event);
    void DragZoneEdge(const juce::MouseEvent& event);

    ApplicationContext& context;
    juce::Component::SafePointer<MultiSampleEditorComponent> editor;
    TessaryKeyboardComponent& keyboardComponent;
    juce::ValueTree observedTree;
    juce::Value dragValue;
    juce::Value transactionValue;
    juce::Value idleValue;
    int pressMode = kNothing;
    int hoverMode = kNothing;
    int hoverEdgeKey = -1;
    KeyZone::Ptr draggedZone;
    KeyZone::Ptr hoveredZone;
    int dragStartKey = 0;
    bool dragging = false;
};
} // namespace Corvane::Common
