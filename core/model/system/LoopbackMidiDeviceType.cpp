/*
 * Keeps a list of port names and carries a message from a port's output to the input of the same
 * name. Send on an Output calls Deliver on the owning type, which looks the open input up by name
 * at that moment and hands the message over on the caller's thread. The names and the clock share
 * portMutex, which is released before a clock or an input is called.
 */
#include "LoopbackMidiDeviceType.h"

#include <algorithm>
#include <vector>

#include "Thread.h"

namespace Corvane {

class LoopbackMidiDeviceType::Output : public MidiOutputDevice
{
public:
    Output(LoopbackMidiDeviceType& owner, const std::string& name) : MidiOutputDevice(&owner, name), type(owner) {}

    void Send(const MidiMessage& message) override
    {
        // The type may have gone first; then the output leads nowhere.
        if (GetOwningOutputType() != nullptr)
            type.Deliver(GetOutputName(), message, type.Now());
    }

private:
    // Does not keep the owner alive, which is why Send checks GetOwningOutputType before it
    // touches this reference.
    LoopbackMidiDeviceType& type;
};

LoopbackMidiDeviceType::LoopbackMidiDeviceType(const char* name, int flags) : MidiDeviceType(name), inputFlags(flags) {}

void LoopbackMidiDeviceType::AddPort(const std::string& portName)
{
    std::lock_guard<std::mutex> lock(portMutex);
    if (std::find(ports.begin(), ports.end(), portName) == ports.end())
        ports.push_back(portName);
}

void LoopbackMidiDeviceType::RemovePort(const std::string& portName)
{
    std::lock_guard<std::mutex> lock(portMutex);
    ports.erase(std::remove(ports.begin(), ports.end(), portName), ports.end());
}

void LoopbackMidiDeviceType::RenamePort(const std::string& oldName, const std::string& newName)
{
    std::lock_guard<std::mutex> lock(portMutex);
    // The new name takes the old one's place in the order; an old name that is not listed changes
    // nothing.
    std::replace(ports.begin(), ports.end(), oldName, newName);
}

void LoopbackMidiDeviceType::SetPorts(const std::vector<std::string>& portNames)
{
    std::lock_guard<std::mutex> lock(portMutex);
    ports = portNames;
}

void LoopbackMidiDeviceType::SetClock(Clock newClock)
{
    std::lock_guard<std::mutex> lock(portMutex);
    clock = std::move(newClock);
}

int64_t LoopbackMidiDeviceType::Now() const
{
    // Copied under the lock but called without it: portMutex is not recursive, so a clock that
    // called back into this type would otherwise deadlock.
    Clock current;
    {
        std::lock_guard<std::mutex> lock(portMutex);
        current = clock;
    }
    return current ? current() : int64_t(Thread::GetMicrosecondCounter());
}

bool LoopbackMidiDeviceType::HasPort(const std::string& portName) const
{
    std::lock_guard<std::mutex> lock(portMutex);
    return std::find(ports.begin(), ports.end(), portName) != ports.end();
}

bool LoopbackMidiDeviceType::Deliver(const std::string& portName, const MidiMessage& message, int64_t timestamp)
{
    // Held while it delivers, so the input outlives the call; no lock is held meanwhile,
    // since listeners may send into other devices.
    const std::shared_ptr<MidiInputDevice> input = FindOpenInputDevice(portName);
    if (input == nullptr)
        return false;
    input->HandleIncomingMessage(input.get(), message, timestamp);
    return true;
}

bool LoopbackMidiDeviceType::Deliver(const std::string& portName, std::initializer_list<uint8_t> bytes,
                                     int64_t timestamp)
{
    // Gives the bytes one contiguous buffer, so {0x90, 60, 100} goes on as a single message of
    // length 3.
    const std::vector<uint8_t> data(bytes);
    return Deliver(portName, MidiMessage(data.data(), int32_t(data.size())), timestamp);
}

void LoopbackMidiDeviceType::EnumerateDevices(std::vector<std::string>& inputNames,
                                              std::vector<std::string>& outputNames)
{
    // One lock spans both copies, so a port added meanwhile shows up in both lists or in neither.
    std::lock_guard<std::mutex> lock(portMutex);
    inputNames = ports;
    outputNames = ports;
}

std::unique_ptr<MidiInputDevice> LoopbackMidiDeviceType::CreateInputDevice(EngineContext* context,
                                                                           const std::string& name)
{
    // The port may have gone since its name was enumerated; null then says that no device was
    // made.
    if (!HasPort(name))
        return nullptr;
    return std::make_unique<MidiInputDevice>(context, this, name, inputFlags);
}

std::unique_ptr<MidiOutputDevice> LoopbackMidiDeviceType::CreateOutputDevice(const std::string& name)
{
    if (!HasPort(name))
        return nullptr;
    return std::make_unique<Output>(*this, name);
}

} // namespace Corvane
