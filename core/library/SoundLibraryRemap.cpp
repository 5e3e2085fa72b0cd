// Moving the multisample references of stored sounds from one set of sample banks to
// another: the table of old and new UUIDs, matched by name, and the pass over every stored
// performance, program, multisample set and piano type.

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

template <typename Message>
int32_t RemapStoredObjects(SoundLibrary& library, int32_t dataType, int version,
                           int32_t (*remap)(Message&, const MultiSampleRemapTable&, std::string&),
                           const MultiSampleRemapTable& table, std::string& log)
{
    const std::string& typeName = Message::descriptor()->name();
    std::set<Poco::UUID> uuids;
    library.GetDatabase()->GetUuidsOfDataType(dataType, uuids);
    int32_t total = 0;
    for (const Poco::UUID& uuid : uuids) {
        const std::string path = library.GetFilePath(uuid);
        bool exists = false;
        try {
            exists = Poco::File(path).exists();
        } catch (const Poco::Exception&) {
        }
        if (!exists) {
            log += "ERROR: Unable to find file for " + typeName + " at " + path + "\n";
            continue;
        }
        Message message;
        TavuProtocolMessage::ObjectInfo info;
        if (!ReadMessageFile(path, message, typeName, version, &info)) {
            log += "ERROR: Unable to read file for " + typeName + " at " + path + "\n";
            continue;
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
                log +=
                    "ERROR: Error rewriting modified file for " + typeName + "'" + info.name() + "' at " + path + "\n";
        }
        total += count;
    }
    return total;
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
    RemapTable table;
    GetMultiSampleRemapTable(sources, targetBankNames, table, log);
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    RequireDatabase();
    int32_t total = 0;
    total += RemapStoredObjects<TavuProtocolMessage::Performance>(*this, 5, 2, &RemapPerformanceReferences, table, log);
    total += RemapStoredObjects<TavuProtocolMessage::Program>(*this, 4, 2, &RemapProgramReferences, table, log);
    total += RemapStoredObjects<TavuProtocolMessage::MultiSampleSet>(*this, 3, 1, &RemapMultiSampleSetReferences, table,
                                                                     log);
    total += RemapStoredObjects<TavuProtocolMessage::VylPianoType>(*this, 7, 0, &RemapPianoTypeReferences, table, log);
    FinalizeImport(nullptr);
    return total;
}

} // namespace Corvane
