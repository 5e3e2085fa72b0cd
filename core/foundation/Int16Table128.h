#pragma once

#include <cstdint>

namespace Corvane
{

// A row of 128 16-bit values, the width of the widest block the sample renderers read at once.
struct Int16Table128
{
    int16_t values[128];

    // Zero clears the whole row at once; any other value is stored into every entry.
    static void Fill(Int16Table128& table, int16_t value);
};

} // namespace Corvane
