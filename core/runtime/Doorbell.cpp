#include "Doorbell.h"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace Corvane {

Doorbell::Doorbell()
{
    if (::sem_init(&semaphore, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create doorbell");
}

Doorbell::~Doorbell()
{
    ::sem_destroy(&semaphore);
}

void Doorbell::Ring() noexcept
{
    if (!rung.exchange(true, std::memory_order_acq_rel))
        ::sem_post(&semaphore);
}

bool Doorbell::Wait(std::chrono::steady_clock::time_point deadline) noexcept
{
    // The steady clock is the monotonic one.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = time_t(seconds.count());
    until.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    int result = 0;
    do
        result = ::sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    // Cleared after the take: a ring between the two finds it set and posts nothing, and its
    // work is there for the look that follows this wait.
    rung.store(false, std::memory_order_release);
    return true;
}

} // namespace Corvane
