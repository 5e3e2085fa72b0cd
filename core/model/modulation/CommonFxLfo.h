#pragma once

#include <cstdint>
#include <memory>

#include "ModulationSourceSelector.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "SubRate/Components/CommonFxLfo/CommonFxLfo.pb.h"

namespace Corvane {

class ModulationContext;
class ModulationSourceData;

// What one effect LFO hands the performance's effects each sub-rate block; it lives in the
// performance's slot block and is cleared when the performance starts playing.
struct CommonFxLfoSubRateState
{
    // The part of a MIDI clock that the whole rate left over, carried into the next block.
    double remainder = 0.0;
    // The phase increment per sample, 2^32 to the cycle.
    int32_t rate = 0;
    // A level, recomputed every block: the reset source is above the threshold.
    bool reset = false;
};

// One of the two effect LFOs of a performance ("0" and "1" of "Common Effect LFO"): a free
// frequency or a note length at the system tempo or at its own tempo, and a reset driven
// by a modulation source. It has no waveform; the effects shape the phase themselves.
class CommonFxLfo : public StorableServerObject<TavuProtocolMessage::CommonFxLfo, ServerObject, 0>
{
public:
    static constexpr int32_t kNumPerPerformance = 2;
    static constexpr int32_t kDefaultFrequency = 700;
    static constexpr int32_t kDefaultBpm = 4000;
    static constexpr int32_t kDefaultBaseNote = 12;      // "1/4"
    static constexpr int32_t kRecallDefaultBaseNote = 6; // "1/16"
    static constexpr int32_t kDefaultTimes = 1;
    static constexpr int32_t kDefaultThreshold = 50;

    CommonFxLfo();
    ~CommonFxLfo() override;

    // Names the LFO after its index and builds its parameters with the performance's
    // context; once, right after construction.
    void Init(int32_t lfoIndex, ModulationContext* context);
    void CreateParameters(int32_t lfoIndex, ModulationContext* context);
    // Every parameter to its recall default, without modulations.
    void RecallDefaults();
    // Once per sub-rate block, LFO 0 before LFO 1. Allocates nothing and takes no lock.
    void ProcessSubRate(const ModulationSourceData* data, CommonFxLfoSubRateState& state) const noexcept;

    int32_t GetIndex() const { return index; }
    ModulationContext* GetModulationContext() const override { return modulationContext; }
    IntParameter& GetFrequency() { return frequency; }
    IntParameter& GetTempoSync() { return tempoSync; }
    IntParameter& GetBpm() { return bpm; }
    IntParameter& GetBaseNote() { return baseNote; }
    IntParameter& GetTimes() { return times; }
    ModulationSourceSelector& GetResetTriggerSource() { return *resetSource; }
    IntParameter& GetResetTriggerThreshold() { return resetThreshold; }

    // A new "Tempo Sync" enables the rate parameters it uses.
    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::CommonFxLfo& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::CommonFxLfo& message) override;

private:
    void ApplyEnablement();

    int32_t index = 0;
    ModulationContext* modulationContext = nullptr;
    IntParameter frequency;
    IntParameter tempoSync;
    IntParameter bpm;
    IntParameter baseNote;
    IntParameter times;
    std::unique_ptr<ModulationSourceSelector> resetSource;
    IntParameter resetThreshold;
};

} // namespace Corvane
