#include "CollectionFileCacheManager.h"

#include "CodedStreamInput.h"
#include "ObjectFileHeader.h"

#include <exception>

namespace Corvane
{
namespace
{
CollectionFileCacheManager* g_instance = nullptr;
bool g_creating = false;
} // namespace

bool CollectionFile::Load(const std::string& path)
{
    try
    {
        CodedStreamInput input;
        if (!input.OpenFile(path, 0))
            return false;
        ObjectFileHeader fileHeader;
        if (!fileHeader.Read(input))
            return false;
        header = fileHeader.GetFileInfo();
        itemCount = 0;
        itemOffsets.assign(static_cast<size_t>(header.payload_info_size()), {});
        for (int payload = 0; payload < header.payload_info_size(); ++payload)
        {
            const int items = header.payload_info(payload).num_items();
            auto& offsets = itemOffsets[static_cast<size_t>(payload)];
            for (int item = 0; item < items; ++item)
            {
                offsets.push_back(input.GetPosition());
                if (!input.SkipBlock())
                    return false;
                ++itemCount;
            }
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

CollectionFileCacheManager* CollectionFileCacheManager::GetInstance()
{
    if (!g_instance && !g_creating)
    {
        g_creating = true;
        g_instance = new CollectionFileCacheManager();
        g_creating = false;
    }
    return g_instance;
}

CollectionFileCacheManager::~CollectionFileCacheManager()
{
    if (g_instance == this)
        g_instance = nullptr;
}

CollectionFile* CollectionFileCacheManager::GetCollectionFile(const std::string& path)
{
    auto found = files.find(path);
    if (found != files.end())
        return found->second.get();
    auto file = std::make_unique<CollectionFile>();
    if (!file->Load(path))
        return nullptr;
    CollectionFile* loaded = file.get();
    Add(path, std::move(file));
    return loaded;
}

void CollectionFileCacheManager::Add(const std::string& path, std::unique_ptr<CollectionFile> file)
{
    if (!file)
        return;
    // A file added again under its path replaces the older table.
    auto existing = files.find(path);
    if (existing != files.end())
    {
        loadOrder.remove(existing->second.get());
        --loadedCount;
        totalItems -= existing->second->itemCount;
        files.erase(existing);
    }
    while (!loadOrder.empty() && static_cast<int64_t>(totalItems) + file->itemCount > kMaxItems)
        EvictOldest();

    CollectionFile* added = file.get();
    files[path] = std::move(file);
    loadOrder.push_back(added);
    ++loadedCount;
    totalItems += added->itemCount;
}

void CollectionFileCacheManager::EvictOldest()
{
    CollectionFile* oldest = loadOrder.front();
    loadOrder.pop_front();
    --loadedCount;
    totalItems -= oldest->itemCount;
    for (auto it = files.begin(); it != files.end(); ++it)
    {
        if (it->second.get() == oldest)
        {
            files.erase(it);
            break;
        }
    }
}
} // namespace Corvane
