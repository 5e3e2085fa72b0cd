/*
 * Runs a shell script as a child process and talks to it over two pipes, one line at a time. Start
 * spawns it and turns its first line into a state, so it has to come before any Command. A command
 * is one line out and one exact line back. The end of the script's input is its signal to stop,
 * which the destructor gives before it collects the process.
 */
#include "AvahiNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace Corvane::Testing
{
namespace
{
// Bounds every ReadLine, so the answers to commands as well as the start.
constexpr int kStartWaitMs = 60000;
}

AvahiNamespace::~AvahiNamespace()
{
    if (toScript >= 0)
        close(toScript);
    if (fromScript >= 0)
        close(fromScript);
    // No child was started. Going on with 0 would make kill signal the test's own process group.
    if (pid <= 0)
        return;
    // Closing its input makes the script stop both daemons; wait for that, bounded.
    for (int i = 0; i < 200; ++i)
    {
        // Up to 200 waits of 50 ms, so about 10 seconds.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

AvahiNamespace::State AvahiNamespace::Start(std::string& message)
{
    // Only the script's ends reach the script: a program that the test starts meanwhile keeps
    // none of them, which would hold the script's input open past the test.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
    {
        message = "cannot make pipes";
        return State::fail;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so they alone survive into the script.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string script = TESSARY_AVAHI_NAMESPACE_SCRIPT;
    const std::string folderPath = folder.getFullPathName().toStdString();
    char* arguments[] = { const_cast<char*>("/bin/sh"), const_cast<char*>(script.c_str()),
                          const_cast<char*>(folderPath.c_str()), nullptr };
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With its own copies of the script's ends closed, ReadLine sees the end of the output when
    // the script exits.
    close(input[0]);
    close(output[1]);
    toScript = input[1];
    fromScript = output[0];
    if (spawned != 0)
    {
        // A failed spawn leaves pid unspecified; 0 tells the destructor there is no child.
        pid = 0;
        message = "cannot start " + script;
        return State::fail;
    }

    const std::string line = ReadLine();
    const auto blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    message = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == "READY")
        return State::ready;
    if (word == "SKIP")
        return State::skip;
    if (line.empty())
        message = "the namespace script ended without a word";
    return State::fail;
}

bool AvahiNamespace::Command(const std::string& command, const std::string& answer)
{
    const std::string line = command + "\n";
    return write(toScript, line.data(), line.size()) == (ssize_t) line.size() && ReadLine() == answer;
}

std::string AvahiNamespace::ReadLine()
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Short polls of 100 ms let the loop check its deadline.
        pollfd ready { fromScript, POLLIN, 0 };
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char c;
        // Reading single bytes leaves anything after the newline for the next call.
        if (read(fromScript, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}
} // namespace Corvane::Testing
