#include "PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace WidgetTest
{
namespace
{
constexpr int kStartWaitMs = 20000;
pid_t serverPid = -1;

// The display number the server writes once it takes connections; empty when it does not.
std::string ReadDisplayNumber(int fd)
{
    std::string number;
    pollfd readable { fd, POLLIN, 0 };
    while (poll(&readable, 1, kStartWaitMs) > 0)
    {
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}
} // namespace

bool StartPrivateXServer()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const std::string writeEnd = std::to_string(pipeEnds[1]);
    // No reset when the last client leaves: the window-manager atoms must outlive it.
    std::vector<std::string> arguments { "Xvfb",         "-displayfd", writeEnd, "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp",    "-noreset" };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The server dies with this program, also where it ends without its environment's
    // tear-down (a crash, a kill at the time-out): nothing is left on the machine.
    const pid_t parent = getpid();
    serverPid = fork();
    if (serverPid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(devNull, STDOUT_FILENO) < 0
            || dup2(devNull, STDERR_FILENO) < 0)
            _exit(127);
        close(pipeEnds[0]);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    const bool spawned = serverPid > 0;
    close(pipeEnds[1]);
    const std::string number = spawned ? ReadDisplayNumber(pipeEnds[0]) : std::string();
    close(pipeEnds[0]);
    if (number.empty())
    {
        StopPrivateXServer();
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void StopPrivateXServer()
{
    if (serverPid <= 0)
        return;
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = -1;
}
} // namespace WidgetTest
