// Arbitrary bytes as a compiled bank's metadata file: verified, read into a flat bank and
// validated against PCM and precache files of the user bank 0. Every accessor must work
// on whatever verifies, and a bank that validates must load its start data within bounds.

#include "EngineContext.h"
#include "MonolithicPcmFile.h"
#include "SampleBankFlat.h"
#include "SampleBankManager.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Corvane;

// Every PCM and precache file holds this many bytes of data; the seed bank fits in them.
constexpr size_t kDataBytes = 8192;
// Keeps one input from walking millions of views.
constexpr int kMaxViews = 4096;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Environment
{
    Environment()
    {
        // In the working folder (the fuzz build's), so that a run ended by a finding leaves
        // nothing elsewhere; made afresh by the next run.
        folder = Poco::Path::current() + "FuzzCompiledBankMetadata-files";
        if (Poco::File(folder).exists())
            Poco::File(folder).remove(true);
        Poco::File(folder).createDirectories();
        std::vector<uint8_t> data(kDataBytes);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 3);
        for (int index : {0, 1, kPrecacheIndex})
        {
            MonolithicPcmFile file(folder, "Fuzz", kVendorUser, 0, index, 0);
            Require(file.WriteHeader(true));
            file.AppendData(data.data(), data.size());
            file.WriteObjectInfo();
            Require(file.Finish());
        }
        context = std::make_unique<EngineContext>(4);
    }
    ~Environment()
    {
        context.reset();
        try
        {
            Poco::File(folder).remove(true);
        }
        catch (const std::exception&)
        {
        }
    }

    std::string folder;
    std::unique_ptr<EngineContext> context;
};

Environment& GetEnvironment()
{
    static Environment environment;
    return environment;
}

// Keeps the reads from being optimised away; each value is widened before it is summed.
template <typename... Values>
void Sink(Values... values)
{
    static volatile int64_t sink = 0;
    sink = sink + (int64_t(0) + ... + static_cast<int64_t>(values));
}

void WalkStartCaches(SampleDataSourceBase& source, bool load)
{
    const std::atomic<bool> notCancelled{false};
    for (size_t i = 0; i < source.GetNumStartCaches() && i < 8; ++i)
    {
        SampleStartCache* block = source.GetStartCache(i);
        if (load && block->IsOnDemand())
            block->SetLoadState(block->Load(notCancelled));
        const int64_t bytesPerFrame = int64_t(source.GetBytesPerSample()) * source.GetNumChannels();
        if (bytesPerFrame <= 0)
            continue;
        const int64_t firstFrame = (int64_t(block->GetFirst()) - int64_t(source.GetDataOffset())) / bytesPerFrame;
        int32_t frames = 0;
        const uint8_t* data = source.GetStartCacheData(firstFrame, frames, false);
        if (data != nullptr && frames > 0)
        {
            // The whole frames it reports must be there to read.
            Sink(data[0], data[static_cast<size_t>(frames * bytesPerFrame) - 1]);
        }
        if (load && block->IsOnDemand())
            block->UnloadIfUnused();
    }
}

void WalkBank(SampleBankFlat& bank, bool loadStarts)
{
    Sink(bank.GetName().size());
    int views = 0;
    for (int m = 0; m < bank.GetNumMultiSamples() && views < kMaxViews; ++m, ++views)
    {
        MultiSampleBase* multiSample = bank.GetMultiSample(m);
        Sink(multiSample->GetName().size(), multiSample->GetAuthor().size(), multiSample->GetUuid().variant(),
             multiSample->GetKindCode());
        for (int z = 0; z < multiSample->GetNumKeyZones() && views < kMaxViews; ++z, ++views)
        {
            MultiSampleKeyZoneBase* zone = multiSample->GetKeyZone(z);
            Sink(zone->GetTune(), zone->GetOriginalKey(), zone->GetBottomKey(), zone->GetTopKey(),
                 zone->GetParameter0(), zone->GetParameter6(), zone->GetChannel(), zone->HasParameters(),
                 zone->GetLevels().left > 0.0f);
            if (SampleBase* sample = zone->GetSample())
                Sink(sample->GetEnd(), sample->GetDataSource()->GetNumFrames());
        }
    }
    for (int s = 0; s < bank.GetNumSamples() && views < kMaxViews; ++s, ++views)
    {
        SampleBase* sample = bank.GetSample(s);
        Sink(sample->GetEnd(), sample->GetLoopStart(), sample->GetReverseEnd(), sample->GetReverseStart(),
             sample->GetLoopTune(), sample->GetStartOffset(s % 10), sample->GetDecoderState(s % 9, s % 3).a,
             sample->IsReference());
        SampleDataSourceBase* source = sample->GetDataSource();
        Require(source != nullptr);
        Sink(source->GetPitchOffset(), source->GetDecoderPair(s % 3).c0, source->GetChannelGain(s % 3) > 1.0f,
             source->GetPcmFileIndex());
        WalkStartCaches(*source, loadStarts);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Environment& environment = GetEnvironment();
    MetadataBuffer metadata = SampleBankManager::ReadBankMetadata(data, size);
    if (metadata == nullptr)
        return 0;

    // With start data from the precache, and on demand.
    for (auto preload : {SampleBankFlat::CollectionPreload::kMarked, SampleBankFlat::CollectionPreload::kAskLibrary})
    {
        MetadataBuffer copy = SampleBankManager::ReadBankMetadata(metadata.get(), size);
        Require(copy != nullptr);
        SampleBankFlat bank(environment.context.get(), std::move(copy), environment.folder, false, preload);
        WalkBank(bank, false);
        if (!bank.Validate())
            continue;
        if (bank.UsesPrecache())
        {
            const std::atomic<bool> notCancelled{false};
            if (bank.LoadPrecache(nullptr, notCancelled))
                WalkBank(bank, false);
        }
        else
        {
            WalkBank(bank, true);
        }
    }
    return 0;
}
