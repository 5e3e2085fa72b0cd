/*
 * Names sample categories from a fixed table: the row is the main category, column 0 holds its own
 * name and the sub-categories follow from column 1. An empty string marks an unused entry, and a
 * name that is missing or out of range becomes "User" and a number.
 */
#include "SampleCategoryTable.h"

namespace Corvane
{
namespace
{
constexpr int kRows = 18;
// Each row spells out all its entries: one left out would be a null pointer, and the lookups read
// its first character.
constexpr int kEntries = 9; // the main category's name, then its sub-categories

// Rows 16 and 17 are left for categories that have no name yet.
const char* const kCategories[kRows][kEntries] = {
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

constexpr int kNamedMainCategories = 16;

std::string UserName(int number)
{
    return "User " + std::to_string(number);
}
} // namespace

int GetSampleSubCategoryCount(int mainCategory)
{
    if (mainCategory < 0 || mainCategory >= kNamedMainCategories)
        return 0;
    int count = 0;
    // Counting stops at the first empty name, so used entries must stand without gaps; main
    // category 0 gives 4. The bound is tested first and keeps the column at 8 or less.
    while (count < kEntries - 1 && kCategories[mainCategory][count + 1][0] != '\0')
        ++count;
    return count;
}

std::string GetSampleCategoryName(int mainCategory)
{
    // Negative numbers and those from 16 up get a user name: 16 gives "User 16".
    if (mainCategory >= 0 && mainCategory < kRows && kCategories[mainCategory][0][0] != '\0')
        return kCategories[mainCategory][0];
    return UserName(mainCategory);
}

std::string GetSampleSubCategoryName(int mainCategory, int subCategory)
{
    if (mainCategory >= 0 && mainCategory < kRows && subCategory >= 0 && subCategory < kEntries - 1
        && kCategories[mainCategory][subCategory + 1][0] != '\0')
        return kCategories[mainCategory][subCategory + 1];
    return UserName(mainCategory);
}
} // namespace Corvane
