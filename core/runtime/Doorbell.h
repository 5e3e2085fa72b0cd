#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>

namespace Corvane {

// Wakes one sleeping thread when work arrives for it. Ringing takes no lock, allocates
// nothing and never waits (an exchange, and a semaphore post for the first ring since the
// last wake), so real-time code may ring. The sleeper looks at its work before it waits: a
// ring after that look ends the wait at once, so none is lost.
class Doorbell
{
public:
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    void Ring() noexcept; // any thread
    // Sleeps until the deadline or a ring; true when rung. One sleeper at a time.
    bool Wait(std::chrono::steady_clock::time_point deadline) noexcept;

private:
    sem_t semaphore;
    // Set from a ring's post until the sleeper takes it, so that a burst posts once.
    std::atomic<bool> rung{false};
};

} // namespace Corvane
