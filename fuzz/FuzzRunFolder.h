#pragma once

// The folder a fuzz target works in.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace service_fuzz {

// A folder of this process, made empty now and removed when the run ends (a crash leaves it
// behind). It lies in memory where the system offers a memory file system: the requests
// make and remove entries all the time, and a disk's journal would set the pace.
inline std::filesystem::path MakeRunFolder(const std::string& prefix)
{
    static std::vector<std::filesystem::path> folders;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base = std::filesystem::is_directory(memory) && ::access(memory.c_str(), W_OK) == 0
                                           ? memory
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / (prefix + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (folders.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& made : folders)
                std::filesystem::remove_all(made, ignored);
        });
    folders.push_back(folder);
    return folder;
}

} // namespace service_fuzz
