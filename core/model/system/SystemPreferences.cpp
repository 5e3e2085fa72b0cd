/*
 * Holds the system-wide settings as parameters in the object tree, saves them to a protocol
 * message, restores them and carries out what a change to one of them requires. Changes arrive at
 * OnChildValueChanged, which passes work to the engine side, a timer or another setting and then
 * reports that the settings need saving. Reading a message or recalling the defaults raises the
 * recalling flag, so the server name is derived from the network node once, after all the values
 * are in. Tuning messages from MIDI SysEx end in the same parameters as edits by a client.
 */
#include "SystemPreferences.h"

#include "ContextWriteLock.h"
#include "DatabaseSelectorParameterDescriptor.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "MidiChannelParameterDescriptor.h"
#include "MidiStatus.h"
#include "PerformanceSelect.h"
#include "ProductBase.h"
#include "QmtManager.h"
#include "SharedDescriptors.h"
#include "SystemDescriptors.h"
#include "ValueKinds.h"
#include "WMQServer.h"

namespace Corvane {

namespace {
constexpr int32_t kDefaultNetworkNode = 1;
constexpr int32_t kDefaultClockSource = kMidiClockAuto;
constexpr int32_t kDefaultQmtHoldTime = 10; // 5 s
constexpr int32_t kDefaultAutoPowerOff = 1; // 4 hours
constexpr int32_t kDefaultUsbGadgetMode = kUsbGadgetModeNcm;
constexpr int32_t kDefaultVelocityCurve = kVelocityCurveNormal;
constexpr int32_t kDefaultAftertouchCurve = kAftertouchCurveNormal;
constexpr int32_t kDefaultAftertouchSource = kAftertouchSourceChannelAndPoly;
constexpr int32_t kDefaultPhysicsProtocol = TumbraPhysicsCommunication::kProtocol2A;

// Universal real-time SysEx: F0 7F <device> 04 <sub-id> <lsb> <msb> ... F7.
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr uint8_t kAllDevices = 0x7F;
constexpr uint8_t kDeviceControl = 0x04;
constexpr uint8_t kMasterFineTuning = 0x03;
constexpr uint8_t kMasterCoarseTuning = 0x04;
// F0, 7F, device, 04, sub-id, two data bytes and F7 make eight bytes, so the checks and reads up
// to index 6 stay inside the buffer.
constexpr int32_t kMinTuningMessageLength = 8;
constexpr int32_t kTuningCentre = 8192;
// The 14-bit value runs 8192 steps below its centre and 8191 above it, which spans -100 to just
// under +100 cents.
constexpr double kCentsPerFineStep = 100.0 / 8192.0;

// The cast cuts toward zero, so the half is added in the direction of the sign: 2.5 gives 3 and
// -2.5 gives -3, where adding 0.5 to both would give -2 for the second.
int32_t RoundHalfAwayFromZero(double value)
{
    return int32_t(value < 0.0 ? value - 0.5 : value + 0.5);
}

// Without a product the setting is offered, whereas ProductHasPhysics below answers no in the same
// case.
bool ProductOffersConvertPosition()
{
    ProductBase* product = ProductBase::GetProduct();
    return product == nullptr || product->HasMidiConvertPosition();
}

bool ProductHasPhysics()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr && product->HasTumbraPhysics();
}

// Clears the recall flag however the read ends.
struct RecallScope
{
    std::atomic<bool>& flag;
    explicit RecallScope(std::atomic<bool>& recallFlag) : flag(recallFlag)
    {
        flag.store(true, std::memory_order_release);
    }
    // It stores false and not the earlier value, so scopes must not be nested: the inner one would
    // end the recall of the outer one.
    ~RecallScope() { flag.store(false, std::memory_order_release); }
};
} // namespace

