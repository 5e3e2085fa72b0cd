#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <semaphore.h>

#include "Thread.h"

namespace Corvane {

class EngineContext;
class SampleDataSourceBase;

// Base of the ring buffers of sample data.
class CircularBuffer
{
public:
    virtual ~CircularBuffer() = default;
};

// One stream's ring of PCM bytes. The engine thread reads between the read position and
// the filled count; the streaming thread writes only while the state is "filling". The 32
// guard bytes after the ring repeat its first 32 bytes, so that an interpolating reader may
// run past the end.
class StreamingBuffer : public CircularBuffer
{
public:
    static constexpr int32_t kCapacity = 131072;
    static constexpr int32_t kGuardBytes = 32;

    enum State : int32_t
    {
        kFree = 0,
        kOpen = 1,
        kFilling = 2,
        kClosedWhileFilling = 3,
    };

    StreamingBuffer() = default;
    StreamingBuffer(const StreamingBuffer&) = delete;
    StreamingBuffer& operator=(const StreamingBuffer&) = delete;

    int32_t GetCapacity() const { return capacity; }
    int32_t GetFilled() const { return filled.load(std::memory_order_acquire); }
    int32_t GetReadPosition() const { return readPosition; }
    int32_t GetWritePosition() const { return writePosition; }
    int32_t GetState() const { return state.load(std::memory_order_acquire); }
    int32_t GetIndex() const { return index; }
    const uint8_t* GetData() const { return data; }
    const uint8_t* GetReadPointer() const { return data + readPosition; }
    SampleDataSourceBase* GetSource() const { return source; }
    int32_t GetFile() const { return file; }
    int32_t GetCurrentFrame() const { return currentFrame; }
    int32_t GetStartFrame() const { return startFrame; }
    int32_t GetEndFrame() const { return endFrame; }
    int32_t GetLoopStartFrame() const { return loopStartFrame; }
    bool IsLooping() const { return loop != 0; }
    uint8_t GetOption() const { return option; }
    bool IsEncoding1() const { return encoding1 != 0; }
    bool LoopFits() const { return loopFits != 0; }
    bool HasLoopedOnce() const { return loopedOnce != 0; }
    bool IsMemoryLoop() const { return memoryLoop != 0; }
    bool HasFailed() const { return failed; }
    // The file's frames have all been read (a stream without loop).
    bool HasEnded() const { return ended.load(std::memory_order_acquire); }
    // Consumes that asked for more than was streamed, since the stream was opened.
    int32_t GetUnderruns() const { return underruns.load(std::memory_order_relaxed); }
    int32_t GetFrameSize() const { return frameSize; }
    // Frames still to read from the file (a looping stream always has some).
    bool HasSomethingLeft() const { return loop != 0 || endFrame - currentFrame + 1 > 0; }

private:
    friend class StreamingManager;

    void Reset();

    int32_t capacity = kCapacity;
    int32_t writePosition = 0;
    int32_t readPosition = 0;
    std::atomic<int32_t> filled{0};
    uint8_t* data = ring;
    std::atomic<int32_t> state{kFree};
    alignas(64) uint8_t ring[kCapacity + kGuardBytes];
    int32_t index = 0;
    SampleDataSourceBase* source = nullptr;
    int32_t file = -1;
    int32_t currentFrame = 0;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t loopStartFrame = 0;
    uint8_t loop = 0;
    uint8_t option = 0;
    uint8_t encoding1 = 0;
    uint8_t loopFits = 0;
    uint8_t loopedOnce = 0;
    uint8_t memoryLoop = 0;
    int32_t frameSize = 2;
    uint16_t silenceWord = 0;
    bool failed = false; // a read failed: the buffer waits to be closed
    std::atomic<bool> ended{false};
    std::atomic<int32_t> underruns{0};
};

// Streams sample data that is not held in memory from the banks' PCM files into a fixed
// pool of ring buffers. Voices open, consume and close streams on the engine thread
// without locks; the "Streaming" thread keeps the open streams filled, the emptiest first,
// and sleeps on the wake event until the audio thread reports that a stream changed.
class StreamingManager : public Thread
{
public:
    static constexpr int kPriority = 7;
    static constexpr int kSchedulingClass = 4;
    // Frames read in one fill at most.
    static constexpr int32_t kMaxFramesPerFill = 8192;

