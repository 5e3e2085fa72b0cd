#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MidiMessage.h"

namespace Corvane {

class EngineContext;
class MidiClockSyncTracker;
class MidiDeviceType;
class SharedThreadTimer;

// A named MIDI input that hands what it receives to its listeners. Devices of a platform's
// device type, the event service's input and groups of devices build on it.
class MidiInputDevice
{
public:
    // Flags.
    static constexpr int kKeepsClockSyncRing = 1;
    static constexpr int kWatchesActiveSensing = 2;
    static constexpr int kPassesSystemRealTime = 4;
    // Silence after an Active Sensing message after which the sender counts as gone.
    static constexpr int kActiveSensingTimeoutMs = 330;

    class Listener
    {
    public:
        explicit Listener(const std::string& listenerName = std::string()) : name(listenerName) {}
        virtual ~Listener() = default;
        // On the thread that delivers the input.
        virtual void MessageReceived(MidiInputDevice* source, const MidiMessage& message) = 0;
        virtual void DeviceChanged(MidiInputDevice*) {}

        const std::string& GetListenerName() const { return name; }

    private:
        std::string name;
    };

    // A list of listeners that may change while it delivers: the mutex is released around
    // each call, a listener added during a delivery is not called by it, and one removed
    // during it is not called after its removal.
    class ListenerList
    {
    public:
        void Add(Listener* listener);
        void Remove(Listener* listener);
        void Deliver(MidiInputDevice* source, const MidiMessage& message);
        size_t GetSize() const;

    private:
        mutable std::mutex mutex;
        std::vector<Listener*> listeners; // not owned; null while removed during a delivery
        int32_t dispatchDepth = 0;
        bool compactionPending = false;
    };

    MidiInputDevice(EngineContext* context, MidiDeviceType* owningType, const std::string& name, int flags);
    virtual ~MidiInputDevice();
    MidiInputDevice(const MidiInputDevice&) = delete;
    MidiInputDevice& operator=(const MidiInputDevice&) = delete;

    void AddListener(Listener* listener) { listeners.Add(listener); }
    void RemoveListener(Listener* listener) { listeners.Remove(listener); }
    size_t GetNumListeners() const { return listeners.GetSize(); }

    // The device's intake, from whoever receives a message for it: clock, start, continue
    // and stop go into the clock-sync queue (timestamp in microseconds of the process
    // microsecond counter); a message below 0xF8, or any message with
    // kPassesSystemRealTime, goes to every listener at once on the calling thread; an
    // empty message is dropped.
    void HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message, int64_t timestamp);

    // The Active Sensing timer's expiry: the sender went quiet, so every channel's sound,
    // notes and controllers are reset for the listeners.
    void HandleActiveSensingTimeout();
    bool IsActiveSensingSeen() const;
    bool IsActiveSensingTimerRunning() const;

    const std::string& GetName() const { return name; }
    EngineContext* GetContext() const { return context; }
    MidiDeviceType* GetOwningType() const { return owningType; }
    int GetFlags() const { return flags; }
    // Null unless made with kKeepsClockSyncRing.
    MidiClockSyncTracker* GetClockSyncTracker() const { return clockTracker.get(); }

    // The owning type is going first: the device must not reach back into it.
    void ForgetOwningType() { owningType = nullptr; }

protected:
    void DeliverToListeners(MidiInputDevice* source, const MidiMessage& message) { listeners.Deliver(source, message); }

private:
    EngineContext* context;
    MidiDeviceType* owningType;
    std::string name;
    int flags;
    ListenerList listeners;
    std::unique_ptr<MidiClockSyncTracker> clockTracker;
    mutable std::mutex activeSensingMutex;
    std::unique_ptr<SharedThreadTimer> activeSensingTimer;
    bool activeSensingSeen = false;
};

// A MIDI output: the platform's devices and the device groups send through it.
class MidiOutputDevice
{
public:
    MidiOutputDevice(MidiDeviceType* owningType, const std::string& name);
    virtual ~MidiOutputDevice();
    MidiOutputDevice(const MidiOutputDevice&) = delete;
    MidiOutputDevice& operator=(const MidiOutputDevice&) = delete;

    virtual void Send(const MidiMessage& message) = 0;

    const std::string& GetOutputName() const { return name; }
    MidiDeviceType* GetOwningOutputType() const { return owningType; }
    void ForgetOwningType() { owningType = nullptr; }

private:
    MidiDeviceType* owningType;
    std::string name;
};

} // namespace Corvane
