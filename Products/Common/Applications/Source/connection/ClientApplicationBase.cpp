/*
 * Connects the application to an instrument on the network and keeps that connection going.
 * Discovery reports and a watch on an unanswering instrument lead to ChooseDevice, a menu choice
 * to SelectDevice, and both end in ConnectToDevice, which tries the host and then checks model,
 * version and root object. Client events and failures come back as posted messages, which
 * HandleInternalMessage handles later. The connected and busy states and the current host live in
 * the context and decide whether a new attempt may start. The remembered lost instrument and the
 * pending switch carry a decision from one message to a later one. The context borrows the
 * discovery object owned here, so its pointer is cleared before that object is destroyed.
 */
#include "ClientApplicationBase.h"

#include "ClientMainWindowComponentBase.h"
#include "CommonProductClient.h"
#include "InstrumentDiscovery.h"
#include "RemoteFileSystem.h"
#include "SupportedDevice.h"

#include <zmq.hpp>

#include <algorithm>
#include <stdexcept>

namespace Corvane::Common
{
namespace
{
// A value change that goes straight to the object, without undo.
constexpr int kChangeModeDirect = 2;

// Title, intro and joining text are shared by the box and by the call in ConnectToDevice that
// closes it again. That call passes the box's text up to the reason, so a change to the wording
// has to go through these constants.
constexpr const char* kConnectionErrorTitle = "Connection Error";
constexpr const char* kConnectionErrorIntro = "Unable to connect to the device\n\n";
constexpr const char* kRespondedWith = " responded with:\n'";

// True for success and for answers that another attempt would not change. Other results, such as
// kHostNotResolved and kSubscribeFailed, let the loop in ConnectToDevice go on.
bool EndsAttempts(int result)
{
    return result == Client::kConnected || result == Client::kRegistrationFailed || result == Client::kWrongApi
           || result == Client::kWrongProduct;
}
} // namespace

ClientApplicationBase::ClientApplicationBase(std::unique_ptr<ApplicationContext> contextToOwn)
    : ApplicationBase(std::move(contextToOwn))
{
}

ClientApplicationBase::~ClientApplicationBase()
{
    // The context, and with it the client, outlives this part of the application.
    if (context != nullptr && context->GetClient() != nullptr)
        context->GetClient()->RemoveConnectionListener(this);
}

// The base class goes first, then the discovery is created with the names from the
// supported-device table.
void ClientApplicationBase::initialise(const juce::String& commandLine)
{
    ApplicationBase::initialise(commandLine);
    juce::StringArray names;
    for (const auto& device : context->GetSupportedDevices())
        names.add(device.deviceName);
    // The context must not keep a pointer to a discovery object that the assignment below
    // replaces.
    context->SetNetworkDiscovery(nullptr);
    const bool serviceAvailable = InstrumentDiscovery::IsServiceRunning();
    // The callback captures this object and uses the context, so the discovery has to be gone
    // before either of them; shutdown sees to that.
    networkDiscovery = std::make_unique<InstrumentDiscovery>(names, serviceAvailable, [this](bool available) {
        context->SetDnsSdServiceAvailable(available);
        if (auto* main = GetClientMainComponent())
            main->UpdateConnectionStatus();
    });
    networkDiscovery->SetDelegate(this);
    context->SetNetworkDiscovery(networkDiscovery.get());
    // The callback reports later availability; the state found at the start is passed on by hand
    // here.
    context->SetDnsSdServiceAvailable(serviceAvailable);
    if (auto* main = GetClientMainComponent())
        main->UpdateConnectionStatus();
}

// The order matters: what can still call back into this object goes first, then the windows, then
// the listener registration, and the base class last.
void ClientApplicationBase::shutdown()
{
    // The watch holds a reference to this object.
    answerWatch.reset();
    if (context != nullptr)
        context->SetNetworkDiscovery(nullptr);
    networkDiscovery.reset();
    DeleteWindows();
    if (context != nullptr && context->GetClient() != nullptr)
        context->GetClient()->RemoveConnectionListener(this);
    ApplicationBase::shutdown();
}

void ClientApplicationBase::ConnectionClosing(Client*)
{
    postMessage(new InternalMessage(kConnectionClosingMessage, {}));
}

void ClientApplicationBase::ConnectionClosed(Client*)
{
    postMessage(new InternalMessage(kConnectionClosedMessage, {}));
}

// Posts nothing when the synth stops or the client is closed, so the message means that the synth
// was running when it was posted.
void ClientApplicationBase::SynthRunningChanged(Client* client)
{
    if (client->IsOpen() && client->IsSynthRunning())
        postMessage(new InternalMessage(kSynthRunningMessage, {}));
}

// Reached straight from ConnectToDevice, or from the synth message when the connection had to wait
// for the synth. Clearing the flag makes a further synth message do nothing.
void ClientApplicationBase::OnDeviceReady()
{
    waitingForSynth = false;
    if (auto* main = GetClientMainComponent())
        main->HideConnectionView();
    RefreshCommands();
}

// May run twice for one disconnection: SwitchToDevice calls it at once, and HandleConnectionLost
// again when the closing message is handled. Overrides have to bear that.
void ClientApplicationBase::OnDeviceDisconnected()
{
    waitingForSynth = false;
    if (auto* main = GetClientMainComponent())
        main->ShowConnectionView();
    // Steps recorded before the disconnection must not be undone against the next instrument.
    context->GetUndoManager().clearUndoHistory();
}

// Copies the reported services into plain entries, skipping null ones, and then either leaves a
// running answer watch alone or makes a new choice.
void ClientApplicationBase::DevicesChanged(const std::vector<Bonjour::Service*>& services, int32_t numUnresolved)
{
    std::vector<NetworkDiscovery::ListedDevice> devices;
    for (auto* service : services)
        if (service != nullptr)
            devices.push_back({ juce::String::fromUTF8(service->GetName().c_str()),
                                juce::String::fromUTF8(service->GetHost().c_str()), service->GetPort() });
    if (answerWatch != nullptr)
    {
        // No retry on a discovery report while the answer watch runs, on purpose, where a
        // failed connection is otherwise tried again at the next report: the instrument
        // watched is known not to answer yet, and trying it now would hold the window for
        // every attempt and end in a second box, where the watch tells when it answers. A
        // report that picks another instrument, or none, decides afresh.
        const auto device = PickDevice(devices);
        // The watch stays only if the report is fully resolved, the choice falls on the same host
        // and nothing is connected. With a service still unresolved the watch ends, and
        // ChooseDevice connects nothing on that report.
        if (numUnresolved == 0 && device && device->host == answerWatch->GetHost() && !context->IsDeviceConnected())
        {
            if (auto* main = GetClientMainComponent())
                main->UpdateConnectionStatus();
            RefreshCommands();
            return;
        }
        answerWatch.reset();
    }
    ChooseDevice(devices, numUnresolved, true);
}

void ClientApplicationBase::ChooseDevice(const std::vector<NetworkDiscovery::ListedDevice>& devices,
                                         int32_t numUnresolved, bool watchUnanswered)
{
    // An instrument lost and found while a device operation runs must not be connected
    // under that operation.
    const bool mayConnect = !context->IsDeviceConnected() && !context->IsDeviceBusy() && numUnresolved == 0;
    if (mayConnect)
        if (const auto device = PickDevice(devices))
        {
            // A watch starts only when no attempt connected. An instrument that connected but
            // failed a check also returns false, yet leaves lastDeviceUnanswered unset, because
            // waiting for an answer would not help there.
            if (!ConnectToDevice(device->host, device->name) && lastDeviceUnanswered && watchUnanswered
                && device->host.isNotEmpty())
                answerWatch = std::make_unique<DeviceAnswerWatch>(*this, device->host, kRequestPort);
            ClearDeviceBusy();
        }
    if (auto* main = GetClientMainComponent())
        main->UpdateConnectionStatus();
    RefreshCommands();
}

// Three rules in order: the remembered host during a reboot, then the lost instrument, then a
// single reachable one. For example, with one instrument on port 50000 and another on 50001 the
// count is 1 and the first is picked; with two on port 50000 and none lost the result is empty.
std::optional<NetworkDiscovery::ListedDevice> ClientApplicationBase::PickDevice(
    const std::vector<NetworkDiscovery::ListedDevice>& devices)
{
    // Returns the first match in list order. Reachability is tested here, so it holds for all
    // three rules.
    const auto find = [&devices](auto matches) -> std::optional<NetworkDiscovery::ListedDevice> {
        for (const auto& device : devices)
            if (IsReachable(device) && matches(device))
                return device;
        return std::nullopt;
    };
    auto* main = GetClientMainComponent();
    // During a reboot the other rules are not tried: if the remembered host is not listed, nothing
    // is picked, even when one other instrument is reachable.
    if (main != nullptr && main->IsWaitingForReboot())
    {
        const juce::String host = context->GetCurrentDeviceHost();
        return find([&host](const auto& device) { return device.host == host; });
    }
    // The instrument whose connection was lost is connected again even among several.
    if (lostDeviceName.isNotEmpty())
        if (auto lost = find(
                [this](const auto& device) { return device.name == lostDeviceName && device.host == lostDeviceHost; }))
            return lost;
    // Several instruments never connect by themselves: the user picks one. Only those the
    // application can reach are counted, not every one listed: a greyed one is no choice,
    // and one reachable beside it connects by itself.
    if (CountReachable(devices) == 1)
        return find([](const auto&) { return true; });
    return std::nullopt;
}

size_t ClientApplicationBase::CountReachable(const std::vector<NetworkDiscovery::ListedDevice>& devices)
{
    return (size_t) std::count_if(devices.begin(), devices.end(), IsReachable);
}

// Empty before the discovery is created and after shutdown, in which case nothing is picked.
std::vector<NetworkDiscovery::ListedDevice> ClientApplicationBase::ListedDevices() const
{
    std::vector<NetworkDiscovery::ListedDevice> listed;
    if (networkDiscovery != nullptr)
        networkDiscovery->GetDeviceNames(listed);
    return listed;
}

void ClientApplicationBase::WatchForReturn()
{
    // Not tried at once: the instrument has just stopped answering. An instrument that has
    // left the list is connected when the discovery reports it again.
    answerWatch.reset();
    // PickDevice reads the lost name and host, and during a reboot the current host, so the caller
    // must have settled these first.
    if (const auto device = PickDevice(ListedDevices()))
        answerWatch = std::make_unique<DeviceAnswerWatch>(*this, device->host, kRequestPort);
}

void ClientApplicationBase::HandleDeviceAnswered(const juce::String& host)
{
    // The answer arrives as a message, so the watch may have ended or moved to another host since
    // it was posted; such an answer is dropped.
    if (answerWatch == nullptr || answerWatch->GetHost() != host)
        return;
    answerWatch.reset();
    // Once, with the instruments the discovery reports now, as its next report would give
    // them: an instrument that answers but still fails waits for the discovery.
    ChooseDevice(ListedDevices(), 0, false);
}

juce::String ClientApplicationBase::ConnectionFailureText(const juce::String& host, int result,
                                                          const juce::String& rejectionReason)
{
    // The rejection text is used for a refused registration alone; another result shows its
    // number. Result 3 from host "unit" gives: unit responded with: 'Error 3', the closing quote
    // being added below.
    const juce::String reason = result == Client::kRegistrationFailed && rejectionReason.isNotEmpty()
                                    ? rejectionReason
                                    : "Error " + juce::String(result);
    return host + kRespondedWith + reason + "'";
}

// Runs up to five attempts in a row on the calling thread, then the checks. The context is marked
// connected only after the last check.
bool ClientApplicationBase::ConnectToDevice(const juce::String& host, const juce::String& instanceName)
{
    auto* client = context->GetClient();
    if (client != nullptr)
    {
        client->SetShortDeadlineMs(kShortDeadlineMs);
        client->SetLongDeadlineMs(kLongDeadlineMs);
    }
    lastDeviceUnanswered = false;
    // Without a client each attempt also gives this result, so the function leaves through the
    // failure branch and the code after it may use the client without a null test.
    int result = Client::kHostNotResolved;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt)
    {
        result = ConnectClient(host);
        if (EndsAttempts(result))
            break;
    }
    if (result != Client::kConnected)
    {
        const juce::String reason =
            client != nullptr ? juce::String::fromUTF8(client->GetRejectionReason().c_str()) : juce::String();
        postMessage(new InternalMessage(kConnectFailedMessage, ConnectionFailureText(host, result, reason)));
        // Set for every result but kConnected, a refused registration or wrong product included,
        // not just for silence.
        lastDeviceUnanswered = true;
        return false;
    }
    // The connection may come from a menu choice while a watch was running, so the watch and the
    // lost instrument are dropped here for every way in.
    answerWatch.reset();
    lostDeviceHost.clear();
    lostDeviceName.clear();
    // The instrument answers again: a box that says it does not is stale.
    context->GetDialogs().CloseMessageBoxes(kConnectionErrorTitle, kConnectionErrorIntro + host + kRespondedWith);
    // Registered before the checks, so a synth start during them is not missed. The connected
    // state is still unset then, so closing a rejected instrument is not taken for a lost
    // connection.
    client->AddConnectionListener(this);

