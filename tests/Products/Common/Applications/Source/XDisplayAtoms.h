#pragma once

#include <string>

namespace WidgetTest
{
// Empty when the X display that DISPLAY names answers; otherwise why the GUI cannot run.
// The GUI test programs skip their tests without a display (scripts/test runs them under
// scripts/with-display).
std::string WhyNoDisplay();

// JUCE looks the window-manager atoms up without creating them; on a bare X server
// (scripts/with-display's, no window manager) they are missing and the first window
// crashes with BadAtom. Interning them before JUCE opens its display makes them exist for the
// server's lifetime
// (the connection stays open for the whole program).
void InternWindowManagerAtoms();

// Test programs share one X display. JUCE follows the root window's children and asks the
// server about windows that another test program may destroy at that moment; the answer is
// an X error, which Xlib's default handler turns into the end of the program. The
// application installs JUCE's handler, which ignores such errors; a test program is no
// application, so it installs one of its own, before JUCE opens its display.
void IgnoreXErrorsOfVanishedWindows();
} // namespace WidgetTest
