/*
 * Fills a row of 128 entries with one value, clearing it with memset when that is zero.
 */
#include "Int16Table128.h"

#include <cstring>

namespace Corvane
{

void Int16Table128::Fill(Int16Table128& table, int16_t value)
{
    if (value == 0)
    {
        std::memset(table.values, 0, sizeof table.values);
        return;
    }
    for (auto& entry : table.values)
        entry = value;
}

} // namespace Corvane
