#include "TestPorts.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>

namespace Corvane::Testing {

namespace {

bool IsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// Ports below the kernel's ephemeral range, so that no outgoing connection of any process
// is given one of them between the check and the server's bind.
std::pair<int, int> TestPortRange()
{
    int ephemeralLow = 32768;
    if (FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int low = 0;
        int high = 0;
        if (std::fscanf(file, "%d %d", &low, &high) == 2 && low > 0)
            ephemeralLow = low;
        std::fclose(file);
    }
    return {20000, std::max(20002, ephemeralLow) - 2};
}

// Claims the pair (port, port + 1) for this process's whole life: a lock on a file of the
// port's own, which the system drops when the process ends, even by a crash. Parallel test
// processes then never hand out one pair twice, whatever their random choices.
const std::string& ClaimFolder()
{
    static const std::string folder = [] {
        // The system's own temporary folder, not TMPDIR: the claims hold machine-wide, also
        // between test runs that keep their files in folders of their own.
        const std::filesystem::path path = "/tmp/tessary-test-ports";
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path.string();
    }();
    return folder;
}

bool ClaimPair(int port)
{
    const std::string path = ClaimFolder() + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the claim with it, until the process ends
}

} // namespace

int FindFreePortPair()
{
    static std::mutex claiming;
    std::lock_guard<std::mutex> lock(claiming);
    std::random_device seed;
    std::mt19937 random(seed() ^ uint32_t(::getpid()));
    const auto [low, high] = TestPortRange();
    // Even ports only, so that two pairs never overlap.
    std::uniform_int_distribution<int> pick(low / 2, high / 2);
    for (;;) {
        const int port = pick(random) * 2;
        if (ClaimPair(port) && IsFree(port) && IsFree(port + 1))
            return port;
    }
}

void HoldFixedPort(int port)
{
    static std::mutex holding;
    static std::set<int> held;
    std::lock_guard<std::mutex> lock(holding);
    if (held.count(port) != 0)
        return;
    // A name of its own: the pairs' claims never block on it.
    const std::string path = ClaimFolder() + "/fixed-" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    held.insert(port); // the descriptor stays open, and the hold with it, until the process ends
}

} // namespace Corvane::Testing
