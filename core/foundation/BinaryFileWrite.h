#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvane
{
// Raw writing of a byte target by position.
class DataStreamWriteBase
{
public:
    virtual ~DataStreamWriteBase() = default;
    virtual void Close() {}
    // origin: 0 the start, 1 the current position, anything else the end.
    virtual bool Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() const = 0;
    // True only when all count bytes were written.
    virtual bool Write(const void* bytes, size_t count) = 0;
};

class BinaryFileWrite : public DataStreamWriteBase
{
public:
    BinaryFileWrite() = default;
    ~BinaryFileWrite() override;

    BinaryFileWrite(const BinaryFileWrite&) = delete;
    BinaryFileWrite& operator=(const BinaryFileWrite&) = delete;

    // Creates the file when missing; truncates it only when asked.
    bool Open(const std::string& path, bool truncate);
    void Close() override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() const override;
    bool Write(const void* bytes, size_t count) override;

private:
    int m_descriptor = -1;
};
} // namespace Corvane
