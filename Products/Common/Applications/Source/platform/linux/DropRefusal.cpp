// JUCE's own X11 types and symbol table: this file compiles alone (the X headers' macros
// would reach other sources of a unity unit).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "DropRefusal.h"

#include <map>
#include <utility>
#include <set>
#include <vector>

namespace Corvane::Common::Desktop
{
namespace
{
// JUCE's X11 windows answer every drag position with a status that accepts the drop,
// before they look for a component that takes the drag. Each status is therefore held
// back until the position has been handled: by then a drag that no component took has
// reached the window's RefusedDropTarget, and the status is sent as a refusal. A position
// that comes before the dragged files are known (the drag's entry counts as one) is handled
// by asking for the files, not by looking for a taker: its status is a refusal too, and a
// later position answers again once the files are in.
//
// The held statuses go out when JUCE next asks whether events wait, which it does between
// the events it handles. Sending them from anywhere else would need a flush of our own,
// and Xlib's flush reads what has arrived into its queue, where JUCE's wait on the
// connection no longer sees it: the source's next position would then wait for some other
// event to come.
using SendEvent = juce::X11Symbols::XSendEvent;
using ConvertSelection = juce::X11Symbols::XConvertSelection;
using Pending = juce::X11Symbols::XPending;
SendEvent sendEventOfLibrary = nullptr;
ConvertSelection convertSelectionOfLibrary = nullptr;
Pending pendingOfLibrary = nullptr;

// The windows (X ids) whose drag no component takes at this moment; GUI thread only.
std::set<unsigned long>& RefusingWindows()
{
    static std::set<unsigned long> windows;
    return windows;
}

struct HeldStatus
{
    ::Display* display;
    ::Window destination;
    Bool propagate;
    long mask;
    XEvent event;
    // The window asked for the dragged files while it handled this status's position.
    bool filesUnknown = false;
};

// The statuses held back, oldest first; GUI thread only.
std::vector<HeldStatus>& HeldStatuses()
{
    static std::vector<HeldStatus> statuses;
    return statuses;
}

bool IsDropStatus(const XEvent* event)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && event != nullptr && event->type == ClientMessage
           && event->xclient.message_type == system->getAtoms().XdndStatus;
}

Status SendEventAfterTheDragIsHandled(::Display* display, ::Window destination, Bool propagate, long mask,
                                      XEvent* event)
{
    if (!IsDropStatus(event))
        return sendEventOfLibrary(display, destination, propagate, mask, event);
    HeldStatuses().push_back(HeldStatus { display, destination, propagate, mask, *event });
    return 1;
}

void SendHeldStatuses()
{
    auto held = std::move(HeldStatuses());
    HeldStatuses().clear();
    for (auto& status : held)
    {
        // The status names the window that answers in its first value.
        const auto window = (unsigned long) status.event.xclient.data.l[0];
        if (status.filesUnknown || RefusingWindows().count(window) != 0)
        {
            status.event.xclient.data.l[1] &= ~1L; // no drop
            status.event.xclient.data.l[4] = None; // and no action
        }
        sendEventOfLibrary(status.display, status.destination, status.propagate, status.mask, &status.event);
    }
}

// XPending flushes what was sent before it looks for events.
int PendingAfterTheHeldStatuses(::Display* display)
{
    SendHeldStatuses();
    return pendingOfLibrary(display);
}

// Called right after the status of the position that needs the files, within its handling.
void ConvertSelectionNotingUnknownFiles(::Display* display, Atom selection, Atom target, Atom property,
                                        ::Window requestor, ::Time time)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system != nullptr && selection == system->getAtoms().XdndSelection)
    {
        auto& held = HeldStatuses();
        for (auto status = held.rbegin(); status != held.rend(); ++status)
        {
            if ((unsigned long) status->event.xclient.data.l[0] == (unsigned long) requestor)
            {
                status->filesUnknown = true;
                break;
            }
        }
    }
    convertSelectionOfLibrary(display, selection, target, property, requestor, time);
}

// JUCE makes its symbol table anew when it starts again in the same process.
void HoldBackDropStatuses()
{
    auto* symbols = juce::X11Symbols::getInstance();
    if (symbols == nullptr || symbols->xSendEvent == &SendEventAfterTheDragIsHandled)
        return;
    sendEventOfLibrary = symbols->xSendEvent;
    symbols->xSendEvent = &SendEventAfterTheDragIsHandled;
    convertSelectionOfLibrary = symbols->xConvertSelection;
    symbols->xConvertSelection = &ConvertSelectionNotingUnknownFiles;
    pendingOfLibrary = symbols->xPending;
    symbols->xPending = &PendingAfterTheHeldStatuses;
}

// Xlib calls made outside JUCE's event handling that wait for the server (a sync after a
// repaint, a pointer query) read what has arrived into Xlib's queue, where JUCE's wait on
// the connection no longer sees it: a drag's next position, or a key, would then wait for
// some other event to come. The watch sees such events and sends the window an event of
// its own, whose arrival wakes JUCE's handling, which takes the whole queue.
class StrandedEventWatch : public juce::Timer
{
public:
    explicit StrandedEventWatch(juce::Component& windowToWake) : window(windowToWake) { startTimer(20); }

private:
    void timerCallback() override
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* peer = window.getPeer();
        if (system == nullptr || peer == nullptr || system->getDisplay() == nullptr)
            return;
        auto* display = system->getDisplay();
        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x->xEventsQueued(display, QueuedAlready) == 0)
            return;
        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = (::Window)(juce::pointer_sized_uint) peer->getNativeHandle();
        if (wakeType == None)
            wakeType = juce::XWindowSystemUtilities::Atoms::getCreating(display, "TESSARY_WAKE");
        wake.xclient.message_type = wakeType;
        wake.xclient.format = 32;
        sendEventOfLibrary(display, wake.xclient.window, False, NoEventMask, &wake);
        x->xFlush(display);
    }

    juce::Component& window;
    Atom wakeType = None;
};

unsigned long WindowId(juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}
} // namespace

RefusedDropTarget::RefusedDropTarget(juce::Component& windowToAnswerFor) : window(windowToAnswerFor)
{
    HoldBackDropStatuses();
    eventWatch = std::make_unique<StrandedEventWatch>(window);
}

RefusedDropTarget::~RefusedDropTarget()
{
    SetRefusing(false);
}

void RefusedDropTarget::SetRefusing(bool refusing)
{
    const unsigned long id = WindowId(window);
    if (id == 0)
        return;
    if (refusing)
        RefusingWindows().insert(id);
    else
        RefusingWindows().erase(id);
}

// Asked only when no component under the pointer takes the drag.
bool RefusedDropTarget::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}
void RefusedDropTarget::fileDragEnter(const juce::StringArray&, int, int)
{
    SetRefusing(true);
}
void RefusedDropTarget::fileDragExit(const juce::StringArray&)
{
    SetRefusing(false);
}
void RefusedDropTarget::filesDropped(const juce::StringArray&, int, int)
{
    SetRefusing(false);
}

bool RefusedDropTarget::isInterestedInTextDrag(const juce::String&)
{
    return true;
}
void RefusedDropTarget::textDragEnter(const juce::String&, int, int)
{
    SetRefusing(true);
}
void RefusedDropTarget::textDragExit(const juce::String&)
{
    SetRefusing(false);
}
void RefusedDropTarget::textDropped(const juce::String&, int, int)
{
    SetRefusing(false);
}
} // namespace Corvane::Common::Desktop
