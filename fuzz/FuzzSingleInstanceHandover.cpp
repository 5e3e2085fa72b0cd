// The hand-over of the single-instance socket as the running instance receives it: a peer
// connects to the socket, writes any bytes (the first byte sets the size of the pieces it
// writes them in, the rest are the bytes), and ends its side. Then a later start of the
// application hands over a command line of its own.
// Whatever the peer sent, the running instance goes on listening: the later start's command
// line arrives, after the peer's, and the later start hears that the window came to the
// front; a peer's command line in UTF-8 arrives as sent, and nothing else arrives that is not
// UTF-8 text. A peer whose command line arrived hears the same answer, any other nothing.
#include "FuzzRunFolder.h"
#include "FuzzSeeds.h"
#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using Corvane::Common::SingleInstance;

namespace {

constexpr const char* kName = "FuzzHandover";
constexpr juce::uint32 kBoundMs = 20000;

void Require(bool condition, int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "Expectation of line %d failed\n", line);
    std::abort();
}

// The instance's socket lies in this run's folder.
std::filesystem::path MakeRuntimeFolder()
{
    const std::filesystem::path folder = service_fuzz::MakeRunFolder("handover-fuzz");
    // Only a folder that nobody else may enter is taken for the socket.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

struct Fixture
{
    Fixture()
    {
        Require(!instance.HandOverOrListen(
            {},
            [this](const juce::String& line) {
                Require(juce::CharPointer_UTF8::isValidString(line.toRawUTF8(), int(std::strlen(line.toRawUTF8()))));
                received.add(line);
            },
            [] { return true; }));
        const std::string path = (folder / (std::string(kName) + ".instance")).string();
        Require(path.size() < sizeof(address.sun_path));
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    }

    // Lets deliveries arrive until the last one is this.
    bool PumpUntil(const juce::String& last)
    {
        const juce::uint32 deadline = juce::Time::getMillisecondCounter() + kBoundMs;
        while (received.isEmpty() || received[received.size() - 1] != last) {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        return true;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::filesystem::path folder = MakeRuntimeFolder();
    SingleInstance instance{kName};
    juce::StringArray received;
    sockaddr_un address{};
    uint64_t inputs = 0;
};

Fixture& GetFixture()
{
    static Fixture* fixture = new Fixture();
    return *fixture;
}

// Writes the bytes in pieces and ends the writing side; the connection stays open for the
// answer, which the message thread sends.
int Send(Fixture& fixture, const uint8_t* data, size_t size, size_t piece)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Require(fd >= 0);
    Require(::connect(fd, reinterpret_cast<const sockaddr*>(&fixture.address), sizeof(fixture.address)) == 0);
    for (size_t at = 0; at < size;) {
        const ssize_t written = ::send(fd, data + at, std::min(piece, size - at), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break; // the instance stopped reading
        at += size_t(written);
    }
    ::shutdown(fd, SHUT_WR);
    return fd;
}

// What the instance answered on the connection before it closed it: the instance has let go
// of a connection by the time it delivers a later one, so this does not wait.
std::string ReadAnswer(int fd)
{
    std::string answer;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(kBoundMs));
        if (ready < 0 && errno == EINTR)
            continue;
        Require(ready == 1);
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // closed, or reset with bytes it did not read
        answer += byte;
    }
    ::close(fd);
    return answer;
}

fuzz_seeds::Seeds MakeSeeds()
{
    return {{"path", std::string("\x00\"/home/user/Sounds/Pad bank.tavubank\"", 39)},
            {"empty", std::string(1, '\0')},
            {"utf8-pieces", std::string("\x01/tmp/\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9.tavumultisample")},
            {"quoted-single", std::string("\x05'relative/x.tavubank'")}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fixture& fixture = GetFixture();
    fixture.received.clear();
    const size_t piece = 1 + size_t(data[0]) * 16;
    const int peer = Send(fixture, data + 1, size - 1, piece);

    // A later start still finds the instance, and its command line comes last.
    const juce::String probe = "probe " + juce::String(++fixture.inputs);
    SingleInstance later(kName);
    Require(later.HandOverOrListen(probe, nullptr));
    Require(fixture.PumpUntil(probe));
    Require(later.WaitUntilBroughtToFront(int(kBoundMs)));
    Require(fixture.received.size() <= 2);
    Require(ReadAnswer(peer) == (fixture.received.size() == 2 ? "1" : ""));
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int count = int(size - 1);
    if (count > 0 && std::memchr(bytes, 0, size_t(count)) == nullptr
        && juce::CharPointer_UTF8::isValidString(bytes, count)) {
        Require(fixture.received.size() == 2);
        Require(fixture.received[0] == juce::String::fromUTF8(bytes, count));
    }
    return 0;
}
