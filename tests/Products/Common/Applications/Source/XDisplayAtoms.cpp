#include "XDisplayAtoms.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace WidgetTest
{
std::string WhyNoDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "DISPLAY is not set";
    // A shared server (scripts/with-display's) resets when its last client leaves and refuses
    // connections meanwhile: a few tries ride that out.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (Display* display = XOpenDisplay(nullptr))
        {
            // Stays open, as the atoms' connection does: leaving would let the server reset
            // under the other test programs.
            static Display* kept = nullptr;
            if (kept == nullptr)
                kept = display;
            else
                XCloseDisplay(display);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string("the X display \"") + name + "\" does not answer";
}

void InternWindowManagerAtoms()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const char* names[] = { "WM_PROTOCOLS",
                            "WM_TAKE_FOCUS",
                            "WM_DELETE_WINDOW",
                            "_NET_WM_PING",
                            "WM_CHANGE_STATE",
                            "WM_STATE",
                            "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_TOOLTIP",
                            "_NET_WM_STATE_SKIP_TASKBAR",
                            "_NET_WM_STATE_ABOVE",
                            "_NET_FRAME_EXTENTS",
                            "_MOTIF_WM_HINTS",
                            "_NET_WM_ICON",
                            "_NET_WM_NAME",
                            "_NET_WM_WINDOW_TYPE_COMBO",
                            "_NET_WM_STATE_FULLSCREEN",
                            "_NET_WORKAREA",
                            "_NET_CURRENT_DESKTOP",
                            "_NET_SUPPORTED",
                            "_NET_WM_STATE_MAXIMIZED_VERT",
                            "_NET_WM_STATE_MAXIMIZED_HORZ",
                            "_NET_WM_WINDOW_TYPE_DIALOG",
                            "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                            "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                            "_NET_WM_STATE_MODAL" };
    for (const char* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    // Stays open: a bare X server resets, forgetting its atoms, when its last client leaves.
    // Held here for the program's life, so the leak checker sees it is still in use.
    static Display* const keptOpen = display;
    (void) keptOpen;
}

void IgnoreXErrorsOfVanishedWindows()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
} // namespace WidgetTest
