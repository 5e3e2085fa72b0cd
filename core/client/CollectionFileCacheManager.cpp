/*
 * Records where the item blocks of a collection file start, keeps these tables in a bounded cache
 * and uses them to read one item without parsing those before it. A read looks up its table by
 * path, which loads it on a miss, then opens the file anew and skips forward to the recorded
 * position. The file map, the load order and the item total describe the same set of files and
 * must change together.
 */
#include "CollectionFileCacheManager.h"

#include "CodedStreamInput.h"
#include "Object.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "Storage/ObjectInfo.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <exception>

namespace Corvane
{
namespace
{
CollectionFileCacheManager* g_instance = nullptr;
// Set while the constructor runs, so a nested GetInstance call returns null instead of starting a
// second manager.
bool g_creating = false;
} // namespace

// The positions come from walking the blocks one after another in header order. With payloads of 2
// and 1 items whose blocks start at 40, 100 and 130, itemOffsets becomes {{40, 100}, {130}} and
// itemCount 3. After a false return the members may be half filled, so the object must be dropped,
// as GetCollectionFile does.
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
            // A stream reads less than 2 GiB of a file, so a file whose items reach past
            // that fails a skip here and is not cached: every position fits 31 bits.
            for (int item = 0; item < items; ++item)
            {
                // Taken before the skip, so it is the block's start, where a later read has to
                // begin.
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
    // The constructor is public, so a manager other than the shared one may be destroyed; that
    // must not clear the pointer.
    if (g_instance == this)
        g_instance = nullptr;
}

// A hit does not move the path in loadOrder, so eviction goes by load age, not by last use. A
// failed load leaves no entry, and the next call tries the file again.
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
        // Done before the eviction loop, so the old table's items push no other file out and the
        // path stands in loadOrder once.
        loadOrder.remove(path);
        totalItems -= existing->second->itemCount;
        files.erase(existing);
    }
    // With files of 50000 and 30000 items held, oldest first, adding 40000 evicts the first and
    // stops at 30000 + 40000. The 64-bit sum cannot overflow.
    while (!loadOrder.empty() && static_cast<int64_t>(totalItems) + file->itemCount > kMaxItems)
        EvictOldest();

    totalItems += file->itemCount;
    files[path] = std::move(file);
    loadOrder.push_back(path);
}

void CollectionFileCacheManager::EvictOldest()
{
    const auto oldest = files.find(loadOrder.front());
    loadOrder.pop_front();
    totalItems -= oldest->second->itemCount;
    files.erase(oldest);
}

namespace
{
// Moves forward only: from position 40, offset 100 skips 60 bytes, while offset 30 fails.
bool SkipTo(CodedStreamInput& input, int64_t offset)
{
    const int64_t distance = offset - input.GetPosition();
    if (distance < 0 || distance > CodedStreamInput::kMaxFileBytes)
        return false;
    auto* coded = input.GetCodedStream();
    return coded && coded->Skip(static_cast<int>(distance));
}

const std::vector<int32_t>* OffsetsOf(const CollectionFile& file, int entry)
{
    if (entry < 0 || entry >= file.header.payload_info_size() || static_cast<size_t>(entry) >= file.itemOffsets.size())
        return nullptr;
    return &file.itemOffsets[static_cast<size_t>(entry)];
}
} // namespace

bool ReadObjectFromCollectionFile(StorableObjectBase& object, const std::string& path, int entry, int item,
                                  TavuProtocolMessage::ObjectInfo* info)
{
    try
    {
        CollectionFile* file = CollectionFileCacheManager::GetInstance()->GetCollectionFile(path);
        if (!file)
            return false;
        CodedStreamInput input;
        if (!input.OpenFile(path, 0))
            return false;

        const std::vector<int32_t>* items = OffsetsOf(*file, entry);
        if (!items)
            return false;
        const auto& payload = file->header.payload_info(entry);
        if (payload.type() != object.GetTypeName() || payload.version() != object.GetFileVersion())
            return false;
        const std::vector<int32_t>* infos = nullptr;
        if (info)
        {
            // The entry was range-checked above, so adding 1 cannot overflow; past the last
            // payload this gives null.
            infos = OffsetsOf(*file, entry + 1);
            if (!infos || file->header.payload_info(entry + 1).type() != kObjectInfoEntry)
                return false;
        }
        if (item < 0 || static_cast<size_t>(item) >= items->size())
            return false;

        // Load never records a position of 2 GiB or more (the stream stops short of it), so
        // a negative offset is a damaged table: reading from the start would take the
        // header for the item.
        const int32_t start = (*items)[static_cast<size_t>(item)];
        if (start < 0 || !SkipTo(input, start))
            return false;
        if (!object.ReadFromStream(input))
            return false;
        if (!info)
            return true;
        // The object has already been read here, so a false result does not mean it is unchanged.
        if (static_cast<size_t>(item) >= infos->size())
            return false;
        return SkipTo(input, (*infos)[static_cast<size_t>(item)]) && input.ReadMessage(*info);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace Corvane
