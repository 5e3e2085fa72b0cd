#pragma once

#include <map>
#include <string>
#include <vector>

namespace Corvane::CommonProduct
{
// The sound library's category names of each data type, by data type code.
class CategoryNameTable
{
public:
    using Names = std::vector<std::string>;

    void Add(int dataTypeCode, Names names);
    // The category names of the data type, or null when the table has none for it.
    const Names* Find(int dataTypeCode) const;

private:
    std::map<int, Names> namesByDataType;
};

// The data type code of multisamples.
constexpr int kMultiSampleDataTypeCode = 6;

// Fills the caller's table with the product's categories.
void BuildCategoryNameTable(CategoryNameTable& table);
} // namespace Corvane::CommonProduct
