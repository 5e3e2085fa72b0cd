#pragma once

namespace Corvane {

// Four voices processed together. So far it carries what the load balancer keeps of it:
// the synthesis thread it renders on, its cost and its links in that thread's list.
class SoundingVoiceVector
{
public:
    SoundingVoiceVector() = default;
    SoundingVoiceVector(const SoundingVoiceVector&) = delete;
    SoundingVoiceVector& operator=(const SoundingVoiceVector&) = delete;

    int synthesisThread = -1;
    int cost = 0;
    SoundingVoiceVector* previousInThread = nullptr;
    SoundingVoiceVector* nextInThread = nullptr;
};

} // namespace Corvane
