/*
 * Takes incoming MIDI messages and fans them out to registered listeners, with clock messages also
 * queued for a sync tracker and a timer that notices when a sender falls silent.
 * HandleIncomingMessage is the way in: it queues, delivers on the calling thread, then restarts
 * the timer. When that timer expires, HandleActiveSensingTimeout sends reset messages to the same
 * listeners. The flags given to the constructor decide whether tracker and timer exist, so the
 * code tests both pointers before use.
 */
#include "MidiInputDevice.h"

#include <algorithm>

#include "MidiClockSyncTracker.h"
#include "MidiDeviceType.h"
#include "MidiStatus.h"
#include "ScopeGuard.h"
#include "SharedThreadTimer.h"

namespace Corvane {

namespace {
// What a silent sender's listeners are told on every channel, in this order.
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kResetAllControllers = 121;
constexpr int kNumChannels = 16;

bool IsClockSyncStatus(uint8_t status)
{
    return status == MidiStatus::kTimingClock || status == MidiStatus::kStart || status == MidiStatus::kContinue
           || status == MidiStatus::kStop;
}
} // namespace

void MidiInputDevice::ListenerList::Add(Listener* listener)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Null and repeated pointers are ignored, so a listener is called once per message and a
    // single Remove undoes any number of Adds.
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void MidiInputDevice::ListenerList::Remove(Listener* listener)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    // A delivery in progress walks the list by index: leave a gap for it.
    if (dispatchDepth > 0) {
        *found = nullptr;
        compactionPending = true;
    } else {
        listeners.erase(found);
    }
}

size_t MidiInputDevice::ListenerList::GetSize() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Gaps left by Remove during a delivery are not counted.
    return size_t(std::count_if(listeners.begin(), listeners.end(), [](Listener* l) { return l != nullptr; }));
}

// Deliveries may nest or run on several threads at once; dispatchDepth counts them, and entries
// keep their index until the last one leaves. A listener may call Add or Remove from its callback
// because the mutex is free at that moment.
void MidiInputDevice::ListenerList::Deliver(MidiInputDevice* source, const MidiMessage& message)
{
    // Up to four bytes the copy stays inline.
    const MidiMessage copy(message);
    std::unique_lock<std::mutex> lock(mutex);
    ++dispatchDepth;
    // Fixed before the loop, so listeners appended meanwhile lie beyond it. With A, B and C, if B
    // removes itself in its call the list becomes A, null, C; C is still reached at index 2, and
    // the guard then shrinks the list to A, C.
    const size_t count = listeners.size();
    // Runs on an exception from a listener too, when the mutex is not held, hence the check. It is
    // declared after the lock and so is destroyed before it, while the mutex can still be taken.
    const ScopeGuard leave([this, &lock] {
        if (!lock.owns_lock())
            lock.lock();
        if (--dispatchDepth == 0 && compactionPending) {
            listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
            compactionPending = false;
        }
    });
    for (size_t i = 0; i < count; ++i) {
        // Indexed afresh under the mutex each time: an Add during the previous call may have moved
        // the vector's storage.
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        listener->MessageReceived(source, copy);
        lock.lock();
    }
}

MidiInputDevice::MidiInputDevice(EngineContext* engineContext, MidiDeviceType* type, const std::string& deviceName,
                                 int deviceFlags)
    : context(engineContext), owningType(type), name(deviceName), flags(deviceFlags)
{
    if ((flags & kKeepsClockSyncRing) != 0)
        clockTracker = std::make_unique<MidiClockSyncTracker>(context);
    if ((flags & kWatchesActiveSensing) != 0)
        activeSensingTimer = MakeFunctionCallTimer(context, [this] { HandleActiveSensingTimeout(); });
}

MidiInputDevice::~MidiInputDevice()
{
    // Null once ForgetOwningType has been called, which is how a type that goes first avoids this
    // call.
    if (owningType != nullptr)
        owningType->ForgetInputDevice(name);
    // Its destructor waits for a time-out that is running on the timer thread.
    activeSensingTimer.reset();
}

void MidiInputDevice::HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message, int64_t timestamp)
{
    if (message.GetLength() == 0)
        return;
    const uint8_t status = message.GetStatus();
    // Queuing does not depend on kPassesSystemRealTime: without that flag a timing clock reaches
    // the tracker but no listener.
    if (clockTracker != nullptr && IsClockSyncStatus(status))
        clockTracker->QueueEvent(timestamp, status);
    if (status < MidiStatus::kFirstRealTime || (flags & kPassesSystemRealTime) != 0)
        DeliverToListeners(source, message);
    if (activeSensingTimer == nullptr)
        return;
    std::lock_guard<std::mutex> lock(activeSensingMutex);
    // The first Active Sensing message arms the watch, so a sender that never uses it never times
    // out. From then on a message of any kind, clock included, starts the 330 ms again.
    if (status == MidiStatus::kActiveSensing)
        activeSensingSeen = true;
    else if (!activeSensingSeen)
        return;
    activeSensingTimer->StartTimer(context, kActiveSensingTimeoutMs);
}

void MidiInputDevice::HandleActiveSensingTimeout()
{
    {
        // Held only for this block: the deliveries below run without the mutex, so a listener may
        // call IsActiveSensingSeen or feed the device without deadlock. With the flag cleared, the
        // watch stays off until another Active Sensing message arrives.
        std::lock_guard<std::mutex> lock(activeSensingMutex);
        activeSensingSeen = false;
        if (activeSensingTimer != nullptr)
            activeSensingTimer->StopTimer(context, false);
    }
    for (int channel = 0; channel < kNumChannels; ++channel) {
        // 16 channels times 3 controllers gives 48 messages; channel index 2 gets 0xB2 with 120,
        // 123 and 121, each with value 0. They bypass HandleIncomingMessage and so do not restart
        // the timer.
        for (uint8_t controller : {kAllSoundOff, kAllNotesOff, kResetAllControllers}) {
            const uint8_t bytes[3] = {uint8_t(MidiStatus::kControlChange | channel), controller, 0};
            DeliverToListeners(this, MidiMessage(bytes, 3));
        }
    }
}

bool MidiInputDevice::IsActiveSensingSeen() const
{
    std::lock_guard<std::mutex> lock(activeSensingMutex);
    return activeSensingSeen;
}

bool MidiInputDevice::IsActiveSensingTimerRunning() const
{
    return activeSensingTimer != nullptr && activeSensingTimer->IsTimerRunning();
}

MidiOutputDevice::MidiOutputDevice(MidiDeviceType* type, const std::string& deviceName)
    : owningType(type), name(deviceName)
{
}

MidiOutputDevice::~MidiOutputDevice()
{
    if (owningType != nullptr)
        owningType->ForgetOutputDevice(name);
}

} // namespace Corvane