// Gives every parameter its descriptor and default, and attaches those that this product offers.
// The timers come last, when the parameters their callbacks read are ready.
SystemPreferences::SystemPreferences(EngineContext* engineContext)
    : StorableServerObject("System Preferences"), context(engineContext), debugSettings(engineContext)
{
    AddParameter(&serverName, "Server Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&adhocSsid, "Ad-hoc SSID", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&updateNetworkIpAddress, "Update Network IP Address", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&networkIpAddress, "Network IP Address", &NameStringDescriptor, TextValue(""), 1);
    networkIpAddress.SetEnabled(false);
    AddParameter(&networkIpNode, "Network IP Node", &NetworkNodeDescriptor, IntValue(kDefaultNetworkNode), 1);
    AddParameter(&masterTune, "Master Tune", &MasterTuneDescriptor, IntValue(0), 1);
    AddParameter(&globalChannel, "Global Channel", &MidiChannelDescriptor, IntValue(0), 1);
    AddParameter(&localControl, "Local Control", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&midiClockSource, "Midi Clock Source", &MidiClockSourceDescriptor, IntValue(kDefaultClockSource), 1);
    AddParameter(&qmtHoldTime, "QMT Hold Time", &QmtHoldTimeDescriptor, IntValue(kDefaultQmtHoldTime), 1);
    AddParameter(&usingExtClock, "Using Ext Clock", &BoolNonModulatableDescriptor, IntValue(0), 0);
    AddParameter(&autoPowerOff, "Auto Power Off", &AutoPowerOffTimeDescriptor, IntValue(kDefaultAutoPowerOff), 1);
    AddParameter(&autoLcdDarkState, "Auto LCD Dark State", &BoolNonModulatableDescriptor, IntValue(0), 1);
    autoLcdDarkState.SetEnabled(false);
    AddParameter(&usbGadgetMode, "USB Gadget Mode", &USBGadgetModeDescriptor, IntValue(kDefaultUsbGadgetMode), 1);
    AddParameter(&velocityCurve, "Velocity Curve", &VelocityCurveDescriptor, IntValue(kDefaultVelocityCurve), 1);
    AddParameter(&aftertouchCurve, "Aftertouch Curve", &AftertouchCurveDescriptor, IntValue(kDefaultAftertouchCurve),
                 1);
    AddParameter(&aftertouchSource, "Aftertouch Source", &AftertouchSourceDescriptor,
                 IntValue(kDefaultAftertouchSource), 1);
    // Init runs whatever the product, so the parameter always has a valid value; only the
    // attachment depends on the product. Later code therefore asks IsAttached before it saves,
    // restores or acts on it. The physics protocol below follows the same rule.
    convertPosition.Init("Convert Position", &MidiConvertPositionDescriptor, IntValue(kMidiConvertPositionPre), 1);
    if (ProductOffersConvertPosition())
        AddChild(&convertPosition);
    AddParameter(&transpose, "Transpose", &GlobalTransposeDescriptor, IntValue(0), 1);
    AddParameter(&octaveShift, "Octave Shift", &GlobalOctaveShiftDescriptor, IntValue(0), 1);
    AddParameter(&patchProgPerfTranspose, "Patch/Prog/Perf Transpose", &PatchProgPerfTransposeDescriptor,
                 IntValue(kScaleTransposeWithinScale), 1);
    AddParameter(&useGlobalScale, "Use Global Scale", &BoolNonModulatableDescriptor, IntValue(0), 1);
    // The global scale starts switched off, so the list and the selection start disabled;
    // SetScaleEnablement keeps them in step with the switch afterwards.
    scaleList.SetEnabled(false);
    AddChild(&scaleList);
    scale.SetEnabled(false);
    AddChild(&scale);
    physicsProtocol.Init("Tumbra Physics CC Assignment", &TumbraPhysicsMidiProtocolDescriptor,
                         IntValue(kDefaultPhysicsProtocol), 1);
    if (ProductHasPhysics())
        AddChild(&physicsProtocol);
    AddChild(&debugSettings);
    AddChild(&version);
    // It gets a value but no place among the children. ReadFromMessage fills it, while
    // WriteToMessage takes the performance from the server's current selector and not from here.
    lastSelectedPerformance.Init("Last Selected Performance",
                                 DatabaseSelectorParameterDescriptor::GetForDataType(kPerformanceDataType),
                                 Int64Value(0), 1);

    usingExtClock.Start(false);
    networkAddressTimer = MakeFunctionCallTimer(context, [] {});
    // The callback captures this object, so the timer must not outlive it; the destructor drops
    // the timer explicitly.
    serverRenameTimer = MakeFunctionCallTimer(context, [this] { RenameServer(); });
}

SystemPreferences::~SystemPreferences()
{
    NotifyDeletedOnce();
    // The timers and the clock meter are shut down while the members that their callbacks use
    // still exist.
    serverRenameTimer.reset();
    networkAddressTimer.reset();
    usingExtClock.Stop();
}

std::string SystemPreferences::GetServerNameValue() const
{
    return serverName.GetStoredValue();
}

// Without a context or an engine both this and IsEngineStopping answer false, so a false here does
// not mean that an engine is stopping.
bool SystemPreferences::IsEngineRunning() const
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr && engine->IsRunning();
}

