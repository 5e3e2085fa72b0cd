/*
 * Saves a sample bank in two parts: a precache PCM file holding the cached start ranges of its
 * samples, and a FlatBuffer describing multisamples, key zones and samples. The precache pass
 * copies ranges out of the bank's PCM files and stores their offsets in the sample sources, the
 * same objects that the metadata pass asks to write their own sample data. The metadata is built
 * from the inside out, since a FlatBuffer table can't be started while another is open: strings,
 * vectors and child tables come before their parent. Record values are clamped or dropped on the
 * way so that offsets fit the sample's end.
 */
#include "LegacyImageSave.h"

#include "BinaryFileRead.h"
#include "MonolithicPcmFile.h"
#include "SampleBankOstvari.h"
#include "SampleStartCache.h"

#include <algorithm>
#include <array>

namespace Corvane
{
namespace
{
constexpr int kInitialBufferBytes = 1024;
constexpr size_t kCopyPieceBytes = 8192;
constexpr int kStartOffset7 = 7;
constexpr int kStartOffset8 = 8;

// The bytes of a PCM file's data area that are really there.
int64_t AvailableData(const std::string& path, BinaryFileRead& file)
{
    // The smaller size wins, which covers both a header that claims more data than the file holds
    // and a file with further bytes after its data area. A file shorter than the header would give
    // a negative size, hence the floor of 0.
    const int64_t inFile = file.GetSize() - kPcmHeaderSize;
    return std::max<int64_t>(0, std::min<int64_t>(SampleBankBase::ReadMonolithicPcmDataSize(path), inFile));
}

// Appends the length bytes from position first of the data area, zeros past available.
bool CopyRange(BinaryFileRead& file, int64_t available, int64_t first, int64_t length, MonolithicPcmFile& precache)
{
    std::array<uint8_t, kCopyPieceBytes> piece{};
    // One seek is enough: the reads that follow are consecutive, and once a piece runs past the
    // available data no later piece reads again.
    if (!file.Seek(kPcmHeaderSize + first, 0))
        return false;
    for (int64_t done = 0; done < length;)
    {
        const size_t count = static_cast<size_t>(std::min<int64_t>(length - done, kCopyPieceBytes));
        const int64_t position = first + done;
        // With available 10000, first 4000 and length 9000, the first piece of 8192 reads 6000
        // bytes and zeroes 2192; the second, 808 bytes from position 12192, is all zeros.
        const size_t inData = static_cast<size_t>(std::clamp<int64_t>(available - position, 0, int64_t(count)));
        if (inData > 0 && !file.Read(piece.data(), inData))
            return false;
        // The buffer is reused, so without this fill the tail of a short piece would repeat bytes
        // of the piece before.
        std::fill(piece.begin() + static_cast<std::ptrdiff_t>(inData),
                  piece.begin() + static_cast<std::ptrdiff_t>(count), uint8_t(0));
        precache.AppendData(piece.data(), count);
        done += int64_t(count);
    }
    return true;
}

uint32_t AtMostLast(uint32_t value, uint32_t end)
{
    // Limits an offset to the last position before end, for example 250 to 99 when end is 100. An
    // end of 0 is handled apart because end - 1 would wrap to the largest unsigned value and limit
    // nothing.
    return end == 0 ? 0 : std::min(value, end - 1);
}

// One or two points: channel 0 always, channel 1 when it holds anything.
flatbuffers::Offset<PointList> WritePointList(flatbuffers::FlatBufferBuilder& builder, const SampleOstvari& sample,
                                              int n)
{
    std::vector<flatbuffers::Offset<Point>> points;
    for (int channel = 0; channel < kLegacyChannels; ++channel)
    {
        // Channel 0 goes in even when both its values are 0, so the list is never empty and a
        // point's place in it still tells its channel.
        const SampleOstvari::DecoderValues values = sample.GetDecoderValues(n, channel);
        if (channel == 0 || values[0] != 0 || values[1] != 0)
            points.push_back(CreatePoint(builder, values[0], values[1]));
    }
    return CreatePointList(builder, builder.CreateVector(points));
}

// Lets WriteLegacySample leave a start's list out entirely when no channel has values;
// WritePointList on its own would still write a zero point.
bool HasDecoderValues(const SampleOstvari& sample, int n)
{
    for (int channel = 0; channel < kLegacyChannels; ++channel)
    {
        const SampleOstvari::DecoderValues values = sample.GetDecoderValues(n, channel);
        if (values[0] != 0 || values[1] != 0)
            return true;
    }
    return false;
}
} // namespace

bool WriteLegacyPrecacheFile(SampleBankOstvari& bank, const std::string& bankName)
{
    const ObjectId& bankId = bank.GetBankId();
    MonolithicPcmFile precache(bank.GetBankPath(), bankName, kVendorTavu, bankId.GetBankNumber(), kPrecacheIndex, 0);
    if (!precache.WriteHeader(true))
        return false;

    // Counts the bytes appended so far, without the file header. It has to advance by exactly what
    // CopyRange appends, or the offsets of all following ranges would be wrong.
    int64_t offset = 0;
    for (int i = 0; i < bank.GetNumSamples(); ++i)
    {
        SampleOstvari* sample = bank.GetSampleOstvari(i);
        // A linked sample is saved as a reference to another sample, so it contributes no ranges
        // here.
        if (sample->GetLinkedSample() != nullptr)
            continue;
        SampleDataSourceOstvari& source = sample->GetOwnSource();
        std::vector<uint32_t> offsets;
        if (source.GetNumStartCaches() > 0)
        {
            const std::string path = bank.GetPcmFilePath(source.GetPcmFileIndex());
            BinaryFileRead file;
            if (!file.Open(path))
                return false;
            const int64_t available = AvailableData(path, file);
            for (size_t r = 0; r < source.GetNumStartCaches(); ++r)
            {
                const SampleStartCache* range = source.GetStartCache(r);
                // A range whose frames never arrived would point the bank at bytes it lacks.
                if (int64_t(range->GetLast()) >= available)
                    return false;
                // The last position is inclusive, hence the + 1; a range from 0 to 99 takes 100
                // bytes plus the tail. Only the range itself has to be present in the file: a tail
                // that runs past the available data is filled with zeros. The sum is done in 64
                // bits so that the limit check sees the true length.
                const int64_t length = int64_t(range->GetLast()) - range->GetFirst() + 1 + SampleStartCache::kTailBytes;
                if (offset + length > int64_t(MonolithicPcmFile::kMaxDataLength))
                    return false;
                // The offset is recorded before it advances, so it names the range's first byte,
                // and entry r belongs to start cache r.
                offsets.push_back(static_cast<uint32_t>(offset));
                offset += length;
                if (!CopyRange(file, available, range->GetFirst(), length, precache))
                    return false;
            }
        }
        // A source without start caches is given an empty list. Sources handled before a failure
        // have already received their offsets when the function returns false.
        source.SetPrecacheOffsets(std::move(offsets));
    }
    precache.WriteObjectInfo();
    return precache.Finish();
}

std::vector<uint32_t> LegacyAdditionalStartOffsets(const SampleOstvari& sample)
{
    const LegacySampleRecord& record = sample.GetRecord();
    std::vector<uint32_t> offsets;
    // Clamping comes first, because it can create the zeros and repeats that the loops below trim.
    for (int n = 1; n <= 6; ++n)
        offsets.push_back(AtMostLast(record.startOffset[n], record.end));
    // Only trailing entries are trimmed, since an entry's index tells which start it belongs to;
    // zeros in between stay. With end 1000, the starts 0, 500, 2000, 2000, 0, 0 become 0, 500,
    // 999, 999 and finally 0, 500, 999. Zeros must go before repeats: the other way round, the
    // zeros at the end would hide the repeated 999.
    while (!offsets.empty() && offsets.back() == 0)
        offsets.pop_back();
    while (offsets.size() >= 2 && offsets[offsets.size() - 1] == offsets[offsets.size() - 2])
        offsets.pop_back();
    return offsets;
}

flatbuffers::Offset<KeyZone> WriteLegacyKeyZone(flatbuffers::FlatBufferBuilder& builder,
                                                const MultiSampleKeyZoneOstvari& zone)
{
    const auto sample = CreateSampleRef(builder, zone.GetSampleIndex(), static_cast<uint8_t>(zone.GetChannel()));
    std::vector<float> levels;
    // Level A is also written when only B is set, so that B keeps index 1: levels 0 and 0.5 give
    // two entries, 0.5 and 0 give one, and two zeros give an empty vector.
    if (zone.GetLevelA() != 0.0f || zone.GetLevelB() != 0.0f)
        levels.push_back(zone.GetLevelA());
    if (zone.GetLevelB() != 0.0f)
        levels.push_back(zone.GetLevelB());
    const auto levelVector = builder.CreateVector(levels);
    flatbuffers::Offset<ZoneParams> parameters;
    bool anyParameter = false;
    for (int n = 0; n < 7; ++n)
        anyParameter = anyParameter || zone.GetZoneParameter(n) != 0.0f;
    // When all seven parameters are 0 the offset stays null, and FlatBuffers then omits the field
    // from the key zone.
    if (anyParameter)
        parameters = CreateZoneParams(builder, zone.GetZoneParameter(0), zone.GetZoneParameter(1),
                                      zone.GetZoneParameter(2), zone.GetZoneParameter(3), zone.GetZoneParameter(4),
                                      zone.GetZoneParameter(5), zone.GetZoneParameter(6));
    // Adding up in whole tenths first leaves a single rounding: 12 cents and 5 tenths give 125 *
    // 0.1 = 12.5. The tenths carry their own sign, so -12 and 5 give -11.5.
    const float tune = static_cast<float>(zone.GetTuneCents() * 10 + zone.GetTuneTenths()) * 0.1f;
    return CreateKeyZone(builder, sample, static_cast<uint8_t>(zone.GetBottomKey() & 0xFF),
                         static_cast<uint8_t>(zone.GetTopKey()), static_cast<uint8_t>(zone.GetOriginalKey()),
                         zone.IsFixedPitch(), tune, levelVector, parameters);
}

flatbuffers::Offset<Sample> WriteLegacySample(flatbuffers::FlatBufferBuilder& builder, SampleOstvari& sample)
{
    const LegacySampleRecord& record = sample.GetRecord();
    const uint32_t end = record.end;

    // The type tag and the untyped union offset have to change together, as a reader picks the
    // table type by the tag alone.
    SampleSource dataType = SampleSource_SampleData;
    flatbuffers::Offset<void> data;
    if (sample.GetLinkedSample() != nullptr)
    {
        dataType = SampleSource_SampleRef;
        data = CreateSampleRef(builder, record.linkedIndex).Union();
    }
    else
    {
        data = sample.GetOwnSource().WriteSampleData(builder).Union();
    }

    const std::vector<uint32_t> additional = LegacyAdditionalStartOffsets(sample);
    const auto listOf = [&](int n) {
        return HasDecoderValues(sample, n) ? WritePointList(builder, sample, n) : flatbuffers::Offset<PointList>();
    };
    const auto start0 = listOf(0);
    const auto start8 = listOf(kStartOffset8);
    const auto start7 = listOf(kStartOffset7);
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<PointList>>> starts1to6;
    if (!additional.empty())
    {
        std::vector<flatbuffers::Offset<PointList>> lists;
        // Writes one list per remaining additional offset, so that entry k of both vectors
        // describes start k + 1. WritePointList is called directly because a FlatBuffers vector of
        // tables can't hold the null offset that listOf may return.
        for (size_t k = 0; k < additional.size(); ++k)
            lists.push_back(WritePointList(builder, sample, static_cast<int>(k) + 1));
        starts1to6 = builder.CreateVector(lists);
    }
    const auto startOffsetData = CreateStartOffsetData(builder, start0, start8, start7, starts1to6);
    const auto additionalVector =
        additional.empty() ? flatbuffers::Offset<flatbuffers::Vector<uint32_t>>() : builder.CreateVector(additional);

    const uint32_t s7 = record.startOffset[kStartOffset7];
    const uint32_t s8 = record.startOffset[kStartOffset8];
    // Starts 7 and 8 are dropped to 0 when they lie at or past end, unlike start 0 and the loop
    // start, which are clamped. Start 7 is also dropped when it repeats start 8: with end 1000 and
    // both at 400, only start 8 is stored.
    const uint32_t startOffset7 = s7 != 0 && s7 != s8 && s7 < end ? s7 : 0;
    const uint32_t startOffset8 = s8 != 0 && s8 < end ? s8 : 0;
    const float loopTune = static_cast<float>(record.loopTuneCents * 10 + record.loopTuneTenths) * 0.1f;
    return CreateSample(builder, dataType, data, AtMostLast(record.startOffset[0], end),
                        AtMostLast(record.loopStart, end), end, startOffset7, startOffset8, additionalVector,
                        record.reverseEnd, std::min(record.reverseStart, record.reverseEnd), loopTune,
                        (record.flags & kLegacyReverse) != 0, (record.flags & kLegacyOneShot) != 0,
                        (record.flags & kLegacyBoost12dB) != 0, (record.flags & kLegacyCacheWhole) != 0,
                        startOffsetData);
}

std::vector<uint8_t> BuildLegacyBankMetadata(SampleBankOstvari& bank, int32_t bankNumber)
{
    flatbuffers::FlatBufferBuilder builder(kInitialBufferBytes);
    std::vector<flatbuffers::Offset<MultiSample>> multiSamples;
    for (int i = 0; i < bank.GetNumMultiSamples(); ++i)
    {
        const MultiSampleOstvari* multiSample = bank.GetMultiSampleOstvari(i);
        std::vector<flatbuffers::Offset<KeyZone>> zones;
        // A later allocation may have cut zones a multisample still names: those are left out.
        for (int z = 0; z < multiSample->GetNumKeyZones(); ++z)
            if (const MultiSampleKeyZoneOstvari* zone = bank.GetKeyZoneOstvari(multiSample->GetFirstKeyZone() + z))
                zones.push_back(WriteLegacyKeyZone(builder, *zone));
        // Even a multisample left without zones is written, with an empty zone vector, so the
        // multisamples that follow keep their indices.
        const auto name = builder.CreateString(multiSample->GetName());
        const auto zoneVector = builder.CreateVector(zones);
        multiSamples.push_back(CreateMultiSample(builder, name, zoneVector, multiSample->GetKindCode()));
    }
    std::vector<flatbuffers::Offset<Sample>> samples;
    // All samples go in, linked ones included and in bank order, because key zones and linked
    // samples refer to them by index.
    for (int i = 0; i < bank.GetNumSamples(); ++i)
        samples.push_back(WriteLegacySample(builder, *bank.GetSampleOstvari(i)));
    // Both strings are kept in locals because CreateBankDirect receives bare character pointers,
    // which must stay valid during the call.
    const std::string vendorName = GetVendorName(kVendorTavu);
    const std::string name = bank.GetName();
    const auto root =
        CreateBankDirect(builder, 0, bankNumber, vendorName.c_str(), name.c_str(), &multiSamples, &samples, nullptr);
    FinishBankBuffer(builder, root);
    // Copies the finished bytes out, as the builder frees its buffer when the function returns.
    return std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}
} // namespace Corvane
