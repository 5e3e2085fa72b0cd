#pragma once

// The folder a fuzz target works in.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace service_fuzz {

inline std::vector<std::filesystem::path>& RunFolders()
{
    static std::vector<std::filesystem::path> folders;
    return folders;
}

// Removes the folders MakeRunFolder made.
inline void RemoveRunFolders()
{
    std::error_code ignored;
    for (const auto& made : RunFolders())
        std::filesystem::remove_all(made, ignored);
}

// A folder of this process, made empty now and removed when the run ends (a crash leaves it
// behind). It lies in memory where the system offers a memory file system: the requests
// make and remove entries all the time, and a disk's journal would set the pace.
inline std::filesystem::path MakeRunFolder(const std::string& prefix)
{
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base = std::filesystem::is_directory(memory) && ::access(memory.c_str(), W_OK) == 0
                                           ? memory
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / (prefix + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path>& folders = RunFolders();
    if (folders.empty())
        std::atexit(RemoveRunFolders);
    folders.push_back(folder);
    return folder;
}

} // namespace service_fuzz
