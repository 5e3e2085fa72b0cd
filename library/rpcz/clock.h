#pragma once

#include <cstdint>

namespace rpcz {

// Milliseconds on a monotonic clock. Only differences between two readings matter: the
// callers stamp a request with it and the broker arms the deadline timer from that stamp.
std::uint64_t now_ms();

} // namespace rpcz
