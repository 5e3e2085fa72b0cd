/*
 * Turns three kinds of input on the key strip into actions: presses on the drawn keys, notes from
 * MIDI inputs and audio files dragged over it. Pressed keys pass through the keyboard state to its
 * listener, which queues them for the audition and selects the matching zone. MIDI inputs bypass
 * that state: their thread sets atomic masks and posts the zone selection, and a timer then
 * repaints the keys that changed. During a drag, the plan built for the key under the mouse drives
 * the frame, the overlay text and finally the drop.
 */
#include "TessaryKeyboardComponent.h"

#include "ApplicationContext.h"
#include "AudioFileNames.h"
#include "CommonColours.h"
#include "MultiSampleEditorComponent.h"
#include "TessaryAudioProcessor.h"
#include "ZoneBarComponent.h"

#include <cmath>

namespace Corvane::Common
{
namespace keyboard_view
{
namespace
{
const juce::Colour kBackground { 0xff262626 };
const juce::Colour kDropFitsFrame { 0xff39ff14 };
const juce::Colour kDropRefusedFrame { 0xff8f1300 };
constexpr int kDropFrameThickness = 2;
constexpr int kMargin = 5;
// Status bytes with a zero channel nibble: they build channel 1 messages and also match an
// incoming status once its channel is masked off.
constexpr juce::uint8 kNoteOn = 0x90;
constexpr juce::uint8 kNoteOff = 0x80;

// Every entry a WAV or AIFF file, or a folder that holds at least one.
bool IsAcceptableEntry(const juce::String& path)
{
    if (path.isEmpty())
        return false;
    const juce::File entry(path);
    if (entry.isDirectory())
        return !FindAudioFilesIn(entry).isEmpty();
    return entry.existsAsFile() && HasAudioFileExtension(entry);
}

// Expands folders in place, so the files follow the order of the dropped entries. Nothing is
// filtered here, because isInterestedInFileDrag has already refused a drag with an unacceptable
// entry.
juce::Array<juce::File> DroppedAudioFiles(const juce::StringArray& entries)
{
    juce::Array<juce::File> files;
    for (const auto& path : entries)
    {
        const juce::File entry(path);
        if (entry.isDirectory())
            files.addArray(FindAudioFilesIn(entry));
        else
            files.add(entry);
    }
    return files;
}
} // namespace
} // namespace keyboard_view

// Divides the width evenly by semitone and ignores the shapes of black and white keys. An x of 595
// gives 60, 5 gives 1 (0.504 rounded) and -5 gives -1.
int TessaryKeyboardComponent::KeyAt(float x)
{
    // Halves round away from zero.
    return (int) std::lround(x / kSemitoneWidth);
}

// The editor is held through a SafePointer, which turns null when the editor is deleted; the
// methods here test for that before they use it.
TessaryKeyboardComponent::TessaryKeyboardComponent(ApplicationContext& contextToUse, MultiSampleEditorComponent& owner)
    : context(contextToUse), editor(&owner)
{
    keyboard = std::make_unique<TessaryMidiKeyboardComponent>(*this, state);
    addAndMakeVisible(*keyboard);
    state.addListener(this);
    keyboard->addMouseListener(this, true);
    zoneBar = std::make_unique<ZoneBarComponent>(context, owner, *this);
    addAndMakeVisible(*zoneBar);
}

// Both listener registrations end first, so no callback arrives during teardown. The children then
// go in reverse order of their making, while the state that the keyboard is attached to still
// exists.
TessaryKeyboardComponent::~TessaryKeyboardComponent()
{
    keyboard->removeMouseListener(this);
    state.removeListener(this);
    zoneBar.reset();
    keyboard.reset();
}

// Centres the fixed-width keyboard; in a narrower strip x turns negative and both ends are cut off
// about equally. At 1300 by 100 the bar sits at x 12, y 5 and the keys fill 73 px from y 22. When
// height runs short the keys shrink first, then the gap, then the bar.
void TessaryKeyboardComponent::resized()
{
    const int x = (juce::jmax(getWidth(), 0) - kKeyboardWidth) / 2;
    const int h = juce::jmax(getHeight() - 2 * keyboard_view::kMargin, 0);
    const int barHeight = juce::jmin(kZoneBarHeight, h);
    const int gap = juce::jmin(kZoneBarGap, h - barHeight);
    zoneBar->setBounds(x, keyboard_view::kMargin, kKeyboardWidth, barHeight);
    keyboard->setBounds(x, keyboard_view::kMargin + barHeight + gap, kKeyboardWidth, h - barHeight - gap);
}

void TessaryKeyboardComponent::paint(juce::Graphics& g)
{
    g.fillAll(keyboard_view::kBackground);
    // Clearing from inside paint settles at once: the first call repaints the old key and stores
    // -1, and later calls find nothing to repaint.
    if (editor == nullptr || editor->GetSelectedZoneIndex() < 0)
        keyboard->ClearHighlightedNote();
    if (dragFileCount != 0)
    {
        // The children are painted over this frame, but it shows along the top and bottom because
        // it is 2 px thick inside a 5 px margin.
        g.setColour(dropPlan.entries.empty() ? keyboard_view::kDropRefusedFrame : keyboard_view::kDropFitsFrame);
        g.drawRect(getLocalBounds(), keyboard_view::kDropFrameThickness);
    }
}

void TessaryKeyboardComponent::mouseDown(const juce::MouseEvent& event)
{
    if (editor == nullptr || editor->GetDocument().GetNumKeyZones() < 1 || !event.mods.isAltDown())
        return;
    // The position as the event gives it, relative to the pressed component.
    const int key = keyboard->getNoteAndVelocityAtPosition(event.position).note;
    if (key < 0 || key > 127)
        return;
    KeyZone::Ptr zone = editor->GetSelectedZone();
    if (zone == nullptr || zone->fixedPitch.get())
        return;
    // Opens a fresh undo step, so that what follows is not merged with the previous edit.
    editor->GetUndoManager().beginNewTransaction("Change Original Key");
    zone->originalKey = key;
}

void TessaryKeyboardComponent::SendToAudition(int status, int key, float velocity)
{
    TessaryAudioProcessor* processor = context.GetAudioProcessor();
    if (processor == nullptr)
        return;
    // Scales 0..1 to the MIDI range, so 0.5 becomes 64 and 1.0 becomes 127.
    const int v = juce::jlimit(0, 127, juce::roundToInt(velocity * 127.0f));
    // Always MIDI channel 1, whatever channel the state reports.
    const juce::MidiMessage message(status, key & 0x7f, v);
    const juce::ScopedLock lock(processor->GetPendingMidiLock());
    processor->GetPendingMidi().addEvent(message, 0);
}

// Runs for notes that go through the keyboard state. Notes from MIDI inputs call
// SelectKeyZoneForNote on their own and are not queued for the audition here.
void TessaryKeyboardComponent::handleNoteOn(juce::MidiKeyboardState*, int, int key, float velocity)
{
    SendToAudition(keyboard_view::kNoteOn, key, velocity);
    SelectKeyZoneForNote(key);
}

void TessaryKeyboardComponent::handleNoteOff(juce::MidiKeyboardState*, int, int key, float velocity)
{
    SendToAudition(keyboard_view::kNoteOff, key, velocity);
}

void TessaryKeyboardComponent::SelectKeyZoneForNote(int key)
{
    if (editor == nullptr)
        return;
    const bool requireCommandKey = context.GetUserSettings().getBoolValue(
        SettingKeys::kRequireCommandKeyForSelectZone, SettingKeys::kRequireCommandKeyForSelectZoneDefault);
    // A MIDI note carries no modifier state, so the key is read live at this moment.
    if (requireCommandKey && !juce::ModifierKeys::getCurrentModifiersRealtime().isCommandDown())
        return;
    MultiSample& document = editor->GetDocument();
    if (document.GetNumKeyZones() == 0)
        return;
    KeyZone::Ptr zone = document.FindKeyZoneForKey(key);
    // A key without a zone leaves the selection alone, and a repeated note in the selected zone
    // posts nothing.
    if (zone == nullptr || zone == editor->GetSelectedZone())
        return;
    editor->PostSelectZone(document.IndexOfKeyZone(zone.get()), false);
}

bool TessaryKeyboardComponent::IsFileNameOnlyDetection() const
{
    const bool forced = context.GetUserSettings().getBoolValue(SettingKeys::kForceUseFileNameForKeyDetection,
                                                               SettingKeys::kForceUseFileNameForKeyDetectionDefault);
    // Holding Ctrl inverts the setting for this drag.
    return forced != juce::ModifierKeys::getCurrentModifiersRealtime().isCommandDown();
}

void TessaryKeyboardComponent::UpdateKeyHighlight()
{
    zoneBar->UpdateKeyHighlight();
}

bool TessaryKeyboardComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (files.isEmpty())
        return false;
    for (const auto& path : files)
        if (!keyboard_view::IsAcceptableEntry(path))
            return false;
    // A plan left from an earlier drag must not be dropped. The key -1 lies off the keyboard, so
    // the first move over keys 0 to 127 builds a new plan.
    dropPlan.Clear();
    lastDropKey = -1;
    return true;
}

