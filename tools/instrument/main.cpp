// tessary-instrument: the framework's object server on 127.0.0.1 with the loopback product,
// run until SIGINT or SIGTERM. Clients, tests and the application talk to it as to an
// instrument on the network.

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "InstrumentOptions.h"
#include "LoopbackInstrument.h"
#include "Server.h"
#include "StopDeadline.h"

namespace {

using Tessary::Instrument::InstrumentOptions;

// A clean stop takes well under a second; one that takes this long waits for something
// that will not come.
constexpr std::chrono::seconds kStopBound{10};
constexpr int kStopTimedOutStatus = 3;
// How often the wait for a stop signal looks whether an announcement that waited is made.
constexpr timespec kAnnouncementLook{1, 0};

void Fail(const std::string& message)
{
    std::fprintf(stderr, "tessary-instrument: %s\n", message.c_str());
}

void Warn(const std::string& message)
{
    std::fprintf(stderr, "tessary-instrument: warning: %s\n", message.c_str());
}

// Asked before the server binds, only to name the cause of a failed start plainly; the
// server's own bind stays the real test.
bool IsPortInUse(const std::string& bindAddress, int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    const int on = 1;
    // As the server's listener does, so that connections in TIME_WAIT do not count.
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (bindAddress == InstrumentOptions::kAllInterfaces)
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
        ::close(probe);
        return false; // a name or an IPv6 address: the server's bind tells
    }
    const bool inUse =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(probe);
    return inUse;
}

// The root folder, made when missing, as an absolute path with its links resolved: the
// file-system service confines every client path to it.
bool PrepareRoot(const std::string& folder, std::string& root)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(resolved)) {
        Fail("cannot use the root folder \"" + folder + "\"" + (error ? ": " + error.message() : std::string()));
        return false;
    }
    root = resolved.string();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Output goes to pipes and files in tests: each line as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    InstrumentOptions options;
    std::string error;
    if (!Tessary::Instrument::ParseInstrumentArguments(std::vector<std::string>(argv + 1, argv + argc), options,
                                                       error)) {
        Fail(error);
        std::fprintf(stderr, "%s\n", InstrumentOptions::kUsage);
        return 2;
    }
    if (options.help) {
        std::printf("%s\n", InstrumentOptions::kUsage);
        return 0;
    }

    std::string folder = options.root;
    if (folder.empty())
        folder = Tessary::Instrument::DefaultInstrumentRoot(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (folder.empty()) {
        Fail("no data folder is known (neither XDG_DATA_HOME nor HOME is set); give --root DIR");
        return 1;
    }
    std::string root;
    if (!PrepareRoot(folder, root))
        return 1;

    const std::string bindAddress = options.GetBindAddress();
    for (int port : {options.port, options.port + 1}) {
        if (IsPortInUse(bindAddress, port)) {
            Fail(Tessary::Instrument::PortInUseError(options, port));
            return 1;
        }
    }

    // Only the wait below takes the stop signals: blocked here, before any thread of the
    // engine starts, they stay blocked in every thread the engine creates. No handler runs.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    {
        std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
        try {
            instrument = Tessary::Instrument::LoopbackInstrument::AsProgram(options.port, root, options.announceName,
                                                                            bindAddress);
        } catch (const std::exception& e) {
            Fail(e.what());
            return 1;
        }
        // Without the mDNS daemon the server announces the instrument once the daemon runs.
        std::string announced;
        if (!options.announceName.empty())
            announced = instrument->GetServer().IsAnnouncementWaiting()
                            ? ", to be announced as \"" + options.announceName + "\" once the mDNS daemon runs"
                            : ", announced as \"" + options.announceName + "\"";
        std::printf("tessary-instrument: listening on %s:%d (notifications on %d), root %s%s\n", bindAddress.c_str(),
                    options.port, options.port + 1, root.c_str(), announced.c_str());
        for (const std::string& warning :
             {Tessary::Instrument::AnnouncedPortWarning(options), Tessary::Instrument::UnsupportedNameWarning(options)})
            if (!warning.empty())
                Warn(warning);

        // The announcement that waited is made by the server's ping thread once the daemon
        // takes it: said here, at the next look.
        bool waiting = !options.announceName.empty() && instrument->GetServer().IsAnnouncementWaiting();
        int received = 0;
        do {
            received = sigtimedwait(&stopSignals, nullptr, &kAnnouncementLook);
            if (waiting && !instrument->GetServer().IsAnnouncementWaiting()) {
                waiting = false;
                std::printf("tessary-instrument: announced as \"%s\" now that the mDNS daemon runs\n",
                            options.announceName.c_str());
            }
        } while (received != SIGINT && received != SIGTERM);
        std::printf("tessary-instrument: %s received, stopping\n", received == SIGINT ? "SIGINT" : "SIGTERM");
        const Tessary::Instrument::StopDeadline deadline(kStopBound, [] {
            std::printf("tessary-instrument: not stopped after %d s, a request still being handled; ending now\n",
                        int(kStopBound.count()));
            std::fflush(stdout);
            std::_Exit(kStopTimedOutStatus);
        });
        instrument.reset();
    }
    std::printf("tessary-instrument: stopped\n");
    return 0;
}
