/*
 * Keeps a fixed pool of ring buffers topped up from PCM files, so that voices can play samples not
 * held in memory. A buffer is handed between threads by its atomic state: OpenStream sets its
 * fields and publishes it as open, ServiceOnce claims the emptiest open one and fills it. While a
 * stream runs, the engine thread moves the read position and lowers the filled count, and the
 * streaming thread moves the write position and raises it, so the ring needs no lock. Opens,
 * consumes and closes set a flag, which WakeIfWorkPending turns into a post that ends the wait in
 * run.
 */
#include "StreamingManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "SampleBankBase.h"
#include "SampleScrambleWord.h"
#include "SynthLimits.h"

namespace Corvane {

namespace {
// The error code is fixed, whatever errno holds; only the text tells the failures apart.
[[noreturn]] void ThrowEventFailure(const char* what)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), what);
}
} // namespace

// Clears what a previous stream left behind, the failed mark included. The state stays as it is,
// and relaxed stores are enough, because OpenStream publishes everything with its later store of
// kOpen.
void StreamingBuffer::Reset()
{
    writePosition = 0;
    readPosition = 0;
    filled.store(0, std::memory_order_relaxed);
    loopedOnce = 0;
    memoryLoop = 0;
    failed = false;
    ended.store(false, std::memory_order_relaxed);
    underruns.store(0, std::memory_order_relaxed);
}

StreamingManager::StreamingManager(EngineContext* engineContext) : Thread("Streaming"), context(engineContext)
{
    if (::sem_init(&wakeEvent, 0, 0) != 0)
        ThrowEventFailure("cannot create event");
    const int32_t limit = SynthLimits::GetMaxNumStreamingBuffers();
    // One buffer more than GetAvailableCount starts from. A stream closed during its fill keeps
    // its buffer until that fill ends, and the single streaming thread fills one at a time.
    numBuffers = limit > 0 ? limit + 1 : 0;
    if (numBuffers > 0)
        buffers.reset(new StreamingBuffer[size_t(numBuffers)]);
    NumberBuffers();
}

StreamingManager::~StreamingManager()
{
    // The thread may be waiting on the semaphore, so it is stopped before the semaphore is
    // destroyed.
    StopThread();
    ::sem_destroy(&wakeEvent);
}

int32_t StreamingManager::NumberBuffers()
{
    for (int32_t i = 0; i < numBuffers; ++i)
        buffers[size_t(i)].index = i;
    return numBuffers;
}

void StreamingManager::StartThread(int processor)
{
    Start(kPriority, kSchedulingClass, processor);
}

void StreamingManager::StopThread()
{
    // The stop request goes before the post: a thread woken first could find nothing to do, see no
    // request and go back to sleep.
    SignalStop();
    Signal();
    Stop(kDefaultStopTimeoutMs);
}

void StreamingManager::WakeIfWorkPending()
{
    // The exchange reads and clears the flag in one step, so many marks in a block cost one post,
    // and a mark set just afterwards is kept for the next call.
    if (workFlag.exchange(false, std::memory_order_acq_rel))
        Signal();
}

void StreamingManager::Signal()
{
    if (::sem_post(&wakeEvent) != 0)
        ThrowEventFailure("cannot signal event");
}

// ---- engine thread ----

StreamingBuffer* StreamingManager::OpenStream(SampleDataSourceBase* sample, int32_t startFrame, int32_t endFrame,
                                              bool loop, int32_t loopStartFrame, uint8_t option)
{
    if (sample == nullptr)
        return nullptr;
    const int file = sample->GetPcmFileDescriptor();
    if (file < 0)
        return nullptr;
    for (int32_t i = 0; i < numBuffers; ++i) {
        StreamingBuffer& buffer = buffers[size_t(i)];
        // Only this thread turns a free buffer into an open one.
        if (buffer.state.load(std::memory_order_acquire) != StreamingBuffer::kFree)
            continue;
        buffer.Reset();
        buffer.source = sample;
        buffer.file = file;
        buffer.startFrame = startFrame;
        buffer.currentFrame = startFrame;
        buffer.endFrame = endFrame;
        buffer.loopStartFrame = loopStartFrame;
        buffer.loop = loop ? 1 : 0;
        buffer.option = option;
        buffer.encoding1 = sample->IsEncoded() ? 1 : 0;
        // At least 1, since NeedsFill and Fill divide by it.
        buffer.frameSize = std::max(1, sample->GetBytesPerSample() * int(sample->GetNumChannels()));
        // The end frame is part of the loop, hence the + 1. With 4-byte frames, loops of up to
        // 32768 frames fit the ring of 131072 bytes. The 64-bit product keeps long loops from
        // overflowing.
        const int64_t loopBytes = int64_t(buffer.frameSize) * (int64_t(endFrame) - loopStartFrame + 1);
        buffer.loopFits = int64_t(buffer.capacity) >= loopBytes ? 1 : 0;
        // The stored form of a silent sample: the scrambling word where the bank's words
        // are scrambled, else zero.
        buffer.silenceWord = sample->IsFactoryBank() && !sample->IsEncoded() ? kSampleScrambleWord : 0;
        // The release store comes last: a streaming thread that sees kOpen also sees all the plain
        // fields written above.
        buffer.state.store(StreamingBuffer::kOpen, std::memory_order_release);
        openCount.fetch_add(1, std::memory_order_acq_rel);
        MarkWork();
        return &buffer;
    }
    return nullptr;
}