void TessaryKeyboardComponent::fileDragMove(const juce::StringArray& files, int x, int)
{
    dragFileCount = files.size();
    // The mouse x belongs to the strip and is made relative to the keyboard: with the keyboard at
    // 12, 607 becomes 595, which is key 60.
    const int key = KeyAt((float) (x - keyboard->getX()));
    // Planning walks the dropped folders again, so it runs when the key changes and not on every
    // mouse move.
    if (key != lastDropKey && editor != nullptr)
    {
        invalidFiles.clear();
        // A failed plan is emptied, and emptiness is the sign of refusal that the frame, the
        // overlay text and the drop all test.
        if (!editor->PlanNewZones(dropPlan, keyboard_view::DroppedAudioFiles(files), IsFileNameOnlyDetection(),
                                  invalidFiles, key))
            dropPlan.Clear();
        // Stored after a failure too, so a mouse resting on the same key does not plan again.
        lastDropKey = key;
    }
    repaint();
}

void TessaryKeyboardComponent::fileDragExit(const juce::StringArray&)
{
    dragFileCount = 0;
    repaint();
}

void TessaryKeyboardComponent::filesDropped(const juce::StringArray&, int, int)
{
    dragFileCount = 0;
    // The plan made at the last key change is the one the user saw.
    if (editor != nullptr && !dropPlan.entries.empty() && dropPlan.totalSampleBytes < kMaxTotalSampleBytes)
        editor->AddKeyZones(dropPlan);
    repaint();
}

