#pragma once

#include <cstdint>

#include "ModulatorBase.h"
#include "Parameter.h"

#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.pb.h"

namespace Corvane {

class DynamicModulator;

class KeyTrackSubRateParams : public ModulatorBaseSubRateParams
{
};

// Modulator kind 5: each voice's key through a curve of four slopes around three break
// keys, -1 to 1.
class KeyTrack : public StorableModulator<TavuProtocolMessage::KeyTrack, ModulatorBase>
{
public:
    static constexpr int32_t kKind = 5;

    KeyTrack();
    ~KeyTrack() override;

    void OnChildValueChanged(Object* child, int changeMode) override;

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override;
    const char* GetModulatorTypeName() const override { return "Key Track"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryKeyTrack; }
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    int32_t GetFixedCost() const override { return 1000; }
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;

    void WriteToMessage(TavuProtocolMessage::KeyTrack& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::KeyTrack& message) override;

    // The curve's value for a key, from the stored values (modulations do not apply).
    float EvaluateKeyTrack(float key) const noexcept;

    IntParameter& GetLowSlope() { return lowSlope; }
    IntParameter& GetLowMidSlope() { return lowMidSlope; }
    IntParameter& GetMidHighSlope() { return midHighSlope; }
    IntParameter& GetHighSlope() { return highSlope; }
    IntParameter& GetLowKey() { return lowKey; }
    IntParameter& GetMidKey() { return midKey; }
    IntParameter& GetHighKey() { return highKey; }

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

private:
    // A break key that keeps Low <= Mid <= High: a new value past a neighbour stops at it.
    class KeyParameter : public IntParameter
    {
    public:
        explicit KeyParameter(const KeyTrack& owner) : owner(owner) {}
        void StoreValue(const Value& value) override;

    private:
        const KeyTrack& owner;
    };

    int32_t OrderedKey(const KeyParameter& key, int32_t value) const;
    // The lanes' keys as note numbers.
    static void Keys(const ModulationSourceData& vector, FourFloats& out) noexcept;

    IntParameter lowSlope;
    KeyParameter lowKey{*this};
    IntParameter lowMidSlope;
    KeyParameter midKey{*this};
    IntParameter midHighSlope;
    KeyParameter highKey{*this};
    IntParameter highSlope;
    bool built = false;
};

} // namespace Corvane