    // The table is kept in a local variable because the entry found is used through a pointer
    // until the version check.
    const auto devices = context->GetSupportedDevices();
    const SupportedDevice* device = FindSupportedDevice(devices, instanceName);
    const juce::String modelCode = device != nullptr ? device->modelCode : juce::String();
    const juce::String minimumVersion = device != nullptr ? device->minimumVersion : juce::String();
    // An instrument missing from the table has an empty model code and is refused here, so the
    // entry pointer is not null in the version check below.
    if (modelCode.isEmpty() || modelCode != juce::String::fromUTF8(client->GetProductNameCode().c_str()))
    {
        RejectDevice(kWrongModelMessage, {});
        return false;
    }
    if (!MeetsMinimumVersion(juce::String::fromUTF8(client->GetProductVersion().c_str()), minimumVersion))
    {
        RejectDevice(kVersionTooOldMessage, device->deviceName + " " + minimumVersion);
        return false;
    }
    if (client->GetObjectByPath("|") == nullptr)
    {
        RejectDevice(kNoRootObjectMessage, {});
        return false;
    }

    client->SetServerDateTime();
    client->PreventActivity(false, true);
    client->ShowPopupMessage({}, -1);
    context->SetDeviceConnected(true);
    context->SetCurrentDeviceHost(host);
    context->SetCurrentDeviceName(instanceName);
    // A synth start right after this test is not lost when this runs on the GUI thread: its
    // message is handled after this function returns, when waitingForSynth is already set.
    if (RequiresSynthRunning() && !IsSynthRunning())
        waitingForSynth = true;
    else
    {
        waitingForSynth = false;
        OnDeviceReady();
    }
    return true;
}

