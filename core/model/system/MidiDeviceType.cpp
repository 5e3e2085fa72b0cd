#include "MidiDeviceType.h"

#include <algorithm>

#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr const char* kNoneText = "None";

int32_t IndexIn(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : int32_t(found - names.begin());
}

bool NameAt(const std::vector<std::string>& names, int32_t index, std::string& name)
{
    if (index < 0 || size_t(index) >= names.size())
        return false;
    name = names[size_t(index)];
    return true;
}
} // namespace

template <int Inputs>
MidiDeviceParameterDescriptor<Inputs>::MidiDeviceParameterDescriptor(const char* descriptorName,
                                                                     MidiDeviceType* deviceType)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr), type(deviceType)
{
    if (type != nullptr)
        type->AddChangeListener(this);
}

template <int Inputs>
MidiDeviceParameterDescriptor<Inputs>::~MidiDeviceParameterDescriptor()
{
    if (type != nullptr)
        type->RemoveChangeListener(this);
}

template <int Inputs>
int32_t MidiDeviceParameterDescriptor<Inputs>::GetMaximumInt() const
{
    if (type == nullptr)
        return kNone;
    return (Inputs != 0 ? type->GetNumInputs() : type->GetNumOutputs()) - 1;
}

template <int Inputs>
std::string MidiDeviceParameterDescriptor<Inputs>::NameOf(int32_t index) const
{
    if (index < 0)
        return kNoneText;
    std::string name;
    if (type != nullptr && (Inputs != 0 ? type->GetInputName(index, name) : type->GetOutputName(index, name)))
        return name;
    return std::string();
}

template <int Inputs>
int32_t MidiDeviceParameterDescriptor<Inputs>::IndexOf(const std::string& name) const
{
    if (type == nullptr)
        return kNone;
    return Inputs != 0 ? type->IndexOfInput(name) : type->IndexOfOutput(name);
}

// Not clipped first: an index outside the list shows as "", not as its nearest device.
template <int Inputs>
void MidiDeviceParameterDescriptor<Inputs>::ConvertValueToText(std::string& out, const Value& value) const
{
    out = NameOf(IntOfValue(value));
}

template <int Inputs>
void MidiDeviceParameterDescriptor<Inputs>::ConvertTextToValue(Value& out, const std::string& text) const
{
    out = IntValue(IndexOf(text));
}

template <int Inputs>
void MidiDeviceParameterDescriptor<Inputs>::ConvertValueToStorage(Value& out, const Value& value) const
{
    out = TextValue(NameOf(IntOfValue(value)));
}

template <int Inputs>
void MidiDeviceParameterDescriptor<Inputs>::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    out = IntValue(IndexOf(stored.IsText() ? stored.ToText() : std::string()));
}

template <int Inputs>
void MidiDeviceParameterDescriptor<Inputs>::ChangeListenerCallback(ChangeBroadcaster*)
{
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

template class MidiDeviceParameterDescriptor<0>;
template class MidiDeviceParameterDescriptor<1>;

MidiDeviceType::MidiDeviceType(const char* typeName)
    : name(typeName),
      inputDescriptorName(std::string(typeName) + " Input"),
      outputDescriptorName(std::string(typeName) + " Output")
{
    inputDescriptor = std::make_unique<MidiDeviceParameterDescriptor<1>>(inputDescriptorName.c_str(), this);
    outputDescriptor = std::make_unique<MidiDeviceParameterDescriptor<0>>(outputDescriptorName.c_str(), this);
}

MidiDeviceType::~MidiDeviceType()
{
    outputDescriptor.reset();
    inputDescriptor.reset();
    // Devices still held somewhere outlive the type: they must not reach back into it.
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : openInputs)
        if (std::shared_ptr<MidiInputDevice> device = entry.second.lock())
            device->ForgetOwningType();
    for (auto& entry : openOutputs)
        if (std::shared_ptr<MidiOutputDevice> device = entry.second.lock())
            device->ForgetOwningType();
}

bool MidiDeviceType::RefreshDeviceLists()
{
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    EnumerateDevices(inputs, outputs);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (inputs == inputNames && outputs == outputNames)
            return false;
        inputNames = std::move(inputs);
        outputNames = std::move(outputs);
    }
    SendChangeMessage();
    return true;
}

std::shared_ptr<MidiInputDevice> MidiDeviceType::OpenInputDevice(EngineContext* context, const std::string& deviceName)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = openInputs.find(deviceName);
        if (found != openInputs.end())
            if (std::shared_ptr<MidiInputDevice> device = found->second.lock())
                return device;
    }
    // Made outside the lock: a platform may take its time opening a port.
    std::shared_ptr<MidiInputDevice> device(CreateInputDevice(context, deviceName));
    if (device == nullptr)
        return device;
    std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<MidiInputDevice>& entry = openInputs[deviceName];
    // Another thread may have opened the port meanwhile: its device is the one to share.
    if (std::shared_ptr<MidiInputDevice> other = entry.lock())
        return other;
    entry = device;
    return device;
}

std::shared_ptr<MidiOutputDevice> MidiDeviceType::OpenOutputDevice(const std::string& deviceName)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = openOutputs.find(deviceName);
        if (found != openOutputs.end())
            if (std::shared_ptr<MidiOutputDevice> device = found->second.lock())
                return device;
    }
    std::shared_ptr<MidiOutputDevice> device(CreateOutputDevice(deviceName));
    if (device == nullptr)
        return device;
    std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<MidiOutputDevice>& entry = openOutputs[deviceName];
    if (std::shared_ptr<MidiOutputDevice> other = entry.lock())
        return other;
    entry = device;
    return device;
}

std::shared_ptr<MidiInputDevice> MidiDeviceType::FindOpenInputDevice(const std::string& deviceName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = openInputs.find(deviceName);
    return found != openInputs.end() ? found->second.lock() : nullptr;
}

void MidiDeviceType::ForgetInputDevice(const std::string& deviceName)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = openInputs.find(deviceName);
    // A device opened again under the name meanwhile keeps its entry.
    if (found != openInputs.end() && found->second.expired())
        openInputs.erase(found);
}

void MidiDeviceType::ForgetOutputDevice(const std::string& deviceName)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = openOutputs.find(deviceName);
    if (found != openOutputs.end() && found->second.expired())
        openOutputs.erase(found);
}

int32_t MidiDeviceType::IndexOfInput(const std::string& deviceName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return IndexIn(inputNames, deviceName);
}

int32_t MidiDeviceType::IndexOfOutput(const std::string& deviceName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return IndexIn(outputNames, deviceName);
}

std::vector<std::string> MidiDeviceType::GetInputNames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return inputNames;
}

std::vector<std::string> MidiDeviceType::GetOutputNames() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return outputNames;
}

int32_t MidiDeviceType::GetNumInputs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int32_t(inputNames.size());
}

int32_t MidiDeviceType::GetNumOutputs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int32_t(outputNames.size());
}

bool MidiDeviceType::GetInputName(int32_t index, std::string& deviceName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return NameAt(inputNames, index, deviceName);
}

bool MidiDeviceType::GetOutputName(int32_t index, std::string& deviceName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return NameAt(outputNames, index, deviceName);
}

} // namespace Corvane
