#pragma once

#include "CompiledBankFormat.h"
#include "SampleBankBase.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Corvane
{
class SampleBankFlat;

// A compiled bank's metadata, allocated with the C allocator.
struct MetadataBufferDeleter
{
    void operator()(uint8_t* buffer) const { std::free(buffer); }
};
using MetadataBuffer = std::unique_ptr<uint8_t, MetadataBufferDeleter>;

// The views below read their fields from the metadata in place on every call; absent
// fields give the format's defaults.

class SampleDataSourceFlat : public SampleDataSourceBase
{
public:
    SampleDataSourceFlat() = default;

    // Without start data from the precache the on-demand start caches are built at once.
    void Init(const SampleData* sampleData, SampleBankFlat* bank, bool fromPrecache);
    // One start cache per start range: preloaded ones over the precache block when one is
    // given, else on-demand ones.
    void BuildStartCaches(const uint8_t* precacheBlock);
    const SampleData* GetTable() const { return table; }

    int64_t GetPcmChunkOffset(int pcmFileIndex) const override;
    int GetPcmHeaderSize() const override { return kPcmHeaderSize; }
    int GetPcmFileIndex() const override;
    uint32_t GetDataOffset() const override;
    uint32_t GetNumFrames() const override;
    uint8_t GetNumChannels() const override;
    int GetBytesPerSample() const override;
    int32_t GetPitchOffset() const override;
    uint32_t GetSampleRate() const override;
    bool IsEncoded() const override;
    DecoderPair GetDecoderPair(int channel) const override;
    float GetChannelGain(int channel) const override;

private:
    const SampleData* table = nullptr;
};

class SampleFlat : public SampleBase
{
public:
    SampleFlat() = default;

    // referenced: the sample whose data this one plays, or null.
    void Init(const Sample* sampleTable, SampleFlat* referencedSample);
    const Sample* GetTable() const { return table; }
    SampleDataSourceFlat& GetOwnDataSource() { return dataSource; }
    // The sample carries PCM data of its own (not a reference).
    bool HasOwnData() const;

    bool IsReference() const override { return referenced != nullptr; }
    SampleDataSourceBase* GetDataSource() override;
    bool IsAvailable() const override { return true; }
    int GetLoopTune() const override;
    bool IsOneShot() const override;
    bool IsReverse() const override;
    bool IsBoost12dB() const override;
    bool IsCachedWhole() const override;
    int64_t GetStartOffset(int n) const override;
    int64_t GetEnd() const override;
    int64_t GetLoopStart() const override;
    int64_t GetReverseEnd() const override;
    int64_t GetReverseStart() const override;
    DecoderState GetDecoderState(int n, int channel) const override;

private:
    const Sample* table = nullptr;
    SampleFlat* referenced = nullptr;
    SampleDataSourceFlat dataSource;
};

class MultiSampleKeyZoneFlat : public MultiSampleKeyZoneBase
{
public:
    MultiSampleKeyZoneFlat(const KeyZone* zoneTable, SampleBase* zoneSample);

    int GetTune() const override;
    int GetOriginalKey() const override;
    int GetBottomKey() const override;
    int GetTopKey() const override;
    bool IsFixedPitch() const override;
    ZoneLevels GetLevels() const override;
    int GetParameter0() const override { return GetParameter(0); }
    int GetParameter1() const override { return GetParameter(1); }
    int GetParameter2() const override { return GetParameter(2); }
    int GetParameter3() const override { return GetParameter(3); }
    int GetParameter4() const override { return GetParameter(4); }
    int GetParameter5() const override { return GetParameter(5); }
    int GetParameter6() const override { return GetParameter(6); }
    int GetChannel() const override;
    bool HasParameters() const override;

    const KeyZone* GetTable() const { return table; }

private:
    int GetParameter(int n) const;

    const KeyZone* table;
};

class MultiSampleFlat : public MultiSampleBase
{
public:
    MultiSampleFlat(SampleBankFlat* bank, int index, const MultiSample* multiSampleTable);

    std::string GetName() const override;
    std::string GetAuthor() const override;
    int GetNumKeyZones() const override { return static_cast<int>(zones.size()); }
    MultiSampleKeyZoneBase* GetKeyZone(int index) override;
    bool IsAvailable() const override { return true; }
    Poco::UUID GetUuid() const override;
    uint8_t GetKindCode() const override;

    const MultiSample* GetTable() const { return table; }

private:
    const MultiSample* table;
    std::vector<MultiSampleKeyZoneFlat> zones;
};

// A loaded compiled bank over its metadata flatbuffer, which it owns and never copies.
// Built from verified metadata only; Validate then decides whether the bank may be
// registered.
class SampleBankFlat : public SampleBankBase
{
public:
    // Whether the collection counts as marked for preload when the bank decides where
    // its start data comes from: as the sound library says, or marked (an installed bank,
    // which its installer registers with preload on).
    enum class CollectionPreload
    {
        kAskLibrary,
        kMarked
    };

    SampleBankFlat(EngineContext* context, MetadataBuffer metadata, const std::string& bankPath, bool monolithic,
                   CollectionPreload preload = CollectionPreload::kAskLibrary);
    ~SampleBankFlat() override;

    std::string GetName() const override;
    int GetNumMultiSamples() const override { return static_cast<int>(multiSamples.size()); }
    int GetNumSamples() const override { return static_cast<int>(sampleCount); }
    bool IsAvailable() const override { return true; }
    MultiSampleBase* GetMultiSample(int index) override;
    SampleBase* GetSample(int index) override;
    bool IsPrecacheLoaded() const override { return precacheLoaded.load(); }
    bool LoadPrecache(ProgressItem* progress, const std::atomic<bool>& cancel) override;
    // The description text, which nothing fills.
    std::string GetVendorName() const override { return description; }
    bool HasOnlyMakerMultiSampleIds() const override { return onlyMakerIds; }
    bool IsMonolithic() const override { return monolithic; }
    int64_t GetPcmChunkOffset(int pcmFileIndex) const override;

    // Whether the bank may be registered: it has multisamples and samples, every sample
    // reference names a sample with data of its own, every sample's frames and start
    // ranges lie inside its PCM file's data, and its PCM files (or chunks) are there.
    bool Validate();

    // Where the payloads of a bank file lie (monolithic mode).
    void SetMonolithicLayout(int64_t precacheOffset, int64_t precacheSize, std::vector<int64_t> pcmOffsets,
                             std::vector<int64_t> pcmSizes);

    // Bytes of precache data: the precache chunk's size in monolithic mode, else the data
    // size of the precache file.
    uint32_t GetPrecacheSize() const;
    // Whether the samples' start data comes from the precache (else on demand).
    bool UsesPrecache() const { return fromPrecache; }
    const Bank* GetBankTable() const { return root; }

private:
    bool ValidateStructure() const;
    // The PCM data size of every PCM file slot, or false when a file (or chunk) is
    // missing or shorter than its data.
    bool ReadPcmDataSizes(std::vector<uint32_t>& sizes);
    bool ValidatePcmRanges(const std::vector<uint32_t>& sizes) const;
    bool PrecacheRangesFit(uint32_t precacheBytes) const;
    void FreePrecache();

    MetadataBuffer metadata;
    const Bank* root;
    std::vector<MultiSampleFlat> multiSamples;
    std::unique_ptr<SampleFlat[]> samples;
    size_t sampleCount = 0;
    std::string description;
    uint8_t* precacheBlock = nullptr; // memory of the precache memory pool
    std::atomic<bool> precacheLoaded{false};
    bool onlyMakerIds = true;
    bool monolithic;
    bool fromPrecache = false;
    int64_t precacheOffset = 0;
    int64_t precacheSize = 0;
    std::vector<int64_t> pcmChunkOffsets;
    std::vector<int64_t> pcmChunkSizes;
};
} // namespace Corvane
