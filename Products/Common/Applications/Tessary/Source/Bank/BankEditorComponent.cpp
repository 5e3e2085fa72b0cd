#include "BankEditorComponent.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
namespace
{
constexpr const char* kNotConnected = "Not connected to device";
}

BankEditorComponent::OverviewComponent::OverviewComponent() : connectedLabel("Connected Label", kNotConnected)
{
    connectedLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(connectedLabel);
}

void BankEditorComponent::OverviewComponent::UpdateDeviceStatus() {}

void BankEditorComponent::OverviewComponent::ShowNotConnected()
{
    connectedLabel.setText(kNotConnected, juce::dontSendNotification);
}

BankEditorComponent::BankEditorComponent(ApplicationContext& contextToUse) : context(contextToUse)
{
    addAndMakeVisible(overview);
}

BankEditorComponent::~BankEditorComponent() = default;

void BankEditorComponent::OpenBank(const juce::File&) {}

void BankEditorComponent::UpdateMultiSampleFromEditor(MultiSample&) {}

void BankEditorComponent::AddSavedMultiSample(const juce::String&) {}

void BankEditorComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff262626)); }

void BankEditorComponent::resized() { overview.setBounds(getLocalBounds().reduced(10).removeFromTop(110)); }
} // namespace Corvane::Common
