// The journal of the edit batch in progress: the objects whose files the batch may have
// rewritten before its rows committed, and what the next start does with it.

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <Poco/Exception.h>

#include "BinaryFileRead.h"
#include "BinaryFileWrite.h"
#include "ConfinedFiles.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
constexpr size_t kUuidBytes = 16;

std::function<void(SoundLibrary::BatchStep)>& StepHook()
{
    static std::function<void(SoundLibrary::BatchStep)> hook;
    return hook;
}
} // namespace

void SoundLibrary::SetBatchStepHook(std::function<void(BatchStep step)> hook)
{
    StepHook() = std::move(hook);
}

void SoundLibrary::Step(BatchStep step)
{
    if (StepHook())
        StepHook()(step);
}

std::string SoundLibrary::GetEditJournalPath() const
{
    return Poco::Path(databaseFolder, kEditJournalFileName).toString();
}

bool SoundLibrary::WriteEditJournal(const std::vector<Poco::UUID>& uuids)
{
    const std::string path = GetEditJournalPath();
    errno = 0;
    // Whole or not at all: a kill while it is written leaves the journal before it.
    const bool written = ReplaceFileContent(path, [&](const std::string& temporary) {
        std::string bytes;
        for (const std::vector<Poco::UUID>* list : {&uuids, &std::as_const(unsettledEdits)})
            for (const Poco::UUID& uuid : *list) {
                char one[kUuidBytes];
                uuid.copyTo(one);
                bytes.append(one, sizeof one);
            }
        BinaryFileWrite out;
        return out.Open(temporary, true) && out.Write(bytes.data(), bytes.size());
    });
    if (!written) {
        const int error = errno;
        std::cerr << "Cannot write the edit journal " << path << " ("
                  << (error != 0 ? std::strerror(error) : "write failed") << "): the edit stores nothing" << std::endl;
    }
    return written;
}

void SoundLibrary::ClearEditJournal()
{
    // Should this rewrite fail, the journal before it names them as well.
    if (!unsettledEdits.empty()) {
        WriteEditJournal({});
        return;
    }
    const std::string path = GetEditJournalPath();
    // One left behind costs the next start a needless pass, nothing more.
    if (!RemoveConfined(path) && errno != ENOENT)
        std::cerr << "Cannot remove the edit journal " << path << " (" << std::strerror(errno) << ")" << std::endl;
}

void SoundLibrary::RecoverInterruptedEdits()
{
    const std::string path = GetEditJournalPath();
    // A journal killed while it was written came before any file of its batch.
    RemoveConfined(path + ".tmp");
    struct stat status;
    if (!StatConfined(path, status))
        return;
    BinaryFileRead in;
    std::string bytes;
    if (!in.Open(path) || !in.ReadAll(bytes))
        return;
    in.Close();
    if (bytes.size() % kUuidBytes != 0) {
        std::cerr << "The edit journal " << path << " is not one the library wrote; it is removed" << std::endl;
        ClearEditJournal();
        return;
    }
    std::vector<Poco::UUID> uuids(bytes.size() / kUuidBytes);
    for (size_t i = 0; i < uuids.size(); ++i)
        uuids[i].copyFrom(bytes.data() + i * kUuidBytes);
    try {
        const WriteGuard writing(*this, true);
        SoundDatabase& table = RequireDatabase();
        SQLiteDatabase::ScopedTransaction transaction(table);
        for (const Poco::UUID& uuid : uuids) {
            TavuProtocolMessage::ObjectInfo info;
            Poco::UUID named;
            Record record;
            // Each file was replaced whole: it holds its header from before the edit or after.
            if (ReadObjectFileInfo(GetFilePath(uuid), info, nullptr) && UuidFromBytes(info.uuid(), named)
                && named == uuid && ReadObjectInfoRecord(table, info, record))
                table.InsertOrReplaceRecord(record);
        }
        Step(BatchStep::kRepairedRowsWritten);
        transaction.SetCommit(true);
    } catch (const std::exception&) {
        // The edits of this run keep naming them, for the next start to try again.
        unsettledEdits = uuids;
        throw;
    }
    ClearEditJournal();
}

} // namespace Corvane