void StreamingManager::Consume(StreamingBuffer* buffer, int32_t bytes)
{
    if (buffer == nullptr)
        return;
    const int32_t filled = buffer->filled.load(std::memory_order_acquire);
    // The voice moved on past what was streamed while the file still had it: the stream fell
    // behind and the voice plays the ring as it was. Past a stream's end it is only padding.
    if (bytes > filled && !buffer->ended.load(std::memory_order_acquire)) {
        buffer->underruns.fetch_add(1, std::memory_order_relaxed);
        underruns.fetch_add(1, std::memory_order_relaxed);
    }
    // The streaming thread can only raise the count meanwhile, so n never exceeds what is there.
    // Asked for 500 bytes with 300 filled, the stream moves on by 300.
    const int32_t n = std::max(0, std::min(bytes, filled));
    buffer->readPosition = (buffer->readPosition + n) % buffer->capacity;
    // Subtracts instead of storing a new value, because a fill may have added bytes since the
    // count was loaded.
    buffer->filled.fetch_sub(n, std::memory_order_acq_rel);
    MarkWork();
}

// Frees without looking at the state, so the caller must hold an open stream that no fill is
// writing to; the open count drops each time.
void StreamingManager::FreeBuffer(StreamingBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->state.store(StreamingBuffer::kFree, std::memory_order_release);
    openCount.fetch_sub(1, std::memory_order_acq_rel);
}

void StreamingManager::CloseStream(StreamingBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // A buffer in the middle of a fill can't be freed here, as the thread is still writing to its
    // ring. The mark makes ServiceOnce free it and lower the open count when the fill returns.
    int32_t expected = StreamingBuffer::kFilling;
    if (!buffer->state.compare_exchange_strong(expected, StreamingBuffer::kClosedWhileFilling,
                                               std::memory_order_acq_rel)) {
        // The failed exchange has overwritten the expected value with the state it found.
        expected = StreamingBuffer::kOpen;
        if (buffer->state.compare_exchange_strong(expected, StreamingBuffer::kFree, std::memory_order_acq_rel))
            openCount.fetch_sub(1, std::memory_order_acq_rel);
    }
    MarkWork();
}

int32_t StreamingManager::GetAvailableCount() const
{
    // With a limit of 64, 50 in use, 6 planned and 4 returning, 12 are left. The three counts are
    // read one after another, not as one snapshot.
    return SynthLimits::GetMaxNumStreamingBuffers() - buffersInUse.load(std::memory_order_relaxed)
           - plannedBuffers.load(std::memory_order_relaxed) + returningBuffers.load(std::memory_order_relaxed);
}

// ---- streaming thread ----

bool StreamingManager::NeedsFill(const StreamingBuffer& buffer) const
{
    const int32_t freeFrames = (buffer.capacity - buffer.filled.load(std::memory_order_acquire)) / buffer.frameSize;
    const int64_t remaining = int64_t(buffer.endFrame) - buffer.currentFrame + 1;
    if (freeFrames <= 0 || !buffer.HasSomethingLeft())
        return false;
    // A looping stream near its loop end is filled up to it too: it wraps in that fill.
    return freeFrames >= kMaxFramesPerFill || freeFrames >= remaining;
}

void StreamingManager::CopyGuardBytes(StreamingBuffer& buffer, int32_t writeStart)
{
    // The callers' writes never wrap, so one that starts at byte 32 or later leaves the repeated
    // bytes unchanged.
    if (writeStart < StreamingBuffer::kGuardBytes)
        std::memcpy(buffer.ring + buffer.capacity, buffer.ring, StreamingBuffer::kGuardBytes);
}

