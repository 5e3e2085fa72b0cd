/*
 * Plays the source side of an XDnD drag on the same thread that runs the target. Enter must come
 * first, because it sets the target window, the URI list and the selection ownership that the
 * later calls rely on. The waiting calls alternate between the caller's pump and HandleEvents,
 * which reads this connection's queue. Requests for the files arrive in that queue too, so they
 * are answered during a wait, or when a hold is released.
 */
#include "XDragSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace WidgetTest
{
namespace
{
// Bounds each wait, so a silent target gives an empty status or a false Drop instead of an endless
// loop.
constexpr int kAnswerWaitMs = 10000;
// The protocol version that JUCE's windows speak.
constexpr long kVersion = 3;

Atom AtomOf(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}
} // namespace

XDragSource::XDragSource()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    // Never mapped: it exists to own the selection and to be the window the target addresses its
    // answers to.
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
}

XDragSource::~XDragSource()
{
    if (display == nullptr)
        return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

// The first data slot carries the source window, as XDnD expects. The flush matters for Leave,
// which waits for nothing afterwards and would otherwise leave its message in Xlib's buffer.
void XDragSource::Send(unsigned long messageType, long data1, long data2, long data3, long data4)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = messageType;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) window;
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    event.xclient.data.l[3] = data3;
    event.xclient.data.l[4] = data4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

std::optional<bool> XDragSource::Enter(unsigned long targetWindow, const juce::StringArray& files,
                                       const std::function<void()>& pump)
{
    if (display == nullptr)
        return {};
    target = targetWindow;
    uriList.clear();
    for (const auto& file : files)
        uriList << juce::URL(juce::File(file)).toString(false) << "\r\n";
    // Ownership is claimed before the enter message, since the server routes requests for the
    // files to the selection's owner and the target may ask as soon as it hears of the drag.
    XSetSelectionOwner(display, AtomOf(display, "XdndSelection"), window, CurrentTime);
    // Up to three types travel in the message itself.
    Send(AtomOf(display, "XdndEnter"), kVersion << 24, (long) AtomOf(display, "text/uri-list"), None, None);
    return WaitForStatus(pump);
}

std::optional<bool> XDragSource::MoveTo(int x, int y, const std::function<void()>& pump)
{
    if (display == nullptr)
        return {};
    // Both coordinates share one value, x in the high 16 bits: x 300 and y 40 give 0x012C0028.
    // They must be non-negative and fit 16 bits.
    Send(AtomOf(display, "XdndPosition"), 0, ((long) x << 16) | (long) y, CurrentTime,
         (long) AtomOf(display, "XdndActionCopy"));
    return WaitForStatus(pump);
}

// Unlike MoveTo it neither pumps nor reads, so the caller can act while the target still has the
// position unprocessed.
void XDragSource::SendPosition(int x, int y)
{
    if (display == nullptr)
        return;
    Send(AtomOf(display, "XdndPosition"), 0, ((long) x << 16) | (long) y, CurrentTime,
         (long) AtomOf(display, "XdndActionCopy"));
    XSync(display, False);
}

void XDragSource::Leave()
{
    if (display != nullptr)
        Send(AtomOf(display, "XdndLeave"), 0, 0, 0, 0);
}

bool XDragSource::Drop(const std::function<void()>& pump)
{
    if (display == nullptr)
        return false;
    // Cleared first, so that the end of an earlier drop does not count for this one.
    finished = false;
    Send(AtomOf(display, "XdndDrop"), 0, CurrentTime, 0, 0);
    std::optional<bool> ignored;
    WaitUntil([this] { return finished; }, ignored, pump);
    return finished;
}

void XDragSource::HoldFileRequests(bool hold)
{
    holdFileRequests = hold;
    if (hold)
        return;
    // Answered in order of arrival, then cleared so that a second release does not answer them
    // again.
    for (const auto& request : heldFileRequests)
        Answer(request);
    heldFileRequests.clear();
}

void XDragSource::Answer(const FileRequest& request)
{
    // The target asks for the files, as a URI list, into a property of its window.
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that the conversion was refused; it stays for every type but the
    // URI list. The property is written before the notification goes out, so the data is there
    // when the target hears of it.
    reply.xselection.property = None;
    if (request.target == AtomOf(display, "text/uri-list"))
    {
        const char* bytes = uriList.toRawUTF8();
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes), (int) uriList.getNumBytesAsUTF8());
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

std::optional<bool> XDragSource::WaitForStatus(const std::function<void()>& pump)
{
    std::optional<bool> status;
    WaitUntil([&status] { return status.has_value(); }, status, pump);
    return status;
}

// A condition that already holds returns without pumping. Pumping comes before reading, so an
// answer the target sends during pump can be picked up in the same round. The deadline is checked
// between rounds only.
void XDragSource::WaitUntil(const std::function<bool()>& done, std::optional<bool>& status,
                            const std::function<void()>& pump)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kAnswerWaitMs;
    while (!done() && juce::Time::getMillisecondCounter() < deadline)
    {
        pump();
        HandleEvents(status);
    }
}

void XDragSource::HandleEvents(std::optional<bool>& status)
{
    // XNextEvent blocks on an empty queue, which would also stop the target on this thread, hence
    // the check before each read.
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest)
        {
            const auto& request = event.xselectionrequest;
            const FileRequest fileRequest { request.requestor, request.selection, request.target, request.property,
                                            request.time };
            if (holdFileRequests)
                heldFileRequests.push_back(fileRequest);
            else
                Answer(fileRequest);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == AtomOf(display, "XdndStatus")
                 && (unsigned long) event.xclient.data.l[0] == target)
        {
            // Bit 0 is the acceptance flag, so 3 reads as true and 2 as false. If several statuses
            // are queued, the last one read stands.
            status = (event.xclient.data.l[1] & 1) != 0;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == AtomOf(display, "XdndFinished"))
        {
            finished = true;
        }
    }
}
} // namespace WidgetTest
