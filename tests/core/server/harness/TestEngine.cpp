#include "TestEngine.h"

#include "Engine.h"

#include <atomic>
#include <unistd.h>
#include <utility>

namespace Corvane::Testing {

namespace {
std::filesystem::path FreshRoot()
{
    static std::atomic<int> serial{0};
    std::filesystem::path folder = std::filesystem::temp_directory_path()
                                   / ("tessary-engine-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
} // namespace

TestEngine::TestEngine() : TestEngine(Options()) {}

TestEngine::TestEngine(const Options& options, MidiHandlerMaker midiHandler) : root(FreshRoot())
{
    // A server, when there is one, listens on 127.0.0.1 only and is not announced.
    product.performancePoolCapacity = options.performancePoolCapacity;
    product.performanceVectorEG = options.performanceVectorEG;
    product.tumbraPhysics = options.tumbraPhysics;
    product.envelopeMacros = options.envelopeMacros;
    product.pitchLfoMacros = options.pitchLfoMacros;
    product.midiHandler = std::move(midiHandler);
    ServerOptions server;
    server.bindAddress = "127.0.0.1";
    server.announce = false;
    context = std::make_unique<EngineContext>(options.precacheSizeMiB, root.string(), 0, options.serverPort,
                                              options.clockMHz, options.cpuClass, false, options.threaded, server);
    // The start-up preload asks the product of the moment: it is over before a test makes a
    // product of its own, which it would otherwise meet half destroyed.
    if (Engine* engine = context->GetEngine())
        engine->GetTaskQueue().PostAndWait([] {});
}

TestEngine::~TestEngine()
{
    context.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace Corvane::Testing
