#pragma once

#include <string>

namespace Corvane {

// The fixed instrument categories that multisamples carry as small numbers: main
// categories 0 to 15 with up to 8 sub-categories each. A number without a name reads as
// "User " and the main category number.
int GetSampleSubCategoryCount(int mainCategory);
std::string GetSampleCategoryName(int mainCategory);
std::string GetSampleSubCategoryName(int mainCategory, int subCategory);

} // namespace Corvane
