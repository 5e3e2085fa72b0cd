/*
 * Translates references into an old instrument's bank into references to a newly uploaded one.
 * ImportLegacyMetadata reads the old bank's metadata front to back through MetadataReader, which
 * bounds each read by the bytes left, then looks up the old record names among the new bank's
 * multisamples and collects the results in a map keyed by old UUID and index. Stereo pairs fill
 * the map before single records do, so a paired record keeps its left or right channel.
 * WriteRemapTable stores the finished map as one protobuf message beside the bank's metadata;
 * input rejected earlier leaves that table unwritten.
 */
#include "LegacyMetadataImport.h"

#include "BinaryFileRead.h"
#include "CodedStreamOutput.h"
#include "FileSystem.h"
#include "SampleBankOstvari.h"

#include "Bank/PCM/MeridoxSupport/MeridoxMultiSampleRemapping.pb.h"

#include <Poco/Path.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace Corvane
{
namespace
{
constexpr char kMagic[8] = {'Z', 'E', 'L', 'K', 'A', 'M', 'T', 'D'};
// Lower versions are refused; a higher one is read with the same layout.
constexpr uint16_t kMinVersion = 3;
constexpr int kNumCounts = 11;
// Counts c0 (multisamples), c1 and c2 (records skipped), c3 (drums), c5 and c6 (pairs).
constexpr int kMultiSampleCount = 0;
constexpr int kSkippedCount1 = 1;
constexpr int kSkippedCount2 = 2;
constexpr int kDrumCount = 3;
constexpr int kStereoPairCount = 5;
constexpr int kStereoDrumPairCount = 6;
constexpr size_t kPairBytes = 4;
constexpr size_t kMultiSampleRecordBytes = 28;
constexpr size_t kSkippedRecord1Bytes = 23;
constexpr size_t kSkippedRecord2Bytes = 62;
constexpr size_t kDrumRecordBytes = 27;
// The name lies at the start of multisample and drum records alike; both record sizes exceed 24
// bytes, so NameOf stays inside the record.
constexpr size_t kNameBytes = 24;
// Bank numbers of the old instrument's banks start here.
constexpr int32_t kLegacyBankBase = 32768;

using ChannelSelect = TavuProtocolMessage::SampleReference::ChannelSelect;
using Key = std::pair<std::array<uint8_t, 16>, int32_t>;

// What an old reference turns into. An id that came from a name without a match is written to the
// table as well.
struct Target
{
    ObjectId id;
    ChannelSelect channel = TavuProtocolMessage::SampleReference::CHANNEL_SELECT_ORIGINAL;
};

// Reads only what the file holds: no count from the file sizes an allocation beyond it.
class MetadataReader
{
public:
    explicit MetadataReader(BinaryFileRead& source) : file(source), remaining(source.GetSize()) {}

    bool Read(void* bytes, size_t count)
    {
        if (int64_t(count) > remaining || !file.Read(bytes, count))
            return false;
        remaining -= int64_t(count);
        return true;
    }

    bool ReadArray(uint32_t count, size_t recordBytes, std::vector<uint8_t>& bytes)
    {
        // Widened before multiplying: 1073741824 records of 4 bytes make 4294967296, which would
        // wrap to 0 in 32 bits and pass the check below.
        const uint64_t total = uint64_t(count) * recordBytes;
        if (total > uint64_t(remaining))
            return false;
        bytes.resize(static_cast<size_t>(total));
        return Read(bytes.data(), bytes.size());
    }

private:
    BinaryFileRead& file;
    int64_t remaining;
};

uint16_t ReadLittle16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadLittle32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

std::string NameOf(const std::vector<uint8_t>& records, size_t recordBytes, uint32_t index)
{
    // Takes the full 24 bytes, padding included; FindInRange trims them. The caller must have
    // checked that index is below the record count.
    const uint8_t* name = records.data() + size_t(index) * recordBytes;
    return std::string(reinterpret_cast<const char*>(name), kNameBytes);
}

ObjectId FindInRange(const SampleBankOstvari& bank, int first, const std::string& name)
{
    const std::string wanted = TrimLegacyName(name);
    const int count = bank.GetNumMultiSamples();
    // Two passes, so an exact match further on beats an earlier prefix match: with "Piano 2" at 0
    // and "Piano" at 5, "Piano" finds 5. A negative first, from a drum count above the bank's
    // size, starts at 0.
    for (int i = std::max(first, 0); i < count; ++i)
        if (bank.GetMultiSampleOstvari(i)->GetName() == wanted)
            return bank.GetMultiSampleId(i);
    for (int i = std::max(first, 0); i < count; ++i)
        if (bank.GetMultiSampleOstvari(i)->GetName().compare(0, wanted.size(), wanted) == 0)
            return bank.GetMultiSampleId(i);
    return ObjectId();
}

bool WriteRemapTable(const std::map<Key, Target>& map, const std::string& bankMetadataPath)
{
    TavuProtocolMessage::MeridoxMultiSampleRemapping remapping;
    // The map's order, UUID bytes first and then index, becomes the order of the table's entries,
    // and an old reference appears once.
    for (const auto& [key, target] : map)
    {
        auto* remap = remapping.add_remap();
        remap->mutable_old_multisample()->set_uuid(std::string(key.first.begin(), key.first.end()));
        remap->mutable_old_multisample()->set_index(key.second);
        remap->mutable_new_multisample()->set_uuid(target.id.ToBytes());
        remap->mutable_new_multisample()->set_channel_select(target.channel);
    }
    Poco::Path path(bankMetadataPath);
    path.setFileName(kLegacyRemapTableName);
    CodedStreamOutput output;
    if (!output.OpenFile(path.toString(), 0, true, false))
        return false;
    output.WriteMessage(remapping);
    return output.Finish();
}
} // namespace

std::string GetLegacyMetadataPath(int32_t bankNumber)
{
    // 32768 gives Bank00 and 32769 gives Bank01; a negative number is used as it stands, so -3
    // gives Bank-3.
    const int32_t legacyNumber = bankNumber >= 0 ? bankNumber - kLegacyBankBase : bankNumber;
    char folder[32];
    std::snprintf(folder, sizeof folder, "Bank%02d", legacyNumber);
    Poco::Path path(FileSystem::GetInstance()->GetInternalPath());
    path.makeDirectory();
    path.pushDirectory("MeridoxSampleBankMetaData");
    path.pushDirectory(folder);
    path.setFileName("BankMetaData.img");
    return path.toString();
}

std::array<uint8_t, 16> MakeLegacyReferenceUuid(int32_t bankNumber, bool stereo)
{
    // Reference numbers skip 1: bank 32768 becomes 0, 32769 becomes 2, and a negative number
    // stays. The last byte is then 4 for the mono and 5 for the stereo form of bank 32769; for -1
    // the low byte 255 doubles to 510 and is cut to 254, or 255 for stereo.
    int32_t reference = bankNumber;
    if (bankNumber == kLegacyBankBase)
        reference = 0;
    else if (bankNumber >= 0)
        reference = bankNumber - (kLegacyBankBase - 1);
    const auto low = static_cast<uint8_t>(reference & 0xFF);
    std::array<uint8_t, 16> uuid{'T', 'A', 'V', 'U', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 0};
    uuid[15] = static_cast<uint8_t>(low * 2 + (stereo ? 1 : 0));
    return uuid;
}

ObjectId FindMultiSampleByName(const SampleBankOstvari& bank, const std::string& name)
{
    return FindInRange(bank, 0, name);
}

ObjectId FindDrumMultiSampleByName(const SampleBankOstvari& bank, int drumCount, const std::string& name)
{
    // Relies on the drums filling the end of the bank: with 13 multisamples of which 3 are drums,
    // the search covers 10 to 12.
    return FindInRange(bank, bank.GetNumMultiSamples() - drumCount, name);
}

bool ImportLegacyMetadata(const SampleBankOstvari& bank, int drumCount, int32_t bankNumber,
                          const std::string& bankMetadataPath)
{
    BinaryFileRead file;
    if (!file.Open(GetLegacyMetadataPath(bankNumber)))
        return false;
    MetadataReader reader(file);
    char magic[sizeof kMagic];
    uint8_t version[2];
    if (!reader.Read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0
        || !reader.Read(version, sizeof version) || ReadLittle16(version) < kMinVersion)
    {
        std::cout << "Bad metadata file" << std::endl;
        return false;
    }
    // All eleven counts are read although six are used, because the arrays begin after the last
    // one.
    uint8_t countBytes[kNumCounts * 4];
    if (!reader.Read(countBytes, sizeof countBytes))
    {
        std::cout << "Read array sizes failed" << std::endl;
        return false;
    }
    uint32_t counts[kNumCounts];
    for (int i = 0; i < kNumCounts; ++i)
        counts[i] = ReadLittle32(countBytes + 4 * i);

    std::vector<uint8_t> pairs;
    std::vector<uint8_t> drumPairs;
    std::vector<uint8_t> multiSamples;
    std::vector<uint8_t> skipped;
    std::vector<uint8_t> drums;
    // The reads follow the order of the arrays in the file, not that of the counts. The two
    // skipped kinds are read merely to reach the drum records, so they can share a buffer.
    if (!reader.ReadArray(counts[kStereoPairCount], kPairBytes, pairs)
        || !reader.ReadArray(counts[kStereoDrumPairCount], kPairBytes, drumPairs)
        || !reader.ReadArray(counts[kMultiSampleCount], kMultiSampleRecordBytes, multiSamples)
        || !reader.ReadArray(counts[kSkippedCount1], kSkippedRecord1Bytes, skipped)
        || !reader.ReadArray(counts[kSkippedCount2], kSkippedRecord2Bytes, skipped)
        || !reader.ReadArray(counts[kDrumCount], kDrumRecordBytes, drums))
        return false;

    using Reference = TavuProtocolMessage::SampleReference;
    const auto mono = MakeLegacyReferenceUuid(bankNumber, false);
    const auto stereo = MakeLegacyReferenceUuid(bankNumber, true);
    const uint32_t multiSampleCount = counts[kMultiSampleCount];
    const uint32_t drumRecordCount = counts[kDrumCount];
    std::map<Key, Target> map;

    // A pair naming a record the file does not hold is skipped.
    for (uint32_t i = 0; i < counts[kStereoPairCount]; ++i)
    {
        const uint16_t left = ReadLittle16(pairs.data() + kPairBytes * i);
        const uint16_t right = ReadLittle16(pairs.data() + kPairBytes * i + 2);
        if (left >= multiSampleCount || right >= multiSampleCount)
            continue;
        // The left record's name stands for the pair, and both halves become channels of one new
        // multisample. For pair 0 holding records 4 and 5, stereo 0 maps to the whole, mono 4 to
        // its left and mono 5 to its right channel.
        const ObjectId id = FindMultiSampleByName(bank, NameOf(multiSamples, kMultiSampleRecordBytes, left));
        // The stereo index is the pair's place in the file, so a skipped pair leaves a gap and
        // does not shift the later ones.
        map[{stereo, int32_t(i)}] = {id, Reference::CHANNEL_SELECT_ORIGINAL};
        map[{mono, left}] = {id, Reference::CHANNEL_SELECT_LEFT};
        map[{mono, right}] = {id, Reference::CHANNEL_SELECT_RIGHT};
    }
    // Fills in the records that no pair claimed; the count test protects the left and right
    // entries made above.
    for (uint32_t k = 0; k < multiSampleCount; ++k)
        if (map.count({mono, int32_t(k)}) == 0)
            map[{mono, int32_t(k)}] = {FindMultiSampleByName(bank, NameOf(multiSamples, kMultiSampleRecordBytes, k)),
                                       Reference::CHANNEL_SELECT_ORIGINAL};
    for (uint32_t i = 0; i < counts[kStereoDrumPairCount]; ++i)
    {
        const uint16_t left = ReadLittle16(drumPairs.data() + kPairBytes * i);
        const uint16_t right = ReadLittle16(drumPairs.data() + kPairBytes * i + 2);
        if (left >= drumRecordCount || right >= drumRecordCount)
            continue;
        const ObjectId id = FindDrumMultiSampleByName(bank, drumCount, NameOf(drums, kDrumRecordBytes, left));
        // Drums are numbered after the multisamples, and drum pairs after the other pairs: with
        // 100 multisamples and 20 pairs, drum pair 0 with left record 3 yields stereo 20 and mono
        // 103.
        map[{stereo, int32_t(counts[kStereoPairCount] + i)}] = {id, Reference::CHANNEL_SELECT_ORIGINAL};
        map[{mono, int32_t(multiSampleCount + left)}] = {id, Reference::CHANNEL_SELECT_LEFT};
        map[{mono, int32_t(multiSampleCount + right)}] = {id, Reference::CHANNEL_SELECT_RIGHT};
    }
    for (uint32_t k = 0; k < drumRecordCount; ++k)
    {
        const Key key{mono, int32_t(multiSampleCount + k)};
        if (map.count(key) == 0)
            map[key] = {FindDrumMultiSampleByName(bank, drumCount, NameOf(drums, kDrumRecordBytes, k)),
                        Reference::CHANNEL_SELECT_ORIGINAL};
    }
    return WriteRemapTable(map, bankMetadataPath);
}
} // namespace Corvane