void ClientApplicationBase::RejectDevice(int messageType, const juce::String& text)
{
    // Connect may only be called while disconnected, and a discovery report or a menu
    // choice may come before the box is handled.
    DisconnectClient();
    postMessage(new InternalMessage(messageType, text));
}

// Only starts the switch; the new connection is made when the closed message is handled. The busy
// state lasts until then, which keeps a discovery report from connecting something else in
// between.
void ClientApplicationBase::SwitchToDevice(const juce::String& host, const juce::String& instanceName)
{
    SetDeviceBusy();
    OnDeviceDisconnected();
    DisconnectClient();
    // Read when the closing and closed messages are handled. With it set, HandleConnectionLost
    // does not remember the old instrument as lost and starts no watch for its return.
    pendingDeviceSwitch = true;
    pendingDeviceHost = host;
    pendingDeviceName = instanceName;
}

std::pair<juce::String, juce::String> ClientApplicationBase::GetDeviceMenuEntry(int index) const
{
    if (index < 0 || index >= (int) deviceMenuList.size())
        return {};
    return { deviceMenuList[(size_t) index].name, deviceMenuList[(size_t) index].host };
}

void ClientApplicationBase::BuildDeviceMenu(juce::PopupMenu& menu)
{
    // The list is stored because an item id is an index into it: the third entry gets id 302, and
    // SelectDevice turns that back into index 2. Refilling it while a menu is open would change
    // what the ids mean.
    deviceMenuList = ListedDevices();
    const bool enabled = !context->IsDeviceBusy() && !pendingDeviceSwitch;
    if (deviceMenuList.empty())
    {
        menu.addItem(kNoDevicesItemId, "No connected devices", enabled);
        return;
    }
    for (size_t i = 0; i < deviceMenuList.size(); ++i)
    {
        const auto& device = deviceMenuList[i];
        if (IsReachable(device))
            menu.addItem(kFirstDeviceItemId + (int) i, device.name, enabled,
                         IsConnectedDevice(device.host, device.name));
        else
            menu.addItem(kFirstDeviceItemId + (int) i, UnreachableDeviceText(device), false, false);
    }
}

