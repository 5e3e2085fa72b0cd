#pragma once

#include "ObjectId.h"
#include "PoolObject.h"
#include "SampleStartCache.h"

#include <Poco/UUID.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane {
class EngineContext;
class MultiSampleBase;
class ProgressItem;
class SampleBankBase;
class SampleBase;

// PCM data begins at this offset of a PCM file or of a PCM chunk of a bank file; the
// 32-bit size of the data stands just before it.
constexpr int kPcmHeaderSize = 64;
constexpr int kPcmDataSizeOffset = 60;

// Predictor coefficients of one channel of coded data, and a channel's decoder state at
// a start offset.
struct DecoderPair
{
    int16_t c0 = 0;
    int16_t c1 = 0;
};

struct DecoderState
{
    int16_t a = 0;
    int16_t b = 0;
};

struct ZoneLevels
{
    float left = 0.0f;
    float right = 0.0f;
};

// 12 x log2(rate / 48000) in 16.16 fixed point, saturated to 32 bits: for banks that
// store only the rate.
int32_t GetPitchOffsetForRate(int sampleRate);

// Where the PCM bytes of a sample lie and its start caches. Frame F, channel c of the
// sample lies at file offset GetPcmChunkOffset(file) + GetPcmHeaderSize() +
// GetDataOffset() + (F x channels + c) x bytes per sample of PCM file GetPcmFileIndex().
class SampleDataSourceBase
{
public:
    explicit SampleDataSourceBase(SampleBankBase* bank = nullptr);
    virtual ~SampleDataSourceBase();
    SampleDataSourceBase(const SampleDataSourceBase&) = delete;
    SampleDataSourceBase& operator=(const SampleDataSourceBase&) = delete;

    virtual int64_t GetPcmChunkOffset(int /*pcmFileIndex*/) const { return 0; }
    virtual int GetPcmHeaderSize() const = 0;
    virtual int GetPcmFileIndex() const = 0;
    // Bytes from the start of the PCM data to the sample's first frame.
    virtual uint32_t GetDataOffset() const = 0;
    virtual uint32_t GetNumFrames() const = 0;
    virtual uint8_t GetNumChannels() const = 0;
    virtual int GetBytesPerSample() const = 0;
    // 16.16 semitones.
    virtual int32_t GetPitchOffset() const = 0;
    virtual uint32_t GetSampleRate() const = 0;
    virtual bool IsEncoded() const = 0;
    virtual DecoderPair GetDecoderPair(int channel) const = 0;
    virtual float GetChannelGain(int channel) const = 0;

    SampleBankBase* GetBank() const { return bank; }
    std::string GetPcmFilePath() const;
    // The open descriptor of the sample's PCM file, -1 when it is not open. Never locks
    // and never opens a file: the audio side asks it for each stream.
    int GetPcmFileDescriptor() const;
    bool IsBankAvailable() const;
    bool IsFactoryBank() const;

    // Start caches. Reverse blocks are never made, so a reverse lookup finds nothing.
    SampleStartCache* FindStartCacheBlock(int64_t frame, bool reverse) const;
    // Queues a load of the frame's block when nobody uses it and parks it in the purge list.
    void PrefetchStartCacheBlock(int64_t frame, bool reverse);
    // One more use of the frame's block, its load requested with mode when it is not
    // loaded (the listener following it); false when no block holds the frame.
    bool AcquireStartCacheBlock(int64_t frame, bool reverse, int32_t mode, PoolObject::LoadStatusListener* listener);
    // One use less; the last release parks the block (or purges it when discard is set
    // or the product keeps no released start data).
    void ReleaseStartCacheBlock(int64_t frame, bool reverse, bool discard);
    bool IsStartCacheLoaded(int64_t frame, bool reverse) const;
    // The start data from the frame on, and in frames how many whole frames follow to the
    // end of the block; null (frames 0) when no loaded block holds the frame.
    const uint8_t* GetStartCacheData(int64_t frame, int32_t& frames, bool reverse) const;
    const uint8_t* GetStartCacheDataFromBlock(const SampleStartCache* block, int64_t frame, int32_t& frames) const;
    // Plans start data for frames [firstFrame, lastFrame], at most 8192 frames unless
    // whole is set; an overlapping block is widened instead.
    void AddStartCacheRange(int64_t firstFrame, int64_t lastFrame, bool reverse, bool whole);

    size_t GetNumStartCaches() const { return startCaches.size(); }
    SampleStartCache* GetStartCache(size_t index) const { return startCaches[index].get(); }

protected:
    void SetBank(SampleBankBase* owner) { bank = owner; }
    void ReserveStartCaches(size_t count) { startCaches.reserve(startCaches.size() + count); }
    void AddStartCache(std::unique_ptr<SampleStartCache> block) { startCaches.push_back(std::move(block)); }
    // For a source whose ranges are planned anew; each block leaves its loader and pool.
    void ClearStartCaches() { startCaches.clear(); }
    // Ahead of every block there: lookups take the first block that holds a frame.
    void PrependStartCaches(std::vector<std::unique_ptr<SampleStartCache>> blocks);
    int64_t GetDataPosition(int64_t frame) const;
    int64_t GetBytesPerFrame() const;

private:
    SampleBankBase* bank;
    std::vector<std::unique_ptr<SampleStartCache>> startCaches;
};

