#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane
{
class ProgressItem;

// One sample bank registered with the sample bank manager.
class SampleBankBase
{
public:
    virtual ~SampleBankBase() = default;

    // Number of PCM file descriptor slots of the bank.
    virtual uint32_t GetPcmFileSlotCount() const = 0;
    // Opens the bank's PCM files one by one, advancing progress by step per file; checks
    // the cancel flag before each file.
    virtual void OpenPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel) = 0;
};
} // namespace Corvane
