/*
 * Checks that a byte buffer is a well-formed bank before it is read, with limits on nesting depth
 * and table count that bound the work.
 */
#include "CompiledBankFormat.h"

namespace Corvane
{
namespace
{
constexpr flatbuffers::uoffset_t kMaxDepth = 64;
constexpr flatbuffers::uoffset_t kMaxTables = 1000000;
} // namespace

bool VerifyBankBuffer(const void* buffer, size_t size)
{
    if (buffer == nullptr || size >= FLATBUFFERS_MAX_BUFFER_SIZE)
        return false;
    flatbuffers::Verifier::Options options;
    options.max_depth = kMaxDepth;
    options.max_tables = kMaxTables;
    options.check_alignment = true;
    flatbuffers::Verifier verifier(static_cast<const uint8_t*>(buffer), size, options);
    // Picks the overload that takes a verifier, so this is no recursion.
    return VerifyBankBuffer(verifier);
}
} // namespace Corvane
