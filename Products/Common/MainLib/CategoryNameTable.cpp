/*
 * Holds the fixed tables that give each kind of sound data its display names, its protocol data
 * type and its category names. The constructor fills two maps, both keyed by the kind constant:
 * one with the records, one with the categories. The lookups only read them and report a missing
 * entry as a null pointer, so callers have to check before use.
 */
#include "CategoryNameTable.h"

namespace Corvane::CommonProduct
{
namespace
{
namespace Db = TavuProtocolMessage::SoundDatabase;

// The pitch and step sequencer lanes carry this text as their additional type, where the shape
// lane, which has the same data type, carries its own name.
const char* const kDerivedClassSetsType = "derived class must set additional type";

// The first list holds main and sub-categories together: the 15 names up to "User" are main
// categories and the 8 after it each appear once more below, under their main category. A new
// sub-category belongs in both places, spelled alike. Performances and programs each get their own
// copy.
CategoryNameTable::CategoryEntry SoundCategories()
{
    return {{"Bass",       "Lead",       "Pad",         "Synth",       "Bell/Mallet", "Gtr/Plucked",
             "Percussion", "Piano/Keys", "Brass",       "Woodwind",    "Strings",     "Vocal/Airy",
             "Seq",        "SFX",        "User",        "Arpeggio",    "Drums",       "Fast Synth",
             "Just 4 Fun", "Orchestral", "Rhythm Hard", "Rhythm Soft", "Soundscape"},
            {{"Pad", {"Soundscape"}},
             {"Percussion", {"Drums"}},
             {"Synth", {"Fast Synth"}},
             {"Strings", {"Orchestral"}},
             {"Seq", {"Arpeggio", "Just 4 Fun", "Rhythm Hard", "Rhythm Soft"}}}};
}

// Built like the sound categories: 15 main names up to "User", then 24 sub-categories, each
// assigned to one main name. "Kick", for instance, is in the full list and under "Perc". Main
// names without sub-categories, such as "Pad", have no entry in the second part.
CategoryNameTable::CategoryEntry MultiSampleCategories()
{
    return {{"Bass",      "Lead",       "Pad",     "Synth",   "Bell/Mallet", "Pluck",       "Perc",     "Keys",
             "Brass",     "Woodwind",   "Strings", "Vocal",   "Seq/Attack",  "SFX/Hits",    "User",     "Ac Bass",
             "Ac Guitar", "Ac Piano",   "Attack",  "Bass FX", "Brass Ens",   "Brass Solo",  "Cymbal",   "Drum",
             "E Bass",    "E Guitar",   "E Piano", "Effects", "Guitar FX",   "Hits",        "Keyboard", "Kick",
             "Organ",     "Percussion", "Plucked", "Snare",   "String Ens",  "String Solo", "Waveform"},
            {{"Bass", {"Ac Bass", "E Bass", "Bass FX"}},
             {"Pluck", {"Ac Guitar", "E Guitar", "Guitar FX", "Plucked"}},
             {"Perc", {"Kick", "Snare", "Drum", "Cymbal", "Percussion"}},
             {"Keys", {"Ac Piano", "E Piano", "Keyboard", "Organ"}},
             {"Brass", {"Brass Ens", "Brass Solo"}},
             {"Strings", {"String Ens", "String Solo"}},
             {"Seq/Attack", {"Attack"}},
             {"SFX/Hits", {"Hits", "Effects"}},
             {"Lead", {"Waveform"}}}};
}

// For kinds with a flat list; the empty second part makes each sub-category lookup on the entry
// return null.
CategoryNameTable::CategoryEntry Plain(CategoryNameTable::Names names)
{
    return {std::move(names), {}};
}
} // namespace

// A new kind needs a record in the first map and, if it has categories, an entry under the same
// constant in the second. The three value lanes share one data type, so that type alone doesn't
// tell them apart; their additional type is set, while the other kinds leave it empty.
CategoryNameTable::CategoryNameTable()
    : kinds{
          {kSetListKind, {"Set List", "Set List", "Set List", {1, 1, 0}, Db::DATA_TYPE_SOUND_LIST, std::nullopt}},
          {kSetListSlotKind, {"Set List Slot", "Slot", "Set List Slot", {1, 1, 0}, Db::DATA_TYPE_UNKNOWN, std::nullopt}},
          {kPerformanceKind, {"Performance", "Perform", "Performance", {1, 1, 0}, Db::DATA_TYPE_PERFORMANCE, std::nullopt}},
          {kProgramKind, {"Program", "Program", "Program", {1, 0, 1}, Db::DATA_TYPE_PROGRAM, std::nullopt}},
          {kEffectKind, {"Effect", "Effect", "Effect", {0, 0, 1}, Db::DATA_TYPE_EFFECT, std::nullopt}},
          {kScaleKind, {"Scale", "Scale", "Scale", {0, 2, 0}, Db::DATA_TYPE_SCALE, std::nullopt}},
          {kMultiSampleKind, {"Multisample", "MSample", "MSample", {0, 2, 0}, Db::DATA_TYPE_MULTISAMPLE, std::nullopt}},
          {kMasterLaneKind,
           {"Master Lane", "Master", "Master Lane", {0, 0, 1}, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
            std::nullopt}},
          {kTimingLaneKind,
           {"Timing Lane", "Timing", "Timing Lane", {1, 0, 1}, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE,
            std::nullopt}},
          {kPitchLaneKind,
           {"Pitch Lane", "Pitch", "Pitch Lane", {1, 0, 1}, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE,
            kDerivedClassSetsType}},
          {kShapeLaneKind,
           {"Shape Lane", "Shape", "Shape Lane", {1, 0, 1}, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE,
            "Shape Lane"}},
          {kStepSeqLaneKind,
           {"Step Seq Lane", "StepSeq", "StepSeqLane", {1, 0, 1}, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE,
            kDerivedClassSetsType}},
      },
      // The set-list slot has no categories.
      categories{
          {kSetListKind, Plain({"Factory", "User"})},
          {kPerformanceKind, SoundCategories()},
          {kProgramKind, SoundCategories()},
          {kEffectKind, Plain({"Factory", "User"})},
          {kScaleKind, Plain({"Western", "Eastern", "Modern", "User"})},
          {kMultiSampleKind, MultiSampleCategories()},
          {kMasterLaneKind, Plain({"Tempo", "Time", "User"})},
          {kTimingLaneKind, Plain({"Tempo", "Time", "User"})},
          {kPitchLaneKind, Plain({"Simple", "Melodic", "Octaves", "Detune", "User"})},
          {kShapeLaneKind, Plain({"Simple", "Complex", "User"})},
          {kStepSeqLaneKind, Plain({"Simple", "Complex", "User"})},
      }
{
}

// The pointer leads into the table's own map, so it must not be used after the table is gone.
const CategoryNameTable::KindRecord* CategoryNameTable::FindKind(int kind) const
{
    const auto found = kinds.find(kind);
    return found != kinds.end() ? &found->second : nullptr;
}

// Null doesn't mean that the kind is unknown: the set list slot has a record in FindKind but no
// entry here.
const CategoryNameTable::CategoryEntry* CategoryNameTable::Find(int kind) const
{
    const auto found = categories.find(kind);
    return found != categories.end() ? &found->second : nullptr;
}

// The name must match exactly, including case. For sound categories, "Pad" gives a list with
// "Soundscape", while "Bass" gives null because it has no sub-categories. The result points into
// the entry passed in, so that entry has to outlive it.
const CategoryNameTable::Names* CategoryNameTable::FindSubCategories(const CategoryEntry& entry,
                                                                     const std::string& mainCategory)
{
    const auto found = entry.subCategories.find(mainCategory);
    return found != entry.subCategories.end() ? &found->second : nullptr;
}
} // namespace Corvane::CommonProduct
