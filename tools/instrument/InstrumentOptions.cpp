#include "InstrumentOptions.h"

#include <cstddef>

namespace Tessary::Instrument {

namespace {

constexpr int kMaxPort = 65534;

bool ParsePort(const std::string& text, int& port)
{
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
    port = value;
    return true;
}

} // namespace

bool ParseInstrumentArguments(const std::vector<std::string>& arguments, InstrumentOptions& options, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h") {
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

std::string DefaultInstrumentRoot(const char* xdgDataHome, const char* home)
{
    const auto withoutTrailingSlashes = [](std::string path) {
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
