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
    label.setText(kText, juce::dontSendNotification);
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
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr && device->isOpen() && device->isPlaying()
           && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
}

void AudioOutputNotice::Update()
{
    setVisible(!HasOpenOutput(deviceManager));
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
