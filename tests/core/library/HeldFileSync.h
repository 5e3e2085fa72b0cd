#pragma once

#include <chrono>
#include <string>

namespace LibraryTest {

// Holds the sync of one file to the disk until released, so that a test can see what
// waits while a write is on its way there. This program's fsync stands in front of the C
// library's; any other file syncs at once. One at a time.
class HeldFileSync
{
public:
    // The file need not exist yet: its folder must.
    explicit HeldFileSync(const std::string& path);
    // Releases a sync still held.
    ~HeldFileSync();
    HeldFileSync(const HeldFileSync&) = delete;
    HeldFileSync& operator=(const HeldFileSync&) = delete;

    // Whether a sync of the file began within the time; it is held from then on.
    bool WaitUntilHeld(std::chrono::seconds limit);
    void Release();
};

} // namespace LibraryTest
