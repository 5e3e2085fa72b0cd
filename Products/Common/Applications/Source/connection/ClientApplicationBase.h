#pragma once

#include "ApplicationBase.h"
#include "Client.h"
#include "DeviceAnswerWatch.h"
#include "NetworkDiscovery.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Corvane::Common
{
class ClientMainWindowComponentBase;

// The layer of an application that talks to an instrument: it owns the discovery,
// decides when and to which instrument to connect, checks the instrument against the
// supported-device table, turns the client's events into messages handled on the GUI
// thread and shows the connection errors. It also fills the "Device" menu.
class ClientApplicationBase : public ApplicationBase,
                              public NetworkDiscovery::Delegate,
                              public Client::ConnectionListener,
                              public juce::MessageListener
{
public:
    // An event for the GUI thread. Types 0 to 7 are the connection's; subclasses use 8
    // and up.
    class InternalMessage : public juce::Message
    {
    public:
        InternalMessage(int typeToPost, const juce::String& textToPost) : type(typeToPost), text(textToPost) {}

        const int type;
        const juce::String text;
    };

    enum MessageTypes
    {
        kConnectionClosingMessage = 0,
        kConnectionClosedMessage = 1,
        kSynthRunningMessage = 2,
        kConnectFailedMessage = 3,
        kNoRootObjectMessage = 4,
        kWrongModelMessage = 5,
        kVersionTooOldMessage = 6,
        kUsbNetworkChangeMessage = 7,
        kFirstApplicationMessage = 8
    };

    // Device menu items: 299 stands alone when nothing is found, 300 up name instruments.
    static constexpr int kNoDevicesItemId = 299;
    static constexpr int kFirstDeviceItemId = 300;
    static constexpr int kLastDeviceItemId = 554;

    static constexpr int kConnectAttempts = 5;
    static constexpr int kShortDeadlineMs = 1000;
    static constexpr int kLongDeadlineMs = 4000;
    static constexpr int kRequestPort = 50000;
    static constexpr int kUsbGadgetModeNcm = 1;

    explicit ClientApplicationBase(std::unique_ptr<ApplicationContext> context);
    ~ClientApplicationBase() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;
    juce::PopupMenu GetMenuForIndex(int index, const juce::String& menuName) override;
    void MenuItemSelected(int itemId) override { SelectDevice(itemId); }

    virtual ClientMainWindowComponentBase* GetClientMainComponent() = 0;
    virtual void OnDeviceReady();
    virtual void OnDeviceDisconnected();
    virtual bool RequiresSynthRunning() { return false; }
    virtual void GetDeviceMenu(juce::PopupMenu& menu) { BuildDeviceMenu(menu); }

    // NetworkDiscovery::Delegate: connects by itself to exactly one instrument, to the one
    // whose connection was lost, or while waiting for a reboot to the one with the
    // remembered host. An instrument chosen so that does not answer is watched until it
    // does; then the choice is made again.
    void DevicesChanged(const std::vector<Bonjour::Service*>& services, int32_t numUnresolved) override;

    // Client::ConnectionListener: on the thread that opens or closes the connection, so
    // each only posts a message.
    void ConnectionClosing(Client* client) override;
    void ConnectionClosed(Client* client) override;
    void SynthRunningChanged(Client* client) override;

    // Connects at once; true when connected and every check passed. Failures are posted
    // as messages whose boxes the GUI thread shows; a failed check disconnects first, so
    // that the client is free for the next attempt before the box is shown.
    bool ConnectToDevice(const juce::String& host, const juce::String& instanceName);
    void SwitchToDevice(const juce::String& host, const juce::String& instanceName);
    // Does nothing for the connected instrument, which alone is ticked in the menu.
    void SelectDevice(int itemId);
    void BuildDeviceMenu(juce::PopupMenu& menu);
    bool IsConnectedDevice(const juce::String& host, const juce::String& instanceName) const;

    void handleMessage(const juce::Message& message) override;
    virtual void HandleInternalMessage(const InternalMessage& message);
    // A connection that went without being closed here (the instrument stopped answering,
    // quit or restarts) is made again by itself once the instrument answers.
    void HandleConnectionLost();

    // Whether the application can reach the listed instrument: it connects to the request
    // port alone, and on another port it would reach whatever listens there. Such an
    // instrument is listed greyed in the Device menu, and counts for no choice.
    static bool IsReachable(const NetworkDiscovery::ListedDevice& device) { return device.port == kRequestPort; }
    static size_t CountReachable(const std::vector<NetworkDiscovery::ListedDevice>& devices);
    // The Device menu's text of an instrument that cannot be reached, with the reason.
    juce::String UnreachableDeviceText(const NetworkDiscovery::ListedDevice& device);

    // The text of the "Connection Error" box after the attempts failed with this result.
    static juce::String ConnectionFailureText(const juce::String& host, int result,
                                              const juce::String& rejectionReason);

    NetworkDiscovery* GetNetworkDiscovery() const { return networkDiscovery.get(); }
    // The (instance name, host) pair of a device menu entry; empty texts out of range.
    std::pair<juce::String, juce::String> GetDeviceMenuEntry(int index) const;
    bool IsWaitingForSynth() const { return waitingForSynth; }
    bool IsDeviceSwitchPending() const { return pendingDeviceSwitch; }
    // The host of an instrument that does not answer and is being watched; empty for none.
    juce::String GetUnansweredDeviceHost() const
    {
        return answerWatch != nullptr ? answerWatch->GetHost() : juce::String();
    }

protected:
    std::unique_ptr<NetworkDiscovery> networkDiscovery;
    std::vector<NetworkDiscovery::ListedDevice> deviceMenuList;
    juce::String pendingDeviceHost;
    juce::String pendingDeviceName;
    bool pendingDeviceSwitch = false;
    bool waitingForSynth = false;

private:
    // The choice of DevicesChanged; a chosen instrument that does not answer is watched
    // when watchUnanswered is set.
    void ChooseDevice(const std::vector<NetworkDiscovery::ListedDevice>& devices, int32_t numUnresolved,
                      bool watchUnanswered);
    // The instrument to connect to by itself among those listed, if any.
    std::optional<NetworkDiscovery::ListedDevice> PickDevice(
        const std::vector<NetworkDiscovery::ListedDevice>& devices);
    std::vector<NetworkDiscovery::ListedDevice> ListedDevices() const;
    // After a lost connection: waits for the instrument to pick to answer.
    void WatchForReturn();
    void HandleDeviceAnswered(const juce::String& host);
    void ResetGlobalUtilitySettings();
    void HandleUsbNetworkChange(const juce::String& deviceName);

    // A Client::ConnectResult. A ZeroMQ error counts as a socket failure and an empty host
    // as one that cannot be resolved, so neither leaves the connection code.
    int ConnectClient(const juce::String& host);
    // Posts the message of a failed check after closing the connection.
    void RejectDevice(int messageType, const juce::String& text);
    bool IsSynthRunning() const;
    void DisconnectClient();

    std::unique_ptr<DeviceAnswerWatch> answerWatch;
    // The last ConnectToDevice ended because no attempt connected.
    bool lastDeviceUnanswered = false;
    // The instrument whose connection was lost, until a connection is made again; an empty
    // name for none.
    juce::String lostDeviceHost;
    juce::String lostDeviceName;
};
} // namespace Corvane::Common
