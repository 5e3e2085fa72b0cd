#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MidiInputDevice.h"
#include "ServerParameterDescriptor.h"
#include "UndoManagerBase.h"

namespace Corvane {

class EngineContext;
class MidiDeviceType;

// The choices of a MIDI device selector: an index into a type's input names (Inputs 1) or
// output names (Inputs 0), -1 for none; shown and stored as the device's name, so that a
// stored selection finds its device again by name whatever its index is now. It listens
// to its type and tells its own listeners (and clients) when the choices change.
template <int Inputs>
class MidiDeviceParameterDescriptor : public IntParameterDescriptor, public ChangeListener
{
public:
    static constexpr int32_t kNone = -1;

    MidiDeviceParameterDescriptor(const char* name, MidiDeviceType* type);
    ~MidiDeviceParameterDescriptor() override;

    int32_t GetMinimumInt() const override { return kNone; }
    int32_t GetMaximumInt() const override;
    ParameterType GetParameterType() const override { return kStringList; }
    bool CanModulate() const override { return false; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;
    void ChangeListenerCallback(ChangeBroadcaster* broadcaster) override;

    // The name of a valid index, "None" for a negative one, "" otherwise.
    std::string NameOf(int32_t index) const;
    // The index of the first device of that name, else -1.
    int32_t IndexOf(const std::string& name) const;
    void ForgetType() { type = nullptr; }

private:
    MidiDeviceType* type;
};

// One family of MIDI ports of the platform: the names of its inputs and outputs as the
// platform lists them now, at most one live device object per name, and the descriptors
// through which selectors choose among them. Listeners hear when the lists change.
// Platform types implement the enumeration and the opening of ports, create their input
// devices with themselves as owning type, and call RefreshDeviceLists when the platform's
// port list changes.
class MidiDeviceType : public ChangeBroadcaster
{
public:
    explicit MidiDeviceType(const char* name);
    ~MidiDeviceType() override;
    MidiDeviceType(const MidiDeviceType&) = delete;
    MidiDeviceType& operator=(const MidiDeviceType&) = delete;

    // Reserved; no type answers true yet.
    virtual bool IsHardwareType() const { return false; }
    virtual void EnumerateDevices(std::vector<std::string>& inputNames, std::vector<std::string>& outputNames) = 0;
    virtual std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext* context, const std::string& name) = 0;
    virtual std::unique_ptr<MidiOutputDevice> CreateOutputDevice(const std::string& /*name*/) { return nullptr; }

    // Enumerates again; true, and every change listener told in registration order, when
    // either list differs from before (a reordering counts).
    bool RefreshDeviceLists();

    // The live device of that name, or a new one; empty when the type makes none. All
    // holders of a port share one device, and the port closes when the last one lets go.
    std::shared_ptr<MidiInputDevice> OpenInputDevice(EngineContext* context, const std::string& name);
    std::shared_ptr<MidiOutputDevice> OpenOutputDevice(const std::string& name);

    int32_t IndexOfInput(const std::string& name) const;
    int32_t IndexOfOutput(const std::string& name) const;
    std::vector<std::string> GetInputNames() const;
    std::vector<std::string> GetOutputNames() const;
    int32_t GetNumInputs() const;
    int32_t GetNumOutputs() const;
    // False for an index outside the list.
    bool GetInputName(int32_t index, std::string& name) const;
    bool GetOutputName(int32_t index, std::string& name) const;

    const char* GetName() const { return name; }
    MidiDeviceParameterDescriptor<1>& GetInputDescriptor() { return *inputDescriptor; }
    MidiDeviceParameterDescriptor<0>& GetOutputDescriptor() { return *outputDescriptor; }

    // Called by a device as it goes.
    void ForgetInputDevice(const std::string& deviceName);
    void ForgetOutputDevice(const std::string& deviceName);

protected:
    // The live device of that name, without opening one; for types that deliver into
    // their own inputs.
    std::shared_ptr<MidiInputDevice> FindOpenInputDevice(const std::string& deviceName) const;

private:
    const char* name;
    mutable std::mutex mutex; // the lists and maps; never held while listeners run
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::map<std::string, std::weak_ptr<MidiInputDevice>> openInputs;
    std::map<std::string, std::weak_ptr<MidiOutputDevice>> openOutputs;
    std::string inputDescriptorName;
    std::string outputDescriptorName;
    std::unique_ptr<MidiDeviceParameterDescriptor<1>> inputDescriptor;
    std::unique_ptr<MidiDeviceParameterDescriptor<0>> outputDescriptor;
};

// The framework's own type, "Dummy": it offers no ports.
class DummyMidiDeviceType : public MidiDeviceType
{
public:
    static constexpr const char* kName = "Dummy";

    DummyMidiDeviceType() : MidiDeviceType(kName) {}
    void EnumerateDevices(std::vector<std::string>&, std::vector<std::string>&) override {}
    std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext*, const std::string&) override { return nullptr; }
};

extern template class MidiDeviceParameterDescriptor<0>;
extern template class MidiDeviceParameterDescriptor<1>;

} // namespace Corvane
