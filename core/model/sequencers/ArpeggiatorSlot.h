#pragma once

#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

#include "Arpeggiator.h"
#include "ChannelValues.h"
#include "MidiMessage.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/Arpeggiator.pb.h"

namespace Corvane {

class Performance;

// What the owner of an arpeggiator (a performance or an instrument track) gives it.
class ArpeggiatorTarget
{
public:
    virtual ~ArpeggiatorTarget() = default;
    // Every note the arpeggiator generates and every deferred note-off (3 bytes).
    virtual void HandleArpeggiatorMessage(const MidiMessage& /*message*/) {}
    // Whether the slot takes the damper and the other controllers from the owner's state.
    virtual ChannelValuesBase::ReceiveFlags GetChannelFlags() const { return {true, true}; }
    virtual const ChannelValues* GetSourceChannelValues() const { return nullptr; }
};

// The arpeggiator of type "Off", and the base of the "Standard" one: the engine-side
// operations its owner calls.
class ArpeggiatorSlotBase : public ServerObject
{
public:
    explicit ArpeggiatorSlotBase(const char* name = "Arpeggiator") : ServerObject(name) {}
    ~ArpeggiatorSlotBase() override { NotifyDeletedOnce(); }

    virtual void ProcessSubRate() noexcept {}
    // True when the owner is to play the event as received.
    virtual bool ProcessMidiEvent(const MidiMessage& /*message*/) noexcept { return true; }
    virtual void ResetSlotState() {}
    virtual void ClearPolyPressure() {}
    virtual void ResetNotesAndTiming() {}
    virtual void ResetNotes() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual bool IsActive() const { return false; }
    virtual bool IsRuntimeRunning() const { return false; }
    virtual void RefreshChannelMapping() {}
    virtual bool IsIdle() const { return false; }
};

// "Scan Zone": the keys and velocities that enter the arpeggiator, bounds included.
class ArpeggiatorScanZoneParams : public ServerObject
{
public:
    ArpeggiatorScanZoneParams();
    ~ArpeggiatorScanZoneParams() override;

    IntParameter& GetKeyBottom() { return keyBottom; }
    IntParameter& GetKeyTop() { return keyTop; }
    IntParameter& GetVelocityBottom() { return velocityBottom; }
    IntParameter& GetVelocityTop() { return velocityTop; }

    void WriteToMessage(TavuProtocolMessage::ArpeggiatorScanZoneParams& message) const;
    void ReadFromMessage(const TavuProtocolMessage::ArpeggiatorScanZoneParams& message);

private:
    IntParameter keyBottom;
    IntParameter keyTop;
    IntParameter velocityBottom;
    IntParameter velocityTop;
};

// The "Standard" arpeggiator: its settings, scan zone, MIDI filtering with the pedals, and
// the musical time it hands to the runtime once per sub-rate block.
class ArpeggiatorSlot : public StorableServerObject<TavuProtocolMessage::Arpeggiator, ArpeggiatorSlotBase, 0>,
                        public ArpeggiatorOwner
{
public:
    static constexpr int32_t kTicksPerQuarter = 480;
    static constexpr int32_t kTicksPerMidiClock = 20;
    // Note-offs a pedal holds back at once. Storage for them is made with the slot, so the
    // block path never grows it: past the bound, the oldest held-back note-off is released
    // at once to make room, so that note ends early rather than hang or allocate.
    static constexpr size_t kDeferredCapacity = 128;
    static constexpr uint8_t kSostenutoController = 66;
    static constexpr uint8_t kSostenutoDownFrom = 64;

    // The slot's channel state; modulations of its settings are evaluated against it, and
    // it answers the slot's performance.
    class ArpeggiatorSlotChannelValues : public ChannelValues
    {
    public:
        ArpeggiatorSlotChannelValues(EngineContext* context, const ArpeggiatorSlot& slot);
        Performance* GetPerformance() const override;

    private:
        const ArpeggiatorSlot& slot;
    };

    ArpeggiatorSlot(ArpeggiatorTarget* target, const uint8_t* startActive);
    ~ArpeggiatorSlot() override;

    void ProcessSubRate() noexcept override;
    bool ProcessMidiEvent(const MidiMessage& message) noexcept override;
    void ResetSlotState() override;
    void ClearPolyPressure() override;
    void ResetNotesAndTiming() override;
    void ResetNotes() override;
    void Activate() override;
    void Deactivate() override;
    bool IsActive() const override { return active != 0; }
    bool IsRuntimeRunning() const override { return runtime.IsRunning(); }
    void RefreshChannelMapping() override;
    bool IsIdle() const override;

    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::Arpeggiator& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Arpeggiator& message) override;

