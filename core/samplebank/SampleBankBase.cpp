/*
 * Finds, loads and releases the in-memory start data of samples and keeps the table of open PCM
 * file descriptors of a bank. A sample turns its start-offset codes into frame positions, its data
 * source turns each frame into a byte position and looks for the block that covers it, and the
 * block's use count decides between loading, parking for purge and purging. Each successful
 * acquire needs one release at the same position. Descriptor writers serialize on the bank's
 * mutex, while readers rely on atomics and on the order in which the table and its count are
 * published.
 */
#include "SampleBankBase.h"

#include <algorithm>

#include "BinaryFileRead.h"
#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "OpenFile.h"
#include "ProductBase.h"
#include "ProgressItem.h"

#include <Poco/Path.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace Corvane
{
namespace
{
constexpr int64_t kMaxStartCacheFrames = 8192;

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined in C++. Values in range lose their fraction towards zero, so -1.5 becomes -1.
int32_t SaturateToInt32(double value)
{
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    // Also a value that is not a number.
    if (!(value >= -2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Null when the block has no context; the callers then skip the load request but still do their
// use counting.
PoolObjectLoader* LoaderOf(const SampleStartCache* block)
{
    EngineContext* context = block->GetContext();
    return context != nullptr ? context->GetPoolObjectLoader() : nullptr;
}

DynamicObjectPoolManager* PoolManagerOf(const SampleStartCache* block)
{
    EngineContext* context = block->GetContext();
    return context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr;
}

// Keeps prefetch and release from queueing a second load for a block whose load is under way or
// done.
bool IsLoadingOrLoaded(const PoolObject* object)
{
    const int32_t state = object->GetLoadState();
    return state == kLoadStateLoading || state == kLoadStateLoaded;
}
} // namespace

// A rate of 96000 is one octave up: 12 semitones, about 786432 in 16.16. A rate of 0 gives minus
// infinity and a negative one gives not-a-number; both end at the smallest int32.
int32_t GetPitchOffsetForRate(int sampleRate)
{
    const float semitones = 12.0f * std::log2(static_cast<float>(sampleRate)) - 12.0f * std::log2(48000.0f);
    return SaturateToInt32(static_cast<double>(semitones) * 65536.0);
}

// ---- data source ----

SampleDataSourceBase::SampleDataSourceBase(SampleBankBase* owner) : bank(owner)
{
}

SampleDataSourceBase::~SampleDataSourceBase() = default;

std::string SampleDataSourceBase::GetPcmFilePath() const
{
    return bank != nullptr ? bank->GetPcmFilePath(GetPcmFileIndex()) : std::string();
}

int SampleDataSourceBase::GetPcmFileDescriptor() const
{
    return bank != nullptr ? bank->PeekPcmFileDescriptor(GetPcmFileIndex()) : -1;
}

bool SampleDataSourceBase::IsBankAvailable() const
{
    return bank != nullptr && bank->IsAvailable();
}

bool SampleDataSourceBase::IsFactoryBank() const
{
    return bank != nullptr && bank->IsFactoryBank();
}

// Widened to 64 bits before multiplying, so that positions built on it are computed in 64 bits. It
// is 0 for a source without channels, which the code that divides by it has to rule out.
int64_t SampleDataSourceBase::GetBytesPerFrame() const
{
    return int64_t(GetBytesPerSample()) * int64_t(GetNumChannels());
}

// The position counts from the start of the PCM data, without the chunk offset and header, and is
// the unit in which blocks store their range. With 4 bytes per frame and a data offset of 100,
// frame 10 lies at 140.
int64_t SampleDataSourceBase::GetDataPosition(int64_t frame) const
{
    return GetBytesPerFrame() * frame + int64_t(GetDataOffset());
}

void SampleDataSourceBase::PrependStartCaches(std::vector<std::unique_ptr<SampleStartCache>> blocks)
{
    startCaches.insert(startCaches.begin(), std::make_move_iterator(blocks.begin()),
                       std::make_move_iterator(blocks.end()));
}

// The search is linear and the first match wins, so the order of startCaches matters when ranges
// overlap.
SampleStartCache* SampleDataSourceBase::FindStartCacheBlock(int64_t frame, bool reverse) const
{
    if (reverse)
        return nullptr;
    const int64_t position = GetDataPosition(frame);
    for (const auto& block : startCaches)
        if (block->Contains(position))
            return block.get();
    return nullptr;
}

// A block in use is left alone: its load was requested when it was acquired, and parking it would
// expose it to purging while it is being played.
void SampleDataSourceBase::PrefetchStartCacheBlock(int64_t frame, bool reverse)
{
    SampleStartCache* block = FindStartCacheBlock(frame, reverse);
    if (block == nullptr || block->GetUseCount() != 0)
        return;
    if (!IsLoadingOrLoaded(block))
        if (PoolObjectLoader* loader = LoaderOf(block))
            loader->RequestLoad(block, kLoadModeQueueOnly);
    if (DynamicObjectPoolManager* manager = PoolManagerOf(block))
        manager->AddToPurgeList(block);
}

// True means that a block exists and its use was counted, not that its data has arrived;
// IsStartCacheLoaded tells that.
bool SampleDataSourceBase::AcquireStartCacheBlock(int64_t frame, bool reverse, int32_t mode,
                                                  PoolObject::LoadStatusListener* listener)
{
    SampleStartCache* block = FindStartCacheBlock(frame, reverse);
    if (block == nullptr)
        return false;
    // Only an unused block can be parked, so the first use takes it off the purge list before the
    // count goes up.
    if (block->GetUseCount() == 0)
        if (DynamicObjectPoolManager* manager = PoolManagerOf(block))
            manager->RemoveFromPurgeList(block);
    if (block->GetLoadState() != kLoadStateLoaded)
    {
        // The listener is attached before the request, so that even a load that finishes at once
        // is already being followed.
        if (listener != nullptr)
            listener->Follow(block);
        if (PoolObjectLoader* loader = LoaderOf(block))
            loader->RequestLoad(block, mode);
    }
    block->AddUse();
    return true;
}

// The block is looked up again by position, so frame and reverse must be those given to
// AcquireStartCacheBlock. While other uses remain, nothing but the count changes.
void SampleDataSourceBase::ReleaseStartCacheBlock(int64_t frame, bool reverse, bool discard)
{
    SampleStartCache* block = FindStartCacheBlock(frame, reverse);
    if (block == nullptr || !block->DropUse())
        return;
    ProductBase* product = ProductBase::GetProduct();
    // The product's hook names a bank type of its own; it gets no bank from here.
    const bool keep = product == nullptr || product->AllowsStartCacheFill(nullptr, discard);
    DynamicObjectPoolManager* manager = PoolManagerOf(block);
    if (!keep || discard)
    {
        // Unlisted first, so that the purge list does not keep a block whose data is dropped here.
        if (manager != nullptr)
            manager->RemoveFromPurgeList(block);
        block->Purge();
        return;
    }
    // A block that is kept but not loaded is queued again at low urgency, so that the next note on
    // it can find its data in memory.
    if (!IsLoadingOrLoaded(block))
        if (PoolObjectLoader* loader = LoaderOf(block))
            loader->RequestLoad(block, kLoadModeQueueOnly);
    if (manager != nullptr)
        manager->AddToPurgeList(block);
}

bool SampleDataSourceBase::IsStartCacheLoaded(int64_t frame, bool reverse) const
{
    const SampleStartCache* block = FindStartCacheBlock(frame, reverse);
    return block != nullptr && block->GetLoadState() == kLoadStateLoaded;
}

const uint8_t* SampleDataSourceBase::GetStartCacheData(int64_t frame, int32_t& frames, bool reverse) const
{
    frames = 0;
    const SampleStartCache* block = FindStartCacheBlock(frame, reverse);
    return block != nullptr ? GetStartCacheDataFromBlock(block, frame, frames) : nullptr;
}

// For a block covering bytes 100 to 32867 with 4 bytes per frame and a data offset of 100, frame
// 8000 lies at 32100, which is offset 32000 in the block. That leaves 768 bytes, so frames becomes
// 192.
const uint8_t* SampleDataSourceBase::GetStartCacheDataFromBlock(const SampleStartCache* block, int64_t frame,
                                                                int32_t& frames) const
{
    frames = 0;
    const uint8_t* data = block != nullptr ? block->GetData() : nullptr;
    const int64_t bytesPerFrame = GetBytesPerFrame();
    const int64_t position = GetDataPosition(frame);
    // The data test comes first because it also covers a null block, which Contains must not be
    // called on. The frame size is checked because it is the divisor below.
    if (data == nullptr || bytesPerFrame <= 0 || !block->Contains(position))
        return nullptr;
    const int64_t first = block->GetFirst();
    const int64_t last = block->GetLast();
    const int64_t offset = position - first;
    frames = static_cast<int32_t>((last - first - offset + 1) / bytesPerFrame);
    return block->IsReverse() ? data + (last - position) : data + offset;
}

void SampleDataSourceBase::AddStartCacheRange(int64_t firstFrame, int64_t lastFrame, bool reverse, bool whole)
{
    if (reverse || firstFrame < 0 || lastFrame < firstFrame)
        return;
    // Both ends are inclusive, hence the +1 and -1: frames 100 to 10000 are cut to 100 to 8291,
    // exactly 8192 frames.
    if (!whole && lastFrame - firstFrame + 1 > kMaxStartCacheFrames)
        lastFrame = firstFrame + kMaxStartCacheFrames - 1;
    const int64_t bytesPerFrame = GetBytesPerFrame();
    const int64_t firstByte = bytesPerFrame * firstFrame + int64_t(GetDataOffset());
    // The last byte of the last frame, inclusive. Frames 0 to 8191 at 4 bytes per frame and data
    // offset 100 end at 8192 x 4 + 100 - 1 = 32867.
    const int64_t lastByte = (lastFrame + 1) * bytesPerFrame + int64_t(GetDataOffset()) - 1;
    // Positions are 32-bit in the start cache.
    if (bytesPerFrame <= 0 || lastByte < firstByte || lastByte > int64_t(std::numeric_limits<uint32_t>::max()))
        return;

    for (const auto& block : startCaches)
    {
        // Inclusive ranges overlap when each starts no later than the other ends. Ranges that
        // merely touch do not count and get separate blocks.
        if (firstByte <= block->GetLast() && lastByte >= block->GetFirst())
        {
            block->Widen(static_cast<uint32_t>(std::min<int64_t>(firstByte, block->GetFirst())),
                         static_cast<uint32_t>(std::max<int64_t>(lastByte, block->GetLast())));
            return;
        }
    }
    AddStartCache(std::make_unique<SampleStartCache>(this, static_cast<uint32_t>(firstByte),
                                                     static_cast<uint32_t>(lastByte),
                                                     bank != nullptr ? bank->GetContext() : nullptr));
}

// ---- multisample ----

Poco::UUID MultiSampleBase::GetUuid() const
{
    const ObjectId& bankId = bank->GetBankId();
    return ObjectId(bankId.GetVendorKind(), kDataTypeMultiSample, bankId.GetBankNumber(), index).ToUuid();
}

// A sample with codes 8, 7, 1 and 2 set but not 3 counts 4. One without code 8 counts 0 whatever
// else it has. The highest possible result is 8, so the narrowing cast loses nothing.
uint8_t MultiSampleBase::GetStartOffsetCount()
{
    int most = 0;
    ForEachKeyZoneSample(this, [&most](MultiSampleKeyZoneBase&, SampleBase& sample) {
        // A sample's offsets count up to the first one it does not have.
        int count = 0;
        if (sample.GetStartOffset(SampleBase::kLoopOnlyStartOffset) != 0)
        {
            count = 1;
            if (sample.GetStartOffset(SampleBase::kLegatoStartOffset) != 0)
            {
                count = 2;
                for (int n = 1; n <= SampleBase::kAdditionalStartOffsets && sample.GetStartOffset(n) != 0; ++n)
                    ++count;
            }
        }
        most = std::max(most, count);
    });
    return static_cast<uint8_t>(most);
}

// ---- bank ----

SampleBankBase::SampleBankBase(EngineContext* engineContext, const std::string& path)
    : context(engineContext), bankPath(path)
{
}

// With a count of 0 the table may be null, but the loop then never touches it. Slots holding -1
// have nothing to close.
SampleBankBase::~SampleBankBase()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::atomic<int32_t>* table = descriptors.load();
    for (size_t i = 0; i < descriptorCount.load(); ++i)
    {
        const int32_t descriptor = table[i].exchange(-1);
        if (descriptor != -1)
            ::close(descriptor);
    }
}

std::string SampleBankBase::GetVendorName() const
{
    return Corvane::GetVendorName(bankId.GetVendorKind());
}

uint32_t SampleBankBase::GetBankKey() const
{
    return (uint32_t(bankId.GetVendorKind()) << 16) | bankId.GetBankNumber();
}

// The product's own check decides when there is a product; without one, every vendor kind but the
// user's counts as factory.
bool SampleBankBase::IsFactoryBank() const
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->CheckBankVendor(bankId) : bankId.GetVendorKind() != kVendorUser;
}

std::string SampleBankBase::GetPcmFilePath(int index) const
{
    if (IsMonolithic())
        return bankPath;
    // Works on a copy, so the bank's own id keeps its data type and index.
    ObjectId fileId = bankId;
    fileId.SetDataType(kDataTypeMonolithicPcm);
    fileId.SetIndex(index);
    Poco::Path path(bankPath);
    // Makes the last part of the bank path a folder; otherwise setFileName would replace it
    // instead of adding the file below it.
    path.makeDirectory();
    path.setFileName(fileId.ToText());
    return path.toString();
}

// The caller must hold the mutex. The slot takes over the descriptor and closes the one it held,
// so passing -1 closes a file.
void SampleBankBase::SetDescriptor(size_t index, int32_t descriptor)
{
    const size_t count = descriptorCount.load(std::memory_order_relaxed);
    if (index >= descriptorCapacity)
    {
        // Doubling keeps regrowth rare, while index + 1 covers a jump: from capacity 4, index 4
        // gives 8 slots and index 20 gives 21.
        const size_t capacity = std::max(index + 1, descriptorCapacity * 2);
        std::unique_ptr<std::atomic<int32_t>[]> table(new std::atomic<int32_t>[capacity]);
        const std::atomic<int32_t>* old = descriptors.load(std::memory_order_relaxed);
        for (size_t i = 0; i < capacity; ++i)
            table[i].store(i < count ? old[i].load(std::memory_order_relaxed) : -1, std::memory_order_relaxed);
        // The table before the count, so that a reader's count never exceeds its table.
        descriptors.store(table.get(), std::memory_order_release);
        // The member vector takes ownership and holds on to the earlier tables as well, since a
        // reader may still have a pointer to one.
        descriptorTables.push_back(std::move(table));
        descriptorCapacity = capacity;
    }
    std::atomic<int32_t>* table = descriptors.load(std::memory_order_relaxed);
    // The new value is in place before the old descriptor is closed, so the slot itself never
    // names a closed file.
    const int32_t previous = table[index].exchange(descriptor, std::memory_order_acq_rel);
    if (previous != -1)
        ::close(previous);
    // Raised last, so that a reader that sees the new count also sees the slot filled.
    if (index >= count)
        descriptorCount.store(index + 1, std::memory_order_release);
}

int SampleBankBase::OpenPcmFile(int index)
{
    if (index < 0)
        return -1;
    // The file is opened before the lock is taken, so slow file access does not hold up other
    // writers. A failed open stores -1, which also closes what the slot held before.
    const int descriptor = OpenFileForRead(GetPcmFilePath(index));
    std::lock_guard<std::mutex> lock(mutex);
    SetDescriptor(static_cast<size_t>(index), descriptor);
    return descriptor;
}

void SampleBankBase::ClosePcmFile(int index)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (index < 0 || static_cast<size_t>(index) >= descriptorCount.load())
        return;
    SetDescriptor(static_cast<size_t>(index), -1);
}

// The count is read before the table. Tables are only ever replaced by larger ones, so a table
// read afterwards has at least that many slots.
int SampleBankBase::PeekPcmFileDescriptor(int index) const
{
    const size_t count = descriptorCount.load(std::memory_order_acquire);
    if (index < 0 || static_cast<size_t>(index) >= count)
        return -1;
    return descriptors.load(std::memory_order_acquire)[index].load(std::memory_order_acquire);
}

// May open a file and wait for the mutex, unlike PeekPcmFileDescriptor.
int SampleBankBase::GetPcmFileDescriptor(int index)
{
    const int descriptor = PeekPcmFileDescriptor(index);
    return descriptor != -1 ? descriptor : OpenPcmFile(index);
}

uint32_t SampleBankBase::GetPcmFileSlotCount() const
{
    return static_cast<uint32_t>(descriptorCount.load(std::memory_order_acquire));
}

bool SampleBankBase::IsPcmFileOpen(int index) const
{
    return PeekPcmFileDescriptor(index) != -1;
}

void SampleBankBase::SetPcmFileSlotCount(size_t count)
{
    std::lock_guard<std::mutex> lock(mutex);
    const size_t before = descriptorCount.load();
    for (size_t i = 0; i < before; ++i)
        SetDescriptor(i, -1);
    // Setting the last slot is enough to grow: it enlarges the table if needed, and the slots in
    // between already hold -1. When shrinking, only the count drops and the table keeps its
    // capacity.
    if (count > before)
        SetDescriptor(count - 1, -1);
    else
        descriptorCount.store(count, std::memory_order_release);
}

// The slot count is read once at the start, and cancel is checked between files, so an open in
// progress is finished first. A file that fails to open still advances the progress.
void SampleBankBase::OpenPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel)
{
    const uint32_t count = GetPcmFileSlotCount();
    for (uint32_t index = 0; index < count && !cancel.load(); ++index)
    {
        OpenPcmFile(static_cast<int>(index));
        // Taken after the open, so that the context is locked only for the progress update and not
        // during file access.
        ContextWriteLock lock(context);
        if (progress != nullptr)
            progress->Advance(step);
    }
}

