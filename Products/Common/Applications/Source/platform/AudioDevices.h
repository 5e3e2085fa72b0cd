#pragma once

// What the application asks of the platform's audio system beyond the device manager.
// One implementation per platform lives in the folder of that platform.
namespace Corvane::Common::Desktop
{
// Makes the device manager's search for audio devices as quiet as a desktop program's
// own: a sound server that does not run is simply no device, not an error on every
// start. Call before the first device manager looks for devices.
void QuietenAudioServerProbes();
} // namespace Corvane::Common::Desktop