    // ArpeggiatorOwner
    void NoteOn(int32_t key, int32_t velocity) override;
    void NoteOff(int32_t key, int32_t velocity) override;
    double GetClockDelay() const override { return clockDelay; }
    EngineContext* GetEngineContext() const override;

    BoolParameter& GetEnable() { return enable; }
    bool IsEnabled() const { return enable.GetStoredValue() != 0; }
    BoolParameter& GetSort() { return sort; }
    BoolParameter& GetLatch() { return latch; }
    BoolParameter& GetSyncNotes() { return syncNotes; }
    BoolParameter& GetKeyboard() { return keyboard; }
    IntParameter& GetGate() { return gate; }
    IntParameter& GetVelocity() { return velocity; }
    BoolParameter& GetUseKeyVelocity() { return useKeyVelocity; }
    IntParameter& GetSwing() { return swing; }
    IntParameter& GetOctave() { return octave; }
    IntParameter& GetResolution() { return resolution; }
    IntParameter& GetStepLengthModulation() { return stepLengthModulation; }
    IntParameter& GetMode() { return mode; }
    ArpeggiatorScanZoneParams& GetScanZone() { return scanZone; }
    const ::Arpeggiator& GetRuntime() const { return runtime; }
    const ChannelValues& GetSlotChannelValues() const { return channelValues; }
    size_t GetNumDeferredNoteOffs() const { return deferred.size(); }

    // The resolution index a block uses: step length modulation above 0 shortens the
    // steps, keeping straight and triplet values apart.
    static int32_t ModulatedResolution(int32_t resolution, int32_t modulation);

private:
    int32_t TempoSlotIndex() const;
    void SendToTarget(uint8_t status, int32_t key, int32_t velocity);
    void ReleaseDeferredNoteOffs();
    void ReleaseDeferredNoteOff(const std::pair<int32_t, int32_t>& entry);
    void DeferNoteOff(int32_t key, int32_t release);
    bool HandleDamper(uint8_t value);
    bool HandleSostenuto(uint8_t value);
    EngineContext* ChannelContext() const;

    BoolParameter enable;
    BoolParameter sort;
    BoolParameter latch;
    BoolParameter syncNotes;
    BoolParameter keyboard;
    IntParameter gate;
    IntParameter velocity;
    BoolParameter useKeyVelocity;
    IntParameter swing;
    IntParameter octave;
    IntParameter resolution;
    IntParameter stepLengthModulation;
    IntParameter mode;
    ArpeggiatorScanZoneParams scanZone;

    ArpeggiatorTarget* target;
    ArpeggiatorSlotChannelValues channelValues;
    uint8_t active = 0;
    uint8_t damperDown = 0;
    uint8_t sostenutoDown = 0;
    uint8_t damperPassedWhileStopped = 0;
    uint8_t sostenutoPassedWhileStopped = 0;
    std::bitset<128> sostenutoKeys;
    // (key, release velocity), oldest first; a key struck again leaves the list.
    std::vector<std::pair<int32_t, int32_t>> deferred;
    ::Arpeggiator runtime;
    double tickAccumulator = 0.0;
    uint32_t ticksUntilNextEvent = 0;
    double clockDelay = 0.0;
};

} // namespace Corvane
