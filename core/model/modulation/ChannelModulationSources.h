#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "DeletedAtShutdown.h"
#include "ModulationSource.h"

namespace Corvane {

class EngineContext;
class Object;
class SystemPreferences;

// A controller of the data's channel state; the same value in all four lanes.
class ModulationSourceMidiCC : public ModulationSource
{
public:
    ModulationSourceMidiCC() : ModulationSource("") {}
    void SetController(int32_t number, const std::string& name);
    int8_t GetController() const noexcept { return controller; }

protected:
    // The controller's value when the channel has received it (the high-resolution one for
    // controllers 1, 16 and 17); false when it has not, or there is no channel state.
    bool GetReceivedValue(const ModulationSourceData* data, float& value) const noexcept;

private:
    int8_t controller = -1;
};

class ModulationSourceMidiUnipolarCC : public ModulationSourceMidiCC
{
public:
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

class ModulationSourceMidiBipolarCC : public ModulationSourceMidiCC
{
public:
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

class ModulationSourceMidiPitchBend : public ModulationSource
{
public:
    ModulationSourceMidiPitchBend() : ModulationSource("JS X/Pitch Bend") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Channel pressure, poly pressure or both, as the system preference "Aftertouch Source"
// selects.
class ModulationSourceMidiAftertouch : public ModulationSource
{
public:
    enum Mode
    {
        kModeOff = 0,
        kModeChannel = 1,
        kModePoly = 2,
        kModeChannelAndPoly = 3,
    };
    // The preference's default, used while an engine has no such preference.
    static constexpr int32_t kDefaultMode = kModeChannelAndPoly;

    ModulationSourceMidiAftertouch() : ModulationSource("Aftertouch") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;

    // The rule of each mode, from channel pressure and the lanes' poly pressure (0 to 127).
    static void Compute(FourFloats& out, int32_t mode, float channelPressure, const FourFloats& polyPressure) noexcept;
    int32_t GetMode(const EngineContext* context) const noexcept;

private:
    // The preference, looked up by name once per preferences object.
    mutable std::atomic<const SystemPreferences*> lookedUpIn{nullptr};
    mutable std::atomic<const Object*> preference{nullptr};
};

class ModulationSourceMidiPolyAftertouch : public ModulationSource
{
public:
    ModulationSourceMidiPolyAftertouch() : ModulationSource("Poly Aftertouch") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// One of the channel state's four gate and trigger flags: 1 while it is set.
class ModulationSourceChannelFlag : public ModulationSource
{
public:
    enum Flag
    {
        kGate,
        kGatePlusDamper,
        kNoteOnTrigger,
        kNoteOnTriggerPlusDamper,
    };
    ModulationSourceChannelFlag(const char* name, Flag which) : ModulationSource(name), flag(which) {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;

private:
    Flag flag;
};

class ModulationSourceGate : public ModulationSourceChannelFlag
{
public:
    ModulationSourceGate() : ModulationSourceChannelFlag("Gate", kGate) {}
};

class ModulationSourceGatePlusDamper : public ModulationSourceChannelFlag
{
public:
    ModulationSourceGatePlusDamper() : ModulationSourceChannelFlag("Gate + Damper", kGatePlusDamper) {}
};

class ModulationSourceNoteOnTrigger : public ModulationSourceChannelFlag
{
public:
    ModulationSourceNoteOnTrigger() : ModulationSourceChannelFlag("Note-On Trigger", kNoteOnTrigger) {}
};

class ModulationSourceNoteOnTriggerPlusDamper : public ModulationSourceChannelFlag
{
public:
    ModulationSourceNoteOnTriggerPlusDamper()
        : ModulationSourceChannelFlag("Note-On Trigger + Damper", kNoteOnTriggerPlusDamper)
    {
    }
};

// (note - 60) / 60 per lane, unclamped.
class ModulationSourceNoteNumber : public ModulationSource
{
public:
    ModulationSourceNoteNumber() : ModulationSource("Note Number") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

class ModulationSourceVelocity : public ModulationSource
{
public:
    ModulationSourceVelocity() : ModulationSource("Velocity") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// Twice the unipolar curve, so that 64 is 1.
class ModulationSourceReleaseVelocity : public ModulationSource
{
public:
    ModulationSourceReleaseVelocity() : ModulationSource("Release Velocity") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

class ModulationSourceExpVelocity : public ModulationSource
{
public:
    ModulationSourceExpVelocity() : ModulationSource("Exp.Velocity") {}
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
};

// The sources of ids 5 to 255 that read a channel's state and the notes of the lanes: one
// set per process, created on the first look-up of such an id and deleted at shut-down.
class ChannelModulationSources : public DeletedAtShutdown
{
public:
    static constexpr int32_t kNumControllers = 119;
    static constexpr int32_t kFirstUnipolarId = 5;
    static constexpr int32_t kFirstBipolarId = 124;

    // Notes held on the channel.
    class NoteCount : public ModulationSource
    {
    public:
        NoteCount() : ModulationSource("Program Note Count") {}
        void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
    };

    // Voices sounding in the data's program or track.
    class VoiceCount : public ModulationSource
    {
    public:
        VoiceCount() : ModulationSource("Program Voice Count") {}
        void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
    };

    // Null only while the set is being built.
    static ChannelModulationSources* GetInstance();
    ~ChannelModulationSources() override;

    // The member for ids 5 to 255, null for any other id (4 included).
    ModulationSource* SourceForId(int32_t id) noexcept;

private:
    ChannelModulationSources();

    ModulationSourceMidiUnipolarCC unipolar[kNumControllers];
    ModulationSourceMidiBipolarCC bipolar[kNumControllers];
    ModulationSourceMidiPitchBend pitchBend;
    ModulationSourceMidiAftertouch aftertouch;
    ModulationSourceMidiPolyAftertouch polyAftertouch;
    ModulationSourceGate gate;
    ModulationSourceGatePlusDamper gatePlusDamper;
    ModulationSourceNoteOnTrigger noteOnTrigger;
    ModulationSourceNoteOnTriggerPlusDamper noteOnTriggerPlusDamper;
    ModulationSourceNoteNumber noteNumber;
    ModulationSourceVelocity velocity;
    ModulationSourceReleaseVelocity releaseVelocity;
    ModulationSourceExpVelocity expVelocity;
    NoteCount noteCount;
    VoiceCount voiceCount;
};

} // namespace Corvane
