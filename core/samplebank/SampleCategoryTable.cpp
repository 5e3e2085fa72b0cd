#include "SampleCategoryTable.h"

namespace Corvane {

namespace {
constexpr int kRows = 18;
constexpr int kNamedRows = 16;
constexpr int kSubCategories = 8;

// Entry 0 is the main category, entries 1 to 8 its sub-categories.
const char* const kTable[kRows][kSubCategories + 1] = {
    {"Keyboard", "A.Piano", "Synth E.Piano", "Real E.Piano", "Clav/Harpsi", "", "", "", ""},
    {"Organ", "E.Organ", "Pipe Organ", "Drawbar Control", "", "", "", "", ""},
    {"Bell/Mallet", "Bell", "Mallet", "", "", "", "", "", ""},
    {"Strings", "Ensemble", "Solo", "", "", "", "", "", ""},
    {"Vocal/Airy", "Vocal", "Airy", "", "", "", "", "", ""},
    {"Brass", "Ensemble", "Solo", "", "", "", "", "", ""},
    {"Woodwind/Reed", "Woodwind", "Reed", "", "", "", "", "", ""},
    {"Guitar/Plucked", "A.Guitar", "E.Guitar", "Plucked", "", "", "", "", ""},
    {"Bass/Synth Bass", "Synth Bass", "A.Bass", "E.Bass", "", "", "", "", ""},
    {"SlowSynth", "Bright", "Dark", "Sweep", "", "", "", "", ""},
    {"FastSynth", "Short Release", "Long Release", "", "", "", "", "", ""},
    {"LeadSynth", "Hard", "Soft", "", "", "", "", "", ""},
    {"MotionSynth", "Motion", "Rhythmic", "", "", "", "", "", ""},
    {"SFX", "Natural", "Synthetic", "", "", "", "", "", ""},
    {"Short Decay/Hit", "Short Decay", "Hit", "", "", "", "", "", ""},
    {"Drums", "Natural Drums", "Dance Drums", "Perc", "", "", "", "", ""},
    {"", "", "", "", "", "", "", "", ""},
    {"", "", "", "", "", "", "", "", ""},
};

std::string UserName(int mainCategory)
{
    return "User " + std::to_string(mainCategory);
}
} // namespace

int GetSampleSubCategoryCount(int mainCategory)
{
    if (mainCategory < 0 || mainCategory >= kNamedRows)
        return 0;
    int count = 0;
    while (count < kSubCategories && kTable[mainCategory][count + 1][0] != '\0')
        ++count;
    return count;
}

std::string GetSampleCategoryName(int mainCategory)
{
    if (mainCategory < 0 || mainCategory >= kRows || kTable[mainCategory][0][0] == '\0')
        return UserName(mainCategory);
    return kTable[mainCategory][0];
}

std::string GetSampleSubCategoryName(int mainCategory, int subCategory)
{
    if (mainCategory < 0 || mainCategory >= kRows || subCategory < 0 || subCategory >= kSubCategories ||
        kTable[mainCategory][subCategory + 1][0] == '\0')
        return UserName(mainCategory);
    return kTable[mainCategory][subCategory + 1];
}

} // namespace Corvane
