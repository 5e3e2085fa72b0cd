// What an idle loopback instrument costs, run in process as the tests run it (threaded, a
// block at each wake of the null driver), and with --others_too also single-threaded at a
// block a wake and as the program runs it (the driver's thread alone, four blocks a wake):
// the built-in performance selected, no notes, and each thread's processor time from
// /proc/self/task/*/stat over a window after the engine has settled.
//   IdleInstrumentBench [--seconds=30] [--settle=5] [--others_too]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "LoopbackInstrument.h"
#include "PerformanceSelect.h"
#include "QmtManager.h"
#include "Server.h"
#include "TestPorts.h"

namespace {

struct ThreadTime
{
    std::string name;
    long long nanoseconds = 0; // time on a processor
    long long wakes = 0;       // voluntary context switches: sleeps that ended
};

long long FirstNumberOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    long long number = 0;
    in >> number;
    return number;
}

long long FieldOf(const std::filesystem::path& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atoll(line.c_str() + key.size());
    return 0;
}

// Per thread id: its name, its processor time so far (the scheduler's count, to the
// nanosecond: the clock-tick count of stat is too coarse for shares of a few per mille)
// and how often it has woken.
std::map<int, ThreadTime> ReadThreadTimes()
{
    std::map<int, ThreadTime> times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name))
            continue;
        times[std::atoi(entry.path().filename().c_str())] = {
            name, FirstNumberOf(entry.path() / "schedstat"),
            FieldOf(entry.path() / "status", "voluntary_ctxt_switches:")};
    }
    return times;
}

Corvane::PerformanceSelect* SelectorOf(Tessary::Instrument::LoopbackInstrument& instrument)
{
    Corvane::Server& server = instrument.GetServer();
    for (int i = 0; i < server.GetNumChildren(); ++i)
        if (auto* selector = dynamic_cast<Corvane::PerformanceSelect*>(server.GetChild(i)))
            return selector;
    return nullptr;
}

// The share of a core over the window, in all and by thread name.
void Measure(const char* title, std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument, int seconds,
             int settle)
{
    Corvane::PerformanceSelect* selector = SelectorOf(*instrument);
    if (selector == nullptr) {
        std::printf("%s: no performance selector\n", title);
        return;
    }
    selector->SelectRowId(0); // the built-in performance
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            Corvane::ContextWriteLock lock(&instrument->GetContext());
            if (selector->GetPerformance() != nullptr)
                break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("%s: the performance was not selected\n", title);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const auto before = ReadThreadTimes();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = ReadThreadTimes();
    const double window = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct Share
    {
        double percent = 0.0;
        double wakesPerSecond = 0.0;
    };
    std::map<std::string, Share> byName;
    double total = 0.0;
    for (const auto& [id, time] : after) {
        const auto earlier = before.find(id);
        const bool seen = earlier != before.end();
        const double percent =
            100.0 * 1e-9 * double(time.nanoseconds - (seen ? earlier->second.nanoseconds : 0)) / window;
        byName[time.name].percent += percent;
        byName[time.name].wakesPerSecond += double(time.wakes - (seen ? earlier->second.wakes : 0)) / window;
        total += percent;
    }
    std::printf("%s: %.2f %% of a core over %.1f s\n", title, total, window);
    for (const auto& [name, share] : byName)
        if (share.percent >= 0.005)
            std::printf("    %-20s %6.2f %%  %7.1f wakes/s\n", name.c_str(), share.percent, share.wakesPerSecond);
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    int settle = 5;
    bool othersToo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--settle=", 9) == 0)
            settle = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--others_too") == 0)
            othersToo = true;
    }
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-idle-instrument-" + std::to_string(::getpid()));
    for (int run = 0; run < (othersToo ? 3 : 1); ++run) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const std::string folder = std::filesystem::canonical(root).string();
        const int port = Corvane::Testing::FindFreePortPair();
        using Tessary::Instrument::LoopbackInstrument;
        if (run == 0)
            Measure("threaded, as the tests run it", std::make_unique<LoopbackInstrument>(port, folder), seconds,
                    settle);
        else if (run == 1)
            Measure("single-threaded, a block a wake",
                    std::make_unique<LoopbackInstrument>(port, folder, std::string(), LoopbackInstrument::kBindAddress,
                                                         false),
                    seconds, settle);
        else
            Measure("as the program runs it", LoopbackInstrument::AsProgram(port, folder), seconds, settle);
    }
    std::filesystem::remove_all(root);
    return 0;
}
