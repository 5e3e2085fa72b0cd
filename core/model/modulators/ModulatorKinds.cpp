/*
 * Keeps the one table that ties a kind number to its text, stored member number and factory; the
 * number is the row index. Get and Create take a number that may come from anywhere and fall back
 * to the "Off" row or an "Off" modulator when it does not fit. SetFactory changes the same table
 * in place, so a swap shows in every later IsBuilt and Create.
 */
#include "ModulatorKinds.h"

#include "AnalogAdsr.h"
#include "ClassicVectorEG.h"
#include "GeneralEG.h"
#include "KeyTrack.h"
#include "LFO.h"
#include "ModulationProcessor.h"
#include "ModulatorOff.h"
#include "NoteTable.h"
#include "NumberGenerator.h"
#include "StepSequencer.h"

namespace Corvane {

namespace {
ModulatorBase* MakeOff(DynamicModulator&, int32_t, bool)
{
    return new ModulatorOff();
}

// Kinds whose classes are built name their factory here.
ModulatorKinds::Kind kinds[ModulatorKinds::kNumKinds] = {
    {"Off", 0, &MakeOff},
    {"LFO", 10, &MakeModulator<LFO>},
    {"EG", 20, &GeneralEG::Create},
    {"ADSR", 21, &AdsrEG::Create},
    {"Analog ADSR", 23, &AnalogAdsr::Create},
    {"Key Track", 30, &KeyTrack::Create},
    {"Note Table", 31, &NoteTable::Create},
    {"Step Sequencer", 42, &StepSequencer::Create},
    {"Number Generator", 50, &MakeModulator<NumberGenerator>},
    {"Modulation Processor", 60, &ModulationProcessor::Create},
    {"Vector EG", 71, &ClassicVectorEG::Create},
};
} // namespace

// Must follow the row order of kinds: index 6 is "Note Table" in both arrays. A kind added to one
// needs its entry at the same place in the other.
const char* const ModulatorKinds::kTypeTexts[kNumKinds] = {"Off",
                                                           "LFO",
                                                           "EG",
                                                           "ADSR",
                                                           "Analog ADSR",
                                                           "Key Track",
                                                           "Note Table",
                                                           "Step Sequencer",
                                                           "Number Generator",
                                                           "Modulation Processor",
                                                           "Vector EG"};

const ModulatorKinds::Kind& ModulatorKinds::Get(int32_t kind)
{
    return kinds[IsValidKind(kind) ? kind : 0];
}

bool ModulatorKinds::IsBuilt(int32_t kind)
{
    return IsValidKind(kind) && kinds[kind].factory != nullptr;
}

ModulatorBase* ModulatorKinds::Create(int32_t kind, DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    // Catches a row whose factory is null as well as a number out of range, so the call below has
    // a function to go to.
    if (!IsBuilt(kind))
        return new ModulatorOff();
    return kinds[kind].factory(slot, subRateMultiple, voiceLevel);
}

ModulatorFactory ModulatorKinds::SetFactory(int32_t kind, ModulatorFactory factory)
{
    // Row 0 stays fixed because the other lookups fall back on it. Null is also the answer for a
    // valid kind that had no factory.
    if (!IsValidKind(kind) || kind == 0)
        return nullptr;
    ModulatorFactory previous = kinds[kind].factory;
    kinds[kind].factory = factory;
    return previous;
}

} // namespace Corvane
