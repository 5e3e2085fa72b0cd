#pragma once

namespace Corvane
{
// Called by every framework thread at its start, before its body runs: the place for
// per-thread floating-point modes. This build keeps the platform's defaults.
void SetUpThreadFloatingPoint();
// Whether SetUpThreadFloatingPoint has run on the calling thread.
bool ThreadFloatingPointIsSetUp();

// Whether the floating-point unit produces subnormal numbers (true) or flushes them to zero.
bool DenormalsSupported();
} // namespace Corvane
