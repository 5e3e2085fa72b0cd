// JUCE's own X11 types and symbol table: this file compiles alone (the X headers' macros
// would reach other sources of a unity unit).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "DropRefusal.h"

#include <map>
#include <memory>
#include <set>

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
using SendEvent = juce::X11Symbols::XSendEvent;
using ConvertSelection = juce::X11Symbols::XConvertSelection;
SendEvent sendEventOfLibrary = nullptr;
ConvertSelection convertSelectionOfLibrary = nullptr;

// The windows (X ids) whose drag no component takes at this moment; GUI thread only.
std::set<unsigned long>& RefusingWindows()
{
    static std::set<unsigned long> windows;
    return windows;
}

struct HeldStatus
{
    // The window asked for the dragged files while it handled this status's position.
    bool filesUnknown = false;
};

// The newest status each window (X id) holds back; GUI thread only.
std::map<unsigned long, std::shared_ptr<HeldStatus>>& NewestHeldStatuses()
{
    static std::map<unsigned long, std::shared_ptr<HeldStatus>> statuses;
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
    XEvent status = *event;
    // The status names the window that answers in its first value.
    const auto window = (unsigned long) status.xclient.data.l[0];
    auto held = std::make_shared<HeldStatus>();
    NewestHeldStatuses()[window] = held;
    juce::MessageManager::callAsync([display, destination, propagate, mask, status, window, held]() mutable {
        auto& newest = NewestHeldStatuses();
        const auto entry = newest.find(window);
        if (entry != newest.end() && entry->second == held)
            newest.erase(entry);
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (system == nullptr || system->getDisplay() != display)
            return;
        if (held->filesUnknown || RefusingWindows().count(window) != 0)
        {
            status.xclient.data.l[1] &= ~1L; // no drop
            status.xclient.data.l[4] = None; // and no action
        }
        juce::XWindowSystemUtilities::ScopedXLock lock;
        sendEventOfLibrary(display, destination, propagate, mask, &status);
        // Sent from outside JUCE's X event handling, which flushes only when it reads.
        juce::X11Symbols::getInstance()->xFlush(display);
    });
    return 1;
}

// Called right after the status of the position that needs the files, within its handling.
void ConvertSelectionNotingUnknownFiles(::Display* display, Atom selection, Atom target, Atom property,
                                        ::Window requestor, ::Time time)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system != nullptr && selection == system->getAtoms().XdndSelection)
    {
        const auto entry = NewestHeldStatuses().find((unsigned long) requestor);
        if (entry != NewestHeldStatuses().end())
            entry->second->filesUnknown = true;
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
}

unsigned long WindowId(juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}
} // namespace

RefusedDropTarget::RefusedDropTarget(juce::Component& windowToAnswerFor) : window(windowToAnswerFor)
{
    HoldBackDropStatuses();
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