bool SystemPreferences::IsEngineStopping() const
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr && engine->IsStopping();
}

// Without a running engine the work is dropped, not run in place. The call waits for the work, so
// callers may capture by reference. IsEngineRunning has already shown that the context is not
// null, which is why the callers' lambdas use it without a test.
void SystemPreferences::RunOnEngineSide(const std::function<void()>& work)
{
    if (IsEngineRunning())
        context->GetEngineCallQueue().CallAndWait(work);
}

void SystemPreferences::SetDirect(ServerObject& child, const Value& value)
{
    child.SetValue(value, kChangeModeDirect);
}

void SystemPreferences::SetScaleEnablement()
{
    const bool on = useGlobalScale.GetStoredValue() != 0;
    scaleList.SetEnabled(on);
    scale.SetEnabled(on);
}

// Saves the stored values, and for the settings that depend on the product only those attached. A
// setting that is left out stays absent from the message, and ReadFromMessage then keeps the
// current value.
void SystemPreferences::WriteToMessage(TavuProtocolMessage::SystemPreferences& message) const
{
    debugSettings.WriteToMessage(*message.mutable_debug_settings());
    IntParameter::WriteToMessage(midiClockSource, *message.mutable_midi_clock_source());
    FloatParameter::WriteToMessage(qmtHoldTime, *message.mutable_qmt_hold_time_seconds());
    FloatParameter::WriteToMessage(masterTune, *message.mutable_master_tune_cents());
    IntParameter::WriteToMessage(globalChannel, *message.mutable_global_midi_channel());
    BoolParameter::WriteToMessage(localControl, *message.mutable_local_control());
    IntParameter::WriteToMessage(autoPowerOff, *message.mutable_auto_power_off_minutes());
    IntParameter::WriteToMessage(networkIpNode, *message.mutable_network_node());
    BoolParameter::WriteToMessage(useGlobalScale, *message.mutable_use_scale_selector());
    IntParameter::WriteToMessage(scale, *message.mutable_scale_selection());
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose_semitones());
    IntParameter::WriteToMessage(octaveShift, *message.mutable_octave_shift());
    IntParameter::WriteToMessage(patchProgPerfTranspose, *message.mutable_patch_prog_perf_scale_transpose());
    IntParameter::WriteToMessage(velocityCurve, *message.mutable_velocity_curve_index());
    IntParameter::WriteToMessage(aftertouchCurve, *message.mutable_aftertouch_curve());
    IntParameter::WriteToMessage(aftertouchSource, *message.mutable_aftertouch_source());
    if (IsAttached(convertPosition))
        IntParameter::WriteToMessage(convertPosition, *message.mutable_midi_convert_position());
    if (IsAttached(physicsProtocol))
        IntParameter::WriteToMessage(physicsProtocol, *message.mutable_tumbra_physics_midi_protocol());
    message.set_server_name(serverName.GetStoredValue());
    message.set_adhoc_ssid(adhocSsid.GetStoredValue());
    // "USB Gadget Mode" is handed to the platform, which has nothing to do with it here;
    // it is never stored.

    WMQServer* server = context != nullptr ? context->GetServer() : nullptr;
    // The selection is taken live from the server. With no server, selector, loaded performance or
    // "Select" child the field stays unset, so a later read leaves lastSelectedPerformance as it
    // is.
    PerformanceSelect* selector = server != nullptr ? server->GetCurrentPerformanceSelector() : nullptr;
    if (selector != nullptr && selector->GetPerformance() != nullptr)
        if (auto* select = dynamic_cast<ServerObject*>(selector->FindChildByName("Select")))
            UuidParameter::WriteToMessage(*select, *message.mutable_last_selected_performance_uuid());

    for (int i = 0; i < scaleList.GetNumChildren(); ++i)
        if (const ScaleAndKey* entry = scaleList.GetEntry(i))
            entry->WriteToMessage(*message.add_scale_and_key());
}

