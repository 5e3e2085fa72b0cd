#pragma once

#include <cstdint>
#include <vector>

#include "Object.h"
#include "ServerMessageListener.h"
#include "SoundDatabaseViewBase.h"

namespace Corvane {

class Client;

// A view of the instrument's sound database: the instrument keeps a view of its own for
// it, made when this one is constructed and deleted with it, and every question goes there.
// A failed request never throws: counts answer 0, lookups -1 or 0, outputs stay unchanged.
class RemoteSoundDatabaseView : public SoundDatabaseViewBase, public ServerMessageListener
{
public:
    static constexpr int32_t kDeleteViewDeadlineMs = 500;

    // soundListObject: the sound list whose members make the view, or null for all rows.
    RemoteSoundDatabaseView(Client* client, const ObjectReference& soundListObject);
    RemoteSoundDatabaseView(Client* client, const ObjectReference& soundListObject, const ColumnList& readColumns,
                            const SortCondition& sortCondition, const SearchCondition& searchCondition);
    ~RemoteSoundDatabaseView() override;

    // 0 when the instrument did not answer the creation.
    int64_t GetViewId() const { return viewId; }

    // SoundDatabaseViewBase
    Object* GetSoundListObject() const override { return soundListObject.get(); }
    int32_t CountResults() override;
    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override;
    void GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes) override;
    int32_t GetIndexOfRowID(int64_t rowId) override;
    void GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& rowIds) override;
    void GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds) override;
    SoundLibraryBase* GetSoundLibrary() override;
    std::shared_ptr<SoundLibraryBase> HoldSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    // ServerMessageListener: the instrument says when the view's rows change.
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

private:
    void CreateView();

    Client* const client;
    ObjectReference soundListObject;
    int64_t viewId = 0;
};

} // namespace Corvane