juce::String ClientApplicationBase::UnreachableDeviceText(const NetworkDiscovery::ListedDevice& device)
{
    return device.name + " (port " + juce::String(device.port) + ": " + getApplicationName() + " reaches port "
           + juce::String(kRequestPort) + " only)";
}

// Needs the connected state as well as host and name, since the context may keep the host of an
// instrument that is restarting.
bool ClientApplicationBase::IsConnectedDevice(const juce::String& host, const juce::String& instanceName) const
{
    // Two instruments on one machine share the host.
    return context->IsDeviceConnected() && host == context->GetCurrentDeviceHost()
           && instanceName == context->GetCurrentDeviceName();
}

void ClientApplicationBase::SelectDevice(int itemId)
{
    // Rejects the "No connected devices" item, 299, ids above 554, and ids past the end of the
    // current list.
    if (itemId < kFirstDeviceItemId || itemId > kLastDeviceItemId
        || itemId >= kFirstDeviceItemId + (int) deviceMenuList.size())
        return;
    // A copy, so the strings stay valid if the list is refilled during the connection.
    const auto device = deviceMenuList[(size_t) (itemId - kFirstDeviceItemId)];
    // Its item is greyed; connecting would reach another instrument, or none.
    if (!IsReachable(device) || IsConnectedDevice(device.host, device.name))
        return;
    // An open connection has to close first, which takes the detour through messages; otherwise
    // the attempt runs right here. A failed attempt from the menu starts no answer watch.
    if (context->IsDeviceConnected())
        SwitchToDevice(device.host, device.name);
    else
        ConnectToDevice(device.host, device.name);
}

