/*
 * Builds a throwaway desktop under one temporary root and redirects the process to it through
 * environment variables, which child processes inherit. InstallPrivateDesktop() has to run first,
 * since the other functions derive their paths from the root it sets.
 */
#include "DesktopTestSupport.h"

#include <cstdlib>
#include <sys/stat.h>

namespace DesktopTest
{
namespace
{
juce::File root;
// Counts up to give config1, config2 and so on, so no test sees the settings of an earlier one.
int configCount = 0;

void Set(const char* name, const juce::String& value)
{
    setenv(name, value.toRawUTF8(), 1);
}
} // namespace

void InstallPrivateDesktop()
{
    root = juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("tessary-desktop-" + juce::String(juce::Time::currentTimeMillis()) + "-"
                             + juce::String(juce::Random::getSystemRandom().nextInt()));
    const juce::File bin = root.getChildFile("bin");
    const juce::File runtime = root.getChildFile("run");
    bin.createDirectory();
    runtime.createDirectory();
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    chmod(runtime.getFullPathName().toRawUTF8(), 0700);

    const juce::File opener = bin.getChildFile("xdg-open");
    // The quoted "$@" keeps an argument with spaces whole, and printf with %s writes it without
    // interpreting it.
    opener.replaceWithText("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$TESSARY_TEST_OPEN_LOG\"; done\n",
                           false, false, "\n");
    opener.setExecutePermission(true);

    Set("TESSARY_TEST_OPEN_LOG", OpenLog().getFullPathName());
    Set("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin"));
    Set("XDG_DATA_HOME", root.getChildFile("data").getFullPathName());
    Set("XDG_RUNTIME_DIR", runtime.getFullPathName());
    Set("AVAHI_COMPAT_NOWARN", "1");
    Set("JACK_NO_START_SERVER", "1");
    FreshConfigFolder();
}

juce::File Root()
{
    return root;
}

juce::File OpenLog()
{
    return root.getChildFile("opened.txt");
}

juce::StringArray OpenedTargets()
{
    juce::StringArray lines;
    lines.addLines(OpenLog().loadFileAsString());
    // Blank lines are dropped, so an empty argument does not count as a target, and a log that
    // does not exist yet gives an empty list.
    lines.removeEmptyStrings();
    return lines;
}

juce::File FreshConfigFolder()
{
    const juce::File folder = root.getChildFile("config" + juce::String(++configCount));
    folder.createDirectory();
    Set("XDG_CONFIG_HOME", folder.getFullPathName());
    return folder;
}
} // namespace DesktopTest
