#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Tessary::Instrument {

// What clients asked of the instrument as a device: an instrument would show the popup and
// suspend its activity; the loopback instrument keeps the latest requests (kKept of each
// kind), so that an in-process test can read what was shown, and prints one line for each
// on standard output. Calls come from the rpc worker threads.
class ProductCallLog
{
public:
    // However long a client keeps calling, the log keeps no more.
    static constexpr size_t kKept = 1000;

    struct Popup
    {
        std::string text; // empty: the popup was removed
        int32_t timeMs = 0;
    };
    struct Activity
    {
        bool prevent = false;
        bool alsoStealVoices = false;
    };

    void RecordPopup(const std::string& text, int32_t timeMs);
    void RecordActivity(bool prevent, bool alsoStealVoices);
    void RecordMemoryQuery(int32_t memoryBytes);
    void RecordReboot();
    // Content installation: what was asked (install or remove) and whether it worked.
    void RecordInstallation(bool install, bool succeeded);

    std::vector<Popup> GetPopups() const;
    std::vector<Activity> GetActivityRequests() const;
    // The figures answered, one per query.
    std::vector<int32_t> GetMemoryAnswers() const;
    int GetNumReboots() const;

private:
    void Print(const std::string& line);

    mutable std::mutex mutex;
    std::deque<Popup> popups;
    std::deque<Activity> activityRequests;
    std::deque<int32_t> memoryAnswers;
    int numReboots = 0;
};

} // namespace Tessary::Instrument
