#pragma once

#include <atomic>
#include <functional>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane
{
// Raw reading of a byte source by position.
class DataStreamReadBase
{
public:
    virtual ~DataStreamReadBase() = default;
    virtual void Close() {}
    virtual int64_t GetSize() const = 0;
    // origin: 0 the start, 1 the current position, anything else the end.
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() const = 0;
    // True only when exactly count bytes were read.
    virtual bool Read(void* buffer, size_t count) = 0;
};

// Whole-file byte access for data that is not stored as blocks. Sizes and positions are
// 64-bit, so files of 2 GiB and more work too.
class BinaryFileRead : public DataStreamReadBase
{
public:
    // Decides whether a failed open is tried again (for example after asking the user
    // to insert a medium). The process holds one; the built-in one never retries.
    class ErrorHandler
    {
    public:
        virtual ~ErrorHandler() = default;
        virtual bool ShouldRetry(BinaryFileRead& reader, const std::string& path) = 0;
    };

    BinaryFileRead() = default;
    ~BinaryFileRead() override;

    BinaryFileRead(const BinaryFileRead&) = delete;
    BinaryFileRead& operator=(const BinaryFileRead&) = delete;

    bool Open(const std::string& path);
    void Close() override;
    int64_t GetSize() const override { return m_size; }
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() const override;
    bool Read(void* buffer, size_t count) override;
    bool ReadAll(std::string& bytes);
    // Reads in chunks of at most kProgressChunk bytes, telling progress each chunk's size.
    // A cancel flag found set before a chunk reports the bytes left unread at once and
    // ends the read with false, as a short read does.
    static constexpr size_t kProgressChunk = 8192;
    bool ReadWithProgress(void* buffer, size_t count, const std::function<void(size_t)>& progress,
                          const std::atomic<bool>* cancel);

    // Installs the process-wide handler (not owned; it must outlive its use); null
    // restores the built-in one. Meant to be called once at start.
    static void SetErrorHandler(ErrorHandler* handler);

private:
    int m_descriptor = -1;
    int64_t m_size = 0;
};
} // namespace Corvane