    // Hears of every completed fill of a buffer, on the streaming thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void OnBytesRead(int32_t bytes) = 0;
    };

    // Buffers: the process-wide limit of streaming buffers + 1 (none for a limit of 0).
    explicit StreamingManager(EngineContext* engineContext);
    ~StreamingManager() override;

    // Gives each buffer its index; answers the count.
    int32_t NumberBuffers();
    int32_t GetNumBuffers() const { return numBuffers; }
    StreamingBuffer* GetBuffer(int32_t index) const { return &buffers[size_t(index)]; }

    void StartThread(int processor);
    void StopThread();

    // ---- engine thread ----

    // A stream of frames [start, end] (end is the last frame) of the sample's data; none
    // when the sample has no PCM file or every buffer is taken.
    StreamingBuffer* OpenStream(SampleDataSourceBase* sample, int32_t startFrame, int32_t endFrame, bool loop,
                                int32_t loopStartFrame, uint8_t option);
    // At most what is filled.
    void Consume(StreamingBuffer* buffer, int32_t bytes);
    void CloseStream(StreamingBuffer* buffer);
    void FreeBuffer(StreamingBuffer* buffer);
    int32_t GetOpenCount() const { return openCount.load(std::memory_order_acquire); }
    // Consumes of every stream that asked for more than was streamed while the file still
    // had it: the streaming thread fell behind a voice.
    int32_t GetUnderrunCount() const { return underruns.load(std::memory_order_relaxed); }

    // Every open, consume and close of a stream marks work.
    void MarkWork() { workFlag.store(true, std::memory_order_release); }
    // Once per block on the audio owner thread: wakes the thread when work was marked.
    void WakeIfWorkPending();

    // ---- voice pool ----

    // The buffers the voice pool may still plan for: the limit - the buffers its voices
    // hold - those its planned starts will take + those its stolen voices give back.
    int32_t GetAvailableCount() const;
    int32_t GetNumBuffersInUse() const { return buffersInUse.load(std::memory_order_relaxed); }
    void AdjustBuffersInUse(int32_t delta) { buffersInUse.fetch_add(delta, std::memory_order_relaxed); }
    void AdjustPlannedBuffers(int32_t delta) { plannedBuffers.fetch_add(delta, std::memory_order_relaxed); }
    void AdjustReturningBuffers(int32_t delta) { returningBuffers.fetch_add(delta, std::memory_order_relaxed); }
    int32_t GetNumPlannedBuffers() const { return plannedBuffers.load(std::memory_order_relaxed); }
    int32_t GetNumReturningBuffers() const { return returningBuffers.load(std::memory_order_relaxed); }

    // ---- streaming thread ----

    bool NeedsFill(const StreamingBuffer& buffer) const;
    // Bytes read from the file (0 for a pass copied inside the ring), -1 on failure.
    int32_t Fill(StreamingBuffer& buffer);
    bool FillAndNotify(StreamingBuffer& buffer);
    // One round of the thread's loop without waiting: whether another round is worth it.
    bool ServiceOnce();

    EngineContext* GetContext() const { return context; }
    int GetWakeCount() const { return wakeCount.load(); }

    // A listener already present is not added again.
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    void ForEachListener(void (*function)(Listener*, void*), void* argument);
    // After each completed fill: every listener hears of it, under the listener mutex.
    void NotifyBytesRead(int32_t bytes);

protected:
    void run() override;

private:
    void Signal();
    void FillWithSilence(StreamingBuffer& buffer, int32_t bytes);
    void CopyGuardBytes(StreamingBuffer& buffer, int32_t writeStart);

    EngineContext* context;
    int32_t numBuffers = 0;
    std::unique_ptr<StreamingBuffer[]> buffers;
    std::atomic<bool> workFlag{false};
    // The auto-reset wake event: a semaphore, because posting one is lock-free and the
    // audio thread signals it every block that marked work; the thread takes spare posts
    // with the one it woke for.
    sem_t wakeEvent;
    std::atomic<int32_t> openCount{0};
    std::atomic<int32_t> underruns{0};
    std::atomic<int32_t> buffersInUse{0};
    std::atomic<int32_t> plannedBuffers{0};
    std::atomic<int32_t> returningBuffers{0};
    std::atomic<int> wakeCount{0};
    std::mutex listenerMutex;
    std::vector<Listener*> listeners; // not owned
};

} // namespace Corvane
