#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "SoundDatabase.h"

namespace Tessary::Bench {

// The folder of this process's database files under the temporary folder, emptied on first
// use; the bench removes it at its end.
inline const std::filesystem::path& DatabaseFolder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("corvane-db-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// A database file of that folder that does not exist yet, nor its log.
inline std::string FreshDatabaseFile(const std::string& name)
{
    const std::filesystem::path path = DatabaseFolder() / name;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
    return path.string();
}

// The fields of sound i but its name and collection, as an imported library has them: a UUID
// of its own, a file path, one genre,
// an instrument category, one of 50 authors, two tags, a creation time, a rating, one of the
// 16 colours, a note and a product.
inline void FillSoundInfo(int i, TavuProtocolMessage::ObjectInfo& info)
{
    using Corvane::SoundDatabase;
    unsigned char uuid[16];
    for (int b = 0; b < 16; ++b)
        uuid[b] = static_cast<unsigned char>((static_cast<uint32_t>(i) * 2654435761u) >> (b % 4 * 8))
                  ^ static_cast<unsigned char>(b);
    info.set_uuid(reinterpret_cast<const char*>(uuid), sizeof uuid);
    info.set_original_file_path("/Internal/Database/Data/" + std::to_string(i % 256));
    info.add_genre(SoundDatabase::GenreNames[i % SoundDatabase::kNumGenres]);
    info.add_instrument_main_category(SoundDatabase::InstrumentMainCategoryNames[i % 11]);
    info.add_instrument_sub_category("Section");
    info.set_author("Author " + std::to_string(i % 50));
    info.add_tag(SoundDatabase::TagNames[i % SoundDatabase::kNumTags]);
    info.add_tag(SoundDatabase::TagNames[(i + 3) % SoundDatabase::kNumTags]);
    info.set_created_unix_time(1700000000u + static_cast<uint64_t>(i));
    info.set_rating(static_cast<uint32_t>(i % 6));
    info.set_color_ahsv(SoundDatabase::ColorCodes[i % SoundDatabase::kNumColors]);
    info.set_note("note");
    info.set_product("Product");
}

} // namespace Tessary::Bench