// Restores the settings in two ways. Some fields are read whether present or not and so fall back
// to the message's own default; others are read only when present and otherwise keep the current
// value. The same parameters are set here as by a client, so their changes also pass through
// OnChildValueChanged.
void SystemPreferences::ReadFromMessage(const TavuProtocolMessage::SystemPreferences& message)
{
    // The addresses are compared, not the contents: this is true only when the caller passes the
    // shared default instance itself, which a protobuf accessor returns for a submessage that is
    // not set. An empty message of the caller's own does not count.
    const bool isDefault = &message == &TavuProtocolMessage::SystemPreferences::default_instance();
    {
        const RecallScope recall(recalling);
        debugSettings.ReadFromMessage(message.debug_settings());
        // Settings whose default is not simply zero need this care. Local control starts at 1, for
        // example, and a message without that field must not replace it with what an empty
        // submessage holds.
        if (!isDefault) {
            if (message.has_midi_clock_source())
                IntParameter::ReadFromMessage(midiClockSource, message.midi_clock_source());
            if (message.has_qmt_hold_time_seconds())
                FloatParameter::ReadFromMessage(qmtHoldTime, message.qmt_hold_time_seconds());
        }
        SetDirect(serverName, TextValue(message.server_name()));
        SetDirect(adhocSsid, TextValue(message.adhoc_ssid()));
        FloatParameter::ReadFromMessage(masterTune, message.master_tune_cents());
        IntParameter::ReadFromMessage(globalChannel, message.global_midi_channel());
        if (!isDefault) {
            if (message.has_local_control())
                BoolParameter::ReadFromMessage(localControl, message.local_control());
            if (message.has_auto_power_off_minutes())
                IntParameter::ReadFromMessage(autoPowerOff, message.auto_power_off_minutes());
            if (message.has_last_selected_performance_uuid())
                UuidParameter::ReadFromMessage(lastSelectedPerformance, message.last_selected_performance_uuid());
        }
        BoolParameter::ReadFromMessage(useGlobalScale, message.use_scale_selector());
        // The entries are replaced before the selection is read, so the selection is set with the
        // entries of the same message already in place.
        scaleList.ReadEntries(message.scale_and_key());
        IntParameter::ReadFromMessage(scale, message.scale_selection());
        IntParameter::ReadFromMessage(transpose, message.transpose_semitones());
        IntParameter::ReadFromMessage(octaveShift, message.octave_shift());
        IntParameter::ReadFromMessage(networkIpNode, message.network_node());
        // The mode is not part of the message, so each read puts it back to the default instead of
        // keeping an earlier choice.
        SetDirect(usbGadgetMode, IntValue(kUsbGadgetModeNcm));
        if (!isDefault) {
            // Both tests count: a message may carry a setting that this product does not offer, or
            // lack one that it does.
            if (IsAttached(convertPosition) && message.has_midi_convert_position())
                IntParameter::ReadFromMessage(convertPosition, message.midi_convert_position());
            if (message.has_patch_prog_perf_scale_transpose())
                IntParameter::ReadFromMessage(patchProgPerfTranspose, message.patch_prog_perf_scale_transpose());
            if (message.has_velocity_curve_index())
                IntParameter::ReadFromMessage(velocityCurve, message.velocity_curve_index());
            if (message.has_aftertouch_curve())
                IntParameter::ReadFromMessage(aftertouchCurve, message.aftertouch_curve());
            if (message.has_aftertouch_source())
                IntParameter::ReadFromMessage(aftertouchSource, message.aftertouch_source());
            if (IsAttached(physicsProtocol) && message.has_tumbra_physics_midi_protocol())
                IntParameter::ReadFromMessage(physicsProtocol, message.tumbra_physics_midi_protocol());
        }
    }
    // This has to follow the closing brace above, because the call does nothing while the recall
    // flag is up. If the product derives the name from the node, the derived name now replaces the
    // one just read from the message.
    UpdateServerNameFromNode();
}

