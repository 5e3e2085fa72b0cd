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
    static bool IsMessageReceived(const ReceiveFlags& flags, const MidiMessage& message);
    void UpdateSmoothing();
    void ResetState();
    void ResetNoteState();
    void CopyStateFrom(const ChannelValuesBase& source);
    void SetReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source);
    void UpdateReceiveFlags(const ReceiveFlags& flags, const ChannelValuesBase& source, uint32_t stamp);
    // Both only while no note is held.
    void UpdateGate(uint32_t stamp);
    void RetriggerGate(uint32_t stamp);
    // The 128 polyphonic key pressures back to 0, as a reset of controllers does.
    void ClearPolyPressure() { polyPressure.fill(0); }

    ReceiveFlags GetReceiveFlags() const { return {receiveDamper, receiveControllers}; }
    // Held notes never grow past this: a note-on beyond it drops the oldest entry, as the
    // list is kept on the audio thread, which must not allocate.
    static constexpr size_t kHeldNoteCapacity = 128;
    const std::vector<uint8_t>& GetHeldNotes() const { return heldNotes; }
    uint8_t GetLastNote() const { return lastNote; }
    uint8_t GetLastVelocity() const { return lastVelocity; }
    uint8_t GetLastReleaseVelocity() const { return lastReleaseVelocity; }
    uint8_t GetLastPressureKey() const { return lastPressureKey; }
    const Controller& GetController(int number) const { return controllers[size_t(number & 0x7F)]; }
    uint8_t GetPolyPressureOfKey(int key) const { return polyPressure[size_t(key & 0x7F)]; }
    bool IsDamperDown() const { return controllers[kDamperController].value >= kDamperDownFrom; }
    // Lane 0 follows controller 1, lane 1 controller 16, lane 2 controller 17; lane 3 none.
    const Smoothed& GetSmoothedLane(int lane) const { return lanes[size_t(lane & 3)]; }
    float GetSmoothedLaneValue(int lane) const { return laneValues[size_t(lane & 3)]; }
    const Smoothed& GetPitchBend() const { return pitchBend; }
    const Smoothed& GetChannelPressure() const { return channelPressure; }
    const Smoothed& GetPolyPressure() const { return lastKeyPressure; }
    bool GetGate() const { return gate; }
    bool GetGatePlusDamper() const { return gatePlusDamper; }
    bool GetNoteOnTrigger() const { return noteOnTrigger; }
    bool GetNoteOnTriggerPlusDamper() const { return noteOnTriggerPlusDamper; }
    uint8_t GetTriggerCountdown() const { return triggerCountdown; }
    uint8_t GetRegateCountdown() const { return regateCountdown; }
    uint32_t GetGateChangeStamp() const { return gateChangeStamp; }

    // The coefficient for a jump of the given size; the tables differ for pitch bend,
    // the pressures and controllers 1, 16 and 17.
    static float PitchBendCoefficient(float distance);
    static float PressureCoefficient(float distance);
    static float ControllerCoefficient(float distance);

private:
    void CopyControllerState(const ChannelValuesBase& source);
    void FollowLastHeldNoteForPressure();
    void ClearGate(uint32_t stamp);
    void SetTarget(Smoothed& smoothed, float target, float coefficient);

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

    uint32_t GetStamp() const;
    EngineContext* GetEngineContext() const override { return context; }
    int32_t GetTagValue() const { return tag; }

    // ModulationSourceData.
    const ChannelValuesBase* GetChannelValues() const override { return this; }
    void GetNoteNumbers(FourInts& out) const override { out.fill(GetLastNote()); }
    void GetVelocities(FourInts& out) const override { out.fill(GetLastVelocity()); }
    void GetReleaseVelocities(FourInts& out) const override { out.fill(GetLastReleaseVelocity()); }
    void GetPitches(FourFloats& out) const override { out.fill(float(GetLastNote())); }
    void GetPolyAftertouch(FourFloats& out) const override { out.fill(float(GetPolyPressure().current)); }
    bool UsesLatchedValues() const override { return latched; }

    // One step of a one-pole smoothing: the part k of the way from current to target.
    static double SmoothStep(double current, double target, double k) { return current + (target - current) * k; }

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
