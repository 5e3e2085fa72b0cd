#pragma once

#include <atomic>
#include <cstdint>

#include "ServerObject.h"

namespace Corvane {

class EngineContext;

// The engine's meters, a child of the server object. So far they collect the load peaks
// of the audio threads: one per synthesis thread and one for the mixer thread.
class SystemMeters : public ServerObject
{
public:
    static constexpr int kNumSynthesisThreads = 3;

    explicit SystemMeters(EngineContext* engineContext) : ServerObject("Meters"), context(engineContext) {}
    ~SystemMeters() override { NotifyDeletedOnce(); }

    EngineContext* GetContext() const override { return context; }

    // One compare-and-exchange attempt: when another thread changed the peak meanwhile,
    // its value stays. Called on the audio threads.
    void RaiseSynthesisLoadPeak(int index, uint32_t value)
    {
        if (index >= 0 && index < kNumSynthesisThreads)
            RaisePeak(synthesisLoadPeaks[index], value);
    }
    void RaiseMixerLoadPeak(uint32_t value) { RaisePeak(mixerLoadPeak, value); }

    uint32_t GetSynthesisLoadPeak(int index) const { return synthesisLoadPeaks[index].load(); }
    uint32_t GetMixerLoadPeak() const { return mixerLoadPeak.load(); }

private:
    static void RaisePeak(std::atomic<uint32_t>& peak, uint32_t value)
    {
        uint32_t current = peak.load(std::memory_order_relaxed);
        if (value > current)
            peak.compare_exchange_strong(current, value, std::memory_order_relaxed);
    }

    EngineContext* context;
    std::atomic<uint32_t> synthesisLoadPeaks[kNumSynthesisThreads] = {};
    std::atomic<uint32_t> mixerLoadPeak{0};
};

} // namespace Corvane
