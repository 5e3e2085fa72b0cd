#pragma once

#include "DeletedAtShutdown.h"
#include "Storage/FileInfo.pb.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TavuProtocolMessage
{
class ObjectInfo;
}

namespace Corvane
{
class StorableObjectBase;

// The item table of one collection file: where each item's block starts, per payload.
class CollectionFile
{
public:
    // Reads the header and the position of every item block; false when the file cannot
    // be opened, its header is refused, a block ends early or the items reach past 2 GiB.
    bool Load(const std::string& path);

    TavuProtocolMessage::FileInfo header;
    std::vector<std::vector<int32_t>> itemOffsets; // one vector per payload, in header order
    int32_t itemCount = 0;
};

// The process-wide cache of collection file item tables, keyed by path and bounded by
// the items it holds. Not thread-safe: its users read stored objects on one thread.
class CollectionFileCacheManager : public DeletedAtShutdown
{
public:
    static constexpr int32_t kMaxItems = 100000;

    // Created on first use.
    static CollectionFileCacheManager* GetInstance();

    CollectionFileCacheManager() = default;
    ~CollectionFileCacheManager() override;

    // The cached table of the file, loading it on a miss; null when it cannot be read.
    // The pointer stays valid until a later lookup evicts the file.
    CollectionFile* GetCollectionFile(const std::string& path);
    // Takes the file; first evicts the oldest files while the bound would be passed.
    // A file that alone passes the bound is kept as the only one.
    void Add(const std::string& path, std::unique_ptr<CollectionFile> file);

    size_t GetLoadedCount() const { return files.size(); }
    int32_t GetTotalItems() const { return totalItems; }

private:
    void EvictOldest();

    std::map<std::string, std::unique_ptr<CollectionFile>> files;
    std::list<std::string> loadOrder; // paths, oldest first
    int32_t totalItems = 0;
};
// Reads item `item` of entry `entry` of a collection file into the object: the entry must
// name the object's type and file version; with info, the next entry must be
// "ObjectInfo" and its item of the same index is read too.
bool ReadObjectFromCollectionFile(StorableObjectBase& object, const std::string& path, int entry, int item,
                                  TavuProtocolMessage::ObjectInfo* info);
} // namespace Corvane
