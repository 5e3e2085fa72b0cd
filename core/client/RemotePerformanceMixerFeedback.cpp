/*
 * Takes the server's mixer feedback notices and passes each new id list to the registered
 * listeners. The object is subscribed with the client from construction to destruction. A notice
 * first replaces the stored list, then runs the listeners with the mutex released, so that they
 * can add or remove listeners themselves. Removal during a run blanks the slot, and the end of the
 * run closes the gaps.
 */
#include "RemotePerformanceMixerFeedback.h"

#include <algorithm>

#include "Client.h"

#include "API/Message/ServerMessages.pb.h"

namespace Corvane {

RemotePerformanceMixerFeedback::RemotePerformanceMixerFeedback(Client* owner) : client(owner)
{
    client->AddServerMessageListener(kFeedbackObjectId, this);
}

RemotePerformanceMixerFeedback::~RemotePerformanceMixerFeedback()
{
    client->UnregisterServerMessageListener(kFeedbackObjectId, this);
}

void RemotePerformanceMixerFeedback::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void RemotePerformanceMixerFeedback::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    // The run walks the vector by index, so erasing now would make it skip one: with A, B, C,
    // erasing A during its own call moves B into the slot already passed.
    if (dispatchDepth > 0) {
        *found = nullptr;
        purgePending = true;
    } else {
        listeners.erase(found);
    }
}

void RemotePerformanceMixerFeedback::HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() != TavuProtocolMessage::ServerPublishMessage::kPerformanceMixerFeedback)
        return;
    const auto& ids = message.performance_mixer_feedback().feedback_object_id();
    feedbackObjectIds.assign(ids.begin(), ids.end());

    std::unique_lock<std::mutex> lock(listenerMutex);
    ++dispatchDepth;
    // Taken before the loop, so a listener added during the run first hears the next notice.
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        listener->MixerFeedbackReceived(feedbackObjectIds);
        lock.lock();
    }
    --dispatchDepth;
    if (dispatchDepth == 0 && purgePending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        purgePending = false;
    }
}

} // namespace Corvane
