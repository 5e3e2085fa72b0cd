#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "DatabaseObject.h"
#include "StorableServerObject.h"

#include "Bank/Scale.pb.h"

namespace Corvane {

class EngineContext;

// A scale's tuning table: the pitch offset of a key given the base key.
class ScaleImplementationBase
{
public:
    virtual ~ScaleImplementationBase() = default;
    virtual float GetPitchOffset(uint8_t key, uint8_t baseKey) const = 0;
    virtual int32_t GetScaleType() const = 0;
    virtual void WriteToMessage(TavuProtocolMessage::Scale& message) const = 0;
    virtual void ReadFromMessage(const TavuProtocolMessage::Scale& message) = 0;
};

// Twelve offsets, one per step of the octave counted from the base key.
class OctaveScale : public ScaleImplementationBase
{
public:
    float GetPitchOffset(uint8_t key, uint8_t baseKey) const override;
    int32_t GetScaleType() const override { return 0; }
    void WriteToMessage(TavuProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Scale& message) override;

    std::array<float, 12> pitchOffsets{};
};

// As OctaveScale, less the key offset of the base key.
class OctaveScaleWithKeyOffsets : public ScaleImplementationBase
{
public:
    float GetPitchOffset(uint8_t key, uint8_t baseKey) const override;
    int32_t GetScaleType() const override { return 1; }
    void WriteToMessage(TavuProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Scale& message) override;

    std::array<float, 12> pitchOffsets{};
    std::array<float, 12> keyOffsets{};
};

// One offset per MIDI key; the base key plays no part.
class ArbitraryScale : public ScaleImplementationBase
{
public:
    float GetPitchOffset(uint8_t key, uint8_t baseKey) const override;
    int32_t GetScaleType() const override { return 2; }
    void WriteToMessage(TavuProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Scale& message) override;

    std::array<float, 128> pitchOffsets{};
};

// A stored scale of the sound library. Offsets a stored table leaves out are 0.
class Scale : public StorableServerObject<TavuProtocolMessage::Scale, DatabaseObject<ServerObject>, 1>
{
public:
    explicit Scale(EngineContext* context);
    ~Scale() override;

    EngineContext* GetContext() const override { return context; }
    const int* GetDatabaseDataType() const override;

    const std::string& GetScaleName() const { return scaleName; }
    // None until a stored form with a scale type was read.
    const ScaleImplementationBase* GetImplementation() const { return implementation.get(); }

    void WriteToMessage(TavuProtocolMessage::Scale& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Scale& message) override;

private:
    EngineContext* context;
    std::string scaleName;
    std::unique_ptr<ScaleImplementationBase> implementation;
};

// Every scale of the sound library, loaded when the engine starts, by database row id.
// Scales are never removed; entries keep plain pointers to them.
class ScaleLibrary
{
public:
    explicit ScaleLibrary(EngineContext* context);
    ~ScaleLibrary();
    ScaleLibrary(const ScaleLibrary&) = delete;
    ScaleLibrary& operator=(const ScaleLibrary&) = delete;

    // A UUID without a row gives the scale of row 0, which has no table.
    Scale* GetScaleByUuid(const Poco::UUID& uuid);
    Scale* GetScaleByRowId(int64_t rowId);
    size_t GetNumScales() const { return scales.size(); }

private:
    Scale* Load(int64_t rowId);

    EngineContext* context;
    std::map<int64_t, std::unique_ptr<Scale>> scales;
};

} // namespace Corvane