// One sample of a bank: its loop and start points; its PCM data through GetDataSource.
// Frames count from the first frame of the sample's data.
class SampleBase
{
public:
    SampleBase() = default;
    virtual ~SampleBase() = default;
    SampleBase(const SampleBase&) = delete;
    SampleBase& operator=(const SampleBase&) = delete;

    virtual bool IsReference() const = 0;
    virtual SampleDataSourceBase* GetDataSource() = 0;
    virtual bool IsAvailable() const = 0;
    // Tenths of a cent.
    virtual int GetLoopTune() const = 0;
    virtual bool IsOneShot() const = 0;
    virtual bool IsReverse() const = 0;
    virtual bool IsBoost12dB() const = 0;
    // The start cache is not cut to 8192 frames.
    virtual bool IsCachedWhole() const = 0;
    // The start offsets' codes: 1..6 the additional ones, then the two special ones.
    static constexpr int kAdditionalStartOffsets = 6;
    static constexpr int kLegatoStartOffset = 7;
    static constexpr int kLoopOnlyStartOffset = 8;
    // Start offset n = 0..8; 0 for any other n.
    virtual int64_t GetStartOffset(int n) const = 0;
    virtual int64_t GetEnd() const = 0;
    virtual int64_t GetLoopStart() const = 0;
    virtual int64_t GetReverseEnd() const = 0;
    virtual int64_t GetReverseStart() const = 0;
    virtual DecoderState GetDecoderState(int n, int channel) const = 0;

    // Start data of a multisample zone's sample: the block at the reverse one-shot start
    // (reverse one-shot set), at the last frame (a reverse sample), or at the start-offset
    // code's position and, when it differs, at the alternate code's. Reverse positions
    // have no blocks. Acquire answers true only when every position had a block.
    bool AcquireStartData(EngineContext* context, int startOffset, int alternateOffset, bool reverseOneShot,
                          PoolObject::LoadStatusListener* listener);
    void ReleaseStartData(EngineContext* context, int startOffset, int alternateOffset, bool reverseOneShot,
                          bool unloadNow);
    void PrefetchStartData(int startOffset, int alternateOffset, bool reverseOneShot);

private:
    // The frame positions of the start data above; answers how many (at most 2).
    int GetStartDataPositions(int startOffset, int alternateOffset, bool reverseOneShot, int64_t* frames,
                              bool& reverse) const;
};

// One key zone of a multisample.
class MultiSampleKeyZoneBase
{
public:
    MultiSampleKeyZoneBase() = default;
    virtual ~MultiSampleKeyZoneBase() = default;

    // Tenths of a cent.
    virtual int GetTune() const = 0;
    virtual int GetOriginalKey() const = 0;
    virtual int GetBottomKey() const = 0;
    virtual int GetTopKey() const = 0;
    virtual bool IsFixedPitch() const = 0;
    virtual ZoneLevels GetLevels() const = 0;
    virtual int GetParameter0() const = 0;
    virtual int GetParameter1() const = 0;
    virtual int GetParameter2() const = 0;
    virtual int GetParameter3() const = 0;
    virtual int GetParameter4() const = 0;
    virtual int GetParameter5() const = 0;
    virtual int GetParameter6() const = 0;
    // 0 both channels, 1 left, 2 right.
    virtual int GetChannel() const = 0;
    virtual bool HasParameters() const = 0;

    // May be null.
    SampleBase* GetSample() const { return sample; }

protected:
    SampleBase* sample = nullptr;
};

// One multisample of a bank.
class MultiSampleBase
{
public:
    MultiSampleBase(SampleBankBase* bank, int index) : bank(bank), index(index) {}
    virtual ~MultiSampleBase() = default;

    virtual std::string GetName() const = 0;
    virtual std::string GetAuthor() const = 0;
    virtual int GetNumKeyZones() const = 0;
    // The caller passes 0..GetNumKeyZones() - 1.
    virtual MultiSampleKeyZoneBase* GetKeyZone(int index) = 0;
    virtual bool IsAvailable() const = 0;
    // By default the bank's id turned into a multisample id: object type 2, index = the
    // multisample's index.
    virtual Poco::UUID GetUuid() const;
    virtual uint8_t GetKindCode() const { return 0; }
    // How many start offsets the multisample offers, counted in the order they come: the
    // loop-only offset (code 8), the legato offset (code 7), then the additional ones (codes
    // 1..6). The banks read here store no count of their own, so by default it is the most
    // that any of the key zones' samples has.
    virtual uint8_t GetStartOffsetCount();

    SampleBankBase* GetBank() const { return bank; }
    int GetIndex() const { return index; }
    const std::vector<std::string>& GetTexts() const { return texts; }

protected:
    SampleBankBase* bank;
    int index;
    std::vector<std::string> texts;
};

