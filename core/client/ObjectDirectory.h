#pragma once

#include <string>
#include <vector>

#include "Object.h"

namespace Corvane {

class FileSystemBase;
class SoundLibraryBase;

// Reaches the objects of one object server: in process the server itself, in a client the
// directory of its proxies. Lookups hand out counted references; objects found by the
// server are marked client-visible.
class ObjectDirectory
{
public:
    virtual ~ObjectDirectory() = default;

    virtual ObjectReference GetObject(int64_t /*id*/) { return nullptr; }
    // The object at a "|"-separated path, or none.
    virtual ObjectReference GetObject(const std::string& path) = 0;
    // One entry per path, none where nothing was found.
    virtual void GetMultipleDigests(const std::vector<std::string>& /*paths*/,
                                    std::vector<ObjectReference>& /*objects*/)
    {
    }
    // The object at the path, then its descendants depth-first, each before its children.
    virtual void GetDeepDigest(const std::string& /*path*/, std::vector<ObjectReference>& /*objects*/) {}
    virtual FileSystemBase* GetFileSystem() { return nullptr; }
    virtual SoundLibraryBase* GetSoundLibrary() { return nullptr; }
    virtual std::string GetProductName() { return std::string(); }
    virtual std::string GetProductNameCode() { return std::string(); }
    virtual std::string GetProductVersion() { return std::string(); }
};

} // namespace Corvane
