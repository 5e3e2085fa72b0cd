#pragma once

namespace Corvane {

// The platform's audio driver integration: the thread that calls the audio-thread
// manager's block entry once per 64-sample block. It attaches itself to the manager while
// it runs, so that the engine context can stop it before tearing its managers down.
class AudioDriver
{
public:
    virtual ~AudioDriver() = default;
    // Stops calling the block entry and detaches; returns once no block is in flight.
    virtual void StopDriver() = 0;
};

} // namespace Corvane
