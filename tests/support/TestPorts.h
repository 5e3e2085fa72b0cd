#pragma once

namespace Corvane::Testing {

// A port P such that P and P + 1 are free on 127.0.0.1 now and no other test process is
// given either while this one lives. Test programs run in parallel, each test in its own
// process, so every server takes a fresh pair.
int FindFreePortPair();

} // namespace Corvane::Testing
