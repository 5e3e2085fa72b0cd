/*
 * Turns text or key names into press and release events sent to one given window. Type and Press
 * both go through PressSymbol, which looks the key code up in the server's key map, adds Shift
 * where needed and has SendKey build each event.
 */
#include "XKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace WidgetTest
{
namespace
{
void SendKey(Display* display, Window window, KeyCode code, unsigned int state, bool down)
{
    XKeyEvent event{};
    event.type = down ? KeyPress : KeyRelease;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.x = event.y = event.x_root = event.y_root = 1;
    event.state = state;
    event.keycode = code;
    event.same_screen = True;
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
}
} // namespace

XKeyboard::XKeyboard()
{
    if (std::getenv("DISPLAY") != nullptr)
        display = XOpenDisplay(nullptr);
}

XKeyboard::~XKeyboard()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

bool XKeyboard::Type(unsigned long window, const juce::String& text)
{
    // Stops at the first character that fails; those before it have already been sent, so "a",
    // tab, "b" sends "a" and returns false.
    for (const juce::juce_wchar c : text)
        // Printable ASCII key symbols have the character's own value.
        if (c < 0x20 || c > 0x7e || !PressSymbol(window, (unsigned long) c))
            return false;
    return true;
}

bool XKeyboard::Press(unsigned long window, const char* keySymbolName)
{
    const KeySym symbol = XStringToKeysym(keySymbolName);
    return symbol != NoSymbol && PressSymbol(window, symbol);
}

void XKeyboard::Wake(unsigned long window)
{
    if (display == nullptr || window == 0)
        return;
    const Atom property = XInternAtom(display, "TESSARY_TEST_WAKE", False);
    const unsigned char value = 1;
    // Writing the same value again still raises a property event, so repeated calls keep working.
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeReplace, &value, 1);
    XSync(display, False);
}

bool XKeyboard::PressSymbol(unsigned long window, unsigned long keySymbol)
{
    if (display == nullptr || window == 0)
        return false;
    const KeyCode code = XKeysymToKeycode(display, keySymbol);
    if (code == 0)
        return false;
    // On a layout with "a" and "A" on one key, "A" is found on level 1 only and needs Shift, while
    // "a" matches level 0 and does not.
    const bool shifted =
        XkbKeycodeToKeysym(display, code, 0, 0) != keySymbol && XkbKeycodeToKeysym(display, code, 0, 1) == keySymbol;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    // An event's state holds the modifiers as they were just before it: Shift's own press carries
    // 0, and its release carries ShiftMask.
    if (shifted)
        SendKey(display, window, shift, 0, true);
    const unsigned int state = shifted ? ShiftMask : 0;
    SendKey(display, window, code, state, true);
    SendKey(display, window, code, state, false);
    if (shifted)
        SendKey(display, window, shift, ShiftMask, false);
    XSync(display, False);
    return true;
}
} // namespace WidgetTest
