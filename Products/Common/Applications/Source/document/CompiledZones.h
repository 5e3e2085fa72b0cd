#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace flatbuffers
{
class FlatBufferBuilder;
}

namespace Corvane
{
class MonolithicPcmFile;
}

namespace Corvane::Common
{
// A multisample that cannot go into a compiled bank; the text names the zone or the
// limit and is meant for the user.
class CompileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The user's text for a compiled file that could not be written.
std::string DescribeBankFileWriteError(const std::string& path);

// Receives the byte count of every piece written while a sample is compiled.
using CompileProgress = std::function<void(int64_t bytes)>;

// Audio is copied into the PCM file in pieces of this size, with a cancel check before
// and a progress report after each.
constexpr int kCompileCopyPieceBytes = 32768;
} // namespace Corvane::Common
