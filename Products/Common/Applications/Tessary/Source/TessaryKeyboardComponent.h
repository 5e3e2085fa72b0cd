#pragma once

#include "KeyZonePlan.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;
class MultiSampleEditorComponent;

// The strip at the bottom of the multisample editor: the 128-key keyboard that plays the
// audition, with the zone bar above it, and the drop target that turns audio files
// dropped onto a key into new key zones.
class TessaryKeyboardComponent : public juce::Component,
                                 public juce::MidiKeyboardState::Listener,
                                 public juce::FileDragAndDropTarget
{
public:
    class TessaryMidiKeyboardComponent;
    class ZoneBarComponent;

    // 128 keys are 75 white keys of 17 px; an octave is 119 px.
    static constexpr int kKeyWidth = 17;
    static constexpr int kKeyboardWidth = 1275;
    static constexpr float kSemitoneWidth = 119.0f / 12.0f;
    static constexpr int kZoneBarHeight = 15;
    static constexpr int kZoneBarGap = 2;
    static constexpr juce::int64 kMaxTotalSampleBytes = 4000000000;

    // The key under a position measured from the keyboard's left edge; it may lie outside
    // 0..127.
    static int KeyAt(float x);

    TessaryKeyboardComponent(ApplicationContext& context, MultiSampleEditorComponent& editor);
    ~TessaryKeyboardComponent() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    // Alt and a click sets the selected zone's original key.
    void mouseDown(const juce::MouseEvent& event) override;

    // juce::MidiKeyboardState::Listener: the keys go to the audition.
    void handleNoteOn(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

    // Selects the zone that holds a played key (message thread).
    void SelectKeyZoneForNote(int key);

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // The original key is detected from the file name alone when exactly one of the setting
    // "ForceUseFileNameForKeyDetection" and the Ctrl key says so.
    bool IsFileNameOnlyDetection() const;
    // Marks the selected zone's original key on the keyboard.
    void UpdateKeyHighlight();

    int GetDragFileCount() const { return dragFileCount; }
    const KeyZonePlan& GetDropPlan() const { return dropPlan; }
    const juce::StringArray& GetInvalidFiles() const { return invalidFiles; }
    int GetLastDropKey() const { return lastDropKey; }

    juce::MidiKeyboardState& GetKeyboardState() { return state; }
    // Also the MIDI input callback that the application registers for every MIDI input.
    TessaryMidiKeyboardComponent& GetKeyboard() { return *keyboard; }
    ZoneBarComponent& GetZoneBar() { return *zoneBar; }
    MultiSampleEditorComponent* GetEditor() const { return editor.getComponent(); }
    ApplicationContext& GetContext() const { return context; }

private:
    void SendToAudition(int status, int key, float velocity);

    ApplicationContext& context;
    juce::Component::SafePointer<MultiSampleEditorComponent> editor;
    juce::MidiKeyboardState state;
    std::unique_ptr<TessaryMidiKeyboardComponent> keyboard;
    std::unique_ptr<ZoneBarComponent> zoneBar;
    int dragFileCount = 0;
    KeyZonePlan dropPlan;
    juce::StringArray invalidFiles;
    int lastDropKey = -1;

    JUCE_DECLARE_NON_COPYABLE(TessaryKeyboardComponent)
};

// The keyboard itself: marks the selected zone's original key and the keys held on MIDI
// inputs, and shows the drop overlay while files are dragged over it.
class TessaryKeyboardComponent::TessaryMidiKeyboardComponent : public juce::MidiKeyboardComponent,
                                                               public juce::MidiInputCallback
{
public:
    TessaryMidiKeyboardComponent(TessaryKeyboardComponent& owner, juce::MidiKeyboardState& state);

    void SetHighlightedNote(int key, juce::Colour colour);
    void ClearHighlightedNote();
    int GetHighlightedNote() const { return highlightedNote; }
    juce::Colour GetHighlightColour() const { return highlightColour; }

    // MIDI input thread: only the atomic masks change here.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    // Forgets every held key, as before the callback is registered again.
    void ClearMidiHeldKeys();
    juce::uint16 GetMidiHeldMask(int key) const;
    bool IsDrawnAsMidiHeld(int key) const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void drawWhiteNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;

private:
    bool IsMidiHeld(int key) const;
    void RepaintKey(int key);
    juce::String OverlayMessage() const;

    int highlightedNote = -1;
    juce::Colour highlightColour;
    TessaryKeyboardComponent& owner;
    std::array<std::atomic<juce::uint16>, 128> midiHeld;
    std::array<bool, 128> midiDrawn {};
    std::atomic<bool> midiUpdatePending { false };
    // Made here on the message thread; the MIDI thread only copies it.
    juce::Component::SafePointer<TessaryKeyboardComponent> safeOwner;
};
} // namespace Corvane::Common
