#include "SoundLibraryBase.h"

#include <algorithm>
#include "SoundDatabaseViewBase.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {

struct TypeNameEntry
{
    const char* typeName;
    int32_t dataType;
};

// Two names share code 9.
const TypeNameEntry kTypeNames[] = {
    {"Sample", 1},
    {"MultiSample", 2},
    {"MultiSampleSet", 3},
    {"Program", 4},
    {"Performance", 5},
    {"ArpeggiatorPatternParams", 6},
    {"VylPianoType", 7},
    {"Scale", 8},
    {"RhythmicStepGenerator", 9},
    {"WaveSequencer", 9},
    {"StepSequencer", 10},
    {"ClassicVectorEG", 11},
    {"Effect", 12},
    {"RhythmicStepGeneratorMasterControl", 13},
    {"TimingLane", 14},
    {"RhythmicStepGeneratorLane", 15},
    {"SoundList", 16},
    {"MultiLaneStepSequencer", 17},
    {"TumbraPhysics", 18},
    {"WaveTable", 19},
};

// By code; code 0 has the default extension.
const char* const kFileExtensions[SoundLibraryBase::kLastDataType + 1] = {
    ".corvane",         ".sample",           ".multisample",   ".multisampleset", ".program",   ".performance",
    ".arpeggiopattern", ".vylpianotype",     ".scale",         ".waveseq",        ".stepseq",   ".classicveg",
    ".effect",          ".rsgmastercontrol", ".rsgtiminglane", ".rsgvaluelane",   ".soundlist", ".multilanestepseq",
    ".tumbraphysics",   ".wavetable",
};

} // namespace

SoundLibraryBase::~SoundLibraryBase()
{
    NotifySoundLibraryDeleted();
}

// ---- The operations a library lacks fail

std::unique_ptr<SoundDatabaseViewBase> SoundLibraryBase::CreateView(ColumnList, SortCondition, SearchCondition)
{
    return nullptr;
}

std::unique_ptr<SoundDatabaseViewBase> SoundLibraryBase::CreateDefaultView()
{
    return nullptr;
}

bool SoundLibraryBase::ImportFolder(const ImportOptions&, ImportResult&)
{
    return false;
}

bool SoundLibraryBase::ImportFile(const ImportOptions&, ImportResult&)
{
    return false;
}

bool SoundLibraryBase::ImportFromSingleBuffer(const std::string&, const ImportOptions&, ImportResult&)
{
    return false;
}

bool SoundLibraryBase::UpdateSingleObjectInfo(const ObjectInfo&, int64_t&)
{
    return false;
}

bool SoundLibraryBase::ImportFromBuffer(const std::vector<std::string>&, const ImportOptions&, ImportResult&, int)
{
    return false;
}

bool SoundLibraryBase::ExportToBuffers(const std::vector<int64_t>&, std::vector<std::string>&, bool, int)
{
    return false;
}

bool SoundLibraryBase::UpdateObjectInfo(const std::vector<ObjectInfo>&, RowIdSet&, int)
{
    return false;
}

bool SoundLibraryBase::DuplicateSound(const std::vector<int64_t>&, const DuplicateOptions&, DuplicateResult&, int)
{
    return false;
}

bool SoundLibraryBase::DeleteSounds(const std::vector<int64_t>&, int)
{
    return false;
}

bool SoundLibraryBase::DeleteSound(const RowIdSet&)
{
    return false;
}

bool SoundLibraryBase::DeleteAllSoundsForType(const std::vector<int32_t>&)
{
    return false;
}

bool SoundLibraryBase::UpdateMetadata(const RowIdSet&, const std::set<int32_t>&, const Record&)
{
    return false;
}

bool SoundLibraryBase::AddTag(const RowIdSet&, const std::vector<std::string>&)
{
    return false;
}

bool SoundLibraryBase::RemoveTag(const RowIdSet&, const std::vector<std::string>&)
{
    return false;
}

bool SoundLibraryBase::RebuildDatabase(const ImportOptions&, ImportResult&)
{
    return false;
}

bool SoundLibraryBase::ReadRecord(const Poco::UUID&, Record&)
{
    return false;
}

bool SoundLibraryBase::ReadRecordByRowId(int64_t, Record&)
{
    return false;
}

bool SoundLibraryBase::ReadMultipleRecords(const RowIdSet&, std::vector<Record>&)
{
    return false;
}

bool SoundLibraryBase::GetExampleRecord(const RowIdSet&, std::set<int32_t>&, Record&)
{
    return false;
}

bool SoundLibraryBase::GetIdsMatchingDataTypes(const std::vector<int32_t>&, RowIdSet&)
{
    return false;
}

bool SoundLibraryBase::GetRowIdsForUuids(const std::vector<Poco::UUID>&, std::vector<int64_t>&)
{
    return false;
}

bool SoundLibraryBase::GetCollectionMultiSampleList(const std::set<std::string>&, UuidNames&)
{
    return false;
}

int32_t SoundLibraryBase::RemapMultiSampleReferences(const MultiSampleNames&, const std::set<std::string>&,
                                                     std::string&)
{
    return 0;
}

bool SoundLibraryBase::GetMultiSampleRemapTable(const MultiSampleNames&, const std::set<std::string>&, RemapTable&,
                                                std::string&)
{
    return false;
}

bool SoundLibraryBase::GetCollectionNames(const std::vector<int32_t>&, std::vector<std::string>&)
{
    return false;
}

bool SoundLibraryBase::GetUniqueStringValues(int32_t, std::set<std::string>&, int32_t)
{
    return false;
}

bool SoundLibraryBase::SetSampleCollectionPreload(const Poco::UUID& id, bool preload)
{
    if (StoreSampleCollectionPreload(id, preload))
        NotifyPreloadChanged(id, preload);
    return true;
}

