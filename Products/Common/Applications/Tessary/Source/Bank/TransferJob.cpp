/*
 * Turns byte counts into a progress fraction and passes progress, messages and alerts to the
 * callbacks that are set, on the calling thread.
 */
#include "TransferJob.h"

#include <thread>

namespace Corvane::Common
{
void TransferJob::StartPhase(uint64_t expectedBytes)
{
    total = expectedBytes;
    done = 0;
    ReportProgress();
}

void TransferJob::AddProgress(uint64_t bytes)
{
    done += bytes;
    ReportProgress();
}

void TransferJob::ReportProgress() const
{
    if (!onProgress)
        return;
    const uint64_t expected = total.load();
    const uint64_t completed = done.load();
    // With 200 bytes expected, 50 done gives 0.25, and 250 gives 1.25, which is limited to 1.0
    // below. With none expected, the first byte jumps to 1.0.
    const double fraction =
        expected == 0 ? (completed > 0 ? 1.0 : 0.0) : static_cast<double>(completed) / static_cast<double>(expected);
    onProgress(juce::jlimit(0.0, 1.0, fraction));
}

void TransferJob::SetProgressMessage(const juce::String& text) const
{
    if (onMessage)
        onMessage(text);
}

void TransferJob::Alert(const juce::String& title, const juce::String& text) const
{
    if (onAlert)
        onAlert(title, text);
}

void TransferJob::Pause(int milliseconds) const
{
    // A cancel request does not shorten a sleep under way.
    if (pausesEnabled && milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t GetLocalFileSize(const juce::File& file)
{
    // The floor of 0 keeps a negative size from becoming huge when cast to unsigned.
    return file.existsAsFile() ? static_cast<uint64_t>(juce::jmax<juce::int64>(0, file.getSize())) : 0;
}
} // namespace Corvane::Common
