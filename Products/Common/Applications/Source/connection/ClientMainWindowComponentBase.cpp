/*
 * Shows the user what the application is waiting for and offers newer versions in a dialog that
 * resized() stretches over the whole component. UpdateConnectionStatus() derives two texts from
 * the context and the discovery's device list and hands them to the connection view. Showing and
 * hiding the view both go through it first, so the texts are refreshed at each switch.
 */
#include "ClientMainWindowComponentBase.h"

#include "ApplicationContext.h"
#include "ClientApplicationBase.h"
#include "NetworkDiscovery.h"

namespace Corvane::Common
{
namespace
{
constexpr int kLineHeight = 30;
const char* const kWaitingForDevice = "Waiting for device...";
} // namespace

ClientMainWindowComponentBase::ConnectionComponent::ConnectionComponent()
    : juce::Component("Connection"), statusLabel("Connection Status", kWaitingForDevice),
      messageLabel("Message", "Sub Mesage")
{
    statusLabel.setFont(juce::Font(32.0f));
    statusLabel.setJustificationType(juce::Justification::centred);
    messageLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(statusLabel);
    // Added without being shown, since there is no second line until SetMessages() gets a text
    // that is not empty.
    addChildComponent(messageLabel);
}

void ClientMainWindowComponentBase::ConnectionComponent::SetMessages(const juce::String& status,
                                                                     const juce::String& message)
{
    statusLabel.setText(status, juce::dontSendNotification);
    messageLabel.setText(message, juce::dontSendNotification);
    messageLabel.setVisible(message.isNotEmpty());
}

void ClientMainWindowComponentBase::ConnectionComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The status starts at 40 % of the height, and each label takes at most one line of what
    // remains. At height 100 they lie at 40 and 70, both 30 high; at height 50 the status takes 20
    // to 50 and the message gets height 0. The limits keep heights from going negative in a small
    // window.
    const int top = juce::jmin(h, (int) (h * 0.4));
    const int rest = h - top;
    const int statusHeight = juce::jmin(rest, kLineHeight);
    statusLabel.setBounds(0, top, w, statusHeight);
    messageLabel.setBounds(0, top + statusHeight, w, juce::jmin(rest - statusHeight, kLineHeight));
}

void ClientMainWindowComponentBase::ConnectionComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1c1c1c));
    g.setColour(juce::Colour(0xffb3b3b3));
    // Centred on y 0.5 with thickness 1, the line fills exactly the top pixel row instead of
    // blurring over two.
    g.drawLine(0.0f, 0.5f, (float) (getWidth() - 1), 0.5f, 1.0f);
}

ClientMainWindowComponentBase::ClientMainWindowComponentBase(ApplicationContext& contextToUse)
    : context(contextToUse), connectionView(std::make_unique<ConnectionComponent>()),
      newVersionDialog(std::make_unique<NewVersionDialog>(contextToUse, "Update Available", juce::Font(15.0f),
                                                          juce::Justification::centredLeft))
{
    addAndMakeVisible(*connectionView);
}

ClientMainWindowComponentBase::~ClientMainWindowComponentBase() = default;

void ClientMainWindowComponentBase::UpdateConnectionStatus()
{
    // These defaults stand when a device is connected, so the view then goes back to the plain
    // waiting text with no second line.
    juce::String status = kWaitingForDevice, message;
    if (!context.IsDeviceConnected())
    {
        // Stays empty when there is no discovery, which leads to the waiting texts below. A choice
        // between several reachable devices comes before both the reboot text and the missing
        // service; those two can show together, one in each line.
        std::vector<NetworkDiscovery::ListedDevice> listed;
        if (const auto* discovery = context.GetNetworkDiscovery())
            discovery->GetDeviceNames(listed);
        // An instrument that cannot be reached is listed greyed, and is no choice.
        if (ClientApplicationBase::CountReachable(listed) > 1)
        {
            status = "Please select a device";
            message = "Multiple devices detected. Please select one from the Devices menu.";
        }
        else
        {
            if (IsWaitingForReboot())
                status = "Waiting for reboot...";
            if (!context.IsDnsSdServiceAvailable())
                message = kNoDnsSdServiceText;
        }
    }
    connectionView->SetMessages(status, message);
}

void ClientMainWindowComponentBase::ShowUpdateNotice(const juce::String& version, const juce::String& url)
{
    newVersionDialog->SetVersionText(*this, version, url);
}

void ClientMainWindowComponentBase::HideConnectionView()
{
    UpdateConnectionStatus();
    connectionView->setVisible(false);
    // The call is virtual, so a subclass that overrides resized() lays itself out again now that
    // the view is hidden.
    resized();
}

void ClientMainWindowComponentBase::ShowConnectionView()
{
    UpdateConnectionStatus();
    connectionView->setVisible(true);
}

bool ClientMainWindowComponentBase::IsWaitingForReboot()
{
    return false;
}

void ClientMainWindowComponentBase::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff262626));
}

void ClientMainWindowComponentBase::resized()
{
    // An overlay: it always covers the whole component.
    newVersionDialog->setBounds(getLocalBounds());
}
} // namespace Corvane::Common
