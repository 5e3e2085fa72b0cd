#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// Says in the window, for as long as it lasts, that no audio output is open (no sound
// card, a device that failed to open or went away), so that a silent audition is not a
// mystery, and where to choose an output.
class AudioOutputNotice : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    static constexpr const char* kText =
        "No audio output is open, so nothing sounds.\nChoose one under Edit > Preferences... > Audio/MIDI.";
    // Where there is none to choose.
    static constexpr const char* kNoDeviceText = "No audio output device was found, so nothing sounds.";
    // A device that stops or fails to open does not always tell its manager's listeners.
    static constexpr int kCheckIntervalMs = 1000;

    // deviceManager may be null: then no output is ever open.
    explicit AudioOutputNotice(juce::AudioDeviceManager* deviceManager);
    ~AudioOutputNotice() override;

    // Shows the notice, or hides it, for the device manager's state now.
    void Update();
    static bool HasOpenOutput(juce::AudioDeviceManager* deviceManager);
    // Whether some device type lists an output device, as found when the types were scanned.
    static bool HasListedOutput(juce::AudioDeviceManager* deviceManager);

    void resized() override;
    const juce::Label& GetLabel() const { return label; }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::AudioDeviceManager* const deviceManager;
    juce::Label label;
};
} // namespace Corvane::Common
