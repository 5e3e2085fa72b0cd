// Arbitrary bytes as an object container: the header check, then every block the header
// announces, read or skipped, must fail cleanly or stay within the input.

#include "CodedStreamInput.h"
#include "ObjectFileHeader.h"

#include "Storage/ObjectInfo.pb.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// Enough for every real container; keeps a header that announces millions of empty
// blocks from turning one input into a long run.
constexpr int kMaxEntries = 64;
constexpr int kMaxBlocks = 4096;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX))
        return 0;
    const int length = static_cast<int>(size);
    Corvane::CodedStreamInput in;
    Require(in.OpenBuffer(data, length));
    Corvane::ObjectFileHeader header;
    if (!header.Read(in))
        return 0;
    Require(header.tavu_file_version() == 1);
    Require(in.GetPosition() <= length);

    std::string bytes;
    TavuProtocolMessage::ObjectInfo info;
    int blocks = 0;
    for (int i = 0; i < header.payload_info_size() && i < kMaxEntries; ++i)
    {
        const auto& entry = header.payload_info(i);
        for (int k = 0; k < entry.num_items() && blocks < kMaxBlocks; ++k, ++blocks)
        {
            const int before = in.GetPosition();
            int blockSize = 0;
            bool ok;
            if (entry.type() == "ObjectInfo")
                ok = in.ReadMessage(info, &blockSize);
            else if (k % 2 == 0)
                ok = in.ReadBytes(bytes, &blockSize);
            else
                ok = in.SkipBlock(&blockSize);
            if (!ok)
                return 0;
            Require(blockSize >= 0);
            Require(in.GetPosition() == before + 4 + blockSize);
            Require(in.GetPosition() <= length);
            if (entry.type() != "ObjectInfo" && k % 2 == 0)
                Require(
                    bytes.size() == static_cast<size_t>(blockSize)
                    && bytes.compare(0, bytes.size(), reinterpret_cast<const char*>(data) + before + 4, bytes.size())
                           == 0);
        }
    }
    return 0;
}
