#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Corvane {

class ModulationSourceSelector;
class Object;

class ChannelValues;

using FourFloats = std::array<float, 4>;
using FourInts = std::array<int32_t, 4>;

// What a modulation source reads when it is evaluated: a sounding voice vector or the
// controller state of a channel, one entry per voice lane. Data without channel state
// answers none and zeros.
class ModulationSourceData
{
public:
    virtual ~ModulationSourceData() = default;

    virtual void GetChannelValues(std::array<const ChannelValues*, 4>& out) const { out.fill(nullptr); }
    virtual void GetLastNote(FourInts& out) const { out.fill(0); }
    virtual void GetLastVelocity(FourInts& out) const { out.fill(0); }
    virtual void GetLastReleaseVelocity(FourInts& out) const { out.fill(0); }
    virtual void GetLastNoteAsFloat(FourFloats& out) const { out.fill(0.0f); }
    virtual void GetPolyPressure(FourFloats& out) const { out.fill(0.0f); }
    virtual void GetTag(FourInts& out) const { out.fill(0); }
};

// Anything whose value can drive a modulation. Evaluated at sub-rate: never allocates.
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

    virtual void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const = 0;
    virtual void GetValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                           int outputIndex) const
    {
        GetValue(values, data, outputIndex);
        steps.fill(0.0f);
    }
    virtual bool IsActive(const ModulationSourceData*) const { return true; }
    virtual bool HasOutput(int outputIndex) const { return outputIndex == 0; }
    virtual std::string GetName(int /*sourceId*/) const { return name; }
    virtual int GetCategory() const { return kCategoryOther; }
    virtual Object* GetOwnerObject() const { return nullptr; }
    virtual void AttachSelector(ModulationSourceSelector*) {}
    virtual void DetachSelector(ModulationSourceSelector*) {}

    // Sources with several outputs take four consecutive ids from 316 on.
    static int OutputIndexOfId(int sourceId) { return sourceId <= 315 ? 0 : ((sourceId + 1) & 3); }
    // Per-voice sources: poly legato, the random values, patch voice modulators and the
    // voice model's own sources.
    static bool IsVoiceSourceId(int sourceId)
    {
        return (sourceId >= 309 && sourceId <= 313) || (sourceId >= 707 && sourceId <= 962);
    }

private:
    std::string name;
};

// Id 0: no modulation.
class ModulationSourceOff : public ModulationSource
{
public:
    // The process-wide instance, created on first use and deleted at shut-down.
    static ModulationSourceOff* GetInstance();
    ~ModulationSourceOff() override;

    void GetValue(FourFloats& out, const ModulationSourceData*, int) const override { out.fill(0.0f); }
    bool IsActive(const ModulationSourceData*) const override { return false; }
    int GetCategory() const override { return kCategoryOff; }

private:
    ModulationSourceOff() : ModulationSource("Off") {}
    friend class ModulationSourceOffHolder;
};

} // namespace Corvane
