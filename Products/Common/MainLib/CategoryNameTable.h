#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Database/SoundDatabase.pb.h"

namespace Corvane::CommonProduct
{
// The product's item kinds.
enum ItemKind
{
    kSetListKind = 0,
    kSetListSlotKind = 1,
    kPerformanceKind = 2,
    kProgramKind = 3,
    kEffectKind = 4,
    kScaleKind = 5,
    kMultiSampleKind = 6,
    kMasterLaneKind = 7,
    kTimingLaneKind = 8,
    kPitchLaneKind = 9,
    kShapeLaneKind = 10,
    kStepSeqLaneKind = 11,
};

// The names and sound-library categories of the product's item kinds: fixed texts,
// filled by the constructor and never changed.
class CategoryNameTable
{
public:
    using Names = std::vector<std::string>;

    struct KindRecord
    {
        std::string displayName;
        std::string shortName;
        std::string thirdName;
        // Carried with the kind; nothing here reads them.
        std::array<int, 3> flags{};
        TavuProtocolMessage::SoundDatabase::DataType dataType = TavuProtocolMessage::SoundDatabase::DATA_TYPE_UNKNOWN;
        std::optional<std::string> additionalType;
    };

    struct CategoryEntry
    {
        Names mainCategories;
        // By main category.
        std::map<std::string, Names> subCategories;
    };

    CategoryNameTable();

    // Null for a kind the table does not hold.
    const KindRecord* FindKind(int kind) const;
    const CategoryEntry* Find(int kind) const;
    // Null when the main category has no sub-categories.
    static const Names* FindSubCategories(const CategoryEntry& entry, const std::string& mainCategory);

private:
    std::map<int, KindRecord> kinds;
    std::map<int, CategoryEntry> categories;
};
} // namespace Corvane::CommonProduct
