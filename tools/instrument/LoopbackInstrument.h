#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "LoopbackProduct.h"

namespace Corvane {
class EngineContext;
class NullAudioDriver;
class Server;
} // namespace Corvane

namespace Tessary::Instrument {

// The loopback instrument in this process: its product, a real engine context whose object
// server listens on 127.0.0.1 (rpc on the port, notifications on the port + 1, and inproc
// on both), and the null audio driver that runs the engine's blocks. The program runs one
// until it is told to stop; tests run one in process. Destruction stops the driver, then
// the context with its server.
class LoopbackInstrument
{
public:
    static constexpr const char* kBindAddress = "127.0.0.1";
    // The precache memory pool: room for a user bank's start data.
    static constexpr uint32_t kPrecacheSizeMiB = 64;

    // root: an existing folder, absolute. An empty announceName is not announced. With
    // threadedAudio false the driver's thread renders the blocks alone, without the synthesis
    // and mixer threads. Throws std::runtime_error saying why when the engine or its server
    // does not start.
    LoopbackInstrument(int port, const std::string& root, const std::string& announceName = std::string(),
                       const std::string& bindAddress = kBindAddress, bool threadedAudio = true);
    // The instrument as the program runs it. The null device plays nothing, and four audio
    // threads woken for every block cost an idle instrument about a fifth of a core on a
    // virtual machine, where a wake-up is dear: the driver's thread renders the blocks alone,
    // four at each wake, as a device with a 256-frame buffer calls back. The benches that time
    // a transfer to the instrument run it so too, or its idle audio threads would be timed
    // with the transfer.
    static std::unique_ptr<LoopbackInstrument> AsProgram(int port, const std::string& root,
                                                         const std::string& announceName = std::string(),
                                                         const std::string& bindAddress = kBindAddress);
    ~LoopbackInstrument();
    LoopbackInstrument(const LoopbackInstrument&) = delete;
    LoopbackInstrument& operator=(const LoopbackInstrument&) = delete;

    LoopbackProduct& GetProduct() { return product; }
    Corvane::EngineContext& GetContext() { return *context; }
    Corvane::Server& GetServer();
    Corvane::NullAudioDriver& GetDriver() { return *driver; }
    int GetPort() const { return port; }
    const std::string& GetRoot() const { return root; }

private:
    // First: the context asks the published product for its identity and services, and
    // the product must outlive it.
    LoopbackProduct product;
    int port;
    std::string root;
    std::unique_ptr<Corvane::EngineContext> context;
    std::unique_ptr<Corvane::NullAudioDriver> driver;
};

} // namespace Tessary::Instrument