TessaryKeyboardComponent::TessaryMidiKeyboardComponent::TessaryMidiKeyboardComponent(
    TessaryKeyboardComponent& ownerToServe, juce::MidiKeyboardState& stateToUse)
    : juce::MidiKeyboardComponent(stateToUse, juce::KeyboardComponentBase::horizontalKeyboard), owner(ownerToServe),
      safeOwner(&ownerToServe)
{
    // Before C++20 a default-constructed atomic has no defined value, so the masks are cleared by
    // hand.
    for (auto& mask : midiHeld)
        mask.store(0);
    setKeyWidth((float) kKeyWidth);
    setAvailableRange(0, 127);
    setOctaveForMiddleC(4);
    // The computer keyboard does not play it.
    setWantsKeyboardFocus(false);
    setColour(mouseOverKeyOverlayColourId, juce::Colour(0x00ffffff));
    setColour(keyDownOverlayColourId, CommonColours::highlight.withAlpha(0.3f));
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::RepaintKey(int key)
{
    // Callers may pass -1 for "no key"; the range test turns that into no repaint.
    if (key >= 0 && key <= 127)
        repaint(getRectangleForKey(key).getSmallestIntegerContainer());
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::SetHighlightedNote(int key, juce::Colour colour)
{
    if (highlightedNote != key)
        RepaintKey(highlightedNote);
    highlightedNote = key;
    highlightColour = colour;
    // Repainted even when the key is unchanged, because its colour may be new.
    RepaintKey(key);
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::ClearHighlightedNote()
{
    // The old key must be repainted before its number is forgotten.
    RepaintKey(highlightedNote);
    highlightedNote = -1;
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::handleIncomingMidiMessage(juce::MidiInput*,
                                                                                       const juce::MidiMessage& message)
{
    const juce::uint8* data = message.getRawData();
    // The code below reads three bytes, so shorter messages such as clock or program change are
    // dropped.
    if (message.getRawDataSize() < 3)
        return;
    const int type = data[0] & 0xf0;
    // One bit per channel: status 0x93 gives type 0x90 and bit 8. A key held on two channels
    // therefore stays lit until both release it.
    const auto channelBit = (juce::uint16)(1u << (data[0] & 0x0f));
    const int key = data[1] & 0x7f;
    if (type == keyboard_view::kNoteOn && data[2] != 0)
    {
        // The mask changes before the flag is raised, so a timer pass that sees the flag also sees
        // the new mask.
        midiHeld[(size_t) key].fetch_or(channelBit);
        midiUpdatePending.store(true);
        auto target = safeOwner;
        // The lambda carries its own SafePointer and key instead of this: the strip may be gone by
        // the time it runs, and then nothing happens.
        juce::MessageManager::callAsync([target, key] {
            if (auto* keyboardOwner = target.getComponent())
                keyboardOwner->SelectKeyZoneForNote(key);
        });
    }
    else if (type == keyboard_view::kNoteOff || type == keyboard_view::kNoteOn)
    {
        midiHeld[(size_t) key].fetch_and((juce::uint16) ~channelBit);
        midiUpdatePending.store(true);
    }
    else if (type == 0xb0 && data[1] == 123)
    {
        // All notes off, on any channel.
        ClearMidiHeldKeys();
    }
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::ClearMidiHeldKeys()
{
    for (auto& mask : midiHeld)
        mask.store(0);
    midiUpdatePending.store(true);
}

juce::uint16 TessaryKeyboardComponent::TessaryMidiKeyboardComponent::GetMidiHeldMask(int key) const
{
    return key >= 0 && key <= 127 ? midiHeld[(size_t) key].load() : (juce::uint16) 0;
}

// Reports what the last timer pass recorded, which can lag behind the live mask.
bool TessaryKeyboardComponent::TessaryMidiKeyboardComponent::IsDrawnAsMidiHeld(int key) const
{
    return key >= 0 && key <= 127 && midiDrawn[(size_t) key];
}

bool TessaryKeyboardComponent::TessaryMidiKeyboardComponent::IsMidiHeld(int key) const
{
    return GetMidiHeldMask(key) != 0;
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::timerCallback()
{
    // The base class uses the same timer for its own key updates, which would stop without this
    // call.
    juce::MidiKeyboardComponent::timerCallback();
    // The flag is cleared before the scan, so a message that arrives during the scan raises it
    // again for the next tick. Cleared afterwards, that change could be lost.
    if (!midiUpdatePending.exchange(false))
        return;
    for (int key = 0; key < 128; ++key)
    {
        const bool held = IsMidiHeld(key);
        if (held != midiDrawn[(size_t) key])
        {
            midiDrawn[(size_t) key] = held;
            RepaintKey(key);
        }
    }
}

// An empty plan is explained by the invalid files if there are some, otherwise by lack of room. A
// filled plan shows the detection method or, at the limit, the size message.
juce::String TessaryKeyboardComponent::TessaryMidiKeyboardComponent::OverlayMessage() const
{
    const KeyZonePlan& plan = owner.GetDropPlan();
    const juce::StringArray& invalid = owner.GetInvalidFiles();
    if (plan.entries.empty())
        return invalid.isEmpty() ? juce::String("New zones will not fit")
                                 : "Invalid audio files: " + invalid.joinIntoString(", ");
    if (plan.totalSampleBytes < kMaxTotalSampleBytes)
        return juce::String(owner.IsFileNameOnlyDetection() ? "Exclusively using filename"
                                                            : "Using audio file metadata and filename")
               + " for sample Original Key detection. ";
    return "Total Multisample size would exceed 4GB";
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::paint(juce::Graphics& g)
{
    juce::MidiKeyboardComponent::paint(g);
    if (owner.GetDragFileCount() == 0)
        return;
    // Alpha 0xbb is about 73 percent, so the keys already painted stay faintly visible under the
    // text.
    g.fillAll(juce::Colour(0xbb000000));
    g.setColour(juce::Colour(0xffffffff));
    g.setFont(g.getCurrentFont().withHeight(22.0f));
    g.drawText(OverlayMessage(), getLocalBounds(), juce::Justification::centred, true);
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::drawWhiteNote(int key, juce::Graphics& g,
                                                                           juce::Rectangle<float> area, bool isDown,
                                                                           bool, juce::Colour lineColour,
                                                                           juce::Colour textColour)
{
    // isDown covers notes in the keyboard state; the mask adds the MIDI inputs, which do not enter
    // that state.
    juce::Colour c = isDown || IsMidiHeld(key) ? findColour(keyDownOverlayColourId) : juce::Colours::transparentWhite;
    if (key == highlightedNote)
        c = c.interpolatedWith(highlightColour, 0.65f);
    g.setColour(c);
    g.fillRect(area);

    const juce::String text = getWhiteNoteText(key);
    if (text.isNotEmpty())
    {
        g.setColour(textColour);
        g.setFont(g.getCurrentFont().withHeight(juce::jmin(12.0f, getKeyWidth() * 0.9f)).withHorizontalScale(0.8f));
        g.drawText(text, area.withTrimmedLeft(1.0f).withTrimmedBottom(2.0f), juce::Justification::centredBottom, false);
    }

    if (!lineColour.isTransparent())
    {
        g.setColour(lineColour);
        g.fillRect(area.withWidth(1.0f));
        // Keys draw their left edge, so the last one adds the line on the right that no neighbour
        // would draw.
        if (key == 127)
            g.fillRect(area.expanded(1.0f, 0.0f).removeFromRight(1.0f));
    }
}

void TessaryKeyboardComponent::TessaryMidiKeyboardComponent::drawBlackNote(int key, juce::Graphics& g,
                                                                           juce::Rectangle<float> area, bool isDown,
                                                                           bool, juce::Colour fillColour)
{
    g.setColour(fillColour);
    g.fillRect(area);
    // A key held by a MIDI input alone skips the flat fill below and shows its tint on the raised
    // face, while a pressed key ends flat with a border.
    juce::Colour c = isDown || IsMidiHeld(key) ? findColour(keyDownOverlayColourId) : fillColour;
    const bool highlighted = key == highlightedNote;
    if (isDown || highlighted)
    {
        if (highlighted)
            c = c.interpolatedWith(highlightColour, 0.65f);
        g.setColour(c);
        g.fillRect(area);
        if (isDown)
        {
            g.setColour(fillColour);
            g.drawRect(area);
            return;
        }
    }
    g.setColour(c.brighter());
    const float w = area.getWidth(), h = area.getHeight();
    // The face leaves an eighth of the width free on either side and an eighth of the height at
    // the bottom: a 12 by 80 key gets a 9 by 70 face.
    g.fillRect(area.reduced(w / 8.0f, 0.0f).removeFromTop(h * 7.0f / 8.0f));
}
} // namespace Corvane::Common
