#pragma once

#include "SampleBankBase.h"
#include "samplebank/CompiledBank_generated.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane
{
class SampleBankOstvari;
class SampleOstvari;

// Records of the legacy upload's four sections; multi-byte fields are big-endian.
constexpr int kLegacySampleRecordSize = 86;
constexpr int kLegacyKeyZoneRecordSize = 22;
constexpr int kLegacyMultiSampleRecordSize = 28;
constexpr int kLegacyDrumRecordSize = 28;
constexpr int kLegacyNameOffset = 4; // in multisample and drum records
constexpr int kLegacyNameLength = 24;
constexpr int kLegacyStartOffsets = 9;
constexpr int kLegacyChannels = 2;
constexpr uint16_t kLegacyNoLinkedSample = 65535;

// Flags byte of a sample record.
constexpr uint8_t kLegacyOneShot = 0x02;
constexpr uint8_t kLegacyReverse = 0x04;
constexpr uint8_t kLegacyBoost12dB = 0x08;
constexpr uint8_t kLegacyCoded = 0x20;
constexpr uint8_t kLegacyCacheWhole = 0x80;

// A sample record in native order.
struct LegacySampleRecord
{
    uint32_t sampleRate = 0;
    int8_t loopTuneCents = 0;
    int8_t loopTuneTenths = 0;
    uint8_t flags = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    uint32_t startOffset[kLegacyStartOffsets] = {}; // frames; 0 and 1, then 2 to 8
    uint32_t loopStart = 0;
    uint32_t end = 0; // the last frame is end - 1
    uint32_t reverseStart = 0;
    uint32_t reverseEnd = 0;
    uint32_t pcmOffset = 0; // bytes into the data area of the PCM file
    uint16_t pcmFileIndex = 0;
    uint16_t predictor[kLegacyChannels][2] = {}; // coefficient bit patterns per channel
    uint32_t gain[kLegacyChannels] = {};         // 29 fractional bits
    uint16_t linkedIndex = kLegacyNoLinkedSample;

    static LegacySampleRecord Parse(const uint8_t* bytes);
};

// Legacy multisample names: trailing white space, then a "-L" or "-R" suffix (on names
// longer than 2 characters), then trailing spaces, line ends, tabs, '-' and '_' go.
std::string TrimLegacyName(const std::string& name);
// The name of a multisample or drum record, trimmed as its multisample answers it.
std::string LegacyRecordName(const uint8_t* record);

// A percent byte (-99 to 99) as -100.0 to 100.0 in steps of 0.1; a centred byte (0 to
// 127, 64 the centre) as -100.0 to 100.0.
float LegacyPercent(int8_t value);
float LegacyCentred(uint8_t value);

class SampleDataSourceOstvari : public SampleDataSourceBase
{
public:
    SampleDataSourceOstvari() = default;

    void Attach(SampleBankOstvari* bank, const SampleOstvari* owner);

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

    // The planned ranges are dropped, to be planned anew.
    void DropStartCaches();
    // Where each start-cache range lies in the precache data, in range order.
    void SetPrecacheOffsets(std::vector<uint32_t> offsets) { precacheOffsets = std::move(offsets); }
    flatbuffers::Offset<SampleData> WriteSampleData(flatbuffers::FlatBufferBuilder& builder) const;

private:
    const LegacySampleRecord& Record() const;

    const SampleOstvari* sample = nullptr;
    std::vector<uint32_t> precacheOffsets;
};

class SampleOstvari : public SampleBase
{
public:
    // One channel's decoder values at one start offset: y[s - 1] and y[s - 2].
    using DecoderValues = std::array<int32_t, 2>;

    SampleOstvari(SampleBankOstvari* bank, int index);

    bool IsReference() const override { return linked != nullptr; }
    SampleDataSourceBase* GetDataSource() override { return &GetSource(); }
    bool IsAvailable() const override { return true; }
    int GetLoopTune() const override;
    bool IsOneShot() const override { return (record.flags & kLegacyOneShot) != 0; }
    bool IsReverse() const override { return (record.flags & kLegacyReverse) != 0; }
    bool IsBoost12dB() const override { return (record.flags & kLegacyBoost12dB) != 0; }
    bool IsCachedWhole() const override { return (record.flags & kLegacyCacheWhole) != 0; }
    int64_t GetStartOffset(int n) const override;
    int64_t GetEnd() const override { return int64_t(record.end) - 1; }
    int64_t GetLoopStart() const override { return record.loopStart; }
    int64_t GetReverseEnd() const override { return record.reverseEnd; }
    int64_t GetReverseStart() const override;
    DecoderState GetDecoderState(int n, int channel) const override;

    const LegacySampleRecord& GetRecord() const { return record; }
    SampleOstvari* GetLinkedSample() const { return linked; }
    // The data this sample plays: the linked sample's own source when linked. A link is
    // followed one step only, so a chain of links never loops.
    SampleDataSourceOstvari& GetSource() { return linked != nullptr ? linked->ownSource : ownSource; }
    SampleDataSourceOstvari& GetOwnSource() { return ownSource; }
    const SampleDataSourceOstvari& GetOwnSource() const { return ownSource; }
    uint32_t GetDataEnd() const { return dataEnd; }
    int32_t GetPitchOffset() const { return pitchOffset; }
    DecoderValues GetDecoderValues(int n, int channel) const;

    // The record of the sample section applied: fields, data end, link, pitch, decoder
    // states and the start-cache plan.
    void Apply(const uint8_t* bytes);

private:
    friend class SampleBankOstvari;

    void ComputeDecoderStates();
    void PlanStartCache();

    SampleBankOstvari* bank;
    int index;
    LegacySampleRecord record;
    SampleDataSourceOstvari ownSource;
    uint32_t dataEnd = 0;
    int32_t pitchOffset = 0;
    SampleOstvari* linked = nullptr;
    DecoderValues decoderValues[kLegacyChannels][kLegacyStartOffsets] = {};
};

class MultiSampleKeyZoneOstvari : public MultiSampleKeyZoneBase
{
public:
    int GetTune() const override { return tuneCents * 10 + tuneTenths; }
    int GetOriginalKey() const override { return originalKey; }
    int GetBottomKey() const override { return bottomKey; }
    int GetTopKey() const override { return topKey; }
    bool IsFixedPitch() const override { return (flags & 1) != 0; }
    ZoneLevels GetLevels() const override;
    int GetParameter0() const override { return RoundedParameter(0); }
    int GetParameter1() const override { return RoundedParameter(1); }
    int GetParameter2() const override { return RoundedParameter(2); }
    int GetParameter3() const override { return RoundedParameter(3); }
    int GetParameter4() const override { return RoundedParameter(4); }
    int GetParameter5() const override { return RoundedParameter(5); }
    int GetParameter6() const override { return RoundedParameter(6); }
    int GetChannel() const override { return channelSelect; }
    bool HasParameters() const override { return true; }

    uint16_t GetSampleIndex() const { return sampleIndex; }
    float GetLevelA() const { return levelA; }
    float GetLevelB() const { return levelB; }
    float GetZoneParameter(int n) const { return parameters[n]; }
    int GetTuneCents() const { return tuneCents; }
    int GetTuneTenths() const { return tuneTenths; }
    uint8_t GetFlags() const { return flags; }
    void SetBottomKey(int32_t key) { bottomKey = key; }
    // For a sample that leaves the bank.
    void DetachSample() { sample = nullptr; }

    // A zone of a key-zone record; the sample is the bank's of that index, or none.
    void Apply(const uint8_t* bytes, SampleBase* zoneSample);
    // A drum zone: fixed pitch over the whole keyboard from the drum record's sample.
    void ApplyDrum(const uint8_t* bytes, SampleBase* zoneSample);

private:
    int RoundedParameter(int n) const;

    uint16_t sampleIndex = 0;
    uint8_t channelSelect = 0;
    uint8_t topKey = 0;
    uint8_t originalKey = 0;
    uint8_t flags = 0;
    int16_t tuneCents = 0;
    int8_t tuneTenths = 0;
    std::array<uint8_t, kLegacyKeyZoneRecordSize> raw{};
    int32_t bottomKey = 0;
    float levelA = 0.0f;
    float levelB = 0.0f;
    float parameters[7] = {};
};

class MultiSampleOstvari : public MultiSampleBase
{
public:
    MultiSampleOstvari(SampleBankOstvari* bank, int index);

    std::string GetName() const override { return TrimLegacyName(GetRawName()); }
    std::string GetAuthor() const override;
    int GetNumKeyZones() const override { return keyZoneCount; }
    MultiSampleKeyZoneBase* GetKeyZone(int index) override;
    bool IsAvailable() const override { return true; }
    uint8_t GetKindCode() const override { return kindCode; }

    uint16_t GetFirstKeyZone() const { return firstKeyZone; }
    std::string GetRawName() const { return std::string(name.begin(), name.end()); }
    bool Contains(int keyZone) const { return firstKeyZone <= keyZone && keyZone < firstKeyZone + keyZoneCount; }

    void Apply(const uint8_t* bytes);
    // One zone from the drum record: kind code and name from it.
    void ApplyDrum(const uint8_t* bytes, uint16_t keyZone);

private:
    uint16_t firstKeyZone = 0;
    uint8_t keyZoneCount = 0;
    uint8_t kindCode = 0;
    std::array<char, kLegacyNameLength> name{};
};

// The image of a bank while the legacy upload builds it: playable once registered with
// the sample bank manager, from the PCM files in its collection folder.
class SampleBankOstvari : public SampleBankBase
{
public:
    // Its id: maker word, vendor kind 0, data type 1, the bank number, index -1.
    SampleBankOstvari(EngineContext* context, uint16_t bankNumber);
    ~SampleBankOstvari() override;

    std::string GetName() const override { return name; }
    int GetNumMultiSamples() const override { return static_cast<int>(multiSamples.size()); }
    int GetNumSamples() const override { return static_cast<int>(samples.size()); }
    bool IsAvailable() const override { return true; }
    MultiSampleBase* GetMultiSample(int index) override { return GetMultiSampleOstvari(index); }
    SampleBase* GetSample(int index) override { return GetSampleOstvari(index); }

    void SetName(const std::string& text) { name = text; }
    int GetNumKeyZones() const { return static_cast<int>(keyZones.size()); }
    // Null outside the lists.
    MultiSampleOstvari* GetMultiSampleOstvari(int index) const;
    MultiSampleKeyZoneOstvari* GetKeyZoneOstvari(int index) const;
    SampleOstvari* GetSampleOstvari(int index) const;

    // Cuts or extends each list; existing objects keep their contents.
    void Resize(int multiSampleCount, int keyZoneCount, int sampleCount);

    // The per-record operations of the data phases; false when the record names what the
    // bank does not hold (the objects already changed keep their new values). The
    // multisample operations leave the sound-database row to the caller.
    bool ApplyMultiSampleRecord(int index, const uint8_t* bytes);
    bool ApplyKeyZoneRecord(int index, const uint8_t* bytes);
    bool ApplyDrumSampleRecord(int drumIndex, int drumCount, const uint8_t* bytes);
    void ApplySampleRecord(int index, const uint8_t* bytes);

    // The multisample id of an index: data type 2 within this bank.
    ObjectId GetMultiSampleId(int index) const;

private:
    std::string name;
    std::vector<std::unique_ptr<MultiSampleOstvari>> multiSamples;
    std::vector<std::unique_ptr<MultiSampleKeyZoneOstvari>> keyZones;
    std::vector<std::unique_ptr<SampleOstvari>> samples;
};
} // namespace Corvane