// Chosen by the menu's name and not its index, so a renamed "Device" or "Help" menu would fall
// through to the base class.
juce::PopupMenu ClientApplicationBase::GetMenuForIndex(int index, const juce::String& menuName)
{
    juce::PopupMenu menu;
    if (menuName == "Device")
        GetDeviceMenu(menu);
    else if (menuName == "Help")
        AddHelpMenuItems(menu);
    else
        menu = ApplicationBase::GetMenuForIndex(index, menuName);
    return menu;
}

void ClientApplicationBase::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID != kResetGlobalUtilitySettingsCommand)
    {
        ApplicationBase::getCommandInfo(commandID, result);
        return;
    }
    result.setInfo("Reset Global Utility Settings...", "Resets all global Utility settings to defaults", "General", 0);
    // Depends on the connected and busy states, which is why the connection code calls
    // RefreshCommands after changing them.
    result.setActive(context->IsDeviceConnected() && !context->IsDeviceBusy());
}

bool ClientApplicationBase::perform(const InvocationInfo& info)
{
    if (info.commandID == kResetGlobalUtilitySettingsCommand)
    {
        ResetGlobalUtilitySettings();
        return true;
    }
    return ApplicationBase::perform(info);
}

// Two kinds of message arrive here, the connection's events and the answers of the watch; others
// are ignored. Internal messages go through a virtual function, so that subclasses can handle
// their own types.
void ClientApplicationBase::handleMessage(const juce::Message& message)
{
    if (const auto* internal = dynamic_cast<const InternalMessage*>(&message))
        HandleInternalMessage(*internal);
    else if (const auto* answered = dynamic_cast<const DeviceAnswerWatch::AnsweredMessage*>(&message))
        HandleDeviceAnswered(answered->host);
}

