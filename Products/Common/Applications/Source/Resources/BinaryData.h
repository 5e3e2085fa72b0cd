#pragma once

// The application's embedded resources. The table itself is generated into the build
// tree from the files its CMakeLists names; each name is the file name with every
// character that is not a letter or digit turned into "_".
namespace BinaryData
{
extern const char* iconArrowDown_png;
extern const int iconArrowDown_pngSize;
extern const char* Ravuzurererizadar_azi;
extern const int Ravuzurererizadar_aziSize;
extern const char* TavuLogosmall_png;
extern const int TavuLogosmall_pngSize;

extern const int namedResourceListSize;
extern const char* namedResourceList[];

// The data of the resource with exactly this name, or null (size 0) when there is none.
const char* getNamedResource(const char* resourceName, int& dataSizeInBytes);
} // namespace BinaryData
