#include "rpcz/clock.h"

#include <chrono>

namespace rpcz {

std::uint64_t now_ms()
{
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

} // namespace rpcz