void StreamingManager::FillWithSilence(StreamingBuffer& buffer, int32_t bytes)
{
    // Padding never overwrites bytes still to be read: it is cut to the free space.
    const int32_t n = std::min(bytes, buffer.capacity - buffer.filled.load(std::memory_order_acquire));
    const int32_t writeStart = buffer.writePosition;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t position = (buffer.writePosition + i) % buffer.capacity;
        // Low byte first, counted from the write position.
        buffer.ring[position] = uint8_t((i & 1) == 0 ? buffer.silenceWord & 0xFF : buffer.silenceWord >> 8);
    }
    buffer.writePosition = (buffer.writePosition + n) % buffer.capacity;
    buffer.filled.fetch_add(n, std::memory_order_acq_rel);
    // Unlike the other writes, this one may wrap: 32 bytes from position 131060 put 12 at the end
    // and 20 at the start, which the guard must then repeat.
    if (writeStart + n > buffer.capacity || writeStart < StreamingBuffer::kGuardBytes)
        std::memcpy(buffer.ring + buffer.capacity, buffer.ring, StreamingBuffer::kGuardBytes);
}

int32_t StreamingManager::Fill(StreamingBuffer& buffer)
{
    const int32_t frameSize = buffer.frameSize;
    // Limited to the stretch before the ring's end as well as to the free bytes, since the read
    // below needs one contiguous target. The next fill continues at position 0.
    const int32_t space = std::min(buffer.capacity - buffer.writePosition,
                                   buffer.capacity - buffer.filled.load(std::memory_order_acquire));
    const int32_t frames = std::min(space / frameSize, kMaxFramesPerFill);
    const int32_t writeStart = buffer.writePosition;

    if (buffer.memoryLoop != 0 && buffer.loopFits != 0) {
        // Further passes of a loop that fits repeat the pass before them in the ring.
        const int32_t loopBytes = frameSize * (buffer.endFrame - buffer.loopStartFrame + 1);
        int32_t left = frames * frameSize;
        while (left > 0) {
            // The source lies exactly one loop behind the write position. For a loop of 200 bytes
            // and write position 50 it is -150, so 130922 after wrapping; the first chunk stops at
            // the ring's end after 150 bytes, and the next copies from 0 to 200.
            int32_t from = buffer.writePosition - loopBytes;
            // No more than one loop at a time, because bytes beyond that are not written yet.
            int32_t chunk = std::min(left, loopBytes);
            if (from < 0) {
                from += buffer.capacity;
                chunk = std::min(chunk, buffer.capacity - from);
            }
            chunk = std::min(chunk, buffer.capacity - buffer.writePosition);
            std::memmove(buffer.ring + buffer.writePosition, buffer.ring + from, size_t(chunk));
            CopyGuardBytes(buffer, buffer.writePosition);
            buffer.writePosition = (buffer.writePosition + chunk) % buffer.capacity;
            buffer.filled.fetch_add(chunk, std::memory_order_acq_rel);
            left -= chunk;
        }
        return 0;
    }

    SampleDataSourceBase* source = buffer.source;
    if (source == nullptr || buffer.file < 0)
        return -1;
    int32_t bytesRead = 0;
    const int32_t n = std::min(buffer.endFrame - buffer.currentFrame + 1, frames);
    if (n > 0) {
        // Frame numbers count from the sample's first frame: frame 1000 of 4-byte frames lies 4000
        // bytes past the start of its data.
        const int64_t offset = source->GetPcmChunkOffset(source->GetPcmFileIndex()) + source->GetPcmHeaderSize()
                               + int64_t(source->GetDataOffset()) + int64_t(frameSize) * buffer.currentFrame;
        const size_t wanted = size_t(n) * size_t(frameSize);
        // A positioned read: the file's offset is shared by nobody, so no lock is needed.
        const ssize_t got = ::pread(buffer.file, buffer.ring + buffer.writePosition, wanted, offset);
        // A short read counts as a failure too. Nothing has been advanced yet, so the reader never
        // gets the partial bytes.
        if (got < 0 || size_t(got) != wanted)
            return -1;
        bytesRead = int32_t(wanted);
        buffer.currentFrame += n;
        buffer.writePosition = (buffer.writePosition + bytesRead) % buffer.capacity;
        // Raised only once the bytes are in the ring, as this count is what lets the reader at
        // them.
        buffer.filled.fetch_add(bytesRead, std::memory_order_acq_rel);
        CopyGuardBytes(buffer, writeStart);
    }
    if (buffer.currentFrame > buffer.endFrame) {
        if (buffer.loop == 0) {
            buffer.ended.store(true, std::memory_order_release);
            FillWithSilence(buffer, StreamingBuffer::kGuardBytes);
        } else {
            buffer.currentFrame = buffer.loopStartFrame;
            // Copying inside the ring needs one whole loop pass there. For a loop of 100 to 199, a
            // start at 0 has it at the first wrap; a start at 150 has only 150 to 199, so the next
            // pass is read from the file too. A loop that doesn't fit goes on reading the file.
            if (buffer.loopStartFrame >= buffer.startFrame || buffer.loopedOnce != 0)
                buffer.memoryLoop = 1;
            buffer.loopedOnce = 1;
        }
    }
    return bytesRead;
}

