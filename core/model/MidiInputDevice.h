#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MidiMessage.h"

namespace Corvane {

class EngineContext;

// A named MIDI input that hands what it receives to its listeners. Devices with hardware
// behind them, and groups of devices, build on it.
class MidiInputDevice
{
public:
    // Option bits.
    static constexpr int kKeepsClockSyncRing = 1;
    static constexpr int kWatchesActiveSensing = 2;
    static constexpr int kPassesSystemRealTime = 4;
    // Status bytes from here on are system real-time messages.
    static constexpr uint8_t kFirstRealTimeStatus = 0xF8;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // On the thread that delivers the input.
        virtual void HandleIncomingMidiMessage(MidiInputDevice* source, const MidiMessage& message) = 0;
    };

    MidiInputDevice(EngineContext* context, MidiInputDevice* owner, const std::string& name, int options);
    virtual ~MidiInputDevice() = default;
    MidiInputDevice(const MidiInputDevice&) = delete;
    MidiInputDevice& operator=(const MidiInputDevice&) = delete;

    void AddListener(Listener* listener);
    // A listener removed while it is being called is called no more; the call in
    // progress finishes.
    void RemoveListener(Listener* listener);

    // The device's intake: a message that is not system real-time (or any message with
    // kPassesSystemRealTime) goes to every listener at once, on the calling thread; an
    // empty one is dropped.
    void HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message, int64_t timestamp);

    const std::string& GetName() const { return name; }
    EngineContext* GetContext() const { return context; }
    MidiInputDevice* GetOwner() const { return owner; }
    int GetOptions() const { return options; }

private:
    EngineContext* context;
    MidiInputDevice* owner;
    std::string name;
    int options;

    std::mutex listenerMutex;
    std::vector<Listener*> listeners;  // not owned; null while removed during a dispatch
    int dispatchDepth = 0;
    bool compactionPending = false;
};

} // namespace Corvane