void ClientApplicationBase::HandleInternalMessage(const InternalMessage& message)
{
    auto& dialogs = context->GetDialogs();
    switch (message.type)
    {
        case kConnectionClosingMessage:
            HandleConnectionLost();
            break;
        case kConnectionClosedMessage:
            // A close that belongs to no switch needs nothing here, the closing message having
            // done the work.
            if (pendingDeviceSwitch)
            {
                // Cleared before connecting, so that a loss of the new connection counts as a loss
                // and not as part of the switch.
                pendingDeviceSwitch = false;
                ConnectToDevice(pendingDeviceHost, pendingDeviceName);
                ClearDeviceBusy();
            }
            break;
        case kSynthRunningMessage:
            // Ignored unless a connection is waiting, so a synth that restarts later does not run
            // OnDeviceReady again.
            if (waitingForSynth)
                OnDeviceReady();
            break;
        case kConnectFailedMessage:
            dialogs.ShowMessageBox(UserDialogs::Icon::warning, kConnectionErrorTitle,
                                   kConnectionErrorIntro + message.text, "Ok");
            // With nothing connected this records no lost instrument and starts no watch; it
            // clears the host and brings the connection view back.
            HandleConnectionLost();
            break;
        case kNoRootObjectMessage:
        case kWrongModelMessage:
            dialogs.ShowMessageBox(UserDialogs::Icon::warning, "Communication Error",
                                   "Unable to communicate with device", "Ok");
            DisconnectClient();
            break;
        case kVersionTooOldMessage:
            dialogs.ShowMessageBox(UserDialogs::Icon::warning, "Communication Error",
                                   "Please update device to minimum version: " + message.text, "Ok");
            DisconnectClient();
            break;
        case kUsbNetworkChangeMessage:
            HandleUsbNetworkChange(message.text);
            break;
        default:
            break;
    }
}

void ClientApplicationBase::HandleConnectionLost()
{
    // A switch closes the connection itself, and connects to the instrument chosen.
    const bool lost = context->IsDeviceConnected() && !pendingDeviceSwitch;
    if (lost)
    {
        // Saved before the current host is cleared; PickDevice uses the pair to prefer this
        // instrument among several.
        lostDeviceHost = context->GetCurrentDeviceHost();
        lostDeviceName = context->GetCurrentDeviceName();
    }
    context->SetDeviceConnected(false);
    auto* main = GetClientMainComponent();
    // While the instrument restarts its host is kept, so that it is found again.
    if (main == nullptr || !main->IsWaitingForReboot())
        context->SetCurrentDeviceHost({});
    OnDeviceDisconnected();
    // Comes last because the choice inside needs the saved pair and the decision about the current
    // host.
    if (lost)
        WatchForReturn();
    RefreshCommands();
}

