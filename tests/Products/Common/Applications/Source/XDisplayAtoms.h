#pragma once

namespace WidgetTest
{
// JUCE looks the window-manager atoms up without creating them; on a bare X server
// (xvfb-run, no window manager) they are missing and the first window crashes with
// BadAtom. Interning them before JUCE opens its display makes them exist for the
// server's lifetime
// (the connection stays open for the whole program).
void InternWindowManagerAtoms();
} // namespace WidgetTest
