// Moving the multisample references of stored sounds from one set of sample banks to
// another: the table of old and new UUIDs, matched by name, and the pass over every stored
// performance, program, multisample set and piano type.

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "FileSystem.h"
#include "MultiSampleReferenceRemapping.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"

namespace Corvane {

namespace {

// Rewrites the references of one stored object; answers how many changed.
template <typename Message>
int32_t RemapStoredObject(SoundLibrary& library, const Poco::UUID& uuid, int version,
                          int32_t (*remap)(Message&, const MultiSampleRemapTable&, std::string&),
                          const MultiSampleRemapTable& table, std::string& log)
{
    const std::string& typeName = Message::descriptor()->name();
    const std::string path = library.GetFilePath(uuid);
    bool exists = false;
    try {
        exists = Poco::File(path).exists();
    } catch (const Poco::Exception&) {
    }
    if (!exists) {
        log += "ERROR: Unable to find file for " + typeName + " at " + path + "\n";
        return 0;
    }
    Message message;
    TavuProtocolMessage::ObjectInfo info;
    if (!ReadMessageFile(path, message, typeName, version, &info)) {
        log += "ERROR: Unable to read file for " + typeName + " at " + path + "\n";
        return 0;
    }
    const int32_t count = remap(message, table, log);
    if (count > 0) {
        // Beside and renamed into place: a failed write keeps the sound as it was.
        const bool written = ReplaceFileContent(path, [&](const std::string& temporary) {
            return WriteMessageFile(temporary, message, typeName, version, &info, true);
        });
        if (written)
            log += "Success: Rewrote " + typeName + " '" + info.name() + "' with " + std::to_string(count)
                   + " remappings at " + path + "\n";
        else
            log += "ERROR: Error rewriting modified file for " + typeName + "'" + info.name() + "' at " + path + "\n";
    }
    return count;
}

// The stored objects of one data type and how one of them is remapped.
struct RemapPass
{
    int32_t dataType;
    std::function<int32_t(const Poco::UUID&)> remap;
};

template <typename Message>
RemapPass PassOf(SoundLibrary& library, int32_t dataType, int version,
                 int32_t (*remap)(Message&, const MultiSampleRemapTable&, std::string&),
                 const MultiSampleRemapTable& table, std::string& log)
{
    return {dataType, [&library, version, remap, &table, &log](const Poco::UUID& uuid) {
                return RemapStoredObject<Message>(library, uuid, version, remap, table, log);
            }};
}

} // namespace

bool SoundLibrary::GetMultiSampleRemapTable(const MultiSampleNames& sources,
                                            const std::set<std::string>& targetBankNames, RemapTable& table,
                                            std::string& log)
{
    for (const auto& [uuid, name] : sources) {
        bool unique = false;
        Poco::UUID found;
        if (!targetBankNames.empty()) {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            found = RequireDatabase().FindUuidByNameInCollections(name, targetBankNames, unique);
        }
        if (found.isNull()) {
            log += "No match found for '" + name + "'\n";
            continue;
        }
        log += "Matched '" + uuid.toString() + "' ('" + name + "') at " + found.toString()
               + (unique ? " uniquely\n" : " WITH DUPLICATE\n");
        table[uuid] = found;
    }
    return true;
}

int32_t SoundLibrary::RemapMultiSampleReferences(const MultiSampleNames& sources,
                                                 const std::set<std::string>& targetBankNames, std::string& log)
{
    return RemapMultiSampleReferences(nullptr, sources, targetBankNames, log);
}

int32_t SoundLibrary::RemapMultiSampleReferences(EngineContext* context, const MultiSampleNames& sources,
                                                 const std::set<std::string>& targetBankNames, std::string& log)
{
    RemapTable table;
    GetMultiSampleRemapTable(sources, targetBankNames, table, log);
    const RemapPass passes[] = {
        PassOf<TavuProtocolMessage::Performance>(*this, 5, 2, &RemapPerformanceReferences, table, log),
        PassOf<TavuProtocolMessage::Program>(*this, 4, 2, &RemapProgramReferences, table, log),
        PassOf<TavuProtocolMessage::MultiSampleSet>(*this, 3, 1, &RemapMultiSampleSetReferences, table, log),
        PassOf<TavuProtocolMessage::VylPianoType>(*this, 7, 0, &RemapPianoTypeReferences, table, log),
    };
    int32_t total = 0;
    for (const RemapPass& pass : passes) {
        std::vector<Poco::UUID> uuids;
        {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            std::set<Poco::UUID> found;
            RequireDatabase().GetUuidsOfDataType(pass.dataType, found);
            uuids.assign(found.begin(), found.end());
        }
        // The files change under the library's mutex, as the edits of their rows' headers do;
        // nothing is told, so the context's write lock is not taken.
        EditInBatches(
            context, uuids.size(),
            [&](EditBatch& batch) {
                std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
                while (batch.More())
                    total += pass.remap(uuids[batch.Take()]);
                return true;
            },
            nullptr);
    }
    FinalizeImport(nullptr);
    return total;
}

} // namespace Corvane
