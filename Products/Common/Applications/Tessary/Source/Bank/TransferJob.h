#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Corvane::Common
{
// One file of a compiled bank, in the order the compiler made it: the precache file, the
// PCM files, the metadata file last.
struct TransferFile
{
    enum Kind
    {
        kMetadata = 0,
        kPrecache = 1,
        kPcm = 2
    };

    int kind;
    juce::File path;
};

// What a compile, send or export shares with the one that watches it: the cancel request,
// the byte counters of the current phase, and where progress, messages and alerts go.
// The work runs on one thread; the cancel request may be set from any other.
class TransferJob
{
public:
    void RequestCancel() { cancelRequest = true; }
    void ClearCancel() { cancelRequest = false; }
    bool IsCancelRequested() const { return cancelRequest.load(); }
    const std::atomic<bool>& GetCancelFlag() const { return cancelRequest; }

    // Starts a phase: the expected bytes, none done yet, and the progress shown as 0.
    void StartPhase(uint64_t expectedBytes);
    void AddProgress(uint64_t bytes);
    uint64_t GetTotal() const { return total.load(); }
    uint64_t GetDone() const { return done.load(); }

    void SetProgressMessage(const juce::String& text) const;
    void Alert(const juce::String& title, const juce::String& text) const;
    // The pauses that give the instrument and the user time between steps.
    void Pause(int milliseconds) const;

    std::function<void(double fraction)> onProgress;
    std::function<void(const juce::String& text)> onMessage;
    std::function<void(const juce::String& title, const juce::String& text)> onAlert;
    // Off for measurements, which time the work and not the waiting.
    bool pausesEnabled = true;

private:
    void ReportProgress() const;

    std::atomic<bool> cancelRequest{false};
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> done{0};
};

// The size of a local file, 0 when it cannot be read.
uint64_t GetLocalFileSize(const juce::File& file);
} // namespace Corvane::Common
