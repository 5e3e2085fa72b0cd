/*
 * Keeps a line of warning text on screen while no output is running. The manager's change messages
 * and a timer both lead to Update, which reads the manager's state afresh, so a missed message is
 * made good at the next tick.
 */
#include "AudioOutputNotice.h"

namespace Corvane::Common
{
namespace
{
constexpr juce::uint32 kNoticeColour = 0xffe8a33c;
constexpr float kFontHeight = 14.0f;
} // namespace

AudioOutputNotice::AudioOutputNotice(juce::AudioDeviceManager* manager) : deviceManager(manager)
{
    label.setFont(juce::Font(kFontHeight));
    label.setColour(juce::Label::textColourId, juce::Colour(kNoticeColour));
    label.setJustificationType(juce::Justification::centredRight);
    label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
    setInterceptsMouseClicks(false, false);
    if (deviceManager != nullptr)
        deviceManager->addChangeListener(this);
    startTimer(kCheckIntervalMs);
    Update();
}

AudioOutputNotice::~AudioOutputNotice()
{
    if (deviceManager != nullptr)
        deviceManager->removeChangeListener(this);
}

bool AudioOutputNotice::HasOpenOutput(juce::AudioDeviceManager* manager)
{
    // An open device is not enough: it must also be playing with at least one output channel
    // enabled, so a device opened for input alone leaves the notice up.
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr && device->isOpen() && device->isPlaying()
           && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
}

bool AudioOutputNotice::HasListedOutput(juce::AudioDeviceManager* manager)
{
    if (manager == nullptr)
        return false;
    // Passing false asks for output names, so a type that lists just inputs does not count.
    for (const auto* type : manager->getAvailableDeviceTypes())
        if (!type->getDeviceNames(false).isEmpty())
            return true;
    return false;
}

void AudioOutputNotice::Update()
{
    const bool open = HasOpenOutput(deviceManager);
    // While an output is open the text is left as it was, since the label is hidden with its
    // parent.
    if (!open)
        label.setText(HasListedOutput(deviceManager) ? kText : kNoDeviceText, juce::dontSendNotification);
    setVisible(!open);
}

void AudioOutputNotice::resized()
{
    label.setBounds(getLocalBounds());
}

void AudioOutputNotice::changeListenerCallback(juce::ChangeBroadcaster*)
{
    Update();
}

void AudioOutputNotice::timerCallback()
{
    Update();
}
} // namespace Corvane::Common
