#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "DeletedAtShutdown.h"
#include "ModulationSource.h"

namespace Corvane {

class EngineContext;
class MidiMessage;

// The MIDI state of one channel of an owner: held notes, last note and velocities,
// controllers, pitch bend and pressures (the continuous ones smoothed toward their
// targets), and the gate and trigger flags derived from notes and the damper pedal.
// No lock: the owner feeds it and reads it from its own processing only.
class ChannelValuesBase
{
public:
    static constexpr int kNumControllers = 128;
    static constexpr int kNumSmoothedLanes = 4;
    static constexpr uint8_t kDamperController = 64;
    static constexpr uint8_t kDamperDownFrom = 80;
    static constexpr uint8_t kTriggerPeriods = 16;
    static constexpr uint8_t kRegatePeriods = 2;

    struct ReceiveFlags
    {
        bool damper = true;
        bool controllers = true;
    };

    struct Controller
    {
        uint8_t value = 0;
        bool received = false;
    };

    // A quantity that moves toward its target by a share of the distance every period.
    struct Smoothed
    {
        float target = 0.0f;
        float coefficient = 1.0f;
        double current = 0.0;
    };

    ChannelValuesBase();
    virtual ~ChannelValuesBase() = default;

    void ProcessMidiMessage(uint32_t stamp, const MidiMessage& message);
    static bool IsMessageReceived(const ReceiveFlags& flags, const MidiMessage& message) noexcept;
    void UpdateSmoothing() noexcept;
    void ResetState();
    void ResetNoteState();
    void CopyStateFrom(const ChannelValuesBase& source);
    void SetReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source);
    void UpdateReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source, uint32_t stamp);
    // Both only while no note is held.
    void UpdateGate(uint32_t stamp) noexcept;
    void RetriggerGate(uint32_t stamp) noexcept;
    // The 128 polyphonic key pressures back to 0, as a reset of controllers does.
    void ClearPolyPressure() noexcept { polyPressure.fill(0); }

    ReceiveFlags GetReceiveFlags() const noexcept { return {receiveDamper, receiveControllers}; }
    // Held notes never grow past this: a note-on beyond it drops the oldest entry, as the
    // list is kept on the audio thread, which must not allocate.
    static constexpr size_t kHeldNoteCapacity = 128;
    const std::vector<uint8_t>& GetHeldNotes() const noexcept { return heldNotes; }
    uint8_t GetLastNote() const noexcept { return lastNote; }
    uint8_t GetLastVelocity() const noexcept { return lastVelocity; }
    uint8_t GetLastReleaseVelocity() const noexcept { return lastReleaseVelocity; }
    uint8_t GetLastPressureKey() const noexcept { return lastPressureKey; }
    const Controller& GetController(int number) const noexcept { return controllers[size_t(number & 0x7F)]; }
    uint8_t GetPolyPressureOfKey(int key) const noexcept { return polyPressure[size_t(key & 0x7F)]; }
    bool IsDamperDown() const noexcept { return controllers[kDamperController].value >= kDamperDownFrom; }
    // Lane 0 follows controller 1, lane 1 controller 16, lane 2 controller 17; lane 3 none.
    const Smoothed& GetSmoothedLane(int lane) const noexcept { return lanes[size_t(lane & 3)]; }
    float GetSmoothedLaneValue(int lane) const noexcept { return laneValues[size_t(lane & 3)]; }
    const Smoothed& GetPitchBend() const noexcept { return pitchBend; }
    const Smoothed& GetChannelPressure() const noexcept { return channelPressure; }
    const Smoothed& GetPolyPressure() const noexcept { return lastKeyPressure; }
    bool GetGate() const noexcept { return gate; }
    bool GetGatePlusDamper() const noexcept { return gatePlusDamper; }
    bool GetNoteOnTrigger() const noexcept { return noteOnTrigger; }
    bool GetNoteOnTriggerPlusDamper() const noexcept { return noteOnTriggerPlusDamper; }
    uint8_t GetTriggerCountdown() const noexcept { return triggerCountdown; }
    uint8_t GetRegateCountdown() const noexcept { return regateCountdown; }
    uint32_t GetGateChangeStamp() const noexcept { return gateChangeStamp; }

    // The coefficient for a jump of the given size; the tables differ for pitch bend,
    // the pressures and controllers 1, 16 and 17.
    static float PitchBendCoefficient(float distance) noexcept;
    static float PressureCoefficient(float distance) noexcept;
    static float ControllerCoefficient(float distance) noexcept;

