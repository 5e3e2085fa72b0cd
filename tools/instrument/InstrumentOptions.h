#pragma once

#include <string>
#include <vector>

namespace Tessary::Instrument {

// The command line of tessary-instrument.
struct InstrumentOptions
{
    // Also the only request port the application connects to.
    static constexpr int kDefaultPort = 50000;
    static constexpr const char* kUsage =
        "usage: tessary-instrument [--port P] [--root DIR] [--announce NAME] [--bind ADDRESS]";
    static constexpr const char* kLoopback = "127.0.0.1";
    // An announced instrument is found at the machine's own addresses, so it listens on all.
    static constexpr const char* kAllInterfaces = "*";

    int port = kDefaultPort;  // rpc on port, notifications on port + 1
    std::string root;         // empty: DefaultRoot
    std::string announceName; // empty: not announced by DNS-SD
    std::string bindAddress;  // empty: 127.0.0.1, or every interface when announced

    std::string GetBindAddress() const
    {
        return !bindAddress.empty() ? bindAddress : announceName.empty() ? kLoopback : kAllInterfaces;
    }
    bool help = false;
};

// The arguments after the program name. False, with the reason in error, for an unknown
// option, a missing or empty value, or a port outside 1..65534 (its notification port
// must exist too).
bool ParseInstrumentArguments(const std::vector<std::string>& arguments, InstrumentOptions& options,
                              std::string& error);

// The line to print at start when the instrument is announced on a port other than the one
// the application connects to, which finds it but cannot reach it there; empty otherwise.
std::string AnnouncedPortWarning(const InstrumentOptions& options);

// The line to print at start when the instrument is announced under a name that begins with
// no model of the application's device table: the application finds it and ignores it
// without a word. Empty otherwise.
std::string UnsupportedNameWarning(const InstrumentOptions& options);

// Why the instrument cannot start when the port (its own or its notification port) is taken.
std::string PortInUseError(const InstrumentOptions& options, int port);

// "tessary-instrument" in the user's data folder: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share; empty when neither is known. Either argument may be null.
std::string DefaultInstrumentRoot(const char* xdgDataHome, const char* home);

} // namespace Tessary::Instrument
