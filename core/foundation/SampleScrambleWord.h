#pragma once

#include <cstdint>

namespace Corvane
{

// The one 16-bit word that scrambled sample data is combined with by exclusive or. The stored
// form of a silent sample is this word itself. Every writer and reader of scrambled samples
// uses this value.
constexpr uint16_t kSampleScrambleWord = 0x5A3C;

} // namespace Corvane
