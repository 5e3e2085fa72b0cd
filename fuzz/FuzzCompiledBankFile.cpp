// Arbitrary bytes as an exported bank file: its layout read, the bank opened in
// monolithic mode and, when it is accepted, its precache and start data loaded and read.

#include "EngineContext.h"
#include "SampleBankFlat.h"
#include "SampleBankManager.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace Corvane;

// Caps both passes over the samples, so the time an input takes does not grow with the sample
// count its bytes claim.
constexpr int kMaxSamples = 256;

// Aborts in each build type, unlike assert, which NDEBUG removes; the fuzzer reports the abort as
// a finding.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Environment
{
    Environment()
    {
        // In the working folder (the fuzz build's): a run ended by a finding leaves the
        // file there, and the next run overwrites it.
        char folder[4096];
        Require(getcwd(folder, sizeof folder) != nullptr);
        path = std::string(folder) + "/FuzzCompiledBankFile-input";
        context = std::make_unique<EngineContext>(4);
    }
    ~Environment()
    {
        // Members are destroyed only after this body, so the engine is let go by hand before its
        // input file is deleted.
        context.reset();
        std::remove(path.c_str());
    }

    std::string path;
    std::unique_ptr<EngineContext> context;
};

Environment& GetEnvironment()
{
    // Built by the first input and kept for the rest, so the engine starts once per process.
    static Environment environment;
    return environment;
}

// Reads just the ends of the span, enough for a sanitizer to notice one that is too long: 16
// frames of 6 bytes read bytes 0 and 95. No frames, no read.
uint8_t Touch(const uint8_t* data, int32_t frames, int64_t bytesPerFrame)
{
    return frames > 0 ? static_cast<uint8_t>(data[0] ^ data[static_cast<size_t>(frames * bytesPerFrame) - 1]) : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Environment& environment = GetEnvironment();
    FILE* file = std::fopen(environment.path.c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(data, 1, size, file) == size);
    // Closing flushes the buffered bytes, so it must succeed before the manager opens the file by
    // its path.
    Require(std::fclose(file) == 0);

    SampleBankManager& manager = *environment.context->GetSampleBankManager();
    const bool layoutOk = SampleBankManager::CheckBankFile(environment.path);
    SampleBankFlat* bank = manager.OpenCompiledBankFile(environment.path, 3, kVendorUser);
    if (bank == nullptr)
        return 0;
    // Holds one way only: a bank that opens must have passed the layout check, while a file with a
    // good layout may still be refused.
    Require(layoutOk);
    Require(manager.GetBank((uint32_t(kVendorUser) << 16) | 3u) == bank);

    volatile uint8_t sink = 0;
    const std::atomic<bool> notCancelled{false};
    for (int s = 0; s < bank->GetNumSamples() && s < kMaxSamples; ++s)
    {
        SampleDataSourceBase* source = bank->GetSample(s)->GetDataSource();
        const int64_t bytesPerFrame = int64_t(source->GetBytesPerSample()) * source->GetNumChannels();
        // The frame size is a divisor below, so zero must not get through.
        Require(bytesPerFrame > 0);
        for (size_t i = 0; i < source->GetNumStartCaches() && i < 4; ++i)
        {
            SampleStartCache* block = source->GetStartCache(i);
            block->SetLoadState(block->Load(notCancelled));
            int32_t frames = 0;
            // Turns the block's byte position into a frame number: data at 1000, block at 1096 and
            // 6 bytes a frame give frame 16. The signed casts keep a block before the data from
            // wrapping to a huge number.
            const int64_t firstFrame = (int64_t(block->GetFirst()) - int64_t(source->GetDataOffset())) / bytesPerFrame;
            if (const uint8_t* start = source->GetStartCacheData(firstFrame, frames, false))
                sink = sink + Touch(start, frames, bytesPerFrame);
            block->UnloadIfUnused();
        }
    }
    if (bank->LoadPrecache(nullptr, notCancelled))
    {
        for (int s = 0; s < bank->GetNumSamples() && s < kMaxSamples; ++s)
        {
            SampleDataSourceBase* source = bank->GetSample(s)->GetDataSource();
            int32_t frames = 0;
            if (const uint8_t* start = source->GetStartCacheData(0, frames, false))
                sink = sink + Touch(start, frames, int64_t(source->GetBytesPerSample()) * source->GetNumChannels());
        }
    }
    // Frees the id for the next input, which opens its bank under the same number 3; the bank
    // pointer is not used after this.
    manager.RemoveBank((uint32_t(kVendorUser) << 16) | 3u);
    Require(environment.context->GetPrecacheMemoryPool() != nullptr);
    return 0;
}
