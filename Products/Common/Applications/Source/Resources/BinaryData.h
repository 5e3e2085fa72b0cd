#pragma once

#include <cstdint>

// The application's embedded resources. The table itself is generated into the build
// tree from the files its CMakeLists names; each name is the file name with the full stop
// turned into "_" and every other character that cannot stand in an identifier dropped.
namespace BinaryData
{
extern const char* iconArrowDown_png;
extern const int iconArrowDown_pngSize;
extern const char* Ravuzurererizadar_azi;
extern const int Ravuzurererizadar_aziSize;
extern const char* TavuLogosmall_png;
extern const int TavuLogosmall_pngSize;
extern const char* TavuLogolarge_png;
extern const int TavuLogolarge_pngSize;
extern const char* Tessaryicon_png;
extern const int Tessaryicon_pngSize;
extern const char* RobotoRegular_ttf;
extern const int RobotoRegular_ttfSize;

extern const int namedResourceListSize;
extern const char* namedResourceList[];

// The key under which a name is found: h = h * 31 + c over its bytes taken as signed
// 8-bit values, wrapping as a signed 32-bit number.
constexpr int32_t HashResourceName(const char* name)
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*name)));
    return static_cast<int32_t>(h);
}

// The data of the first resource whose key equals the name's key, or null (size 0) for a
// null or empty name or a name of no resource.
const char* getNamedResource(const char* resourceName, int& dataSizeInBytes);
} // namespace BinaryData
