#include "MidiDeviceSelector.h"

#include "ValueKinds.h"

namespace Corvane {

namespace {
// A selector without a device type offers no device.
ParameterDescriptor* DescriptorOf(MidiDeviceType* type, bool inputs)
{
    static MidiDeviceParameterDescriptor<1> noInputs("No Device Type Input", nullptr);
    static MidiDeviceParameterDescriptor<0> noOutputs("No Device Type Output", nullptr);
    if (type == nullptr)
        return inputs ? static_cast<ParameterDescriptor*>(&noInputs) : &noOutputs;
    return inputs ? static_cast<ParameterDescriptor*>(&type->GetInputDescriptor()) : &type->GetOutputDescriptor();
}
} // namespace

MidiDeviceSelectorBase::MidiDeviceSelectorBase(const char* name, MidiDeviceType* type, ParameterDescriptor* descriptor)
    : deviceType(type)
{
    if (deviceType != nullptr)
        deviceType->AddChangeListener(this);
    Init(name, descriptor, IntValue(-1), 1);
    Object::AddListener(this);
}

MidiDeviceSelectorBase::~MidiDeviceSelectorBase()
{
    DetachFromDeviceType();
    Object::RemoveListener(this);
}

void MidiDeviceSelectorBase::DetachFromDeviceType()
{
    if (deviceType != nullptr)
        deviceType->RemoveChangeListener(this);
    deviceType = nullptr;
}

void MidiDeviceSelectorBase::ObjectValueChanged(Object*, int)
{
    const int32_t index = IntOfValue(GetValue());
    // A device that left the list keeps its name, so that it is found again when it returns.
    if (!(followingList && index < 0))
        deviceName = GetValueText(false);
    if (index < 0)
        SelectDevice(nullptr);
    else
        SelectDevice(&deviceName);
}

void MidiDeviceSelectorBase::ChangeListenerCallback(ChangeBroadcaster*)
{
    Value index;
    GetParameterDescriptor()->ConvertTextToValue(index, deviceName);
    followingList = true;
    SetValue(index, kChangeModeDirect);
    followingList = false;
}

MidiInputSelector::MidiInputSelector(const char* name, MidiDeviceType* type)
    : MidiDeviceSelectorBase(name, type, DescriptorOf(type, true)),
      MidiInputDevice::Listener(std::string("MidiInputSelector ") + name)
{
}

MidiInputSelector::~MidiInputSelector()
{
    DetachFromDeviceType();
    if (device != nullptr)
        device->RemoveListener(this);
    device.reset();
}

void MidiInputSelector::SelectDevice(const std::string* name)
{
    if (device != nullptr)
        device->RemoveListener(this);
    std::shared_ptr<MidiInputDevice> next;
    if (name != nullptr && GetDeviceType() != nullptr)
        next = GetDeviceType()->OpenInputDevice(GetContext(), *name);
    // The previous device goes with its last holder.
    device = std::move(next);
    if (device != nullptr)
        device->AddListener(this);
}

void MidiInputSelector::MessageReceived(MidiInputDevice* source, const MidiMessage& message)
{
    relayListeners.Deliver(source, message);
}

MidiOutputSelector::MidiOutputSelector(const char* name, MidiDeviceType* type)
    : MidiDeviceSelectorBase(name, type, DescriptorOf(type, false))
{
}

MidiOutputSelector::~MidiOutputSelector()
{
    DetachFromDeviceType();
    std::lock_guard<std::mutex> lock(deviceMutex);
    device.reset();
}

void MidiOutputSelector::SelectDevice(const std::string* name)
{
    std::shared_ptr<MidiOutputDevice> next;
    if (name != nullptr && GetDeviceType() != nullptr)
        next = GetDeviceType()->OpenOutputDevice(*name);
    std::shared_ptr<MidiOutputDevice> previous;
    {
        std::lock_guard<std::mutex> lock(deviceMutex);
        previous = std::move(device);
        device = std::move(next);
    }
}

std::shared_ptr<MidiOutputDevice> MidiOutputSelector::GetDevice() const
{
    std::lock_guard<std::mutex> lock(deviceMutex);
    return device;
}

} // namespace Corvane
