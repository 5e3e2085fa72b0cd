#pragma once

#include <chrono>
#include <cstdint>

namespace rpcz {

// Milliseconds on a monotonic clock. Only differences between two readings matter: the
// callers stamp a request with it and the broker arms the deadline timer from that stamp.
std::uint64_t now_ms();

// How long a thread of the runtime keeps looking for its next message after the last one
// before it sleeps. A round trip goes through several threads, and waking a sleeping
// thread costs more than the whole exchange on a fast connection; a burst of calls stays
// awake, an idle runtime sleeps.
constexpr std::chrono::microseconds kSpinBeforeSleep{100};

} // namespace rpcz
