#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ModulatorBase.h"
#include "Parameter.h"

#include "SubRate/Components/Modulator/KeyTrack/NoteTable.pb.h"

namespace Corvane {

class DynamicModulator;

class NoteTableSubRateParams : public ModulatorBaseSubRateParams
{
public:
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;

    // The lanes' notes at the last evaluation.
    FourInts notes{};
};

// Modulator kind 6: a signed percentage for each of the 128 notes, the voice's note
// picking its entry.
class NoteTable : public StorableModulator<TavuProtocolMessage::NoteTable, ModulatorBase>
{
public:
    static constexpr int32_t kKind = 6;
    static constexpr int32_t kNumNotes = 128;

    NoteTable();
    ~NoteTable() override;

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) const noexcept override;
    const char* GetModulatorTypeName() const override { return "Note Table"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryKeyTrack; }
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    int32_t GetFixedCost() const override { return 1000; }
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;

    void WriteToMessage(TavuProtocolMessage::NoteTable& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::NoteTable& message) override;

    // The entry of the note (clamped to 0..127) as a fraction; modulations do not apply.
    float Lookup(int32_t note) const noexcept;
    IntParameter& GetEntry(int32_t note) { return entries[size_t(note)]; }
    // "C-1" for note 0, "C4" for 60, "G9" for 127.
    static std::string NoteName(int32_t note);

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

private:
    std::array<IntParameter, kNumNotes> entries;
};

} // namespace Corvane
