#pragma once

#include <memory>
#include <string>

#include "MidiDeviceType.h"
#include "MidiInputDevice.h"
#include "Parameter.h"

namespace Corvane {

// An integer parameter that chooses one input or output of a device type: -1 for none,
// else an index into the type's current list. A change of its value opens the chosen
// device and keeps it open; a change of the type's list finds the device again by its
// remembered name, also after it was gone for a while.
class MidiDeviceSelectorBase : public IntParameter, public ChangeListener, private Object::Listener
{
public:
    MidiDeviceSelectorBase(const char* name, MidiDeviceType* type, ParameterDescriptor* descriptor);
    ~MidiDeviceSelectorBase() override;

    // The device of that name, or none (null).
    virtual void SelectDevice(const std::string* deviceName) = 0;

    void ChangeListenerCallback(ChangeBroadcaster* broadcaster) override;

    MidiDeviceType* GetDeviceType() const { return deviceType; }
    const std::string& GetRememberedName() const { return deviceName; }

protected:
    // Derived destructors close their device first; then no list change may reopen it.
    void DetachFromDeviceType();

private:
    void ObjectValueChanged(Object* object, int changeMode) override;

    MidiDeviceType* deviceType;
    std::string deviceName;
    bool followingList = false;
};

// Chooses an input and relays everything it receives to the selector's own listeners, with
// the input as source device.
class MidiInputSelector : public MidiDeviceSelectorBase, public MidiInputDevice::Listener
{
public:
    MidiInputSelector(const char* name, MidiDeviceType* type);
    ~MidiInputSelector() override;

    void SelectDevice(const std::string* deviceName) override;
    void MessageReceived(MidiInputDevice* source, const MidiMessage& message) override;

    void AddListener(MidiInputDevice::Listener* listener) { relayListeners.Add(listener); }
    void RemoveListener(MidiInputDevice::Listener* listener) { relayListeners.Remove(listener); }
    using MidiDeviceSelectorBase::AddListener;
    using MidiDeviceSelectorBase::RemoveListener;

    MidiInputDevice* GetDevice() const { return device.get(); }

private:
    MidiInputDevice::ListenerList relayListeners;
    std::shared_ptr<MidiInputDevice> device;
};

// Chooses an output; its owner sends through the open device directly.
class MidiOutputSelector : public MidiDeviceSelectorBase
{
public:
    MidiOutputSelector(const char* name, MidiDeviceType* type);
    ~MidiOutputSelector() override;

    void SelectDevice(const std::string* deviceName) override;
    // Null while no device is open.
    std::shared_ptr<MidiOutputDevice> GetDevice() const;

private:
    mutable std::mutex deviceMutex;
    std::shared_ptr<MidiOutputDevice> device;
};

} // namespace Corvane
