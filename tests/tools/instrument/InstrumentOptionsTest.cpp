#include "InstrumentOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tessary::Instrument::AnnouncedPortWarning;
using Tessary::Instrument::DefaultInstrumentRoot;
using Tessary::Instrument::InstrumentOptions;
using Tessary::Instrument::ParseInstrumentArguments;
using Tessary::Instrument::PortInUseError;
using Tessary::Instrument::UnsupportedNameWarning;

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

// The application's discovery offers only names that begin with a model of its device table,
// letter case counting, and drops the rest without a word.
TEST(InstrumentOptions, AnAnnouncementUnderANameOfNoSupportedModelIsWarnedAbout)
{
    struct Case
    {
        std::string announceName;
        bool warned;
    };
    const Case cases[] = {
        {"", false},
        {"Tavu strelline Desk", false},
        {"Tavu strelline", false},
        // A model of the table, though not this instrument's: the application says why it
        // does not connect.
        {"Tavu quorbit Studio", false},
        {"Tavu lumerith", false},
        {"Studio Desk", true},
        {"tavu strelline Desk", true},
        {"Tavu", true},
        {"Tavu strellin", true},
        {" Tavu strelline", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announceName);
        InstrumentOptions options;
        options.announceName = c.announceName;
        const std::string warning = UnsupportedNameWarning(options);
        if (!c.warned) {
            EXPECT_EQ(warning, "");
            continue;
        }
        EXPECT_EQ(warning, "announced as \"" + c.announceName
                               + "\", which begins with no model that the application supports, so the application "
                                 "finds this instrument but ignores it; begin the name with \"Tavu strelline\", as in "
                                 "\"Tavu strelline Desk\"");
    }
}

// Another port is a way out only for an instrument that the application cannot reach anyway.
TEST(InstrumentOptions, ATakenPortSaysWhatToDoAboutIt)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int takenPort;
        std::string error;
    };
    const std::string stopTheOther = "(another instrument?); stop the other instrument first, since the application "
                                     "reaches port 50000 only";
    const std::string chooseAnother = "(another instrument?); choose another with --port";
    const Case cases[] = {
        {{}, 50000, "port 50000 on 127.0.0.1 is already in use " + stopTheOther},
        {{}, 50001, "port 50001 on 127.0.0.1 is already in use " + stopTheOther},
        {{"--announce", "Tavu strelline Desk"}, 50000, "port 50000 on * is already in use " + stopTheOther},
        {{"--port", "50000", "--bind", "10.0.0.5"}, 50001, "port 50001 on 10.0.0.5 is already in use " + stopTheOther},
        {{"--port", "21500"}, 21500, "port 21500 on 127.0.0.1 is already in use " + chooseAnother},
        {{"--port", "21500"}, 21501, "port 21501 on 127.0.0.1 is already in use " + chooseAnother},
        {{"--port", "49999"}, 50000, "port 50000 on 127.0.0.1 is already in use " + chooseAnother},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += "[" + argument + "]";
        SCOPED_TRACE(joined + " " + std::to_string(c.takenPort));
        InstrumentOptions options;
        std::string error;
        ASSERT_TRUE(ParseInstrumentArguments(c.arguments, options, error)) << error;
        EXPECT_EQ(PortInUseError(options, c.takenPort), c.error);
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
