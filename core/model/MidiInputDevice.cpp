#include "MidiInputDevice.h"

#include <algorithm>

namespace Corvane {

MidiInputDevice::MidiInputDevice(EngineContext* engineContext, MidiInputDevice* owningDevice,
                                 const std::string& deviceName, int optionBits)
    : context(engineContext), owner(owningDevice), name(deviceName), options(optionBits)
{
}

void MidiInputDevice::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void MidiInputDevice::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    // A dispatch in progress walks the list by index: leave a gap for it.
    if (dispatchDepth > 0) {
        *found = nullptr;
        compactionPending = true;
    } else {
        listeners.erase(found);
    }
}

void MidiInputDevice::HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message, int64_t /*timestamp*/)
{
    if (message.GetLength() == 0)
        return;
    if (message.GetStatus() >= kFirstRealTimeStatus && (options & kPassesSystemRealTime) == 0)
        return;

    std::unique_lock<std::mutex> lock(listenerMutex);
    ++dispatchDepth;
    for (size_t i = 0; i < listeners.size(); ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        // Released around the call, so that a listener may add or remove listeners.
        lock.unlock();
        try {
            listener->HandleIncomingMidiMessage(source, message);
        } catch (...) {
            lock.lock();
            --dispatchDepth;
            throw;
        }
        lock.lock();
    }
    if (--dispatchDepth == 0 && compactionPending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        compactionPending = false;
    }
}

} // namespace Corvane
