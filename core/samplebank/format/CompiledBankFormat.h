#pragma once

#include "samplebank/CompiledBank_generated.h"

#include <cstddef>
#include <cstdint>

namespace Corvane
{
// Limits of the compiled-bank form.
constexpr uint32_t kMaxPcmFileDataBytes = 0x7FFFFFFF;
constexpr int kMaxPcmFiles = 256;
// SampleRef.index is 16-bit.
constexpr int kMaxBankSamples = 65536;
constexpr int kMaxStartRangeFrames = 8192;
// Bytes after each start-cache block: the audio that follows it, zeros past the end.
constexpr int kStartRangeTailBytes = 32;

// Checks an untrusted metadata buffer (no size prefix, identifier "TBnk") against the
// schema: at most 64 levels deep, 1000000 tables, alignment checked.
bool VerifyBankBuffer(const void* buffer, size_t size);
} // namespace Corvane
