#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "DeletedAtShutdown.h"

namespace Corvane {

class ChannelValuesBase;
class EngineContext;
class ModulationSourceSelector;
class Object;
class Performance;
class ProgramMacroModifiers;
class VoiceVariationSettings;
class SoundingVoiceVector;

using FourFloats = std::array<float, 4>;
using FourInts = std::array<int32_t, 4>;

// The per-voice block of a sounding voice vector, one entry per lane: what the voices
// write when they start and what the per-voice sources read.
struct VoiceVectorNotes
{
    static constexpr int32_t kNumRandomValues = 4;
    static constexpr int32_t kNumFurtherLaneValues = 8;
    // Further lane values 0 to 3 hold the performance vector envelope's outputs X+, X-,
    // Y+ and Y-, values 4 to 7 the vector gains.
    static constexpr int32_t kFirstVectorGain = 4;

    FourInts noteA{};
    FourInts noteB{};
    FourInts velocity{};
    FourInts releaseVelocity{};
    // All ones in a lane whose note was played over held keys.
    FourInts legatoMask{};
    // Random 1 and 2 in [0, 1), random 3 and 4 in [-1, 1), drawn when a voice starts.
    std::array<FourFloats, kNumRandomValues> randomValues{};
    std::array<FourFloats, kNumFurtherLaneValues> furtherValues{};
    // The key that key tracking follows, a note number that a glide moves through the
    // notes between; the voice's note A when it starts.
    FourFloats trackingKeys{};
};

// What a modulation source is evaluated for: a sounding voice vector of four voices, or
// the controller state of a channel, which gives the same value in all four lanes.
// Everything here is read at sub-rate and must not allocate or lock.
class ModulationSourceData
{
public:
    virtual ~ModulationSourceData() = default;

    // The per-voice block, or null for channel-level data.
    virtual const VoiceVectorNotes* GetVoiceBlock() const { return nullptr; }
    virtual const ChannelValuesBase* GetChannelValues() const { return nullptr; }
    // Voices sounding in the program or track, and in the patch.
    virtual int32_t GetProgramVoiceCount() const { return 0; }
    virtual int32_t GetPatchVoiceCount() const { return 0; }
    virtual Performance* GetPerformance() const { return nullptr; }
    // The sounding voice vector itself, or null for channel-level data.
    virtual const SoundingVoiceVector* GetVoiceVector() const { return nullptr; }
    virtual void GetNoteNumbers(FourInts& out) const { out.fill(0); }
    // The lanes' tracking keys: by default their note numbers.
    virtual void GetTrackingKeys(FourFloats& out) const
    {
        FourInts notes;
        GetNoteNumbers(notes);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane] = float(notes[lane]);
    }
    virtual void GetVelocities(FourInts& out) const { out.fill(0); }
    virtual void GetReleaseVelocities(FourInts& out) const { out.fill(0); }
    // The lanes' pitch in semitones.
    virtual void GetPitches(FourFloats& out) const { out.fill(0.0f); }
    // 0 to 127.
    virtual void GetPolyAftertouch(FourFloats& out) const { out.fill(0.0f); }
    // Whether sources answer the values they had at the previous tick.
    virtual bool UsesLatchedValues() const { return false; }
    // Whether the second value of each macro pair applies.
    virtual bool UsesAlternateMacroSet() const { return false; }
    // The macro values of the program that plays the voices, or none.
    virtual const ProgramMacroModifiers* GetProgramMacros() const { return nullptr; }
    // The "Voice Variation" settings that the voices' owner keeps, or none.
    virtual const VoiceVariationSettings* GetOwnerVoiceVariation() const { return nullptr; }
    // The engine whose state the data belongs to, or null.
    virtual EngineContext* GetEngineContext() const { return nullptr; }
};

// Anything whose value can drive a modulation, named by a source id. Every value
// operation runs on sub-rate threads: it never allocates, locks or works on text.
class ModulationSource
{
public:
    enum Category
    {
        kCategoryOff = 0,
        kCategoryEG = 1,
        kCategoryLFO = 2,
        kCategoryKeyTrack = 3,
        kCategoryOther = 4,
    };

