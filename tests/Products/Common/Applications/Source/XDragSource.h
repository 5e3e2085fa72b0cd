#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

struct _XDisplay;

namespace WidgetTest
{
// Drags files over a window as a file manager does, through the X server's drag-and-drop
// protocol (XDnD): it offers the files as a URI list from a window of its own connection
// and reads the target's answer to each position. The target runs on this thread, so each
// wait lets the target's messages run through pump.
class XDragSource
{
public:
    XDragSource();
    ~XDragSource();
    XDragSource(const XDragSource&) = delete;
    XDragSource& operator=(const XDragSource&) = delete;

    // False without an X server.
    bool IsAvailable() const { return display != nullptr; }

    // Enters the target window with the files; the target answers as to a first position.
    // Each call below gives whether the target accepts a drop there, or nothing when it
    // did not answer within the wait.
    std::optional<bool> Enter(unsigned long targetWindow, const juce::StringArray& files,
                              const std::function<void()>& pump);
    // Moves the drag to a point in root-window (screen) coordinates.
    std::optional<bool> MoveTo(int x, int y, const std::function<void()>& pump);
    // Sends the position and waits until the server has handed it to the target's
    // connection; its status is then awaited with WaitForStatus.
    void SendPosition(int x, int y);
    std::optional<bool> WaitForStatus(const std::function<void()>& pump);
    // Leaves the target without dropping.
    void Leave();
    // Drops where the drag is; true once the target reports it finished.
    bool Drop(const std::function<void()>& pump);
    // While held, the target's requests for the files wait unanswered, as from a source
    // that is slow to hand them over; letting go answers those that wait.
    void HoldFileRequests(bool hold);

private:
    struct FileRequest
    {
        unsigned long requestor, selection, target, property, time;
    };
    void Answer(const FileRequest& request);
    // Runs the target and reads the answers (a status into status) until done, bounded.
    void WaitUntil(const std::function<bool()>& done, std::optional<bool>& status, const std::function<void()>& pump);
    void HandleEvents(std::optional<bool>& status);
    bool finished = false;
    void Send(unsigned long messageType, long data1, long data2, long data3, long data4);

    bool holdFileRequests = false;
    std::vector<FileRequest> heldFileRequests;
    _XDisplay* display = nullptr;
    unsigned long window = 0;
    unsigned long target = 0;
    juce::String uriList;
};
} // namespace WidgetTest
