#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ServerMessageListener.h"

namespace Corvane {

class Client;

// Keeps the latest list of mixer objects that the server reports feedback for, and
// hands each new list to its listeners on the client thread.
class RemotePerformanceMixerFeedback : public SharedServerMessageListener<RemotePerformanceMixerFeedback>
{
public:
    // The id the server publishes the feedback under: the server as a whole.
    static constexpr int64_t kFeedbackObjectId = 1;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void MixerFeedbackReceived(const std::vector<int64_t>& objectIds) = 0;
    };

    explicit RemotePerformanceMixerFeedback(Client* client);
    ~RemotePerformanceMixerFeedback() override;

    // Either may be called from inside a listener call.
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    // Read it on the client thread (inside a listener call).
    const std::vector<int64_t>& GetFeedbackObjectIds() const { return feedbackObjectIds; }

    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

private:
    Client* const client;
    std::mutex listenerMutex;
    std::vector<Listener*> listeners;
    int32_t dispatchDepth = 0;
    bool purgePending = false;
    std::vector<int64_t> feedbackObjectIds;
};

} // namespace Corvane
