#pragma once

#include <string>

namespace Corvane
{
// The instrument categories of multisamples: 16 main categories with up to 8
// sub-categories each, as the sound database shows them.

// 0 for main categories above 15 and below 0.
int GetSampleSubCategoryCount(int mainCategory);
// "User " and the number for a main category without a name.
std::string GetSampleCategoryName(int mainCategory);
// "User " and the main category's number for a sub-category without a name.
std::string GetSampleSubCategoryName(int mainCategory, int subCategory);
} // namespace Corvane
