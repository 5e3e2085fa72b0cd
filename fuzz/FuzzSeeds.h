#pragma once

// Seeds made by the targets themselves, so that they follow the formats of the code they
// feed: when TESSARY_FUZZ_SEEDS names a folder, a target writes its seeds there and ends
// before fuzzing. scripts/fuzz asks every target for them into the build tree.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzRunFolder.h"

namespace fuzz_seeds {

using Seeds = std::vector<std::pair<std::string, std::string>>; // name, bytes

template <typename Make>
void WriteIfAsked(Make make)
{
    const char* folder = std::getenv("TESSARY_FUZZ_SEEDS");
    if (folder == nullptr || *folder == '\0')
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int status = 0;
    for (const auto& [name, bytes] : Seeds(make())) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            status = 1;
    }
    // The exit's handlers, which would remove the run folders, are skipped.
    service_fuzz::RemoveRunFolders();
    std::_Exit(status);
}

} // namespace fuzz_seeds
