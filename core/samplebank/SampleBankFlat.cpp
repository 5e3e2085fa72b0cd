/*
 * Presents a compiled bank's flatbuffer metadata as samples, key zones and multisamples that read
 * their fields in place from the buffer the bank holds. The bank's constructor builds these views,
 * links references to their targets and decides whether start data comes from the precache or on
 * demand. Validate then compares the metadata with the PCM sizes on disk, and LoadPrecache reads
 * the preloaded start data into pool memory and hands it to the data sources. In monolithic mode
 * SetMonolithicLayout has to come before both, as they take their chunk positions from it.
 */
#include "SampleBankFlat.h"

#include "BinaryFileRead.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "PrecacheMemoryPool.h"
#include "ProductBase.h"
#include "ProgressItem.h"
#include "SampleBankLibrary.h"

#include <Poco/File.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Corvane
{
namespace
{
constexpr char kMakerAuthor[] = "Tavu";

int SaturateToInt(double value)
{
    // A double outside the int range is undefined behaviour to cast, so both ends are cut off
    // before the cast below, which then truncates toward zero.
    if (value >= 2147483647.0)
        return std::numeric_limits<int>::max();
    // The negated comparison also catches NaN, for which every comparison is false; NaN therefore
    // becomes the lowest int.
    if (!(value >= -2147483648.0))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Nearest integer, halves away from zero.
int RoundToInt(float value)
{
    return SaturateToInt(static_cast<double>(std::round(value)));
}

bool FileIsRegular(const std::string& path)
{
    // Poco::File reports filesystem errors by throwing. Such an error counts here as "no such
    // file", so callers have one failure path.
    try
    {
        Poco::File file(path);
        return file.exists() && file.isFile();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Unlike FileIsRegular, this is also true for a directory.
bool FileExists(const std::string& path)
{
    try
    {
        return Poco::File(path).exists();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Reads size bytes in pieces so that cancellation is noticed and progress moves between them. A
// size of 0 succeeds at once without touching buffer.
bool ReadBytes(BinaryFileRead& file, uint8_t* buffer, uint32_t size, ProgressItem* progress, EngineContext* context,
               const std::atomic<bool>& cancel)
{
    for (uint32_t done = 0; done < size;)
    {
        if (cancel.load())
        {
            // On cancel the progress is advanced by all that remains, so this read's share adds up
            // to size. With 100 bytes wanted and 60 done, it advances by 40.
            ContextWriteLock lock(context);
            if (progress != nullptr)
                progress->Advance(static_cast<int32_t>(size - done));
            return false;
        }
        // The last piece is whatever is left, so the read can't run past buffer + size.
        const uint32_t piece = std::min<uint32_t>(SampleStartCache::kReadPieceBytes, size - done);
        if (!file.Read(buffer + done, piece))
            return false;
        done += piece;
        // The lock is taken after the file read and released at the end of each round, so this
        // function doesn't hold it during disk access.
        ContextWriteLock lock(context);
        if (progress != nullptr)
            progress->Advance(static_cast<int32_t>(piece));
    }
    return true;
}
} // namespace

// ---- data source ----

void SampleDataSourceFlat::Init(const SampleData* sampleData, SampleBankFlat* owner, bool fromPrecache)
{
    table = sampleData;
    // The bank has to be set before the caches are built, because BuildStartCaches gets the engine
    // context through GetBank.
    SetBank(owner);
    // With fromPrecache set, the source has no start caches until LoadPrecache calls
    // BuildStartCaches with the loaded block.
    if (!fromPrecache)
        BuildStartCaches(nullptr);
}

void SampleDataSourceFlat::BuildStartCaches(const uint8_t* precacheBlock)
{
    const auto* ranges = table != nullptr ? table->startRanges() : nullptr;
    if (ranges == nullptr)
        return;
    if (precacheBlock == nullptr)
    {
        ReserveStartCaches(ranges->size());
        EngineContext* context = GetBank() != nullptr ? GetBank()->GetContext() : nullptr;
        // Each cache receives this data source's address, so the source must stay where it is. The
        // bank ensures that by keeping its samples in an array that is allocated once.
        for (const StartRange* range : *ranges)
            AddStartCache(std::make_unique<SampleStartCache>(this, range->firstByte(), range->endByte(), context));
        return;
    }
    // A bank marked for preload only after it was opened already has on-demand blocks for
    // the same ranges; the preloaded ones go first so that lookups find them.
    std::vector<std::unique_ptr<SampleStartCache>> preloaded;
    preloaded.reserve(ranges->size());
    // The caches point into the block instead of copying from it here, so the block has to outlive
    // them. LoadPrecache has already checked with PrecacheRangesFit that each offset and length
    // lies inside it.
    for (const StartRange* range : *ranges)
        preloaded.push_back(std::make_unique<SampleStartCache>(this, range->firstByte(), range->endByte(),
                                                               precacheBlock + range->precacheOffset()));
    PrependStartCaches(std::move(preloaded));
}

int64_t SampleDataSourceFlat::GetPcmChunkOffset(int pcmFileIndex) const
{
    return GetBank() != nullptr ? GetBank()->GetPcmChunkOffset(pcmFileIndex) : 0;
}

int SampleDataSourceFlat::GetPcmFileIndex() const
{
    return table != nullptr ? table->pcmFile() : 0;
}

uint32_t SampleDataSourceFlat::GetDataOffset() const
{
    return table != nullptr ? table->pcmOffset() : 0;
}

uint32_t SampleDataSourceFlat::GetNumFrames() const
{
    return table != nullptr ? table->frameCount() : 0;
}

uint8_t SampleDataSourceFlat::GetNumChannels() const
{
    // The fallback is 1 here and in GetBytesPerSample, so a source without a table still has a
    // frame of one byte, not zero.
    return table != nullptr ? table->channels() : 1;
}

int SampleDataSourceFlat::GetBytesPerSample() const
{
    return table != nullptr ? table->bytesPerSample() : 1;
}

int32_t SampleDataSourceFlat::GetPitchOffset() const
{
    // Converts to fixed point with 16 fractional bits: 1.5 becomes 98304. An offset of 40000 would
    // give 2621440000, which doesn't fit an int and is held at the maximum.
    const double value = table != nullptr ? static_cast<double>(table->pitchOffset()) * 65536.0 : 0.0;
    return SaturateToInt(value);
}

uint32_t SampleDataSourceFlat::GetSampleRate() const
{
    return table != nullptr ? table->sampleRate() : 0;
}

bool SampleDataSourceFlat::IsEncoded() const
{
    // Just the value 1 means encoded; any other value is treated as plain PCM.
    return table != nullptr && table->coded() == 1;
}

DecoderPair SampleDataSourceFlat::GetDecoderPair(int channel) const
{
    const auto* params = table != nullptr ? table->channelParams() : nullptr;
    if (params == nullptr || channel < 0 || static_cast<flatbuffers::uoffset_t>(channel) >= params->size())
        return {};
    const auto* pair = params->Get(static_cast<flatbuffers::uoffset_t>(channel))->pair();
    // A pair with any other number of entries is ignored as a whole, and the caller gets a default
    // pair.
    if (pair == nullptr || pair->size() != 2)
        return {};
    // The low 16 bits are reinterpreted as signed, so a stored 65520 (0xFFF0) comes out as -16.
    return {static_cast<int16_t>(pair->Get(0) & 0xFFFF), static_cast<int16_t>(pair->Get(1) & 0xFFFF)};
}

float SampleDataSourceFlat::GetChannelGain(int channel) const
{
    const auto* params = table != nullptr ? table->channelParams() : nullptr;
    // A channel without parameters gets a gain of 1, which leaves its level unchanged.
    if (params == nullptr || channel < 0 || static_cast<flatbuffers::uoffset_t>(channel) >= params->size())
        return 1.0f;
    return params->Get(static_cast<flatbuffers::uoffset_t>(channel))->factor();
}

// ---- sample ----

void SampleFlat::Init(const Sample* sampleTable, SampleFlat* referencedSample)
{
    // The bank calls this once for every sample with no reference, then again for those whose
    // reference resolves, so it must be repeatable.
    table = sampleTable;
    referenced = referencedSample;
}

bool SampleFlat::HasOwnData() const
{
    // Both the union's type tag and its content are checked, since the tag may be set while the
    // content is absent.
    return table != nullptr && table->data_type() == SampleSource_SampleData && table->data_as_SampleData() != nullptr;
}

SampleDataSourceBase* SampleFlat::GetDataSource()
{
    // A reference is only ever made to a sample with data of its own, so this ends after
    // one step.
    return referenced != nullptr ? &referenced->dataSource : &dataSource;
}

int SampleFlat::GetLoopTune() const
{
    // Cents become tenths of a cent, and the fraction is dropped, not rounded: 12.36 gives 123,
    // whereas a key zone's GetTune gives 124 for the same value.
    const float tenths = table != nullptr ? table->loopTuneCents() * 10.0f : 0.0f;
    return SaturateToInt(static_cast<double>(tenths));
}

bool SampleFlat::IsOneShot() const
{
    return table != nullptr && table->oneShot();
}

bool SampleFlat::IsReverse() const
{
    return table != nullptr && table->flag11();
}

bool SampleFlat::IsBoost12dB() const
{
    return table != nullptr && table->boost12dB();
}

bool SampleFlat::IsCachedWhole() const
{
    return table != nullptr && table->flag14();
}

// Start points 0, 7 and 8 have fields of their own, while 1 to 6 share a vector. An unknown n or a
// missing entry gives 0.
int64_t SampleFlat::GetStartOffset(int n) const
{
    if (table == nullptr)
        return 0;
    switch (n)
    {
    case 0:
        return table->startOffset();
    case 7:
        return table->startOffset7();
    case 8:
        return table->startOffset8();
    default:
        break;
    }
    if (n < 1 || n > 6)
        return 0;
    const auto* offsets = table->additionalStartOffsets();
    // The vector counts from 0, so start point 3 is element 2.
    const auto element = static_cast<flatbuffers::uoffset_t>(n - 1);
    return offsets != nullptr && element < offsets->size() ? offsets->Get(element) : 0;
}

int64_t SampleFlat::GetEnd() const
{
    // The end is the last frame, inclusive: a length of 1000 gives 999, and an empty sample gives
    // -1. Widening to 64 bits before subtracting keeps an unsigned 0 from wrapping to a huge
    // value.
    return (table != nullptr ? int64_t(table->length()) : 0) - 1;
}

int64_t SampleFlat::GetLoopStart() const
{
    return table != nullptr ? table->loopStart() : 0;
}

int64_t SampleFlat::GetReverseEnd() const
{
    // An alternate length of 0 means none is set, and the forward end applies.
    if (table != nullptr && table->alternateLength() != 0)
        return int64_t(table->alternateLength()) - 1;
    return GetEnd();
}

int64_t SampleFlat::GetReverseStart() const
{
    if (table == nullptr)
        return 0;
    // An alternate start of 0 likewise counts as not set. With a start offset of 200 the result is
    // then 200, so a reverse start at frame 0 needs a start offset of 0.
    return table->alternateStart() != 0 ? table->alternateStart() : table->startOffset();
}

DecoderState SampleFlat::GetDecoderState(int n, int channel) const
{
    const StartOffsetData* offsets = table != nullptr ? table->startOffsetData() : nullptr;
    if (offsets == nullptr || channel < 0)
        return {};
    // Chooses the point list for n with the same numbering as GetStartOffset. The list stays null
    // for an unknown n or an absent entry, and the result is then a default state.
    const PointList* list = nullptr;
    if (n == 0)
        list = offsets->start0();
    else if (n == 7)
        list = offsets->start7();
    else if (n == 8)
        list = offsets->start8();
    else if (n >= 1 && n <= 6 && offsets->starts1to6() != nullptr
             && static_cast<flatbuffers::uoffset_t>(n - 1) < offsets->starts1to6()->size())
        list = offsets->starts1to6()->Get(static_cast<flatbuffers::uoffset_t>(n - 1));
    const auto* points = list != nullptr ? list->points() : nullptr;
    if (points == nullptr || static_cast<flatbuffers::uoffset_t>(channel) >= points->size())
        return {};
    const Point* point = points->Get(static_cast<flatbuffers::uoffset_t>(channel));
    // The values sit above the low 16 bits, which are dropped: 0x00030000 yields 3.
    return {static_cast<int16_t>(point->a() >> 16), static_cast<int16_t>(point->b() >> 16)};
}

// ---- key zone ----

MultiSampleKeyZoneFlat::MultiSampleKeyZoneFlat(const KeyZone* zoneTable, SampleBase* zoneSample) : table(zoneTable)
{
    // May be null: the bank's GetSample returns null for an index out of range.
    sample = zoneSample;
}

int MultiSampleKeyZoneFlat::GetTune() const
{
    // The getters of this class use table without a check, so a zone must be built with a valid
    // one.
    return RoundToInt(table->tuneCents() * 10.0f);
}

int MultiSampleKeyZoneFlat::GetOriginalKey() const
{
    return table->originalKey();
}

int MultiSampleKeyZoneFlat::GetBottomKey() const
{
    return table->bottomKey();
}

int MultiSampleKeyZoneFlat::GetTopKey() const
{
    return table->topKey();
}

bool MultiSampleKeyZoneFlat::IsFixedPitch() const
{
    return table->fixedPitch();
}

ZoneLevels MultiSampleKeyZoneFlat::GetLevels() const
{
    // Starts from the default levels, so a side without a stored value keeps its default. A single
    // stored value sets just the left side.
    ZoneLevels levels;
    const auto* values = table->levels();
    if (values == nullptr)
        return levels;
    if (values->size() > 0)
        levels.left = values->Get(0) * 0.01f;
    if (values->size() > 1)
        levels.right = values->Get(1) * 0.01f;
    return levels;
}

int MultiSampleKeyZoneFlat::GetParameter(int n) const
{
    const ZoneParams* params = table->zoneParams();
    if (params == nullptr)
        return 0;
    const float values[] = {params->value0(), params->value1(), params->value2(), params->value3(),
                            params->value4(), params->value5(), params->value6()};
    // n isn't checked and must be 0 to 6; the seven public getters in the header pass exactly
    // those.
    return RoundToInt(values[n]);
}

int MultiSampleKeyZoneFlat::GetChannel() const
{
    const int channel = table->sample() != nullptr ? table->sample()->channel() : 0;
    // Channels above 2 read as 0, the same as a zone without a sample entry.
    return channel <= 2 ? channel : 0;
}

bool MultiSampleKeyZoneFlat::HasParameters() const
{
    return table->zoneParams() != nullptr;
}

// ---- multisample ----

MultiSampleFlat::MultiSampleFlat(SampleBankFlat* owner, int multiSampleIndex, const MultiSample* multiSampleTable)
    : MultiSampleBase(owner, multiSampleIndex), table(multiSampleTable)
{
    if (const auto* keyZones = table->keyZones())
    {
        zones.reserve(keyZones->size());
        for (const KeyZone* zone : *keyZones)
        {
            // A zone without a sample entry falls back to index 0, the bank's first sample.
            const int sampleIndex = zone->sample() != nullptr ? zone->sample()->index() : 0;
            // This runs inside the bank's constructor, where the samples exist but have no tables
            // yet. Just their addresses may be taken here.
            zones.emplace_back(zone, owner->GetSample(sampleIndex));
        }
    }
    if (const auto* categories = table->categories())
        for (const flatbuffers::String* text : *categories)
            texts.push_back(text->str());
}

std::string MultiSampleFlat::GetName() const
{
    return table->name() != nullptr ? table->name()->str() : std::string();
}

std::string MultiSampleFlat::GetAuthor() const
{
    // The fallback applies when the field is absent; an author stored as empty text stays empty.
    return table->author() != nullptr ? table->author()->str() : std::string(kMakerAuthor);
}

MultiSampleKeyZoneBase* MultiSampleFlat::GetKeyZone(int zoneIndex)
{
    if (zoneIndex < 0 || static_cast<size_t>(zoneIndex) >= zones.size())
        return nullptr;
    // The zones are filled in the constructor and not changed after, so the pointer holds for the
    // life of the multisample.
    return &zones[static_cast<size_t>(zoneIndex)];
}

Poco::UUID MultiSampleFlat::GetUuid() const
{
    const auto* bytes = table->uuid();
    // A missing or too short id falls back to the one from the base class, so a multisample has an
    // id either way.
    if (bytes == nullptr || bytes->size() < ObjectId::kSize)
        return MultiSampleBase::GetUuid();
    Poco::UUID uuid;
    // Poco copies 16 raw bytes and expects the fields in network byte order.
    uuid.copyFrom(reinterpret_cast<const char*>(bytes->data()));
    return uuid;
}

uint8_t MultiSampleFlat::GetKindCode() const
{
    return table->mode();
}

// ---- bank ----

SampleBankFlat::SampleBankFlat(EngineContext* context, MetadataBuffer buffer, const std::string& bankPath,
                               bool monolithicMode, CollectionPreload preload)
    : SampleBankBase(context, bankPath), metadata(std::move(buffer)), root(GetBank(metadata.get())),
      monolithic(monolithicMode)
{
    // root points into metadata. It can be initialised from it because metadata is declared first
    // in the class; swapping the two members would break this.
    const uint8_t vendorKind =
        root->vendorName() != nullptr ? ParseVendorName(root->vendorName()->str()) : uint8_t(kVendorUnknown);
    // The id keeps the low 16 bits of the bank number, so 65537 becomes 1. It has to be set before
    // the library is asked about the collection below.
    SetBankId(ObjectId(vendorKind, kDataTypeSample, static_cast<uint16_t>(root->bankNumber() & 0xFFFF), kBankIndex));

    // The views exist before they are filled, so that zones can point at their samples.
    sampleCount = root->samples() != nullptr ? root->samples()->size() : 0;
    // Zones, references and start caches keep pointers into this array, so it must not be
    // reallocated once made.
    samples = std::make_unique<SampleFlat[]>(sampleCount);

    const auto* multiSampleTables = root->multiSamples();
    const size_t multiSampleCount = multiSampleTables != nullptr ? multiSampleTables->size() : 0;
    multiSamples.reserve(multiSampleCount);
    for (size_t i = 0; i < multiSampleCount; ++i)
    {
        multiSamples.emplace_back(this, static_cast<int>(i),
                                  multiSampleTables->Get(static_cast<flatbuffers::uoffset_t>(i)));
        // One multisample with a foreign id clears the flag for the whole bank.
        if (!IsTavuVendorUuid(multiSamples.back().GetUuid()))
            onlyMakerIds = false;
    }

    ProductBase* product = ProductBase::GetProduct();
    // Without a product, preloading counts as enabled.
    const bool preloads = product == nullptr || product->PreloadsSampleData(context);
    bool marked = preload == CollectionPreload::kMarked;
    if (!marked && preloads)
    {
        SampleBankLibrary* library = SampleBankLibrary::Get();
        marked = library != nullptr && library->IsCollectionPreloaded(GetBankId());
    }
    // The precache serves as the source when the product preloads, the collection is marked and
    // the file is there. If one of these fails, the data sources build on-demand caches instead.
    fromPrecache = preloads && marked && FileExists(GetPcmFilePath(kPrecacheFileIndex));

    // All samples get their tables before references are resolved, because a reference may name a
    // later sample: for sample 0 pointing at 5, HasOwnData must already work on 5.
    for (size_t i = 0; i < sampleCount; ++i)
        samples[i].Init(root->samples()->Get(static_cast<flatbuffers::uoffset_t>(i)), nullptr);
    int highestPcmFile = 0;
    for (size_t i = 0; i < sampleCount; ++i)
    {
        SampleFlat& sample = samples[i];
        const Sample* table = sample.GetTable();
        if (table->data_type() == SampleSource_SampleRef && table->data_as_SampleRef() != nullptr)
        {
            // Only a sample with data of its own can be referred to: a chain or a loop of
            // references would never reach any data.
            const size_t target = table->data_as_SampleRef()->index();
            // A sample that refers to itself fails this test, since it has no data of its own. An
            // unresolved reference stays null, and ValidateStructure later rejects the bank for
            // it.
            if (target < sampleCount && samples[target].HasOwnData())
                sample.Init(table, &samples[target]);
        }
        if (sample.HasOwnData())
            sample.GetOwnDataSource().Init(table->data_as_SampleData(), this, fromPrecache);
        // A reference to a later sample still reads 0 here because that source has no table yet.
        // The maximum comes out right all the same, as the target adds its own file index on its
        // turn.
        highestPcmFile = std::max(highestPcmFile, sample.GetDataSource()->GetPcmFileIndex());
    }
    // Indices start at 0, so a highest index of 3 needs 4 slots. There is at least one slot, even
    // in a bank without samples.
    SetPcmFileSlotCount(static_cast<size_t>(highestPcmFile) + 1);
}

// The metadata is a member and is destroyed after this body, so the bytes outlive the views that
// read them.
SampleBankFlat::~SampleBankFlat()
{
    // Start caches go with the views; the precache block they point into after them.
    samples.reset();
    multiSamples.clear();
    FreePrecache();
}

std::string SampleBankFlat::GetName() const
{
    return root->name() != nullptr ? root->name()->str() : std::string();
}

MultiSampleBase* SampleBankFlat::GetMultiSample(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= multiSamples.size())
        return nullptr;
    return &multiSamples[static_cast<size_t>(index)];
}

SampleBase* SampleBankFlat::GetSample(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= sampleCount)
        return nullptr;
    return &samples[static_cast<size_t>(index)];
}

int64_t SampleBankFlat::GetPcmChunkOffset(int pcmFileIndex) const
{
    // Without a chunk position the offset is 0, the beginning of a separate PCM file.
    if (!monolithic || pcmFileIndex < 0 || static_cast<size_t>(pcmFileIndex) >= pcmChunkOffsets.size())
        return 0;
    return pcmChunkOffsets[static_cast<size_t>(pcmFileIndex)];
}

void SampleBankFlat::SetMonolithicLayout(int64_t offset, int64_t size, std::vector<int64_t> pcmOffsets,
                                         std::vector<int64_t> pcmSizes)
{
    // The two vectors are parallel and indexed by PCM file slot; ReadPcmDataSizes fails if either
    // is too short for the slots.
    precacheOffset = offset;
    precacheSize = size;
    pcmChunkOffsets = std::move(pcmOffsets);
    pcmChunkSizes = std::move(pcmSizes);
}

uint32_t SampleBankFlat::GetPrecacheSize() const
{
    // Clamped so that the narrowing can't wrap: a negative size gives 0, and one above 32 bits
    // gives 4294967295.
    if (monolithic)
        return static_cast<uint32_t>(std::clamp<int64_t>(precacheSize, 0, std::numeric_limits<uint32_t>::max()));
    return ReadMonolithicPcmDataSize(GetPcmFilePath(kPrecacheFileIndex));
}

bool SampleBankFlat::ValidateStructure() const
{
    if (multiSamples.empty() || sampleCount == 0)
        return false;
    for (size_t i = 0; i < sampleCount; ++i)
    {
        const SampleFlat& sample = samples[i];
        const Sample* table = sample.GetTable();
        // Catches references the constructor couldn't resolve, because of an index out of range or
        // a target without data of its own.
        if (table->data_type() == SampleSource_SampleRef && !sample.IsReference())
            return false;
        if (!sample.HasOwnData())
            continue;
        const SampleData* data = table->data_as_SampleData();
        // Frames of no bytes would make every frame position the same.
        if (data->bytesPerSample() == 0 || data->channels() == 0)
            return false;
        if (const auto* ranges = data->startRanges())
            for (const StartRange* range : *ranges)
                if (range->endByte() < range->firstByte())
                    return false;
    }
    return true;
}

bool SampleBankFlat::ReadPcmDataSizes(std::vector<uint32_t>& sizes)
{
    // Every slot up to the highest index is checked, so a file that no sample uses must exist too.
    const uint32_t slots = GetPcmFileSlotCount();
    sizes.assign(slots, 0);
    for (uint32_t i = 0; i < slots; ++i)
    {
        const std::string path = GetPcmFilePath(static_cast<int>(i));
        int64_t chunkOffset = 0;
        int64_t chunkSize = 0;
        if (monolithic)
        {
            if (i >= pcmChunkOffsets.size() || i >= pcmChunkSizes.size())
                return false;
            chunkOffset = pcmChunkOffsets[i];
            chunkSize = pcmChunkSizes[i];
        }
        else
        {
            if (!FileIsRegular(path))
                return false;
            BinaryFileRead file;
            if (!file.Open(path))
                return false;
            chunkSize = file.GetSize();
        }
        // At least the header has to be there before the size field is read from it.
        if (chunkSize < kPcmHeaderSize)
            return false;
        sizes[i] = ReadMonolithicPcmDataSize(path, chunkOffset);
        // The size claimed in the header may not exceed what follows the header, so later range
        // checks can rely on sizes[i].
        if (int64_t(sizes[i]) > chunkSize - kPcmHeaderSize)
            return false;
    }
    return true;
}

namespace
{
// A player counts frames from a position to the end: a start, loop or reverse position
// past the sample's frames would give a negative count.
bool PositionsLieWithinTheFrames(const Sample& table)
{
    const uint32_t length = table.length();
    // An alternate length may shorten the sample but not extend it.
    if (table.alternateLength() > length)
        return false;
    const uint32_t reverseLength = table.alternateLength() != 0 ? table.alternateLength() : length;
    // A position equal to the length passes, as it leaves zero frames to play. The alternate start
    // is held to the reverse length: with 1000 frames and an alternate length of 400, an alternate
    // start of 500 fails.
    if (table.startOffset() > length || table.startOffset7() > length || table.startOffset8() > length
        || table.loopStart() > length || table.alternateStart() > reverseLength)
        return false;
    if (const auto* offsets = table.additionalStartOffsets())
        for (const uint32_t offset : *offsets)
            if (offset > length)
                return false;
    return true;
}
} // namespace

bool SampleBankFlat::ValidatePcmRanges(const std::vector<uint32_t>& sizes) const
{
    for (size_t i = 0; i < sampleCount; ++i)
    {
        // A const unique_ptr still gives access to mutable elements, which GetDataSource needs as
        // it isn't const.
        SampleFlat& sample = samples[i];
        const SampleDataSourceBase* source = sample.GetDataSource();
        if (!sample.HasOwnData() && !sample.IsReference())
            continue;
        const int file = source->GetPcmFileIndex();
        if (file < 0 || static_cast<size_t>(file) >= sizes.size())
            return false;
        const int64_t dataSize = sizes[static_cast<size_t>(file)];
        // For a reference, the format and data offset come from the target while the length is its
        // own, so the reference's length is checked against the target's data. At offset 500, 1000
        // stereo frames of 2 bytes per sample need 500 + 4000 = 4500 bytes.
        const int64_t bytesPerFrame = int64_t(source->GetBytesPerSample()) * source->GetNumChannels();
        const int64_t sampleBytes = bytesPerFrame * int64_t(sample.GetTable()->length());
        if (int64_t(source->GetDataOffset()) + sampleBytes > dataSize)
            return false;
        if (!PositionsLieWithinTheFrames(*sample.GetTable()))
            return false;
        // A reference's start ranges belong to its target and are checked on the target's turn.
        if (!sample.HasOwnData())
            continue;
        if (const auto* ranges = sample.GetTable()->data_as_SampleData()->startRanges())
            for (const StartRange* range : *ranges)
                if (int64_t(range->endByte()) > dataSize)
                    return false;
    }
    return true;
}

bool SampleBankFlat::Validate()
{
    // Structure comes first because it needs no file access, and the later steps build on it.
    if (!ValidateStructure())
        return false;
    if (monolithic)
    {
        // An offset of 0 stands for a chunk that isn't present.
        if (precacheOffset == 0 || precacheSize == 0 || pcmChunkOffsets.empty())
            return false;
        for (int64_t offset : pcmChunkOffsets)
            if (offset == 0)
                return false;
    }
    std::vector<uint32_t> sizes;
    // The sizes must be read successfully before the ranges are compared with them; the && keeps
    // that order.
    return ReadPcmDataSizes(sizes) && ValidatePcmRanges(sizes);
}

bool SampleBankFlat::PrecacheRangesFit(uint32_t precacheBytes) const
{
    for (size_t i = 0; i < sampleCount; ++i)
    {
        if (!samples[i].HasOwnData())
            continue;
        if (const auto* ranges = samples[i].GetTable()->data_as_SampleData()->startRanges())
            for (const StartRange* range : *ranges)
            {
                // Tested here again so that LoadPrecache doesn't depend on Validate having run; a
                // reversed range would make the length below negative.
                if (range->endByte() < range->firstByte())
                    return false;
                // A cache needs its range plus the tail bytes. Offset 1000 with the range 200 to
                // 700 ends at 1500 plus the tail. The sum is done in 64 bits so that large offsets
                // can't wrap.
                const int64_t end = int64_t(range->precacheOffset()) + int64_t(range->endByte())
                                    - int64_t(range->firstByte()) + SampleStartCache::kTailBytes;
                if (end > int64_t(precacheBytes))
                    return false;
            }
    }
    return true;
}

bool SampleBankFlat::LoadPrecache(ProgressItem* progress, const std::atomic<bool>& cancel)
{
    // Once loaded, further calls succeed without reading, so the block is neither replaced nor its
    // caches added twice.
    if (precacheLoaded.load())
        return true;
    EngineContext* context = GetContext();
    PrecacheMemoryPool* pool = context != nullptr ? context->GetPrecacheMemoryPool() : nullptr;
    if (pool == nullptr)
        return false;

    BinaryFileRead file;
    uint8_t sizeBytes[4];
    const int64_t offset = monolithic ? precacheOffset : 0;
    if (!file.Open(GetPcmFilePath(kPrecacheFileIndex)) || !file.Seek(offset + kPcmDataSizeOffset, 0)
        || !file.Read(sizeBytes, sizeof sizeBytes))
        return false;
    // The size is stored low byte first: the bytes 10 02 00 00 in hex give 0x210, or 528.
    // Assembling it by hand makes the result independent of the machine's byte order.
    const uint32_t bytes = uint32_t(sizeBytes[0]) | (uint32_t(sizeBytes[1]) << 8) | (uint32_t(sizeBytes[2]) << 16)
                           | (uint32_t(sizeBytes[3]) << 24);
    // The stored size must lie inside the precache itself, and every start range inside it.
    const int64_t chunkBytes = monolithic ? precacheSize : file.GetSize();
    // Checked before allocating, so a false size can't cause a huge allocation and the caches
    // built later stay within the block.
    if (int64_t(bytes) > chunkBytes - kPcmHeaderSize || !PrecacheRangesFit(bytes))
        return false;

    uint8_t* block = nullptr;
    if (bytes > 0)
    {
        ContextWriteLock lock(context);
        // Running out of memory is an ordinary failure here, whether the pool throws or returns
        // null.
        try
        {
            block = static_cast<uint8_t*>(pool->Allocate(bytes, 4));
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        if (block == nullptr)
            return false;
    }
    // The lambda copies block by value, so it must come after the allocation. It takes the lock
    // itself and must be called without it held.
    const auto fail = [pool, block, context] {
        ContextWriteLock lock(context);
        pool->Free(block);
        return false;
    };
    // The block is filled before it is stored in the member, so no start cache refers to half-read
    // data.
    if (!file.Seek(offset + kPcmHeaderSize, 0) || !ReadBytes(file, block, bytes, progress, context, cancel))
        return fail();

    // Held to the end, so that storing the block, adding the caches and setting the flag form one
    // step for others that take this lock.
    ContextWriteLock lock(context);
    precacheBlock = block;
    for (size_t i = 0; i < sampleCount; ++i)
        if (samples[i].HasOwnData())
            samples[i].GetOwnDataSource().BuildStartCaches(precacheBlock);
    // Set last, so that whoever sees the flag finds the caches already in place.
    precacheLoaded.store(true);
    return true;
}

// Called from the destructor alone, once the caches pointing into the block are gone.
void SampleBankFlat::FreePrecache()
{
    if (precacheBlock == nullptr)
        return;
    EngineContext* context = GetContext();
    if (PrecacheMemoryPool* pool = context != nullptr ? context->GetPrecacheMemoryPool() : nullptr)
        pool->Free(precacheBlock);
    // Cleared so that a second call does nothing.
    precacheBlock = nullptr;
}
} // namespace Corvane
