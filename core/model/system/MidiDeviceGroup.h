#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MidiInputDevice.h"

namespace Corvane {

class EngineContext;
class SharedThreadTimer;

// A virtual device that is an input and an output at once: it merges the messages of its
// member inputs into its own listeners (with timestamp 0, and without system real-time
// messages, which clock synchronisation reads from the member inputs themselves) and
// sends what it is given to every member output, optionally keeping the line alive with
// Active Sensing when idle. Members must be removed before the group goes, and a member
// added by plain pointer before that member goes.
class MidiDeviceGroup : public MidiInputDevice, public MidiOutputDevice
{
public:
    // Idle time after which the group sends Active Sensing.
    static constexpr int kActiveSensingTransmitMs = 270;
    // Member inputs with a clock tracker that the engine thread reaches without a lock.
    static constexpr int kMaxClockInputs = 16;

    struct HeldNote
    {
        uint8_t note = 0;
        int32_t channel = 0;
    };
    // Per played key, the notes that were sent for it.
    using HeldNoteMap = std::multimap<uint8_t, HeldNote>;

    MidiDeviceGroup(EngineContext* context, const std::string& name);
    ~MidiDeviceGroup() override;

    const std::string& GetName() const { return MidiInputDevice::GetName(); }

    void AddInput(MidiInputDevice* input);
    void AddInput(const std::shared_ptr<MidiInputDevice>& input);
    void RemoveInput(MidiInputDevice* input);
    void AddOutput(MidiOutputDevice* output);
    void AddOutput(const std::shared_ptr<MidiOutputDevice>& output);
    void RemoveOutput(MidiOutputDevice* output);
    void ClearMembers();
    std::vector<MidiInputDevice*> GetMemberInputs() const;
    std::vector<MidiOutputDevice*> GetMemberOutputs() const;

    // Sends to every member output in list order, under the output mutex, so a member
    // output must not send into the same group.
    void Send(const MidiMessage& message) override;
    // The same, by the name the clock broadcaster knows it by.
    void SendToOutputs(const MidiMessage& message) { Send(message); }

    void EnableActiveSensingTransmit() { activeSensingTransmit.store(true); }
    void DisableActiveSensingTransmit();
    void RestartActiveSensingTransmit();
    void SendActiveSensing();
    bool IsActiveSensingTransmitOn() const { return activeSensingTransmit.load(); }
    bool IsActiveSensingTransmitTimerRunning() const;

    // Sends a note off for every note held for the key and forgets them.
    void ReleaseHeldNotes(HeldNoteMap& heldNotes, uint8_t key, uint8_t velocity);

    // The member inputs that have a clock tracker, in member order, for the engine thread:
    // it allocates, locks and waits for nothing. Removing a member waits until no visit
    // that may still see it runs.
    template <typename Visit>
    void VisitClockInputs(Visit&& visit)
    {
        clockReaders.fetch_add(1, std::memory_order_seq_cst);
        const ClockInputs& inputs = clockInputs[size_t(activeClockInputs.load(std::memory_order_seq_cst))];
        for (int i = 0; i < inputs.count; ++i)
            visit(*inputs.devices[size_t(i)]);
        clockReaders.fetch_sub(1, std::memory_order_seq_cst);
    }

    MidiInputDevice::Listener& GetTransmitListener() { return transmitListener; }
    MidiInputDevice::Listener& GetReceiveListener() { return receiveListener; }

private:
    class ReceiveListener : public MidiInputDevice::Listener
    {
    public:
        ReceiveListener(const std::string& name, MidiDeviceGroup& owner) : Listener(name), group(owner) {}
        void MessageReceived(MidiInputDevice* source, const MidiMessage& message) override
        {
            group.HandleIncomingMessage(source, message, 0);
        }

    private:
        MidiDeviceGroup& group;
    };

    class TransmitListener : public MidiInputDevice::Listener
    {
    public:
        TransmitListener(const std::string& name, MidiDeviceGroup& owner) : Listener(name), group(owner) {}
        void MessageReceived(MidiInputDevice*, const MidiMessage& message) override { group.Send(message); }

    private:
        MidiDeviceGroup& group;
    };

    struct ClockInputs
    {
        MidiInputDevice* devices[kMaxClockInputs] = {};
        int count = 0;
    };

    void AddInputLocked(MidiInputDevice* input);
    // With the input mutex held: publishes the clock inputs anew and waits until no
    // visit sees the old ones.
    void PublishClockInputs();

    mutable std::mutex inputMutex;
    std::vector<MidiInputDevice*> memberInputs;
    std::vector<std::shared_ptr<MidiInputDevice>> heldInputs;
    ReceiveListener receiveListener;
    mutable std::mutex outputMutex;
    std::vector<MidiOutputDevice*> memberOutputs;
    std::vector<std::shared_ptr<MidiOutputDevice>> heldOutputs;
    TransmitListener transmitListener;
    std::atomic<bool> activeSensingTransmit{false};
    std::unique_ptr<SharedThreadTimer> activeSensingTransmitTimer;
    ClockInputs clockInputs[2];
    std::atomic<int> activeClockInputs{0};
    std::atomic<int> clockReaders{0};
};

} // namespace Corvane
