/*
 * Builds a playable sample bank from the big-endian records of a legacy upload. Resize first
 * creates the multisamples, key zones and samples, then the Apply...Record methods fill them by
 * index. The bank's lists own these objects, which refer to one another by plain pointer, so
 * Resize and the destructor drop references before their targets. Multisample records must precede
 * those of their key zones, and a linked sample's record those of the samples that link to it.
 * Applying a sample also derives its decoder states and start-cache ranges, working on whichever
 * data source the sample plays: its own or the linked sample's.
 */
#include "SampleBankOstvari.h"

#include "BinaryFileRead.h"
#include "CodedSample.h"
#include "FileSystem.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Corvane
{
namespace sample_bank_ostvari
{
namespace
{
// A forward start range spans at most this many frames unless the sample is cached whole.
constexpr int64_t kStartCacheFrames = 8192;
// Coded data is read in pieces of this many frames while the decoder states are found.
constexpr int64_t kDecodePieceFrames = 8192;
// Maps the largest byte, 99, to full scale: 99 x 10.10101 rounds to 1000 tenths, which is 100.0.
constexpr float kPercentScale = 10.10101f;
// Two slopes are needed because the centre has 64 steps below it but 63 above: 64 x -1.5625 is
// -100.0 and 63 x 1.5873017 is 100.0.
constexpr float kCentredBelow = -1.5625f;
constexpr float kCentredAbove = 1.5873017f;
constexpr uint8_t kCentre = 64;

uint16_t Read16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t Read32(const uint8_t* bytes)
{
    // The bytes are widened to unsigned before the shift; as an int, a byte of 0x80 or more
    // shifted by 24 would run into the sign bit.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsNameFiller(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '-' || c == '_';
}
} // namespace
} // namespace sample_bank_ostvari

// The caller must supply all kLegacySampleRecordSize bytes, as nothing is checked here. The last
// field read is the link at 84 and 85.
LegacySampleRecord LegacySampleRecord::Parse(const uint8_t* bytes)
{
    LegacySampleRecord record;
    record.sampleRate = sample_bank_ostvari::Read32(bytes + 0);
    record.loopTuneCents = static_cast<int8_t>(bytes[4]);
    record.flags = bytes[5];
    record.channels = bytes[6];
    record.bytesPerSample = bytes[7];
    record.startOffset[0] = sample_bank_ostvari::Read32(bytes + 8);
    record.startOffset[1] = sample_bank_ostvari::Read32(bytes + 12);
    record.loopStart = sample_bank_ostvari::Read32(bytes + 16);
    record.end = sample_bank_ostvari::Read32(bytes + 20);
    record.reverseStart = sample_bank_ostvari::Read32(bytes + 24);
    record.reverseEnd = sample_bank_ostvari::Read32(bytes + 28);
    // The start offsets are split in the record: 0 and 1 lie at bytes 8 and 12, and 2 to 8 follow
    // one another from byte 32 up to the PCM offset at 60.
    for (int n = 2; n < kLegacyStartOffsets; ++n)
        record.startOffset[n] = sample_bank_ostvari::Read32(bytes + 32 + 4 * (n - 2));
    record.pcmOffset = sample_bank_ostvari::Read32(bytes + 60);
    record.pcmFileIndex = sample_bank_ostvari::Read16(bytes + 64);
    record.loopTuneTenths = static_cast<int8_t>(bytes[66]);
    for (int c = 0; c < kLegacyChannels; ++c)
    {
        const uint8_t* channel = bytes + 68 + 8 * c;
        record.predictor[c][0] = sample_bank_ostvari::Read16(channel);
        record.predictor[c][1] = sample_bank_ostvari::Read16(channel + 2);
        record.gain[c] = sample_bank_ostvari::Read32(channel + 4);
    }
    record.linkedIndex = sample_bank_ostvari::Read16(bytes + 84);
    return record;
}

// The order of the three steps matters: the suffix is only seen once the white space after it is
// gone, and removing it can bare more filler. "Piano -L  " becomes "Piano -L", then "Piano ", then
// "Piano". One suffix goes at most, so "A-L-R" ends as "A-L". The name "-L" alone is too short to
// lose its suffix and stays.
std::string TrimLegacyName(const std::string& name)
{
    std::string trimmed = name;
    while (!trimmed.empty() && sample_bank_ostvari::IsAsciiSpace(trimmed.back()))
        trimmed.pop_back();
    const size_t size = trimmed.size();
    if (size > 2 && trimmed[size - 2] == '-' && (trimmed[size - 1] == 'L' || trimmed[size - 1] == 'R'))
        trimmed.resize(size - 2);
    while (!trimmed.empty() && sample_bank_ostvari::IsNameFiller(trimmed.back()))
        trimmed.pop_back();
    return trimmed;
}

std::string LegacyRecordName(const uint8_t* record)
{
    // The length is passed explicitly because the field is fixed at 24 characters and need not end
    // in a zero.
    return TrimLegacyName(std::string(reinterpret_cast<const char*>(record) + kLegacyNameOffset, kLegacyNameLength));
}

float LegacyPercent(int8_t value)
{
    // Rounds while the value still counts tenths, then scales down: 50 gives 505.05, rounded to
    // 505, hence 50.5.
    return std::round(value * sample_bank_ostvari::kPercentScale) * 0.1f;
}

float LegacyCentred(uint8_t value)
{
    if (value < sample_bank_ostvari::kCentre)
        return float(sample_bank_ostvari::kCentre - value) * sample_bank_ostvari::kCentredBelow;
    if (value > sample_bank_ostvari::kCentre)
        return float(value - sample_bank_ostvari::kCentre) * sample_bank_ostvari::kCentredAbove;
    return 0.0f;
}

// ---- data source ----

void SampleDataSourceOstvari::Attach(SampleBankOstvari* owner, const SampleOstvari* ownerSample)
{
    // Must run before any getter, since they all read through the sample pointer. The source does
    // not own the sample.
    SetBank(owner);
    sample = ownerSample;
}

const LegacySampleRecord& SampleDataSourceOstvari::Record() const
{
    return sample->GetRecord();
}

int SampleDataSourceOstvari::GetPcmFileIndex() const
{
    return Record().pcmFileIndex;
}

uint32_t SampleDataSourceOstvari::GetDataOffset() const
{
    return Record().pcmOffset;
}

uint32_t SampleDataSourceOstvari::GetNumFrames() const
{
    // The data end rather than the record's own end, because a sample linking to this one may have
    // raised it to cover frames that it plays beyond this one's range.
    return sample->GetDataEnd();
}

uint8_t SampleDataSourceOstvari::GetNumChannels() const
{
    return Record().channels;
}

int SampleDataSourceOstvari::GetBytesPerSample() const
{
    return Record().bytesPerSample;
}

int32_t SampleDataSourceOstvari::GetPitchOffset() const
{
    return sample->GetPitchOffset();
}

uint32_t SampleDataSourceOstvari::GetSampleRate() const
{
    return Record().sampleRate;
}

bool SampleDataSourceOstvari::IsEncoded() const
{
    return (Record().flags & kLegacyCoded) != 0;
}

DecoderPair SampleDataSourceOstvari::GetDecoderPair(int channel) const
{
    const int c = channel == 1 ? 1 : 0;
    // The record holds bit patterns; the cast to int16_t restores the sign, so 0xFFFF becomes -1.
    // A channel other than 1 reads the first pair.
    return {static_cast<int16_t>(Record().predictor[c][0]), static_cast<int16_t>(Record().predictor[c][1])};
}

float SampleDataSourceOstvari::GetChannelGain(int channel) const
{
    const int c = channel == 1 ? 1 : 0;
    // 536870912 is 2 to the 29th, the weight of 1.0 in this format: a stored 0x20000000 gives a
    // gain of 1.0.
    return static_cast<float>(static_cast<int32_t>(Record().gain[c]) * (1.0 / 536870912.0));
}

void SampleDataSourceOstvari::DropStartCaches()
{
    ClearStartCaches();
    // The offsets are matched to ranges by position, so they are meaningless once the ranges have
    // gone.
    precacheOffsets.clear();
}

// Child tables and vectors are finished before the SampleData table is created, as a
// FlatBufferBuilder cannot build one inside another. An uncoded sample gets an empty list of
// channel parameters.
flatbuffers::Offset<SampleData> SampleDataSourceOstvari::WriteSampleData(flatbuffers::FlatBufferBuilder& builder) const
{
    const LegacySampleRecord& record = Record();
    const bool coded = (record.flags & kLegacyCoded) != 0;
    std::vector<flatbuffers::Offset<ChannelParams>> channelParams;
    if (coded)
    {
        const int channels = record.channels == 2 ? 2 : 1;
        for (int c = 0; c < channels; ++c)
        {
            // The 16-bit patterns are widened without sign: a coefficient of -1 is stored as
            // 65535, and a reader must narrow it to 16 bits to get the sign back.
            const std::vector<uint32_t> pair = {record.predictor[c][0], record.predictor[c][1]};
            const auto pairOffset = builder.CreateVector(pair);
            const float factor = static_cast<float>(record.gain[c]) * (1.0f / 536870912.0f);
            channelParams.push_back(CreateChannelParams(builder, pairOffset, factor));
        }
    }
    std::vector<flatbuffers::Offset<StartRange>> ranges;
    for (size_t i = 0; i < GetNumStartCaches(); ++i)
    {
        const SampleStartCache* range = GetStartCache(i);
        // Ranges planned before SetPrecacheOffsets was called, or beyond the end of its list, are
        // written with offset 0.
        const uint32_t precacheOffset = i < precacheOffsets.size() ? precacheOffsets[i] : 0;
        ranges.push_back(CreateStartRange(builder, precacheOffset, range->GetFirst(), range->GetLast()));
    }
    const std::vector<flatbuffers::Offset<StartRange>> spare;
    // Semitones relative to 48 kHz: 48000 gives 0, 24000 gives -12 and 44100 about -1.47.
    const float pitchOffset = 12.0f * std::log2(static_cast<float>(record.sampleRate)) - 12.0f * std::log2(48000.0f);
    return CreateSampleDataDirect(builder, static_cast<uint8_t>(record.pcmFileIndex & 0xFF), record.pcmOffset,
                                  sample->GetDataEnd(), record.sampleRate, record.bytesPerSample, record.channels,
                                  coded ? 1 : 0, &channelParams, 0, pitchOffset, &ranges, &spare);
}

// ---- sample ----

SampleOstvari::SampleOstvari(SampleBankOstvari* owner, int sampleIndex) : bank(owner), index(sampleIndex)
{
    // The source keeps this address, so a sample must stay where it was constructed; the bank
    // holds it by unique_ptr for its whole life.
    ownSource.Attach(owner, this);
}

int SampleOstvari::GetLoopTune() const
{
    // In tenths of a cent: 5 cents and -3 tenths give 47.
    return record.loopTuneCents * 10 + record.loopTuneTenths;
}

int64_t SampleOstvari::GetStartOffset(int n) const
{
    return n >= 0 && n < kLegacyStartOffsets ? record.startOffset[n] : 0;
}

int64_t SampleOstvari::GetReverseStart() const
{
    // A record whose start lies past its end yields an empty span at the end instead of an
    // inverted one.
    return std::min(record.reverseStart, record.reverseEnd);
}

SampleOstvari::DecoderValues SampleOstvari::GetDecoderValues(int n, int channel) const
{
    if (n < 0 || n >= kLegacyStartOffsets || channel < 0 || channel >= kLegacyChannels)
        return {};
    return decoderValues[channel][n];
}

DecoderState SampleOstvari::GetDecoderState(int n, int channel) const
{
    const DecoderValues values = GetDecoderValues(n, channel);
    // Keeps the upper 16 of each value's 32 bits: 0x12345678 becomes 0x1234.
    return {static_cast<int16_t>(values[0] >> 16), static_cast<int16_t>(values[1] >> 16)};
}

// The order is fixed: the link decides what GetSource answers, and both the decoder states and the
// cache plan depend on that. The linked sample's record must have been applied earlier; until then
// its flags are zero, so it does not count as coded, and applying it later would reset the data
// end raised here.
void SampleOstvari::Apply(const uint8_t* bytes)
{
    record = LegacySampleRecord::Parse(bytes);
    dataEnd = std::max(record.end, record.reverseEnd);

    // A link to a sample the bank does not hold, or to itself, names no data: the sample
    // then plays its own.
    linked = nullptr;
    if (record.linkedIndex != kLegacyNoLinkedSample && record.linkedIndex != index)
        linked = bank->GetSampleOstvari(record.linkedIndex);
    // The linked source has to cover the frames this sample plays from it. The end is only raised,
    // so other samples sharing that source keep their reach.
    if (linked != nullptr && dataEnd > linked->GetOwnSource().GetNumFrames())
        linked->dataEnd = dataEnd;

    // Rates above the int range are clamped, as the conversion would otherwise turn them negative.
    pitchOffset = GetPitchOffsetForRate(static_cast<int>(std::min<uint32_t>(record.sampleRate, 0x7FFFFFFF)));
    // ComputeDecoderStates may be skipped or may give up early; clearing first ensures that no
    // states of an earlier record survive.
    for (auto& channel : decoderValues)
        for (DecoderValues& values : channel)
            values = {};
    if (GetSource().IsEncoded())
        ComputeDecoderStates();
    PlanStartCache();
}

// Runs the decoder over the coded frames up to the largest start offset and keeps the
// two values a decoder needs to continue at each start offset. The offsets come from the
// peer: the frames read never go past the sample's data nor past the file.
void SampleOstvari::ComputeDecoderStates()
{
    // The data and coefficients come from the played source, but the start offsets from this
    // sample's own record.
    SampleDataSourceOstvari& source = GetSource();
    const int channels = source.GetNumChannels();
    if (channels <= 0)
        return;
    int64_t frames = 0;
    // Offsets with the top bit set turn negative in the cast and drop out of the maximum, so they
    // cannot force a huge read.
    for (uint32_t offset : record.startOffset)
        frames = std::max<int64_t>(frames, static_cast<int32_t>(offset));
    frames = std::min<int64_t>(frames, source.GetNumFrames());
    if (frames <= 0)
        return;

    BinaryFileRead file;
    const std::string path = source.GetPcmFilePath();
    if (!file.Open(path))
        return;
    // Takes the smaller of the two sizes, so that neither a wrong stored size nor a truncated file
    // lets the read run past the data.
    const int64_t stored =
        std::min<int64_t>(SampleBankBase::ReadMonolithicPcmDataSize(path), file.GetSize() - kPcmHeaderSize);
    if (int64_t(source.GetDataOffset()) + frames * channels > stored
        || !file.Seek(kPcmHeaderSize + int64_t(source.GetDataOffset()), 0))
        return;

    const int decodedChannels = channels == 2 ? 2 : 1;
    // Decoding starts at frame 0 with zero rings, as the coder did. Each value depends on the two
    // before it, so no frame can be skipped, and the rings carry over from piece to piece.
    int32_t rings[kLegacyChannels][kCodedRingSize] = {};
    DecoderValues found[kLegacyChannels][kLegacyStartOffsets] = {};
    std::vector<uint8_t> piece(
        static_cast<size_t>(std::min(frames, sample_bank_ostvari::kDecodePieceFrames) * channels));
    for (int64_t start = 0; start < frames; start += sample_bank_ostvari::kDecodePieceFrames)
    {
        const int64_t count = std::min(sample_bank_ostvari::kDecodePieceFrames, frames - start);
        if (!file.Read(piece.data(), static_cast<size_t>(count * channels)))
            return;
        for (int64_t i = 0; i < count; ++i)
        {
            // The ring slot follows the frame number within the sample, not within the piece: 8192
            // leaves remainder 2 when divided by 3, so restarting at i would pick the wrong slots
            // from the second piece on.
            const int64_t j = start + i;
            for (int c = 0; c < decodedChannels; ++c)
            {
                const DecoderPair pair = source.GetDecoderPair(c);
                // A coded value is one signed byte, so 0xFF is -1. The stride is the full channel
                // count even though at most two channels are decoded.
                int32_t value = static_cast<int8_t>(piece[static_cast<size_t>(i * channels + c)]);
                CodedSampleDecodeStep(value, pair.c0, pair.c1, 2, rings[c], true, j, nullptr);
                // After frame j the newest value lies in slot 2 - j % 3 and the one before it in
                // (3 - j % 3) % 3. For start offset 5, j is 4, so slot 1 holds y[4] and slot 2
                // holds y[3]. The search does not stop at a match, as several offsets may be
                // equal. Offset 0 keeps zeros, the state at the start of the data.
                for (int k = 0; k < kLegacyStartOffsets; ++k)
                    if (static_cast<int32_t>(record.startOffset[k]) > 0 && record.startOffset[k] == j + 1)
                        found[c][k] = {rings[c][2 - j % 3], rings[c][(3 - j % 3) % 3]};
            }
        }
    }
    // Copied only after the last piece, so a failed read leaves zeros throughout rather than
    // states for some offsets only.
    std::copy(&found[0][0], &found[0][0] + kLegacyChannels * kLegacyStartOffsets, &decoderValues[0][0]);
}

// The ranges go to the played source, so samples that share one through links add to the same
// plan.
void SampleOstvari::PlanStartCache()
{
    SampleDataSourceOstvari& source = GetSource();
    // Held in 64 signed bits so that subtracting from an end of 0 goes negative instead of
    // wrapping round.
    const int64_t end = record.end;
    const bool whole =
        end - int64_t(record.startOffset[0]) - 1 <= sample_bank_ostvari::kStartCacheFrames || IsCachedWhole();
    // Reverse playback needs a single range, taken from the loop start to the last frame; the
    // start offsets are not planned.
    if (IsReverse())
    {
        source.AddStartCacheRange(record.loopStart, end - 1, true, whole);
        return;
    }
    for (uint32_t offset : record.startOffset)
        source.AddStartCacheRange(offset, end - 1, false, whole);
    source.AddStartCacheRange(GetReverseStart(), record.reverseEnd, true, whole);
}

// ---- key zone ----

ZoneLevels MultiSampleKeyZoneOstvari::GetLevels() const
{
    // Turns percent into factors: 100.0 becomes 1.0.
    return {levelA * 0.01f, levelB * 0.01f};
}

int MultiSampleKeyZoneOstvari::RoundedParameter(int n) const
{
    // Halves round away from zero: 50.5 gives 51 and -50.5 gives -51. n must be 0 to 6.
    return static_cast<int>(std::lround(parameters[n]));
}

// The bottom key is not in the record; ApplyKeyZoneRecord derives it from the neighbouring zones.
// Bytes 10 and 17 to 19 are kept in raw only.
void MultiSampleKeyZoneOstvari::Apply(const uint8_t* bytes, SampleBase* zoneSample)
{
    std::copy(bytes, bytes + kLegacyKeyZoneRecordSize, raw.begin());
    sampleIndex = sample_bank_ostvari::Read16(bytes);
    // Selections above 2 fall back to 0.
    channelSelect = bytes[2] <= 2 ? bytes[2] : 0;
    topKey = bytes[3];
    originalKey = bytes[4];
    flags = bytes[5];
    tuneCents = static_cast<int16_t>(sample_bank_ostvari::Read16(bytes + 6));
    levelA = LegacyPercent(static_cast<int8_t>(bytes[8]));
    parameters[0] = LegacyCentred(bytes[9]);
    for (int n = 1; n <= 6; ++n)
        parameters[n] = LegacyPercent(static_cast<int8_t>(bytes[10 + n]));
    tuneTenths = static_cast<int8_t>(bytes[20]);
    levelB = LegacyPercent(static_cast<int8_t>(bytes[21]));
    sample = zoneSample;
}

void MultiSampleKeyZoneOstvari::ApplyDrum(const uint8_t* bytes, SampleBase* zoneSample)
{
    // Only the first kLegacyKeyZoneRecordSize bytes are kept; the drum record is longer, and raw
    // has no room for its rest.
    std::copy(bytes, bytes + kLegacyKeyZoneRecordSize, raw.begin());
    sampleIndex = sample_bank_ostvari::Read16(bytes);
    channelSelect = 0;
    topKey = 127;
    originalKey = 60;
    // Bit 0 is what IsFixedPitch tests.
    flags = 1;
    levelA = 0.0f;
    levelB = 0.0f;
    parameters[0] = -100.0f;
    std::fill(parameters + 1, parameters + 7, 0.0f);
    sample = zoneSample;
}

// ---- multisample ----

MultiSampleOstvari::MultiSampleOstvari(SampleBankOstvari* owner, int multiSampleIndex)
    : MultiSampleBase(owner, multiSampleIndex)
{
}

std::string MultiSampleOstvari::GetAuthor() const
{
    return GetVendorName(kVendorTavu);
}

MultiSampleKeyZoneBase* MultiSampleOstvari::GetKeyZone(int zone)
{
    // zone counts from this multisample's first zone. Only the bank's limits are checked, so the
    // caller must keep it below GetNumKeyZones or it reaches zones of another multisample.
    return static_cast<SampleBankOstvari*>(bank)->GetKeyZoneOstvari(firstKeyZone + zone);
}

void MultiSampleOstvari::Apply(const uint8_t* bytes)
{
    firstKeyZone = sample_bank_ostvari::Read16(bytes);
    keyZoneCount = bytes[2];
    kindCode = bytes[3];
    std::copy(bytes + kLegacyNameOffset, bytes + kLegacyNameOffset + kLegacyNameLength, name.begin());
}

void MultiSampleOstvari::ApplyDrum(const uint8_t* bytes, uint16_t keyZone)
{
    // The first two bytes of a drum record hold the sample index, not a first zone, so the zone
    // comes from the caller.
    firstKeyZone = keyZone;
    keyZoneCount = 1;
    kindCode = bytes[3];
    std::copy(bytes + kLegacyNameOffset, bytes + kLegacyNameOffset + kLegacyNameLength, name.begin());
}

// ---- bank ----

SampleBankOstvari::SampleBankOstvari(EngineContext* context, uint16_t bankNumber)
    : SampleBankBase(context, MakeObjectIdFolder(FileSystem::GetInstance()->GetCollectionsPath().toString(),
                                                 ObjectId(kVendorTavu, kDataTypeSample, bankNumber, kBankIndex)))
{
    SetBankId(ObjectId(kVendorTavu, kDataTypeSample, bankNumber, kBankIndex));
}

SampleBankOstvari::~SampleBankOstvari()
{
    // Zones point at samples and samples at one another: all of them go before the base.
    multiSamples.clear();
    // Left to themselves, the members would be destroyed in reverse order of declaration, samples
    // first.
    keyZones.clear();
    samples.clear();
}

MultiSampleOstvari* SampleBankOstvari::GetMultiSampleOstvari(int index) const
{
    return index >= 0 && index < GetNumMultiSamples() ? multiSamples[size_t(index)].get() : nullptr;
}

MultiSampleKeyZoneOstvari* SampleBankOstvari::GetKeyZoneOstvari(int index) const
{
    return index >= 0 && index < GetNumKeyZones() ? keyZones[size_t(index)].get() : nullptr;
}

SampleOstvari* SampleBankOstvari::GetSampleOstvari(int index) const
{
    return index >= 0 && index < GetNumSamples() ? samples[size_t(index)].get() : nullptr;
}

void SampleBankOstvari::Resize(int multiSampleCount, int keyZoneCount, int sampleCount)
{
    // Zones and samples that go must not be pointed at by what stays.
    if (sampleCount < GetNumSamples())
    {
        // Zones keep their sample index and lose just the pointer.
        for (auto& zone : keyZones)
            if (zone->GetSampleIndex() >= sampleCount)
                zone->DetachSample();
        // A sample that loses its link goes back to its own source.
        for (int i = 0; i < sampleCount; ++i)
            if (SampleOstvari* linked = samples[size_t(i)]->GetLinkedSample();
                linked != nullptr && linked->index >= sampleCount)
                samples[size_t(i)]->linked = nullptr;
    }
    // Negative counts empty the list. The lists hold pointers, so growing them moves no object and
    // addresses held elsewhere stay valid.
    multiSamples.resize(static_cast<size_t>(std::max(multiSampleCount, 0)));
    for (int i = 0; i < GetNumMultiSamples(); ++i)
        if (!multiSamples[size_t(i)])
            multiSamples[size_t(i)] = std::make_unique<MultiSampleOstvari>(this, i);
    keyZones.resize(static_cast<size_t>(std::max(keyZoneCount, 0)));
    for (auto& zone : keyZones)
        if (!zone)
            zone = std::make_unique<MultiSampleKeyZoneOstvari>();
    samples.resize(static_cast<size_t>(std::max(sampleCount, 0)));
    for (int i = 0; i < GetNumSamples(); ++i)
        if (!samples[size_t(i)])
            samples[size_t(i)] = std::make_unique<SampleOstvari>(this, i);
}

bool SampleBankOstvari::ApplyMultiSampleRecord(int index, const uint8_t* bytes)
{
    MultiSampleOstvari* multiSample = GetMultiSampleOstvari(index);
    if (multiSample == nullptr)
        return false;
    // The record is applied before its range is checked. With 10 zones, first 8 and count 2 pass,
    // while count 3 gives false with the new values in place.
    multiSample->Apply(bytes);
    const int first = multiSample->GetFirstKeyZone();
    return first <= GetNumKeyZones() && first + multiSample->GetNumKeyZones() <= GetNumKeyZones();
}

bool SampleBankOstvari::ApplyKeyZoneRecord(int index, const uint8_t* bytes)
{
    MultiSampleKeyZoneOstvari* zone = GetKeyZoneOstvari(index);
    if (zone == nullptr)
        return false;
    const int sampleIndex = sample_bank_ostvari::Read16(bytes);
    zone->Apply(bytes, GetSampleOstvari(sampleIndex));
    if (sampleIndex > GetNumSamples())
        return false;

    // Finds the multisample whose range holds this zone, which is why multisample records must
    // come first. Without one the zone keeps its fields, but no key range is worked out.
    const auto owner = std::find_if(multiSamples.begin(), multiSamples.end(),
                                    [index](const auto& multiSample) { return multiSample->Contains(index); });
    if (owner == multiSamples.end())
        return false;
    // Zones sent in order get contiguous key ranges.
    const int first = (*owner)->GetFirstKeyZone();
    const int last = first + (*owner)->GetNumKeyZones() - 1;
    // The first zone starts at key 0 and the others just above the previous top key: tops of 47
    // and 71 give bottoms of 0 and 48.
    if (index == first)
        zone->SetBottomKey(0);
    else if (MultiSampleKeyZoneOstvari* previous = GetKeyZoneOstvari(index - 1))
        zone->SetBottomKey(previous->GetTopKey() + 1);
    // The next zone's bottom depends on this top key, so it is updated too; resending one record
    // then keeps the ranges contiguous. The last zone stops here, as the next one belongs to
    // another multisample.
    if (index != last)
        if (MultiSampleKeyZoneOstvari* next = GetKeyZoneOstvari(index + 1))
            next->SetBottomKey(zone->GetTopKey() + 1);
    return true;
}

bool SampleBankOstvari::ApplyDrumSampleRecord(int drumIndex, int drumCount, const uint8_t* bytes)
{
    // Drums take the last drumCount places of both lists, which must already have their final
    // sizes: with 20 zones and 4 drums, drum 1 uses zone 17. A drumCount larger than a list can
    // give a negative index, which finds nothing.
    const int keyZone = GetNumKeyZones() - drumCount + drumIndex;
    const int multiSampleIndex = GetNumMultiSamples() - drumCount + drumIndex;
    MultiSampleKeyZoneOstvari* zone = GetKeyZoneOstvari(keyZone);
    MultiSampleOstvari* multiSample = GetMultiSampleOstvari(multiSampleIndex);
    // Both objects are looked up before either is changed, so a missing one leaves the other
    // untouched.
    if (zone == nullptr || multiSample == nullptr)
        return false;
    const int sampleIndex = sample_bank_ostvari::Read16(bytes);
    zone->ApplyDrum(bytes, GetSampleOstvari(sampleIndex));
    if (sampleIndex > GetNumSamples())
        return false;
    multiSample->ApplyDrum(bytes, static_cast<uint16_t>(keyZone));
    return true;
}

void SampleBankOstvari::ApplySampleRecord(int index, const uint8_t* bytes)
{
    // An index outside the list is ignored, and the caller is not told.
    if (SampleOstvari* sample = GetSampleOstvari(index))
        sample->Apply(bytes);
}

ObjectId SampleBankOstvari::GetMultiSampleId(int index) const
{
    return ObjectId(kVendorTavu, kDataTypeMultiSample, GetBankId().GetBankNumber(), index);
}
} // namespace Corvane