uint64_t SoundLibraryBase::GetTotalFlorrentDataSize() const
{
    return 0;
}

bool SoundLibraryBase::ExportToBuffer(int64_t, std::string&, bool)
{
    return false;
}

bool SoundLibraryBase::GetStorageSize(const RowIdSet&, uint64_t&)
{
    return false;
}

// ---- Convenience forms

bool SoundLibraryBase::DuplicateSound(const RowIdSet& ids, const DuplicateOptions& options, DuplicateResult& result)
{
    std::vector<int64_t> sources;
    sources.reserve(static_cast<size_t>(ids.Count()));
    ids.ForEachValue([&](int64_t id) { sources.push_back(id); });
    return DuplicateSound(sources, options, result, 1);
}

bool SoundLibraryBase::UpdateMetadata(int64_t rowId, const std::set<int32_t>& columns, const Record& example)
{
    return UpdateMetadata(RowIdSet::Of(rowId), columns, example);
}

bool SoundLibraryBase::ReadMultipleRecords(const std::vector<int64_t>& rowIds, std::vector<Record>& records)
{
    RowIdSet ids;
    for (const int64_t rowId : rowIds)
        ids.Insert(rowId);
    return ReadMultipleRecords(ids, records);
}

bool SoundLibraryBase::GetRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId)
{
    const std::vector<Poco::UUID> uuids(1, uuid);
    std::vector<int64_t> rowIds;
    if (!GetRowIdsForUuids(uuids, rowIds) || rowIds.size() != 1)
        return false;
    rowId = rowIds.front();
    return true;
}

bool SoundLibraryBase::GetUuidForRowId(int64_t rowId, Poco::UUID& uuid)
{
    Record record;
    if (!ReadRecordByRowId(rowId, record))
        return false;
    UuidFromBytes(record.info().uuid(), uuid);
    return true;
}

// ---- Data types

std::string SoundLibraryBase::GetFileExtension(int32_t dataType)
{
    if (dataType <= kDataTypeUnknown || dataType > kLastDataType)
        return kFileExtensions[kDataTypeUnknown];
    return kFileExtensions[dataType];
}

int32_t SoundLibraryBase::GetDataTypeForTypeName(const std::string& typeName)
{
    for (const TypeNameEntry& entry : kTypeNames)
        if (typeName == entry.typeName)
            return entry.dataType;
    return kDataTypeUnknown;
}

// ---- Sample collections

SoundLibraryBase::SampleCollections SoundLibraryBase::GetSampleCollections() const
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    return collections;
}

bool SoundLibraryBase::FindSampleCollection(const Poco::UUID& id, SampleCollectionInfo& info) const
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    const auto found = collections.find(id);
    if (found == collections.end())
        return false;
    info = found->second;
    return true;
}

bool SoundLibraryBase::AddSampleCollection(const Poco::UUID& id, const SampleCollectionInfo& info)
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    return collections.emplace(id, info).second;
}

bool SoundLibraryBase::RemoveSampleCollection(const Poco::UUID& id)
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    return collections.erase(id) != 0;
}

bool SoundLibraryBase::StoreSampleCollectionPreload(const Poco::UUID& id, bool preload)
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    const auto found = collections.find(id);
    if (found == collections.end() || found->second.preload == preload)
        return false;
    found->second.preload = preload;
    return true;
}

// ---- Listeners

void SoundLibraryBase::AddDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SoundLibraryBase::RemoveDatabaseListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listMutex);
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it == listeners.end())
        return;
    if (broadcastDepth <= 0) {
        listeners.erase(it);
    } else {
        *it = nullptr;
        compactionPending = true;
    }
}

size_t SoundLibraryBase::GetNumListenerEntries() const
{
    std::lock_guard<std::mutex> lock(listMutex);
    return listeners.size();
}

void SoundLibraryBase::Broadcast(const std::function<void(Listener*)>& call)
{
    std::unique_lock<std::mutex> lock(listMutex);
    ++broadcastDepth;
    // Listeners added during the broadcast are not called by it.
    const size_t count = listeners.size();
    for (size_t i = 0; i < count && i < listeners.size(); ++i) {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        call(listener);
        lock.lock();
    }
    if (--broadcastDepth == 0 && compactionPending) {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        compactionPending = false;
    }
}

void SoundLibraryBase::NotifySampleCollectionAdded(const CollectionNames& collections)
{
    Broadcast([&](Listener* listener) { listener->SampleCollectionAdded(this, collections); });
}

void SoundLibraryBase::NotifySampleCollectionRemoved(const CollectionNames& collections)
{
    Broadcast([&](Listener* listener) { listener->SampleCollectionRemoved(this, collections); });
}

void SoundLibraryBase::NotifyPreloadChanged(const Poco::UUID& collection, bool preload)
{
    Broadcast([&](Listener* listener) { listener->PreloadChanged(this, collection, preload); });
}

void SoundLibraryBase::NotifySoundsAdded(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsAdded(this, ids); });
}

void SoundLibraryBase::NotifySoundsRemoved(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsRemoved(this, ids); });
}

void SoundLibraryBase::NotifySoundsChanged(const RowIdSet& ids)
{
    Broadcast([&](Listener* listener) { listener->SoundsChanged(this, ids); });
}

void SoundLibraryBase::NotifySoundLibraryDeleted()
{
    Broadcast([&](Listener* listener) { listener->SoundLibraryDeleted(this); });
}

void SoundLibraryBase::NotifySoundObjectChanged(int64_t rowId)
{
    Broadcast([&](Listener* listener) { listener->SoundObjectChanged(this, rowId); });
}

} // namespace Corvane