// Puts back the constructor's defaults, apart from the server name, the ad-hoc SSID, the scale
// list entries, the last selected performance and the debug settings, which it leaves alone. The
// server name may still change through the node number at the end. The result is always true.
bool SystemPreferences::RecallDefaultSettings()
{
    {
        const RecallScope recall(recalling);
        SetDirect(networkIpNode, IntValue(kDefaultNetworkNode));
        SetDirect(masterTune, IntValue(0));
        SetDirect(globalChannel, IntValue(0));
        SetDirect(localControl, IntValue(1));
        SetDirect(midiClockSource, IntValue(kDefaultClockSource));
        SetDirect(qmtHoldTime, IntValue(kDefaultQmtHoldTime));
        SetDirect(usingExtClock, IntValue(0));
        SetDirect(autoPowerOff, IntValue(kDefaultAutoPowerOff));
        SetDirect(autoLcdDarkState, IntValue(0));
        SetDirect(usbGadgetMode, IntValue(kDefaultUsbGadgetMode));
        SetDirect(velocityCurve, IntValue(kDefaultVelocityCurve));
        SetDirect(aftertouchCurve, IntValue(kDefaultAftertouchCurve));
        SetDirect(aftertouchSource, IntValue(kDefaultAftertouchSource));
        if (IsAttached(convertPosition))
            SetDirect(convertPosition, IntValue(kMidiConvertPositionPre));
        SetDirect(transpose, IntValue(0));
        SetDirect(octaveShift, IntValue(0));
        SetDirect(patchProgPerfTranspose, IntValue(kScaleTransposeWithinScale));
        SetDirect(useGlobalScale, IntValue(0));
        SetDirect(scale, IntValue(0));
        if (IsAttached(physicsProtocol))
            SetDirect(physicsProtocol, IntValue(kDefaultPhysicsProtocol));
    }
    UpdateServerNameFromNode();
    return true;
}

void SystemPreferences::UpdateServerNameFromNode()
{
    // Setting the node during a recall leads here through OnChildValueChanged. Returning early
    // keeps a name from being derived halfway through, and the recalling method calls again when
    // its scope has ended.
    if (IsRecalling())
        return;
    ProductBase* product = ProductBase::GetProduct();
    if (product == nullptr || !product->DerivesServerNameFromNode())
        return;
    // Setting the name is itself a change of a child, so this leads on to the rename timer and
    // from there to RenameServer.
    SetDirect(serverName, TextValue(product->GetServerNameForNode(networkIpNode.GetStoredValue())));
}

void SystemPreferences::ApplyServerName()
{
    const std::string name = serverName.GetStoredValue();
    if (WMQServer* server = context != nullptr ? context->GetServer() : nullptr)
        server->Rename(name);
}

void SystemPreferences::RenameServer()
{
    // The timer is stopped first, so one start leads to one rename; the next change of the name
    // starts it again.
    serverRenameTimer->StopTimer(context, false);
    // The name is read and handed to the server under the write lock, so it cannot change between
    // the two through code that holds the same lock.
    ContextWriteLock lock(context);
    ApplyServerName();
}

