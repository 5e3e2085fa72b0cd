#pragma once

#include <array>
#include <cstdint>

#include "Parameter.h"
#include "StorableServerObject.h"

#include "SubRate/Components/MidiSync/MidiSync.pb.h"

namespace Corvane {

class ModulationSourceData;

// The settings that lock a periodic modulator to the tempo: a switch, a note length and
// a whole multiple of it. The owner does the per-tick arithmetic.
class MidiSync : public StorableServerObject<TavuProtocolMessage::MidiSync, ServerObject, 0>
{
public:
    static constexpr int32_t kDefaultNoteLength = 12; // "1/4"

    explicit MidiSync(const char* name);
    ~MidiSync() override;

    BoolParameter& GetTempoSync() { return tempoSync; }
    IntParameter& GetNoteLength() { return noteLength; }
    IntParameter& GetNoteLengthMultiplier() { return multiplier; }

    // The modulated values of the four lanes of a voice vector.
    std::array<int32_t, 4> GetTempoSyncValues(const ModulationSourceData* voices) const noexcept;
    std::array<int32_t, 4> GetNoteLengthValues(const ModulationSourceData* voices) const noexcept;
    std::array<int32_t, 4> GetMultiplierValues(const ModulationSourceData* voices) const noexcept;

    // The length of a note length index in MIDI clocks.
    static float GetClocks(int32_t noteLengthIndex) noexcept;
    // The synced period of one lane: multiplier x note length, in MIDI clocks.
    static double GetPeriodClocks(int32_t noteLengthIndex, int32_t multiplier) noexcept;

    void WriteToMessage(TavuProtocolMessage::MidiSync& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::MidiSync& message) override;

private:
    BoolParameter tempoSync;
    IntParameter noteLength;
    IntParameter multiplier;
};

} // namespace Corvane