uint32_t SampleBankBase::ReadMonolithicPcmDataSize(const std::string& path, int64_t chunkOffset)
{
    BinaryFileRead file;
    uint8_t bytes[4];
    if (!file.Open(path) || !file.Seek(chunkOffset + kPcmDataSizeOffset, 0) || !file.Read(bytes, sizeof bytes))
        return 0;
    // Assembled byte by byte as little-endian, whatever the host's byte order: 00 10 00 00 reads
    // as 4096.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}
} // namespace Corvane

namespace Corvane
{
// The array must have room for two positions. A reverse one-shot takes precedence over the
// sample's own direction, and both reverse cases ignore the offset codes. Equal codes give one
// position, so that its block is not counted twice.
int SampleBase::GetStartDataPositions(int startOffset, int alternateOffset, bool reverseOneShot, int64_t* frames,
                                      bool& reverse) const
{
    reverse = false;
    if (reverseOneShot)
    {
        reverse = true;
        frames[0] = GetReverseStart();
        return 1;
    }
    if (IsReverse())
    {
        reverse = true;
        frames[0] = GetEnd();
        return 1;
    }
    frames[0] = GetStartOffset(startOffset);
    if (alternateOffset == startOffset)
        return 1;
    frames[1] = GetStartOffset(alternateOffset);
    return 2;
}

bool SampleBase::AcquireStartData(EngineContext*, int startOffset, int alternateOffset, bool reverseOneShot,
                                  PoolObject::LoadStatusListener* listener)
{
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return false;
    int64_t frames[2] = {0, 0};
    bool reverse = false;
    const int count = GetStartDataPositions(startOffset, alternateOffset, reverseOneShot, frames, reverse);
    bool all = true;
    // The acquire stands before the && so that the second position is still tried after the first
    // has failed. A false result can therefore leave one block in use, which ReleaseStartData
    // gives back when called with the same arguments.
    for (int i = 0; i < count; ++i)
        all = source->AcquireStartCacheBlock(frames[i], reverse, kLoadModePriority, listener) && all;
    return all;
}

// Recomputes the positions instead of remembering them, so the codes and the reverse flag must
// match those of the acquire. Positions without a block are skipped.
void SampleBase::ReleaseStartData(EngineContext*, int startOffset, int alternateOffset, bool reverseOneShot,
                                  bool unloadNow)
{
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return;
    int64_t frames[2] = {0, 0};
    bool reverse = false;
    const int count = GetStartDataPositions(startOffset, alternateOffset, reverseOneShot, frames, reverse);
    for (int i = 0; i < count; ++i)
        source->ReleaseStartCacheBlock(frames[i], reverse, unloadNow);
}

// Takes no use, so no release must follow; the blocks stay open to purging until AcquireStartData
// claims them.
void SampleBase::PrefetchStartData(int startOffset, int alternateOffset, bool reverseOneShot)
{
    SampleDataSourceBase* source = GetDataSource();
    if (source == nullptr)
        return;
    int64_t frames[2] = {0, 0};
    bool reverse = false;
    const int count = GetStartDataPositions(startOffset, alternateOffset, reverseOneShot, frames, reverse);
    for (int i = 0; i < count; ++i)
        source->PrefetchStartCacheBlock(frames[i], reverse);
}
} // namespace Corvane
