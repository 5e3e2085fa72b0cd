// Arbitrary bytes as one legacy upload session: each receive of the session takes the
// input up to and including its next line feed (never more than it asks for), so that
// command lines and the data of their phases both come from the input. Whatever arrives,
// every reply must be sent and nothing written outside the session's buffers and files.

#include "EngineContext.h"
#include "FileSystem.h"
#include "PcmSampleLegacyServerSession.h"
#include "SoundLibrary.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace Corvane;

// Files of the session stay small: a write past this fails as a write error.
constexpr rlim_t kMaxFileBytes = 64u << 20;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Environment
{
    Environment()
    {
        char folder[4096];
        Require(getcwd(folder, sizeof folder) != nullptr);
        root = std::string(folder) + "/FuzzLegacyUploadSession-root";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        Require(FileSystem::GetInstance()->CreateRootFolders(root, true));
        context = std::make_unique<EngineContext>(4);
        Require(SoundLibrary::GetInstance()->OpenDatabase());
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kMaxFileBytes, kMaxFileBytes};
        Require(setrlimit(RLIMIT_FSIZE, &limit) == 0);
    }

    std::string root;
    std::unique_ptr<EngineContext> context;
};

Environment& GetEnvironment()
{
    static Environment environment;
    return environment;
}

class InputChannel : public PcmSampleLegacyServer::SessionState::Channel
{
public:
    InputChannel(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    int Receive(void* buffer, int wanted) override
    {
        if (position == size || wanted <= 0)
            return 0;
        size_t count = std::min(size - position, static_cast<size_t>(wanted));
        if (const void* end = std::memchr(data + position, '\n', count))
            count = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + position)) + 1;
        std::memcpy(buffer, data + position, count);
        position += count;
        return static_cast<int>(count);
    }

    int Send(const void* bytes, int count) override
    {
        // Every reply is one line that ends in CR LF.
        Require(count >= 2 && static_cast<const char*>(bytes)[count - 1] == '\n');
        return count;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Environment& environment = GetEnvironment();
    PcmSampleLegacyServer::SessionState session(environment.context.get(), nullptr);
    InputChannel channel(data, size);
    session.HandleConnection(channel);
    return 0;
}
