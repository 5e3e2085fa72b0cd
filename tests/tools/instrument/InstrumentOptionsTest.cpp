#include "InstrumentOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tessary::Instrument::AnnouncedPortWarning;
using Tessary::Instrument::DefaultInstrumentRoot;
using Tessary::Instrument::InstrumentOptions;
using Tessary::Instrument::ParseInstrumentArguments;

TEST(InstrumentOptions, ArgumentsAreTakenOrRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool accepted;
        int port;
        std::string root;
        std::string announceName;
        std::string bindAddress = "127.0.0.1";
    };
    const Case cases[] = {
        {{}, true, 50000, "", ""},
        // Announced, it is found at the machine's addresses; --bind says otherwise.
        {{"--announce", "Desk"}, true, 50000, "", "Desk", "*"},
        {{"--announce", "Desk", "--bind", "10.0.0.5"}, true, 50000, "", "Desk", "10.0.0.5"},
        {{"--bind", "0.0.0.0"}, true, 50000, "", "", "0.0.0.0"},
        {{"--bind"}, false, 0, "", ""},
        {{"--port", "50100", "--root", "/tmp/i", "--announce", "Desk"}, true, 50100, "/tmp/i", "Desk", "*"},
        {{"--port", "1"}, true, 1, "", ""},
        {{"--port", "65534"}, true, 65534, "", ""},
        {{"--port", "2", "--port", "3"}, true, 3, "", ""},
        // The notification port P + 1 must exist too.
        {{"--port", "65535"}, false, 0, "", ""},
        {{"--port", "0"}, false, 0, "", ""},
        {{"--port", "-1"}, false, 0, "", ""},
        {{"--port", "50000x"}, false, 0, "", ""},
        {{"--port", "999999999999"}, false, 0, "", ""},
        {{"--port"}, false, 0, "", ""},
        {{"--root", ""}, false, 0, "", ""},
        {{"--announce"}, false, 0, "", ""},
        {{"--bogus"}, false, 0, "", ""},
        {{"50000"}, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        InstrumentOptions options;
        std::string error;
        ASSERT_EQ(ParseInstrumentArguments(c.arguments, options, error), c.accepted);
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.root, c.root);
        EXPECT_EQ(options.announceName, c.announceName);
        EXPECT_EQ(options.GetBindAddress(), c.bindAddress);
        EXPECT_FALSE(options.help);
    }
}

// The application finds an announced instrument on any port but dials only 50000.
TEST(InstrumentOptions, AnAnnouncementOnAnotherPortIsWarnedAbout)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool warned;
    };
    const Case cases[] = {
        {{"--announce", "Desk"}, false},
        {{"--announce", "Desk", "--port", "50000"}, false},
        {{"--port", "21500"}, false},
        {{"--port", "21500", "--announce", "Desk"}, true},
        {{"--announce", "Desk", "--port", "50002", "--bind", "127.0.0.1"}, true},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += "[" + argument + "]";
        SCOPED_TRACE(joined);
        InstrumentOptions options;
        std::string error;
        ASSERT_TRUE(ParseInstrumentArguments(c.arguments, options, error)) << error;
        const std::string warning = AnnouncedPortWarning(options);
        if (!c.warned) {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning, "announced on port " + std::to_string(options.port)
                               + ", but the application connects to port 50000 only and will not reach this "
                                 "instrument; start it without --port to be reached");
    }
}

TEST(InstrumentOptions, DefaultRootIsInTheUsersDataFolder)
{
    struct Case
    {
        const char* xdgDataHome;
        const char* home;
        std::string root;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/tessary-instrument"},
        {"/data/", "/home/u", "/data/tessary-instrument"},
        // A relative XDG_DATA_HOME is to be ignored, as an empty one.
        {"data", "/home/u", "/home/u/.local/share/tessary-instrument"},
        {"", "/home/u", "/home/u/.local/share/tessary-instrument"},
        {nullptr, "/home/u", "/home/u/.local/share/tessary-instrument"},
        {nullptr, "/", "/.local/share/tessary-instrument"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(DefaultInstrumentRoot(c.xdgDataHome, c.home), c.root);
    }
}
