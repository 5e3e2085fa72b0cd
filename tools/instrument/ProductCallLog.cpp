/*
 * Records device requests and prints a line for each. Every recording method takes the one mutex
 * and prints while still holding it; the getters take the same mutex and return copies, so a
 * caller can go through them while workers keep recording.
 */
#include "ProductCallLog.h"

#include <cstdio>
#include <utility>

namespace Tessary::Instrument {

namespace {

// The caller holds the mutex. One record goes in per call, so dropping one from the front is
// enough to hold the bound: the 1001st pushes out the first.
template <typename Record>
void Keep(std::deque<Record>& records, Record record)
{
    records.push_back(std::move(record));
    if (records.size() > ProductCallLog::kKept)
        records.pop_front();
}

} // namespace

void ProductCallLog::RecordPopup(const std::string& text, int32_t timeMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    Keep(popups, Popup{text, timeMs});
    // An empty text prints as a removal whatever its time. Otherwise a negative time prints as
    // "for ever": -1 gives "for ever", 1500 gives "for 1500 ms".
    if (text.empty())
        Print("popup removed");
    else
        Print("popup \"" + text + "\" for " + (timeMs < 0 ? std::string("ever") : std::to_string(timeMs) + " ms"));
}

void ProductCallLog::RecordActivity(bool prevent, bool alsoStealVoices)
{
    std::lock_guard<std::mutex> lock(mutex);
    Keep(activityRequests, Activity{prevent, alsoStealVoices});
    Print(std::string(prevent ? "activity prevented" : "activity allowed")
          + (alsoStealVoices ? ", voices stolen" : ""));
}

void ProductCallLog::RecordMemoryQuery(int32_t memoryBytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    Keep(memoryAnswers, memoryBytes);
    Print("user sample bank memory: " + std::to_string(memoryBytes) + " bytes");
}

void ProductCallLog::RecordReboot()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++numReboots;
    Print("reboot requested (the loopback instrument keeps running)");
}

// Printed only: no record is kept, so no getter returns it.
void ProductCallLog::RecordInstallation(bool install, bool succeeded)
{
    std::lock_guard<std::mutex> lock(mutex);
    Print(std::string(install ? "install" : "uninstall") + " of the user bank " + (succeeded ? "done" : "refused"));
}

std::vector<ProductCallLog::Popup> ProductCallLog::GetPopups() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return {popups.begin(), popups.end()};
}

std::vector<ProductCallLog::Activity> ProductCallLog::GetActivityRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return {activityRequests.begin(), activityRequests.end()};
}

std::vector<int32_t> ProductCallLog::GetMemoryAnswers() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return {memoryAnswers.begin(), memoryAnswers.end()};
}

int ProductCallLog::GetNumReboots() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return numReboots;
}

// Under the log's mutex, so that lines from several workers never interleave.
void ProductCallLog::Print(const std::string& line)
{
    std::printf("product: %s\n", line.c_str());
    // Flushed per line, so a reader on a pipe sees it at once.
    std::fflush(stdout);
}

} // namespace Tessary::Instrument
