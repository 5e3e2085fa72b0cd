#include "AudioDevices.h"

#include <dlfcn.h>

namespace Corvane::Common::Desktop
{
namespace
{
void Ignore(const char*)
{
}
} // namespace

void QuietenAudioServerProbes()
{
    // The device manager looks for a JACK server through libjack, which prints every failed
    // connection attempt. The library is the one the device manager loads (it keeps it
    // loaded, and so does this), so the quiet handlers stay in place for its probes. Where
    // libjack is not installed there is nothing to quieten.
    static void* const jack = ::dlopen("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        return;
    using SetHandler = void (*)(void (*)(const char*));
    for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetHandler>(::dlsym(jack, setter)))
            set(&Ignore);
}
} // namespace Corvane::Common::Desktop
