#include "EntrySwapper.h"

#include <fcntl.h>

#include <cstdio>
#include <utility>

namespace Corvane::Testing {

EntrySwapper::EntrySwapper(std::string firstPath, std::string secondPath)
    : first(std::move(firstPath)), second(std::move(secondPath))
{
    thread = std::thread([this] {
        while (!stopping.load()) {
            if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            else
                std::this_thread::yield();
        }
    });
}

EntrySwapper::~EntrySwapper()
{
    Stop();
}

int EntrySwapper::Stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    return swaps.load();
}

} // namespace Corvane::Testing
