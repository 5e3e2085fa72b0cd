#include "CategoryNameTable.h"

#include <utility>

namespace Corvane::CommonProduct
{
void CategoryNameTable::Add(int dataTypeCode, Names names) { namesByDataType[dataTypeCode] = std::move(names); }

const CategoryNameTable::Names* CategoryNameTable::Find(int dataTypeCode) const
{
    const auto found = namesByDataType.find(dataTypeCode);
    return found != namesByDataType.end() ? &found->second : nullptr;
}

void BuildCategoryNameTable(CategoryNameTable& table)
{
    table.Add(kMultiSampleDataTypeCode,
              { "Bass",       "Lead",      "Pad",        "Synth",      "Bell/Mallet", "Pluck",    "Perc",
                "Keys",       "Brass",     "Woodwind",   "Strings",    "Vocal",       "Seq/Attack", "SFX/Hits",
                "User",       "Ac Bass",   "Ac Guitar",  "Ac Piano",   "Attack",      "Bass FX",  "Brass Ens",
                "Brass Solo", "Cymbal",    "Drum",       "E Bass",     "E Guitar",    "E Piano",  "Effects",
                "Guitar FX",  "Hits",      "Keyboard",   "Kick",       "Organ",       "Percussion", "Plucked",
                "Snare",      "String Ens", "String Solo", "Waveform" });
}
} // namespace Corvane::CommonProduct
