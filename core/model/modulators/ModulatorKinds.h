#pragma once

#include <cstdint>

namespace Corvane {

class DynamicModulator;
class ModulatorBase;

// Builds a modulator of one kind for a slot: the slot is its owner, the multiple the
// list's sub-rate multiple, voiceLevel set in voice lists.
using ModulatorFactory = ModulatorBase* (*)(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

template <typename Kind>
ModulatorBase* MakeModulator(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    return new Kind(slot, subRateMultiple, voiceLevel);
}

// The modulator kinds that a slot's "Type" selects. One table holds them; a kind whose
// class is built gets its factory in the table's row, and until then its slots hold the
// "Off" modulator (which keeps the kind's stored settings).
class ModulatorKinds
{
public:
    static constexpr int32_t kNumKinds = 11;

    struct Kind
    {
        const char* typeText;
        // The member number of the kind in the stored modulator's alternatives; 0 for "Off".
        int32_t fieldNumber;
        ModulatorFactory factory;
    };

    static const Kind& Get(int32_t kind);
    static bool IsValidKind(int32_t kind) { return kind >= 0 && kind < kNumKinds; }
    static bool IsBuilt(int32_t kind);
    // A new modulator of the kind; the "Off" modulator for a kind without a class.
    static ModulatorBase* Create(int32_t kind, DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);
    // Replaces the factory of a kind and answers the one it had (a kind of the tests, say).
    // Only while no slot changes its kind.
    static ModulatorFactory SetFactory(int32_t kind, ModulatorFactory factory);

    static const char* const kTypeTexts[kNumKinds];
};

} // namespace Corvane