// Finds the changed child by its address and does what that setting needs. Children without a
// branch, such as the master tune, go straight to the report at the end.
void SystemPreferences::OnChildValueChanged(Object* child, int)
{
    if (child == &globalChannel) {
        // A copy for readers that should not go through the parameter. Relaxed order is enough for
        // a single number, but it tells a reader nothing about the state of other settings.
        globalChannelValue.store(globalChannel.GetStoredValue(), std::memory_order_relaxed);
    } else if (child == &serverName) {
        // The server is not renamed inside the change notification; the timer does it after the
        // delay, in RenameServer, which takes the write lock itself.
        serverRenameTimer->StartTimer(context, kServerRenameDelayMs);
    } else if (child == &useGlobalScale) {
        SetScaleEnablement();
    } else if (child == &localControl) {
        // Only switching local control off refreshes the active performances; switching it on just
        // reports the change.
        if (localControl.GetStoredValue() == 0)
            RunOnEngineSide([this] {
                if (QmtManager* qmt = context->GetQmtManager())
                    qmt->RefreshActivePerformances();
            });
    } else if (child == &convertPosition) {
        if (IsAttached(convertPosition))
            RunOnEngineSide([this] {
                if (QmtManager* qmt = context->GetQmtManager())
                    qmt->ResetActivePerformances();
            });
    } else if (child == &transpose || child == &octaveShift) {
        // With the convert position attached and set to anything but kMidiConvertPositionPost, a
        // new transpose or octave shift leaves the active performances running. Where the product
        // does not offer the position, they are reset as they are for that value.
        if (!IsAttached(convertPosition) || convertPosition.GetStoredValue() == kMidiConvertPositionPost)
            RunOnEngineSide([this] {
                if (QmtManager* qmt = context->GetQmtManager())
                    qmt->ResetActivePerformances();
            });
    } else if (child == &networkIpNode) {
        UpdateServerNameFromNode();
    } else if (child == &updateNetworkIpAddress) {
        if (updateNetworkIpAddress.GetStoredValue() != 0)
            networkAddressTimer->StartTimer(context, kNetworkAddressPeriodMs);
        else
            networkAddressTimer->StopTimer(context, true);
    } else if (child == &usingExtClock) {
        // The one branch that leaves the method early: a clock change while the engine is stopping
        // is not reported as a change of the settings.
        if (IsEngineStopping())
            return;
    } else if (child == &physicsProtocol) {
        if (IsAttached(physicsProtocol))
            RunOnEngineSide([this] {
                if (QmtManager* qmt = context->GetQmtManager())
                    for (int slot = 0; slot < QmtManager::kNumSlots; ++slot)
                        qmt->ResetPhysicsMidiOutput(slot);
            });
    }
    // Writing is suppressed at times, and the callback may not be set, so both are tested before
    // the call.
    if (!IsSettingsWriteSuppressed() && settingsChanged)
        settingsChanged();
}

// Accepts only universal real-time device control messages for master tuning; anything else
// returns without a change. The write lock is taken only once the sub-id has matched, so other
// SysEx traffic does not hold up the context.
void SystemPreferences::HandleSysEx(const uint8_t* bytes, int32_t length)
{
    // The null and length tests must come first, since the tests after them index into the buffer.
    if (bytes == nullptr || length < kMinTuningMessageLength || bytes[0] != MidiStatus::kSystemExclusive
        || bytes[1] != kUniversalRealTime || bytes[3] != kDeviceControl)
        return;
    const uint8_t device = bytes[2];
    // The device byte must equal the low byte of the stored global channel, compared as it is, or
    // be 7F, which addresses all devices.
    if (device != uint8_t(globalChannel.GetStoredValue() & 0xFF) && device != kAllDevices)
        return;
    // Each data byte carries seven bits, the low one first: 00 40 gives 64 * 128 = 8192, the
    // centre, and so 0.
    const int32_t value = ((int32_t(bytes[6]) << 7) | int32_t(bytes[5])) - kTuningCentre;
    if (bytes[4] == kMasterFineTuning) {
        // Data bytes 00 60 give 12288 - 8192 = 4096 steps, which is 50 cents; the largest value,
        // 7F 7F, gives 99.99 and rounds to 100.
        const int32_t cents = RoundHalfAwayFromZero(double(value) * kCentsPerFineStep);
        ContextWriteLock lock(context);
        SetDirect(masterTune, IntValue(cents));
    } else if (bytes[4] == kMasterCoarseTuning) {
        ContextWriteLock lock(context);
        // The shift leaves the high byte minus 64 and drops the low byte: 00 42 gives 256 >> 7,
        // two semitones up, and 00 3E gives -256 >> 7, two semitones down.
        SetDirect(transpose, IntValue(value >> 7));
    }
}

} // namespace Corvane
