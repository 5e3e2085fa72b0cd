/*
 * Gives each voice the table entry of its note as a constant output. StartVoiceLane fills one lane
 * when a voice starts; ProcessSubRate then rewrites the outputs only when a note differs from
 * those remembered in the block. The block's notes and outputs must therefore change together.
 */
#include "NoteTable.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "SharedDescriptors.h"

namespace Corvane {

void NoteTableSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                      const VoiceLaneObject& source) noexcept
{
    ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // The note travels with the output, or the next ProcessSubRate would compare against the note
    // of the lane's former voice. The source must be a note table block, as the cast does not
    // check.
    notes[size_t(destinationLane)] = static_cast<const NoteTableSubRateParams&>(source).notes[size_t(sourceLane)];
}

std::string NoteTable::NoteName(int32_t note)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 61 gives names[1] and 61 / 12 - 1 = 4, so "C#4". The note must not be negative, since
    // its remainder could index before the names.
    return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

namespace {
// Entries are stored in hundredths of a percent: 10000 is a factor of 1.
const float noteTableEntryScale = 1.0f / float(std::lroundf(10000.0f));

// Children keep the name they are given by pointer: the names live as long as the program.
const std::array<std::string, NoteTable::kNumNotes>& EntryNames()
{
    // The lambda runs once, on the first call; later tables share the same 128 strings.
    static const std::array<std::string, NoteTable::kNumNotes> names = [] {
        std::array<std::string, NoteTable::kNumNotes> made;
        for (int32_t note = 0; note < NoteTable::kNumNotes; ++note)
            made[size_t(note)] = NoteTable::NoteName(note);
        return made;
    }();
    return names;
}
} // namespace

NoteTable::NoteTable() : StorableModulator("Note Table", 1)
{
    const auto& names = EntryNames();
    for (int32_t note = 0; note < kNumNotes; ++note)
        AddParameter(&entries[size_t(note)], names[size_t(note)].c_str(), &PercentHundredthsSignedDescriptor,
                     IntValue(0), 1);
}

NoteTable::~NoteTable()
{
    NotifyDeletedOnce();
    // The entries are members and are destroyed right after this body, so they leave the child
    // list first.
    RemoveChildren(0, GetNumChildren(), false);
}

ModulatorBase* NoteTable::Create(DynamicModulator&, int32_t, bool)
{
    return new NoteTable();
}

ModulatorBaseSubRateParams* NoteTable::CreateSubRateParams(void* memory) const noexcept
{
    return new (memory) NoteTableSubRateParams();
}

float NoteTable::Lookup(int32_t note) const noexcept
{
    // Notes outside the table use its ends: -3 reads entry 0 and 200 reads entry 127.
    const int32_t index = std::clamp(note, 0, kNumNotes - 1);
    // A stored 5000 gives 0.5 and -10000 gives -1.
    return float(entries[size_t(index)].GetStoredValue()) * noteTableEntryScale;
}

bool NoteTable::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                               int32_t lane) noexcept
{
    ModulatorBase::StartVoiceLane(vector, block, lane);
    FourInts notes;
    vector.GetNoteNumbers(notes);
    const size_t l = size_t(lane);
    block.outputs[0].values[l] = Lookup(notes[l]);
    block.outputs[0].steps[l] = 0.0f;
    // Only this lane's note is recorded; the other lanes keep theirs, so a change there is still
    // noticed.
    static_cast<NoteTableSubRateParams&>(block).notes[l] = notes[l];
    return true;
}

void NoteTable::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                               const FourInts& laneMask) noexcept
{
    auto& params = static_cast<NoteTableSubRateParams&>(block);
    FourInts notes;
    vector.GetNoteNumbers(notes);
    // All four lanes are compared, whatever the mask. One changed note is enough to evaluate the
    // whole vector again.
    if (notes == params.notes)
        return;
    for (size_t lane = 0; lane < 4; ++lane) {
        // Lanes outside the mask are set to 0 instead of keeping an old value.
        block.outputs[0].values[lane] = laneMask[lane] != 0 ? Lookup(notes[lane]) : 0.0f;
        block.outputs[0].steps[lane] = 0.0f;
    }
    params.notes = notes;
}

void NoteTable::WriteToMessage(TavuProtocolMessage::NoteTable& message) const
{
    // The loop appends, so without this a reused message would grow by 128 values at each write.
    message.clear_table_value_signed_percent();
    for (const IntParameter& entry : entries)
        FloatParameter::WriteToMessage(entry, *message.add_table_value_signed_percent());
}

void NoteTable::ReadFromMessage(const TavuProtocolMessage::NoteTable& message)
{
    // Entries that a shorter message does not reach end at 0: with 100 values, notes 100 to 127
    // are 0.
    for (IntParameter& entry : entries)
        entry.SetValue(IntValue(0), kChangeModeDirect);
    // Values past the 128th are ignored, which keeps the index inside the array.
    const int count = std::min(message.table_value_signed_percent_size(), int(kNumNotes));
    for (int i = 0; i < count; ++i)
        FloatParameter::ReadFromMessage(entries[size_t(i)], message.table_value_signed_percent(i));
}

} // namespace Corvane
