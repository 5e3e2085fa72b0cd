#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DebugSettings.h"
#include "Engine/SystemPreferences.pb.h"
#include "ObjectIndex.h"
#include "Parameter.h"
#include "ScaleAndKey.h"
#include "SharedThreadTimer.h"
#include "StorableServerObject.h"
#include "TimedMeterValue.h"
#include "VersionInformation.h"

namespace Corvane {

class EngineContext;

// The instrument-wide settings of one engine: network identity, tuning, MIDI channel and
// local control, clock source, the sound-transition hold time, power and USB settings,
// curves, transposition, the global scale, the physics MIDI protocol, the debug settings
// and the version texts. The engine creates it with its context and keeps it for its whole
// life; the object needs no parent to reach that context. Every change of a setting asks
// the engine to write the settings file, except while stored state or the defaults are
// being read.
class SystemPreferences : public StorableServerObject<TavuProtocolMessage::SystemPreferences, ServerObject, 0>
{
public:
    static constexpr int kServerRenameDelayMs = 2000;
    static constexpr int kNetworkAddressPeriodMs = 1000;
    static constexpr int kUsingExtClockPeriodMs = 250;
    static constexpr int kPerformanceDataType = 5;

    explicit SystemPreferences(EngineContext* context);
    ~SystemPreferences() override;

    EngineContext* GetContext() const override { return context; }

    void WriteToMessage(TavuProtocolMessage::SystemPreferences& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::SystemPreferences& message) override;
    bool RecallDefaultSettings() override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    // A SysEx message of the engine's MIDI inputs: universal real-time master fine and
    // coarse tuning addressed to "Global Channel" or to all; anything else is ignored.
    void HandleSysEx(const uint8_t* bytes, int32_t length);

    // "Master Tune" in semitones.
    float GetMasterTuneScale() const { return float(masterTune.GetStoredValue()) * 0.01f; }
    // "QMT Hold Time" (half seconds) in 64-sample blocks at 48 kHz, rounded up.
    int32_t GetQmtHoldTimeBlocks() const { return (qmtHoldTime.GetStoredValue() * 48000 + 127) / 128; }
    int32_t GetAutoPowerOffMinutes() const { return autoPowerOff.GetStoredValue() == 1 ? 240 : 0; }
    // Last in the engine's start-up.
    void OnEngineStarted() {}
    // When the product derives the server's name from the network node, and no stored
    // state is being read, "Server Name" becomes the product's name for the current node.
    void UpdateServerNameFromNode();
    // Renames the object server's published instance to "Server Name".
    void ApplyServerName();

    bool IsRecalling() const { return recalling.load(std::memory_order_acquire); }

    StringParameter& GetServerName() { return serverName; }
    std::string GetServerNameValue() const;
    StringParameter& GetAdhocSsid() { return adhocSsid; }
    BoolParameter& GetUpdateNetworkIpAddress() { return updateNetworkIpAddress; }
    ReadOnlyStringParameter& GetNetworkIpAddress() { return networkIpAddress; }
    IntParameter& GetNetworkIpNode() { return networkIpNode; }
    IntParameter& GetMasterTune() { return masterTune; }
    // "Global Channel": the channel of the instrument as a whole, 0 to 15.
    IntParameter& GetGlobalChannel() { return globalChannel; }
    // Read by the audio thread for every message it routes: a copy the server's threads
    // update whenever the parameter changes.
    int32_t GetGlobalChannelValue() const { return globalChannelValue.load(std::memory_order_relaxed); }
    BoolParameter& GetLocalControl() { return localControl; }
    IntParameter& GetMidiClockSource() { return midiClockSource; }
    IntParameter& GetQmtHoldTime() { return qmtHoldTime; }
    TimedMeterValue& GetUsingExtClock() { return usingExtClock; }
    IntParameter& GetAutoPowerOff() { return autoPowerOff; }
    ReadOnlyBoolParameter& GetAutoLcdDarkState() { return autoLcdDarkState; }
    IntParameter& GetUsbGadgetMode() { return usbGadgetMode; }
    IntParameter& GetVelocityCurve() { return velocityCurve; }
    IntParameter& GetAftertouchCurve() { return aftertouchCurve; }
    IntParameter& GetAftertouchSource() { return aftertouchSource; }
    // Null unless the product offers it.
    IntParameter* GetConvertPosition() { return IsAttached(convertPosition) ? &convertPosition : nullptr; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetOctaveShift() { return octaveShift; }
    IntParameter& GetPatchProgPerfTranspose() { return patchProgPerfTranspose; }
    BoolParameter& GetUseGlobalScale() { return useGlobalScale; }
    ScaleAndKeyList& GetScaleList() { return scaleList; }
    ObjectIndex& GetScale() { return scale; }
    // Null unless the product has the physics feature.
    IntParameter* GetPhysicsProtocol() { return IsAttached(physicsProtocol) ? &physicsProtocol : nullptr; }
    DebugSettings& GetDebugSettings() { return debugSettings; }
    VersionInformation& GetVersionInformation() { return version; }
    DatabaseIdParameter& GetLastSelectedPerformance() { return lastSelectedPerformance; }
    SharedThreadTimer& GetServerRenameTimer() { return *serverRenameTimer; }
    SharedThreadTimer& GetNetworkAddressTimer() { return *networkAddressTimer; }

    // The owner's request to write the settings, called after every change.
    void SetSettingsChangedCallback(std::function<void()> callback) { settingsChanged = std::move(callback); }
    // While set, changes ask for no write (the owner reading the file, say).
    void SetSuppressSettingsWrite(bool suppress) { suppressWrite = suppress; }
    bool IsSettingsWriteSuppressed() const { return suppressWrite || IsRecalling(); }

private:
    bool IsAttached(const ServerObject& child) const { return child.GetParent() == this; }
    bool IsEngineRunning() const;
    bool IsEngineStopping() const;
    // Runs on the engine side, the caller waiting; nothing while the engine does not run.
    void RunOnEngineSide(const std::function<void()>& work);
    void SetDirect(ServerObject& child, const Value& value);
    void SetScaleEnablement();
    void RenameServer();

    EngineContext* context;
    std::atomic<bool> recalling{false};
    StringParameter serverName;
    StringParameter adhocSsid;
    BoolParameter updateNetworkIpAddress;
    ReadOnlyStringParameter networkIpAddress;
    IntParameter networkIpNode;
    IntParameter masterTune;
    IntParameter globalChannel;
    std::atomic<int32_t> globalChannelValue{0};
    BoolParameter localControl;
    IntParameter midiClockSource;
    IntParameter qmtHoldTime;
    TimedMeterValue usingExtClock{"Using Ext Clock", kUsingExtClockPeriodMs};
    IntParameter autoPowerOff;
    ReadOnlyBoolParameter autoLcdDarkState;
    IntParameter usbGadgetMode;
    IntParameter velocityCurve;
    IntParameter aftertouchCurve;
    IntParameter aftertouchSource;
    IntParameter convertPosition;
    IntParameter transpose;
    IntParameter octaveShift;
    IntParameter patchProgPerfTranspose;
    BoolParameter useGlobalScale;
    ScaleAndKeyList scaleList{"Scale List", true};
    ObjectIndex scale{"Scale", &scaleList};
    IntParameter physicsProtocol;
    DatabaseIdParameter lastSelectedPerformance;
    VersionInformation version;
    DebugSettings debugSettings;
    std::unique_ptr<SharedThreadTimer> networkAddressTimer;
    std::unique_ptr<SharedThreadTimer> serverRenameTimer;
    std::function<void()> settingsChanged;
    bool suppressWrite = false;
};

} // namespace Corvane