void ClientApplicationBase::HandleUsbNetworkChange(const juce::String& deviceName)
{
    // Shortens the name for the box title; the prefix is removed whatever its case.
    const juce::String model = deviceName.replace("Tavu ", "", true);
    const juce::String message = "This " + context->GetProductName()
                                 + " is using RNDIS for network communications. NCM is now required. To correct "
                                   "this, please:\n\n"
                                 + "  1. If you have been editing a sound, save it before continuing.\n"
                                 + "  2. Press OK.\n\n"
                                 + "The USB Network setting (on the MIDI & USB page under UTILITY) will be changed "
                                   "to NCM, and the instrument will restart. When the restart is complete, the "
                                 + context->GetApplicationName() + " will re-connect automatically.";
    // Agreeing changes the setting and restarts the instrument, declining quits the application.
    // The connection is closed either way.
    const bool change = context->GetDialogs().AskTwoButtons(
        UserDialogs::Icon::warning, "USB Network Change Required for " + model, message, "OK", "Quit");
    auto* client = context->GetClient();
    if (change && client != nullptr)
    {
        if (const ObjectReference mode = client->GetObjectByPath("|System Preferences|USB Gadget Mode"))
        {
            Value ncm;
            ncm.SetInt(kUsbGadgetModeNcm);
            mode->SetValue(ncm, kChangeModeDirect);
        }
        // The settings are written before the reboot so that the new mode is stored when the
        // instrument restarts, and both calls come before the disconnection because they go
        // through the client.
        client->GetRemoteFileSystem()->WriteGlobalSettings();
        client->Reboot();
    }
    DisconnectClient();
    if (!change)
        systemRequestedQuit();
}

void ClientApplicationBase::ResetGlobalUtilitySettings()
{
    if (!context->GetDialogs().AskTwoButtons(
            UserDialogs::Icon::question, "Reset Global Utility Settings",
            "This will reset all the global settings (listed under Utility) to factory defaults. Continue?"))
        return;
    auto* client = context->GetClient();
    if (client == nullptr)
        return;
    // Two subtrees are reset, the system preferences and the one named after the product: a
    // product "X" gives the path "|X". A path without an object is skipped.
    for (const juce::String& path : { juce::String("|System Preferences"), "|" + context->GetProductName() })
        if (const ObjectReference settings = client->GetObjectByPath(path.toStdString()))
            settings->RecallDefaultSettings();
    // Written once, after both subtrees have their defaults, so that the stored settings hold
    // both.
    client->GetRemoteFileSystem()->WriteGlobalSettings();
}

// Turns the exceptions caught below into results, so that the attempt loop has just result codes
// to deal with.
int ClientApplicationBase::ConnectClient(const juce::String& host)
{
    auto* client = context->GetClient();
    if (client == nullptr)
        return Client::kHostNotResolved;
    try
    {
        return client->Connect(getApplicationName().toStdString(), getApplicationVersion().toStdString(),
                               host.toStdString(), kRequestPort, {});
    }
    catch (const zmq::error_t& error)
    {
        juce::Logger::writeToLog("Connecting to " + host + ": " + error.what());
        // EndsAttempts does not stop at this result, so a ZeroMQ error is tried again until the
        // attempts run out.
        return Client::kSubscribeFailed;
    }
    catch (const std::out_of_range&)
    {
        // An empty host.
        return Client::kHostNotResolved;
    }
}

// False without a client or with a closed one, so ConnectToDevice then waits for the synth message
// if the application requires a running synth.
bool ClientApplicationBase::IsSynthRunning() const
{
    const auto* client = context->GetClient();
    return client != nullptr && client->IsOpen() && client->IsSynthRunning();
}

// Does nothing without a client. A ZeroMQ error is logged and not passed on, so callers such as
// SwitchToDevice and the message handlers carry on with their next step.
void ClientApplicationBase::DisconnectClient()
{
    auto* client = context->GetClient();
    if (client == nullptr)
        return;
    try
    {
        client->Disconnect();
    }
    catch (const zmq::error_t& error)
    {
        // The client keeps the state it had reached; the program goes on.
        juce::Logger::writeToLog("Disconnecting: " + juce::String(error.what()));
    }
}
} // namespace Corvane::Common