// Doesn't claim the buffer through its state as ServiceOnce does, so the caller must keep other
// fills and a close away.
bool StreamingManager::FillAndNotify(StreamingBuffer& buffer)
{
    if (buffer.file < 0)
        return false;
    const int32_t bytes = Fill(buffer);
    if (bytes < 0)
        return false;
    NotifyBytesRead(bytes);
    return true;
}

bool StreamingManager::ServiceOnce()
{
    if (openCount.load(std::memory_order_acquire) <= 0)
        return false;
    StreamingBuffer* chosen = nullptr;
    for (int32_t i = 0; i < numBuffers; ++i) {
        StreamingBuffer& buffer = buffers[size_t(i)];
        if (buffer.state.load(std::memory_order_acquire) != StreamingBuffer::kOpen || buffer.failed
            || !buffer.HasSomethingLeft())
            continue;
        const int32_t filled = buffer.filled.load(std::memory_order_acquire);
        if (filled >= buffer.capacity)
            continue;
        if (chosen == nullptr || filled < chosen->filled.load(std::memory_order_acquire))
            chosen = &buffer;
        // None can be emptier, so the search ends.
        if (filled == 0)
            break;
    }
    if (chosen == nullptr || !NeedsFill(*chosen))
        return false;
    int32_t expected = StreamingBuffer::kOpen;
    // The stream was closed since the scan; answering true makes the loop choose again instead of
    // sleeping.
    if (!chosen->state.compare_exchange_strong(expected, StreamingBuffer::kFilling, std::memory_order_acq_rel))
        return true;
    if (chosen->file < 0) {
        chosen->state.store(StreamingBuffer::kOpen, std::memory_order_release);
        return true;
    }
    const int32_t bytes = Fill(*chosen);
    if (bytes >= 0)
        NotifyBytesRead(bytes);
    else
        chosen->failed = true; // not served again; its voice closes it as usual
    expected = StreamingBuffer::kFilling;
    if (!chosen->state.compare_exchange_strong(expected, StreamingBuffer::kOpen, std::memory_order_acq_rel)) {
        // Closed meanwhile.
        chosen->state.store(StreamingBuffer::kFree, std::memory_order_release);
        openCount.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }
    if (bytes < 0)
        return true;
    // True asks for another round before sleeping: this stream has more to come, or another open
    // one may be waiting.
    return chosen->HasSomethingLeft() || openCount.load(std::memory_order_acquire) > 1;
}

void StreamingManager::run()
{
    while (!ShouldStop()) {
        if (ServiceOnce())
            continue;
        // A signal can interrupt the wait without a post, so EINTR just waits again.
        while (::sem_wait(&wakeEvent) != 0)
            if (errno != EINTR)
                ThrowEventFailure("wait for event failed");
        // Takes the spare posts before looking for work. A post that arrives later stays counted
        // and ends the next wait at once, so no wake is lost.
        while (::sem_trywait(&wakeEvent) == 0) {
        }
        wakeCount.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- listeners ----

void StreamingManager::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void StreamingManager::RemoveListener(Listener* listener)
{
    // Waits for a notification in progress, so the listener is not called any more once this
    // returns.
    std::lock_guard<std::mutex> lock(listenerMutex);
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

void StreamingManager::ForEachListener(void (*function)(Listener*, void*), void* argument)
{
    // The mutex is held during the calls and is not recursive: a function that adds or removes a
    // listener here would deadlock.
    std::lock_guard<std::mutex> lock(listenerMutex);
    for (Listener* listener : listeners)
        function(listener, argument);
}

void StreamingManager::NotifyBytesRead(int32_t bytes)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    for (Listener* listener : listeners)
        listener->OnBytesRead(bytes);
}

} // namespace Corvane
