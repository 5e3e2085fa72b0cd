#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MidiDeviceType.h"

namespace Corvane {

// A MIDI device type without hardware: each of its ports is an input and an output of the
// same name, and what is sent to a port's output arrives at its input, stamped with the
// type's clock (the process microsecond counter unless one is given). Bytes can also be
// delivered to an input directly with a timestamp of the caller's choosing, as a platform
// driver would. For machines without MIDI ports and for tests.
class LoopbackMidiDeviceType : public MidiDeviceType
{
public:
    using Clock = std::function<int64_t()>;

    // The flags of the inputs this type makes: clock synchronisation and the Active
    // Sensing watch, as external inputs have them.
    static constexpr int kDefaultInputFlags =
        MidiInputDevice::kKeepsClockSyncRing | MidiInputDevice::kWatchesActiveSensing;

    explicit LoopbackMidiDeviceType(const char* name, int inputFlags = kDefaultInputFlags);

    // Ports appear and go as a platform's ports do: the lists change on the next refresh.
    void AddPort(const std::string& portName);
    void RemovePort(const std::string& portName);
    void RenamePort(const std::string& oldName, const std::string& newName);
    void SetPorts(const std::vector<std::string>& portNames);

    void SetClock(Clock clock);
    int64_t Now() const;

    // Delivers the bytes to the port's open input, as one message; false when the input is
    // not open.
    bool Deliver(const std::string& portName, const MidiMessage& message, int64_t timestamp);
    bool Deliver(const std::string& portName, std::initializer_list<uint8_t> bytes, int64_t timestamp);

    void EnumerateDevices(std::vector<std::string>& inputNames, std::vector<std::string>& outputNames) override;
    std::unique_ptr<MidiInputDevice> CreateInputDevice(EngineContext* context, const std::string& name) override;
    std::unique_ptr<MidiOutputDevice> CreateOutputDevice(const std::string& name) override;

private:
    class Output;

    bool HasPort(const std::string& portName) const;

    int inputFlags;
    mutable std::mutex portMutex;
    std::vector<std::string> ports;
    Clock clock;
};

} // namespace Corvane