    explicit ModulationSource(const char* displayName) : name(displayName) {}
    virtual ~ModulationSource() = default;
    ModulationSource(const ModulationSource&) = delete;
    ModulationSource& operator=(const ModulationSource&) = delete;

    virtual void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept = 0;
    // The values and a second vector that a source may supply for audio-rate use.
    virtual void GetValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                           int outputIndex) const noexcept
    {
        GetValue(values, data, outputIndex);
        steps.fill(0.0f);
    }
    virtual bool IsActive(const ModulationSourceData*) const noexcept { return true; }
    virtual bool HasOutput(int outputIndex) const { return outputIndex == 0; }
    virtual std::string GetName(int /*sourceId*/) const { return name; }
    virtual int GetCategory() const { return kCategoryOther; }
    virtual Object* GetOwnerObject() const { return nullptr; }
    virtual void AttachSelector(ModulationSourceSelector*) {}
    virtual void DetachSelector(ModulationSourceSelector*) {}
    virtual void AddMacroUser() {}
    virtual void RemoveMacroUser() {}

    const std::string& GetStoredName() const { return name; }

    // Sources with several outputs take four consecutive ids whose first (315, 319, ...)
    // is output 0.
    static int OutputIndexOfId(int sourceId) noexcept { return sourceId <= 315 ? 0 : ((sourceId + 1) & 3); }
    // Per-voice sources: poly legato, the random values, patch voice modulators and the
    // voice model's own sources.
    static bool IsVoiceSourceId(int sourceId) noexcept
    {
        return (sourceId >= 309 && sourceId <= 313) || (sourceId >= 707 && sourceId <= 962);
    }

protected:
    void SetStoredName(const std::string& newName) { name = newName; }

private:
    std::string name;
};

// A source of which the process has one: created on its first look-up and deleted in the
// shut-down pass. The look-up takes no lock; it first happens on the editing thread, when
// a selector resolves its id. A look-up during construction answers null.
template <typename Derived>
class GlobalModulationSource : public ModulationSource, public DeletedAtShutdown
{
public:
    static Derived* GetInstance()
    {
        if (GlobalModulationSource* existing = instance.load(std::memory_order_acquire))
            return static_cast<Derived*>(existing);
        if (underConstruction.exchange(true))
            return nullptr;
        Derived* created = new Derived();
        instance.store(created, std::memory_order_release);
        underConstruction.store(false);
        return created;
    }

    ~GlobalModulationSource() override
    {
        // A later look-up builds a fresh one.
        GlobalModulationSource* self = this;
        instance.compare_exchange_strong(self, nullptr);
    }

protected:
    using ModulationSource::ModulationSource;

private:
    static inline std::atomic<GlobalModulationSource*> instance{nullptr};
    static inline std::atomic<bool> underConstruction{false};
};

// Id 0: no modulation.
class ModulationSourceOff : public GlobalModulationSource<ModulationSourceOff>
{
public:
    ModulationSourceOff() : GlobalModulationSource("Off") {}

    void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out.fill(0.0f); }
    bool IsActive(const ModulationSourceData*) const noexcept override { return false; }
    int GetCategory() const override { return kCategoryOff; }
};

// The fixed mappings of MIDI values that the sources share.
namespace SourceCurves {
// 0 to 1: v / 128 up to 64, (v - 127) / 126 + 1 above, so that 64 is 0.5 and 127 is 1.
inline float Unipolar(float v)
{
    return v <= 64.0f ? v * 0.0078125f : (v - 127.0f) * 0.007936508f + 1.0f;
}
// -1 to 1: 0 and 1 both give -1, 64 gives 0.
inline float Bipolar(float v)
{
    return (v - 64.0f < -63.0f ? -63.0f : v - 64.0f) * 0.015873017f;
}
// One note or voice is 0, 101 are 1.
inline float Count(int32_t n)
{
    return float(n - 1 > 0 ? n - 1 : 0) * 0.01f;
}
// 128 entries for velocities 0 to 127 and one more of 1.0.
extern const float kExponentialVelocity[129];
} // namespace SourceCurves

} // namespace Corvane
