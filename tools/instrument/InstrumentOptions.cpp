/*
 * Turns command line arguments into options and words the messages about a port or name with which
 * the application will not reach the instrument. Parsing writes into the caller's options as it
 * goes, so values read before an error stay there. The two warnings work on parsed options and
 * return an empty string when there is nothing to warn of. The default root is derived from the
 * two strings passed in, without reading the environment.
 */
#include "InstrumentOptions.h"

#include <cstddef>

#include "LoopbackProduct.h"
#include "SupportedDeviceTable.h"

namespace Tessary::Instrument {

namespace {

constexpr int kMaxPort = 65534;

bool ParsePort(const std::string& text, int& port)
{
    // Five digits keep value at 99999 or less, so the sum below cannot overflow; "00080" passes as
    // 80.
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMaxPort)
        return false;
    // Written only on success, so a refused text leaves the caller's port as it was.
    port = value;
    return true;
}

} // namespace

bool ParseInstrumentArguments(const std::vector<std::string>& arguments, InstrumentOptions& options, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
            // Parsing goes on after help, so a bad argument behind it still makes the call fail.
            options.help = true;
            continue;
        }
        if (option != "--port" && option != "--root" && option != "--announce" && option != "--bind") {
            error = "unknown argument \"" + option + "\"";
            return false;
        }
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            error = option + " needs a value";
            return false;
        }
        // Stepping i here keeps the loop from reading the value as an option. A repeated option
        // overwrites the earlier value.
        const std::string& value = arguments[++i];
        if (option == "--port") {
            if (!ParsePort(value, options.port)) {
                error = "the port must be a number from 1 to " + std::to_string(kMaxPort) + ", not \"" + value + "\"";
                return false;
            }
        } else if (option == "--root") {
            options.root = value;
        } else if (option == "--bind") {
            options.bindAddress = value;
        } else {
            // Only --announce can arrive here, since other names were refused above.
            options.announceName = value;
        }
    }
    return true;
}

std::string AnnouncedPortWarning(const InstrumentOptions& options)
{
    if (options.announceName.empty() || options.port == InstrumentOptions::kDefaultPort)
        return std::string();
    const std::string applicationPort = std::to_string(InstrumentOptions::kDefaultPort);
    return "announced on port " + std::to_string(options.port) + ", but the application connects to port "
           + applicationPort + " only and will not reach this instrument; start it without --port to be reached";
}

std::string UnsupportedNameWarning(const InstrumentOptions& options)
{
    if (options.announceName.empty() || Corvane::CommonProduct::FindSupportedDeviceRow(options.announceName) != nullptr)
        return std::string();
    const std::string model = LoopbackProduct::kProductName;
    return "announced as \"" + options.announceName + "\", which begins with no model that the application supports, "
           + "so the application finds this instrument but ignores it; begin the name with \"" + model + "\", as in \""
           + model + " Desk\"";
}

std::string PortInUseError(const InstrumentOptions& options, int port)
{
    // The port named is the one taken, while the advice below depends on the configured one: with
    // 50000 configured and 50001 taken, the text names 50001 and still says to stop the other
    // instrument.
    const std::string taken = "port " + std::to_string(port) + " on " + options.GetBindAddress()
                              + " is already in use (another instrument?); ";
    // Another port would serve the tests and clients told of it, never the application.
    if (options.port == InstrumentOptions::kDefaultPort)
        return taken + "stop the other instrument first, since the application reaches port "
               + std::to_string(InstrumentOptions::kDefaultPort) + " only";
    return taken + "choose another with --port";
}

std::string DefaultInstrumentRoot(const char* xdgDataHome, const char* home)
{
    const auto withoutTrailingSlashes = [](std::string path) {
        // "/data/" becomes "/data", and "/" becomes empty, so the root is then
        // "/tessary-instrument" without a double slash.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    };
    std::string base;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        base = withoutTrailingSlashes(xdgDataHome);
    else if (home != nullptr && home[0] != '\0')
        base = withoutTrailingSlashes(home) + "/.local/share";
    else
        return std::string();
    return base + "/tessary-instrument";
}

} // namespace Tessary::Instrument
