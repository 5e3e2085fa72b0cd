/*
 * Builds an engine context, makes sure its server listens, then starts a driver on that context; a
 * step that fails throws a runtime_error that names it. The driver is given a plain pointer to the
 * context, so it is created after the context and destroyed before it. AsProgram goes through the
 * same constructor and then adjusts the driver.
 */
#include "LoopbackInstrument.h"

#include <stdexcept>

#include "EngineContext.h"
#include "NullAudioDriver.h"
#include "WMQServer.h"

namespace Tessary::Instrument {

namespace {

constexpr int32_t kProductOption = 0;
constexpr double kCpuClockMHz = 2000.0;
constexpr int32_t kCpuClass = 1;
constexpr bool kExternalRoot = false;
constexpr bool kProgramThreadedAudio = false;
constexpr int kProgramBlocksPerWake = 4;

} // namespace

LoopbackInstrument::LoopbackInstrument(int serverPort, const std::string& rootFolder, const std::string& announceName,
                                       const std::string& bindAddress, bool threadedAudio)
    : port(serverPort), root(rootFolder)
{
    const Corvane::ServerOptions options{bindAddress, !announceName.empty(), announceName};
    try {
        context = std::make_unique<Corvane::EngineContext>(kPrecacheSizeMiB, root, kProductOption, port, kCpuClockMHz,
                                                           kCpuClass, kExternalRoot, threadedAudio, options);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot start the engine: ") + e.what());
    }
    // The context can come up without a listening server, so this is checked apart from the catch
    // above, before a driver runs.
    Corvane::WMQServer* server = context->GetServer();
    if (server == nullptr || !server->IsListening())
        throw std::runtime_error("cannot listen on " + bindAddress + " ports " + std::to_string(port) + " and "
                                 + std::to_string(port + 1));
    // A throw from here on skips the destructor's body, and the members are then released in
    // reverse order of their declaration.
    driver = std::make_unique<Corvane::NullAudioDriver>(context.get());
    if (!driver->Start())
        throw std::runtime_error("cannot start the null audio driver");
}

std::unique_ptr<LoopbackInstrument> LoopbackInstrument::AsProgram(int serverPort, const std::string& rootFolder,
                                                                  const std::string& announceName,
                                                                  const std::string& bindAddress)
{
    auto instrument =
        std::make_unique<LoopbackInstrument>(serverPort, rootFolder, announceName, bindAddress, kProgramThreadedAudio);
    // The constructor has already started the driver, so this changes the setting of a started
    // driver.
    instrument->GetDriver().SetBlocksPerWake(kProgramBlocksPerWake);
    return instrument;
}

LoopbackInstrument::~LoopbackInstrument()
{
    // The driver first: no block may run while the context tears its managers down.
    driver.reset();
    context.reset();
}

Corvane::Server& LoopbackInstrument::GetServer()
{
    // Needs no null check, because the constructor throws when there is no server.
    return *context->GetServer();
}

} // namespace Tessary::Instrument