private:
    void CopyControllerState(const ChannelValuesBase& source);
    void FollowLastHeldNoteForPressure() noexcept;
    void ClearGate(uint32_t stamp) noexcept;
    void SetTarget(Smoothed& smoothed, float target, float coefficient) noexcept;

    bool receiveDamper = true;
    bool receiveControllers = true;
    std::vector<uint8_t> heldNotes;
    uint8_t lastNote = 60;
    uint8_t lastVelocity = 100;
    uint8_t lastReleaseVelocity = 0;
    uint8_t lastPressureKey = 60;
    std::array<Controller, kNumControllers> controllers{};
    std::array<uint8_t, kNumControllers> polyPressure{};
    std::array<Smoothed, kNumSmoothedLanes> lanes{};
    std::array<float, kNumSmoothedLanes> laneValues{};
    Smoothed pitchBend;
    Smoothed channelPressure;
    Smoothed lastKeyPressure;
    bool gate = false;
    bool gatePlusDamper = false;
    bool noteOnTrigger = false;
    bool noteOnTriggerPlusDamper = false;
    uint8_t triggerCountdown = 0;
    uint8_t regateCountdown = 0;
    uint32_t gateChangeStamp = 0;
};

// The default state that new and reset channel values copy.
class ChannelValuesPrototype : public ChannelValuesBase, public DeletedAtShutdown
{
public:
    // Created on first use with the default state; deleted in the shutdown pass.
    static ChannelValuesPrototype& GetInstance();
    ~ChannelValuesPrototype() override;

private:
    ChannelValuesPrototype();
};

// Channel values of an owner in an engine context, whose block counter stamps every
// message, and the source data that controller, note and gate sources read: the same
// values in all four lanes.
class ChannelValues : public ModulationSourceData, public ChannelValuesBase
{
public:
    // latched: sources evaluated for these values answer what they had at the previous tick.
    ChannelValues(EngineContext* context, int32_t tag, bool latched = false);

    using ChannelValuesBase::ProcessMidiMessage;
    void ProcessMidiMessage(const MidiMessage& message);
    using ChannelValuesBase::UpdateReceiveFlags;
    void UpdateReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source);

    uint32_t GetStamp() const noexcept;
    EngineContext* GetEngineContext() const noexcept override { return context; }
    int32_t GetTagValue() const noexcept { return tag; }

    // ModulationSourceData.
    const ChannelValuesBase* GetChannelValues() const noexcept override { return this; }
    void GetNoteNumbers(FourInts& out) const noexcept override { out.fill(GetLastNote()); }
    void GetVelocities(FourInts& out) const noexcept override { out.fill(GetLastVelocity()); }
    void GetReleaseVelocities(FourInts& out) const noexcept override { out.fill(GetLastReleaseVelocity()); }
    void GetPitches(FourFloats& out) const noexcept override { out.fill(float(GetLastNote())); }
    void GetPolyAftertouch(FourFloats& out) const noexcept override { out.fill(float(GetPolyPressure().current)); }
    bool UsesLatchedValues() const noexcept override { return latched; }

    // One step of a one-pole smoothing: the part k of the way from current to target.
    static double SmoothStep(double current, double target, double k) noexcept
    {
        return current + (target - current) * k;
    }

private:
    EngineContext* context;
    int32_t tag;
    bool latched;
};

// A fraction 0..1 as an unsigned 14-bit value: 0, 0.5 and 1 give 0, 8192 and 16383.
uint16_t EncodeUnitTo14Bit(double x);
// The 9-byte MIDI state of the XY physics controller at its reset: both positions at the
// centre, both signed values 0.
void EncodeMidiControlValues(uint8_t* out);

} // namespace Corvane
