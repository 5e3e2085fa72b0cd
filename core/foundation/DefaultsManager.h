#pragma once

#include "DeletedAtShutdown.h"

#include <map>
#include <mutex>
#include <string>

namespace Corvane
{
class StorableObjectBase;

// The default settings of each storable type: the bytes of its defaults file (an object
// file named <type>.defaults in the "User" or the "Factory" defaults folder), kept in
// memory. All access to the map goes through one mutex, since objects recall their
// defaults on worker threads while another stores new ones.
class DefaultsManager : public DeletedAtShutdown
{
public:
    static constexpr const char* kExtension = "defaults";

    // Created on first use.
    static DefaultsManager* GetInstance();

    DefaultsManager() = default;
    ~DefaultsManager() override;

    // The "User" folder first, so a user file wins over a factory file of the same type.
    // True when both folders could be walked.
    bool ScanDefaultsFolders();
    // Loads every defaults file below the folder whose type has no entry yet.
    bool ScanFolder(const std::string& folder);
    // Stores the file's bytes as the type's defaults when the whole file was read.
    bool LoadDefaultsFile(const std::string& typeName, const std::string& path);
    // Copies the file into the user (or factory) folder and loads it; false when the name
    // is no defaults file name or the file cannot be loaded. A file already in that folder
    // stays as it is. A failed copy throws, and so does a call before the root is set.
    bool InstallDefaultsFile(const std::string& path, bool intoUserFolder);
    // The same for a file read by another path than its name's (an open descriptor's).
    bool InstallDefaultsFile(const std::string& path, const std::string& fileName, bool intoUserFolder);
    // "Program.defaults" gives "Program"; any other extension gives "".
    static std::string TypeNameFromFileName(const std::string& fileName);

    bool HasDefaults(const std::string& typeName) const;
    // A copy of the type's defaults file; false when it has none.
    bool GetDefaults(const std::string& typeName, std::string& image) const;

    // What storable objects do with their defaults.
    bool HasDefaultSettings(const StorableObjectBase& object) const;
    // Writes the object into the user folder and makes it its type's defaults at once.
    bool WriteAsDefaults(StorableObjectBase& object);
    bool RecallDefaultSettings(StorableObjectBase& object) const;

private:
    mutable std::mutex mutex;
    std::map<std::string, std::string> defaults; // type name to the bytes of its defaults file
};
} // namespace Corvane
