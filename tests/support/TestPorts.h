#pragma once

namespace Corvane::Testing {

// A port P such that P and P + 1 are free on 127.0.0.1 now and no other test process is
// given either while this one lives. Test programs run in parallel, each test in its own
// process, so every server takes a fresh pair.
int FindFreePortPair();

// For a test whose port is fixed (the application's own): waits until no other test
// process on this machine holds the port, then holds it for this process's whole life.
// Other test runs on the machine (other build folders) take it in turn.
void HoldFixedPort(int port);

} // namespace Corvane::Testing
