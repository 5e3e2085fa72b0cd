#pragma once

#include <juce_core/juce_core.h>

struct _XDisplay;

namespace WidgetTest
{
// Sends key events through the X server to one window, as a keyboard's events come there
// while the window has the input focus; the receiver maps key codes back to characters
// itself. The window is named, so that other programs' windows on the same display (tests
// running at the same time) cannot take the keys. Opens a connection of its own.
class XKeyboard
{
public:
    XKeyboard();
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    // False without an X server.
    bool IsAvailable() const { return display != nullptr; }

    // Each printable ASCII character, with Shift where the key map puts it on the shifted
    // level; false for a character the key map lacks (nothing is sent then).
    bool Type(unsigned long window, const juce::String& text);
    // One key by its X key symbol name ("Return", "Escape").
    bool Press(unsigned long window, const char* keySymbolName);

    // Makes the window's owner read its connection again. JUCE reads X events only when
    // its socket turns readable, so events that one of its own requests pulled into the
    // client's queue on the way wait for the next event; a property change on its window
    // is such an event, and harmless.
    void Wake(unsigned long window);

private:
    bool PressSymbol(unsigned long window, unsigned long keySymbol);

    _XDisplay* display = nullptr;
};
} // namespace WidgetTest
