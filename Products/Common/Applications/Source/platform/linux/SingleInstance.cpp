// One instance per user: a Unix socket in the user's runtime folder. The first start
// listens on it; a later start connects, writes its command line, reads the one byte that
// says whether the first brought its window to the front, and ends. A lock file beside
// the socket makes "connect, or else bind" one step between racing starts.
#include "SingleInstance.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane::Common
{
namespace
{
// Far more than any command line; a peer that sends more is cut off.
constexpr size_t kMaxCommandLineBytes = 1 << 20;
constexpr int kReadTimeoutMs = 2000;
constexpr char kBroughtToFront = '1';
constexpr char kNotBroughtToFront = '0';

// A folder (not a link to one) of this user that nobody else may enter: whoever can write
// in the socket's folder could listen in its place and receive the command line.
bool IsPrivateFolder(const juce::File& folder)
{
    struct stat info
    {
    };
    return lstat(folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()
           && (info.st_mode & 0077) == 0;
}

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is private, else a folder of
// our own in the temporary folder.
juce::File RuntimeFolder(const juce::String& applicationName)
{
    const juce::String runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (juce::File::isAbsolutePath(runtime) && IsPrivateFolder(juce::File(runtime)))
        return juce::File(runtime);

    const juce::File folder("/tmp/" + applicationName + "-" + juce::String((int) getuid()));
    mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    return IsPrivateFolder(folder) ? folder : juce::File();
}

bool MakeAddress(const juce::File& socketFile, sockaddr_un& address)
{
    const std::string path = socketFile.getFullPathName().toStdString();
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

class SingleInstance::Impl : private juce::Thread
{
public:
    explicit Impl(const juce::String& applicationName)
        : juce::Thread("SingleInstance"), folder(RuntimeFolder(applicationName)),
          socketFile(folder.getChildFile(applicationName + ".instance")),
          lockFile(folder.getChildFile(applicationName + ".lock"))
    {
    }

    ~Impl() override
    {
        if (wakeWrite >= 0)
        {
            const char byte = 0;
            [[maybe_unused]] const auto ignored = write(wakeWrite, &byte, 1);
        }
        stopThread(-1);
        handler.reset();
        if (listenFd >= 0)
        {
            close(listenFd);
            unlink(socketFile.getFullPathName().toRawUTF8());
        }
        for (int fd : { wakeRead, wakeWrite, handedOverFd })
            if (fd >= 0)
                close(fd);
    }

    bool HandOverOrListen(const juce::String& commandLine, Handler newHandler, BringToFront bringToFront)
    {
        sockaddr_un address {};
        if (folder == juce::File() || !MakeAddress(socketFile, address))
            return false;

        const int lock = open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            return false;
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        const bool handedOver = SendTo(address, commandLine);
        if (!handedOver)
            Listen(address, std::move(newHandler), std::move(bringToFront));
        close(lock);
        return handedOver;
    }

    bool WaitUntilBroughtToFront(int timeoutMs)
    {
        if (handedOverFd < 0)
            return false;
        char answer = kNotBroughtToFront;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax(0, timeoutMs);
        for (;;)
        {
            const int left = (int) (deadline - juce::jmin(deadline, juce::Time::getMillisecondCounter()));
            pollfd pfd { handedOverFd, POLLIN, 0 };
            const int ready = poll(&pfd, 1, left);
            if (ready < 0 && errno == EINTR)
                continue;
            // Nothing in time, or the end of the stream: no answer.
            const ssize_t got = ready > 0 ? recv(handedOverFd, &answer, 1, 0) : 0;
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1)
                answer = kNotBroughtToFront;
            break;
        }
        close(handedOverFd);
        handedOverFd = -1;
        return answer == kBroughtToFront;
    }

private:
    bool SendTo(const sockaddr_un& address, const juce::String& commandLine)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        bool sent = false;
        if (connect(fd, (const sockaddr*) &address, sizeof(address)) == 0)
        {
            const juce::String text = commandLine.isEmpty() ? juce::String() : commandLine;
            const char* bytes = text.toRawUTF8();
            sent = WriteAll(fd, bytes, std::strlen(bytes)) && shutdown(fd, SHUT_WR) == 0;
        }
        // Kept for the answer.
        if (sent)
            handedOverFd = fd;
        else
            close(fd);
        return sent;
    }

    void Listen(const sockaddr_un& address, Handler newHandler, BringToFront bringToFront)
    {
        // Nobody answered: whatever socket file is there was left by an instance that is gone.
        unlink(address.sun_path);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        int pipeFds[2];
        if (bind(fd, (const sockaddr*) &address, sizeof(address)) != 0 || listen(fd, 8) != 0
            || pipe2(pipeFds, O_CLOEXEC) != 0)
        {
            close(fd);
            return;
        }
        listenFd = fd;
        wakeRead = pipeFds[0];
        wakeWrite = pipeFds[1];
        handler = std::make_shared<Handlers>();
        handler->handler = std::move(newHandler);
        handler->bringToFront = std::move(bringToFront);
        startThread();
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;
            const int peer = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            juce::String commandLine;
            auto peerSocket = std::make_shared<PeerSocket>(peer);
            if (ReadCommandLine(peer, commandLine))
                Deliver(commandLine, std::move(peerSocket));
        }
    }

    // Reads until the peer ends its side; false when it sends too much, stalls, or sends
    // bytes that are not UTF-8 (every start sends its command line as UTF-8; other bytes
    // would make text that is read past its end).
    static bool ReadCommandLine(int fd, juce::String& commandLine)
    {
        juce::MemoryBlock data;
        char buffer[4096];
        for (;;)
        {
            pollfd pfd { fd, POLLIN, 0 };
            const int ready = poll(&pfd, 1, kReadTimeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            data.append(buffer, (size_t) got);
            if (data.getSize() > kMaxCommandLineBytes)
                return false;
        }
        if (!juce::CharPointer_UTF8::isValidString((const char*) data.getData(), (int) data.getSize()))
            return false;
        commandLine = juce::String::fromUTF8((const char*) data.getData(), (int) data.getSize());
        return true;
    }

    // Closes the peer's socket with the last holder, whether or not the message thread
    // answered on it.
    struct PeerSocket
    {
        explicit PeerSocket(int socket) : fd(socket) {}
        ~PeerSocket() { close(fd); }
        PeerSocket(const PeerSocket&) = delete;
        PeerSocket& operator=(const PeerSocket&) = delete;
        const int fd;
    };

    // The handlers, and the connections of the starts that wait for their answer: those go
    // with the handlers, so that no start waits for an instance that has gone.
    struct Handlers
    {
        Handler handler;
        BringToFront bringToFront;
        std::mutex pendingMutex;
        std::vector<std::shared_ptr<PeerSocket>> pending;
    };

    void Deliver(const juce::String& commandLine, std::shared_ptr<PeerSocket> peer)
    {
        {
            const std::lock_guard<std::mutex> lock(handler->pendingMutex);
            handler->pending.push_back(peer);
        }
        std::weak_ptr<Handlers> weak = handler;
        std::weak_ptr<PeerSocket> waiting = peer;
        juce::MessageManager::callAsync([weak, waiting, commandLine] {
            auto target = weak.lock();
            if (target == nullptr)
                return;
            if (target->handler)
                target->handler(commandLine);
            const char answer = target->bringToFront && target->bringToFront() ? kBroughtToFront : kNotBroughtToFront;
            std::shared_ptr<PeerSocket> peerSocket = waiting.lock();
            {
                const std::lock_guard<std::mutex> lock(target->pendingMutex);
                auto& pending = target->pending;
                pending.erase(std::remove(pending.begin(), pending.end(), peerSocket), pending.end());
            }
            // A start that no longer waits has closed its side; it hears nothing.
            if (peerSocket != nullptr)
            {
                [[maybe_unused]] const auto sent = send(peerSocket->fd, &answer, 1, MSG_NOSIGNAL);
            }
        });
    }

    const juce::File folder;
    const juce::File socketFile;
    const juce::File lockFile;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    // A later start's connection, open until the answer is read.
    int handedOverFd = -1;
    // Reset on the message thread before anything else goes, so that a delivery posted
    // just before finds nothing to call.
    std::shared_ptr<Handlers> handler;
};

SingleInstance::SingleInstance(const juce::String& applicationName) : impl(std::make_unique<Impl>(applicationName))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::HandOverOrListen(const juce::String& commandLine, Handler handler, BringToFront bringToFront)
{
    return impl->HandOverOrListen(commandLine, std::move(handler), std::move(bringToFront));
}

bool SingleInstance::WaitUntilBroughtToFront(int timeoutMs)
{
    return impl->WaitUntilBroughtToFront(timeoutMs);
}
} // namespace Corvane::Common
