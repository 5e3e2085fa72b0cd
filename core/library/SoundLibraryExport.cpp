// Copying stored objects out of the sound library into a folder tree with readable names,
// one sub-folder per collection, or writing only their ObjectInfo headers. Every target
// lies below the file system's external folder.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

#include <Poco/Data/Extraction.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include "ClientPath.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
// Every data type but unknown, sample and multisample, in the order of the export.
const int32_t kExportAllTypes[] = {3, 4, 5, 6, 7, 8, 9, 10, 17, 11, 12, 16, 13, 14, 15, 18, 19};
constexpr int kMinIndexDigits = 3;
// Exports that start within one second, each with a folder of its own.
constexpr int kMaxDatedFolderSuffix = 1000;

// One name component made from a record's text: no separators, dots or control characters.
std::string SafeComponent(const std::string& text, bool removeBlanks)
{
    std::string safe;
    for (const char c : MakeSafeFileName(text, removeBlanks))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            safe += c;
    return safe;
}

std::string IndexText(int64_t index)
{
    std::string text = std::to_string(index);
    if (text.size() < size_t(kMinIndexDigits))
        text.insert(0, size_t(kMinIndexDigits) - text.size(), '0');
    return text;
}

std::string DefaultExportFolderName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "Export/%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The file system's external folder with a trailing separator; empty while there is no root.
std::string ExternalFolder()
{
    const Poco::Path root = FileSystem::GetInstance()->GetRootPath();
    if (root.toString().empty())
        return std::string();
    return Poco::Path(root).makeDirectory().pushDirectory(FileSystem::kExternalFolder).toString(Poco::Path::PATH_UNIX);
}

// The folder made inside the root folder where it is missing, from the folders that the
// check holds open and never by the path's text: a folder of the way swapped for a link
// meanwhile makes nothing outside. path is the folder in the root's spelling; created
// tells whether the folder itself is new. The root folder itself is taken as it is.
bool MakeFolderInside(const std::string& root, const std::string& requested, std::string& path, bool& created)
{
    created = false;
    ClientPath folder;
    if (folder.Open(root, requested, ClientPathAccess::Write)) {
        if (!folder.MakeFolder(&created))
            return false;
    } else if (!folder.Open(root, requested, ClientPathAccess::Read) || !folder.IsFolder()) {
        return false;
    }
    path = folder.GetPath().toString(Poco::Path::PATH_UNIX);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return true;
}

// The export target, made: a bare name or nothing means External/Export/<date>_<time>; any
// other path must lead below External (a relative one is taken from there).
bool MakeExportTarget(const std::string& requested, std::string& target)
{
    const std::string external = ExternalFolder();
    std::string made;
    bool created = false;
    const std::string root = FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX);
    if (external.empty() || !MakeFolderInside(root, external, made, created))
        return false;
    if (requested.find_first_of("/\\") != std::string::npos)
        return MakeFolderInside(
            external, requested[0] == '/' || requested[0] == '\\' ? requested : external + requested, target, created);
    // The dated folder is claimed by making it: a second export within the same second
    // gets the next free suffix instead of the first one's files.
    const std::string dated = external + DefaultExportFolderName();
    for (int suffix = 1; suffix <= kMaxDatedFolderSuffix; ++suffix) {
        if (!MakeFolderInside(external, suffix == 1 ? dated : dated + "_" + std::to_string(suffix), target, created))
            return false;
        if (created)
            return true;
    }
    return false;
}
} // namespace

bool SoundLibrary::ExportAll(const ExportOptions& options, int32_t& filesExported)
{
    ScopedProgressItem progress(options.context, "Export All", 2);
    RowIdSet ids;
    GetIdsMatchingDataTypes(std::vector<int32_t>(std::begin(kExportAllTypes), std::end(kExportAllTypes)), ids);
    ExportOptions library = options;
    if (!options.folder.toString().empty())
        library.folder = Poco::Path(options.folder).makeDirectory().pushDirectory("Library");
    const bool exported = ExportLibrary(ids, library, filesExported, false);
    progress.Advance(1);
    FinalizeImport(options.context);
    progress.Advance(1);
    return exported;
}

bool SoundLibrary::ExportLibrary(const RowIdSet& ids, const ExportOptions& options, int32_t& filesExported,
                                 bool finalize)
{
    filesExported = 0;
    if (!IsCountableRowIdSet(ids))
        return false;
    // Counted over the rows that exist: a client's ranges may span far more ids.
    const uint64_t count = GetExistingRows(ids).Count();
    ScopedProgressItem progress(options.context, "Export from Library",
                                int32_t(std::min<uint64_t>(count, std::numeric_limits<int32_t>::max())));
    std::string target;
    if (!MakeExportTarget(options.folder.toString(Poco::Path::PATH_UNIX), target))
        return false;
    std::set<std::string> usedPaths;
    for (size_t r = 0; r < ids.GetNumRanges(); ++r) {
        RecordList records;
        {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            SoundDatabase& table = RequireDatabase();
            table.RequireSession().ExecuteForRange("SELECT * FROM " + table.GetName(),
                                                   Poco::Data::Keywords::into(records), ids.GetRangeBegin(r),
                                                   ids.GetRangeEnd(r));
        }
        for (const Record& record : records) {
            progress.Advance(1);
            std::string folder = target;
            const std::string collection = SafeComponent(record.info().collection_name(), false);
            if (!collection.empty())
                folder += "/" + collection;
            if (ExportRecordFile(options, folder, record, -1, usedPaths))
                ++filesExported;
        }
    }
    if (finalize)
        FinalizeImport(options.context);
    return filesExported > 0;
}

bool SoundLibrary::ExportRecordFile(const ExportOptions& options, const std::string& folder, const Record& record,
                                    int32_t index, std::set<std::string>& usedPaths)
{
    try {
        const TavuProtocolMessage::ObjectInfo& info = record.info();
        Poco::UUID uuid;
        UuidFromBytes(info.uuid(), uuid);
        const std::string source = GetFilePath(uuid);
        std::string name = IndexText(index >= 0 ? index : int64_t(info.index_in_collection())) + "_"
                           + SafeComponent(info.name(), false);
        if (info.additional_type_size() > 0)
            name += "_" + SafeComponent(info.additional_type(0), true);
        const std::string extension =
            options.write_object_info_only ? ".ObjectInfo" : GetFileExtension(record.data_type());
        // Two records of one name in one folder keep both files.
        std::string wanted = folder + "/" + name + extension;
        for (int suffix = 2; usedPaths.count(wanted) != 0; ++suffix)
            wanted = folder + "/" + name + "_" + std::to_string(suffix) + extension;
        // The target was checked, but a collection's folder or the file itself may be a link
        // that leads out of External: write only where the links end inside it, and there
        // through the folder that the check holds open.
        ClientPath destination;
        const std::string external = ExternalFolder();
        if (external.empty() || !destination.Open(external, wanted, ClientPathAccess::Write))
            return false;
        if (!options.write_object_info_only && !Poco::File(source).exists())
            return false;
        usedPaths.insert(wanted);
        if (options.write_object_info_only)
            return destination.WriteWith([&](const std::string& path) {
                return WriteMessageFile(path, info, kObjectInfoEntry, 0, nullptr, true);
            });
        return destination.WriteInFolder(
            [&](const std::string& path) { return CopyFile(options.context, path, source, nullptr); });
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Corvane
