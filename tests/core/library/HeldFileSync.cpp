/*
 * Stands in for the C library's fsync across the program and parks the thread that syncs one
 * chosen file. The test's object and the fsync at the bottom meet in one shared state under a
 * mutex: the constructor arms it with a path, fsync marks the hold and waits, and a release lets
 * the thread go on to the C library's function.
 */
#include "HeldFileSync.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

namespace LibraryTest {
namespace {

struct Hold
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string path;
    bool armed = false;
    bool held = false;
    bool released = false;
};

Hold& TheHold()
{
    static Hold hold;
    return hold;
}

std::string PathOf(int descriptor)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
}

} // namespace

HeldFileSync::HeldFileSync(const std::string& path)
{
    const std::filesystem::path file(path);
    Hold& hold = TheHold();
    const std::lock_guard<std::mutex> lock(hold.mutex);
    // Only the folder is resolved, since canonical throws on a path that doesn't exist. The result
    // has to equal the link-free name that /proc gives for the open descriptor.
    hold.path = (std::filesystem::canonical(file.parent_path()) / file.filename()).string();
    hold.armed = true;
    hold.held = false;
    hold.released = false;
}

HeldFileSync::~HeldFileSync()
{
    Release();
    Hold& hold = TheHold();
    const std::lock_guard<std::mutex> lock(hold.mutex);
    hold.armed = false;
}

bool HeldFileSync::WaitUntilHeld(std::chrono::seconds limit)
{
    Hold& hold = TheHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    return hold.changed.wait_for(lock, limit, [&] { return hold.held; });
}

void HeldFileSync::Release()
{
    Hold& hold = TheHold();
    {
        const std::lock_guard<std::mutex> lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
}

} // namespace LibraryTest

extern "C" int fsync(int descriptor)
{
    using LibraryTest::TheHold;
    LibraryTest::Hold& hold = TheHold();
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        if (hold.armed && !hold.released && LibraryTest::PathOf(descriptor) == hold.path) {
            hold.held = true;
            hold.changed.notify_all();
            // Waiting gives up the mutex, so Release can take it. Since released stays true, later
            // syncs pass until the next constructor.
            hold.changed.wait(lock, [&] { return hold.released; });
        }
    }
    using Sync = int (*)(int);
    // RTLD_NEXT looks past this definition; a plain call to fsync would come back here.
    static const Sync sync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    return sync(descriptor);
}
