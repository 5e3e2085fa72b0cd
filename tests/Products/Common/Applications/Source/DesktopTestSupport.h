#pragma once

#include <juce_core/juce_core.h>

namespace DesktopTest
{
// Gives the test program a desktop of its own under a fresh temporary folder: the XDG
// configuration, data and runtime folders point there, and a stand-in xdg-open on PATH
// writes each call's arguments, one per line, into OpenLog(). Call once, before JUCE
// starts.
void InstallPrivateDesktop();

juce::File Root();
juce::File OpenLog();
// The arguments of every xdg-open call so far, in order.
juce::StringArray OpenedTargets();
// Points the configuration folder at a fresh folder, so that each test starts with no
// settings.
juce::File FreshConfigFolder();
} // namespace DesktopTest