// Visits the sample of every key zone of a multisample that has one, once per key zone.
template <typename Visit>
void ForEachKeyZoneSample(MultiSampleBase* multiSample, Visit&& visit)
{
    if (multiSample == nullptr)
        return;
    for (int i = 0; i < multiSample->GetNumKeyZones(); ++i) {
        MultiSampleKeyZoneBase* keyZone = multiSample->GetKeyZone(i);
        if (keyZone != nullptr && keyZone->GetSample() != nullptr)
            visit(*keyZone, *keyZone->GetSample());
    }
}

// What a multisample's key-zone samples offer: forward and reverse samples, and a stereo
// sample on a key zone that plays both channels.
struct KeyZoneSampleKinds
{
    bool anyForward = false;
    bool anyReverse = false;
    bool anyStereo = false;
};

inline KeyZoneSampleKinds SurveyKeyZoneSamples(MultiSampleBase* multiSample)
{
    KeyZoneSampleKinds kinds;
    ForEachKeyZoneSample(multiSample, [&](MultiSampleKeyZoneBase& keyZone, SampleBase& sample) {
        if (sample.IsReverse())
            kinds.anyReverse = true;
        else
            kinds.anyForward = true;
        SampleDataSourceBase* source = sample.GetDataSource();
        if (source != nullptr && source->GetNumChannels() == 2 && keyZone.GetChannel() == 0)
            kinds.anyStereo = true;
    });
    return kinds;
}

// One sample bank registered with the sample bank manager: its multisamples and
// samples, and the PCM files they are played from.
class SampleBankBase
{
public:
    // PCM file index of the precache file.
    static constexpr int kPrecacheFileIndex = kPrecacheIndex;

    SampleBankBase(EngineContext* context, const std::string& bankPath);
    // Closes every open PCM file.
    virtual ~SampleBankBase();
    SampleBankBase(const SampleBankBase&) = delete;
    SampleBankBase& operator=(const SampleBankBase&) = delete;

    virtual std::string GetName() const = 0;
    virtual int GetNumMultiSamples() const = 0;
    virtual int GetNumSamples() const = 0;
    virtual bool IsAvailable() const = 0;
    // Null outside 0..count - 1.
    virtual MultiSampleBase* GetMultiSample(int index) = 0;
    virtual SampleBase* GetSample(int index) = 0;
    virtual bool IsPrecacheLoaded() const { return false; }
    virtual bool LoadPrecache(ProgressItem* /*progress*/, const std::atomic<bool>& /*cancel*/) { return false; }
    virtual std::string GetVendorName() const;
    virtual bool HasOnlyMakerMultiSampleIds() const { return true; }
    virtual bool IsMonolithic() const { return false; }
    virtual int64_t GetPcmChunkOffset(int /*pcmFileIndex*/) const { return 0; }

    EngineContext* GetContext() const { return context; }
    const ObjectId& GetBankId() const { return bankId; }
    void SetBankId(const ObjectId& id) { bankId = id; }
    // (vendor kind << 16) | bank number.
    uint32_t GetBankKey() const;
    // The bank's folder in folder mode, the bank file itself in monolithic mode.
    const std::string& GetBankPath() const { return bankPath; }
    bool IsFactoryBank() const;

    // In folder mode the file named by the bank id with object type 4 and the index
    // (kPrecacheFileIndex: the precache file); in monolithic mode the bank file.
    std::string GetPcmFilePath(int index) const;
    // Opens (again) the PCM file of the index; the descriptor, -1 on failure.
    int OpenPcmFile(int index);
    void ClosePcmFile(int index);
    // The open descriptor, else OpenPcmFile.
    int GetPcmFileDescriptor(int index);
    // The open descriptor or -1, without a lock: safe on the audio side.
    int PeekPcmFileDescriptor(int index) const;
    uint32_t GetPcmFileSlotCount() const;
    bool IsPcmFileOpen(int index) const;
    // Opens every PCM file slot in turn until cancel is set, advancing progress by step
    // per file under the context write lock.
    void OpenPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel);

    // The PCM data size stored at offset 60 of a PCM file (or of the chunk at chunkOffset
    // of a bank file); 0 when it cannot be read.
    static uint32_t ReadMonolithicPcmDataSize(const std::string& path, int64_t chunkOffset = 0);

protected:
    // Sizes the descriptor table to count slots, all closed.
    void SetPcmFileSlotCount(size_t count);

private:
    EngineContext* context;
    ObjectId bankId;
    std::string bankPath;
    // Writers hold the mutex; readers peek without it. A grown table keeps the tables
    // before it until the bank goes, so a peek never meets a freed one.
    void SetDescriptor(size_t index, int32_t descriptor);
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<std::atomic<int32_t>[]>> descriptorTables;
    size_t descriptorCapacity = 0;
    std::atomic<std::atomic<int32_t>*> descriptors{nullptr};
    std::atomic<size_t> descriptorCount{0};
};
} // namespace Corvane
