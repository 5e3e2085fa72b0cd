#include "TimbreVoiceAllocator.h"

#include <algorithm>

#include "DynamicProgramPatch.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "VoiceModelBase.h"

// The edit side of the allocator: it follows the program's patch list and the patches'
// "Type", and swaps the channel lists and tables they call for in on the engine side.
namespace Corvane {

namespace {
int32_t AllocatorChannelCountOf(const DynamicProgramPatch* slot)
{
    const ProgramPatchBase* patch = slot != nullptr ? slot->GetPatch() : nullptr;
    const VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
    const int32_t count = model != nullptr ? model->QueryCount(VoiceModelBase::kCountMidiChannels) : 1;
    return std::clamp(count, 1, TimbreVoiceAllocator::kMaxChannels);
}
} // namespace

void TimbreVoiceAllocator::AttachProgram(Program* played)
{
    AssertEditSide(context);
    if (played != program) {
        StopListening();
        program = played;
    }
    ListenToPatches();
    ApplyPatchChanges(nullptr);
}

void TimbreVoiceAllocator::DetachProgram()
{
    StopListening();
}

void TimbreVoiceAllocator::ListenToPatches()
{
    AssertEditSide(context);
    Object* list = program != nullptr ? &program->GetPatches() : nullptr;
    if (list != listenedPatchList) {
        if (listenedPatchList != nullptr)
            listenedPatchList->RemoveListener(this);
        listenedPatchList = list;
        if (list != nullptr)
            list->AddListener(this);
    }
    std::array<Object*, kMaxPatches> now{};
    if (program != nullptr) {
        Program::PatchList& patches = program->GetPatches();
        for (int i = 0; i < std::min(patches.GetNumChildren(), int(kMaxPatches)); ++i)
            if (DynamicProgramPatch* slot = patches.GetSlot(i))
                now[size_t(i)] = &slot->GetTypeParameter();
    }
    for (Object* old : listenedTypes)
        if (old != nullptr && std::find(now.begin(), now.end(), old) == now.end())
            old->RemoveListener(this);
    for (Object* type : now)
        if (type != nullptr && std::find(listenedTypes.begin(), listenedTypes.end(), type) == listenedTypes.end())
            type->AddListener(this);
    listenedTypes = now;
}

void TimbreVoiceAllocator::StopListening()
{
    if (listenedPatchList != nullptr)
        listenedPatchList->RemoveListener(this);
    listenedPatchList = nullptr;
    for (Object*& type : listenedTypes) {
        if (type != nullptr)
            type->RemoveListener(this);
        type = nullptr;
    }
}

void TimbreVoiceAllocator::ObjectDeleted(Object* object)
{
    // A deleted object has dropped its listeners already.
    if (object == listenedPatchList)
        listenedPatchList = nullptr;
    for (Object*& type : listenedTypes)
        if (type == object)
            type = nullptr;
}

void TimbreVoiceAllocator::ObjectValueChanged(Object* object, int)
{
    // A new "Type": its slot holds a patch of another voice model now.
    if (object != nullptr && std::find(listenedTypes.begin(), listenedTypes.end(), object) != listenedTypes.end())
        ApplyPatchChanges(nullptr);
}

void TimbreVoiceAllocator::ChildrenAdded(Object* parent, int first, int count)
{
    if (parent == nullptr || parent != listenedPatchList)
        return;
    // The records from first on move behind the new ones; the unused ones at the end
    // become the new patches' records.
    first = std::clamp(first, 0, int(kMaxPatches));
    count = std::clamp(count, 0, int(kMaxPatches) - first);
    std::array<int32_t, kMaxPatches> positions{};
    for (int r = 0; r < kMaxPatches; ++r)
        positions[size_t(r)] = r < first ? r : r < kMaxPatches - count ? r + count : first + r - (kMaxPatches - count);
    ListenToPatches();
    ApplyPatchChanges(&positions);
}

void TimbreVoiceAllocator::ChildrenRemoved(Object* parent, int index, int count)
{
    if (parent == nullptr || parent != listenedPatchList)
        return;
    // The removed patches' records go to the end, unused.
    index = std::clamp(index, 0, int(kMaxPatches));
    count = std::clamp(count, 0, int(kMaxPatches) - index);
    std::array<int32_t, kMaxPatches> positions{};
    for (int r = 0; r < kMaxPatches; ++r)
        positions[size_t(r)] = r < index ? r : r < index + count ? kMaxPatches - count + r - index : r - count;
    ListenToPatches();
    ApplyPatchChanges(&positions);
}

void TimbreVoiceAllocator::ChildrenRearranged(Object* parent, const std::vector<int>& newOrder)
{
    if (parent == nullptr || parent != listenedPatchList)
        return;
    // Record i moves to position newOrder[i]; an order that is no permutation of the
    // records leaves them where they are.
    std::array<int32_t, kMaxPatches> positions{};
    std::array<bool, kMaxPatches> taken{};
    bool valid = newOrder.size() <= size_t(kMaxPatches);
    for (int r = 0; r < kMaxPatches && valid; ++r) {
        const int p = size_t(r) < newOrder.size() ? newOrder[size_t(r)] : r;
        valid = p >= 0 && p < kMaxPatches && !taken[size_t(p)];
        if (valid) {
            taken[size_t(p)] = true;
            positions[size_t(r)] = p;
        }
    }
    ListenToPatches();
    ApplyPatchChanges(valid ? &positions : nullptr);
}

void TimbreVoiceAllocator::ApplyPatchChanges(const std::array<int32_t, kMaxPatches>* positions)
{
    AssertEditSide(context);
    // at[p]: the record that goes to position p.
    std::array<int32_t, kMaxPatches> at{};
    bool moved = false;
    for (int32_t r = 0; r < kMaxPatches; ++r) {
        const int32_t p = positions != nullptr ? (*positions)[size_t(r)] : r;
        at[size_t(p)] = r;
        moved = moved || p != r;
    }
    std::array<int32_t, kMaxPatches> wanted{};
    wanted.fill(1);
    std::array<const ProgramPatchBase*, kMaxPatches> owners{};
    int32_t tableCount = 1;
    if (program != nullptr) {
        Program::PatchList& patches = program->GetPatches();
        for (int i = 0; i < std::min(patches.GetNumChildren(), int(kMaxPatches)); ++i) {
            DynamicProgramPatch* slot = patches.GetSlot(i);
            wanted[size_t(i)] = AllocatorChannelCountOf(slot);
            owners[size_t(i)] = slot != nullptr ? slot->GetPatch() : nullptr;
            tableCount = std::max(tableCount, wanted[size_t(i)]);
        }
    }
    // Written only on the engine side, after which this side reads it.
    const bool rebound = owners != recordOwners;
    // Everything new is built here, so that the engine side only moves pointers.
    std::array<std::vector<std::unique_ptr<KeyVoiceLists>>, kMaxPatches> arrays;
    bool rebuilt = false;
    for (int32_t p = 0; p < kMaxPatches; ++p)
        if (patchRecords[size_t(at[size_t(p)])]->GetChannelCount() != wanted[size_t(p)]) {
            for (int32_t c = 0; c < wanted[size_t(p)]; ++c)
                arrays[size_t(p)].push_back(std::make_unique<KeyVoiceLists>());
            rebuilt = true;
        }
    const int32_t currentTables = int32_t(channelTables.size());
    if (!moved && !rebuilt && !rebound && tableCount == currentTables)
        return;
    std::vector<std::unique_ptr<PatchVoiceLists>> records(static_cast<size_t>(kMaxPatches));
    std::vector<std::unique_ptr<ChannelKeyTable>> tables(static_cast<size_t>(tableCount));
    for (int32_t i = currentTables; i < tableCount; ++i)
        tables[size_t(i)] = std::make_unique<ChannelKeyTable>();

    auto swapIn = [&] {
        if (moved) {
            for (int32_t r = 0; r < kMaxPatches; ++r)
                records[size_t((*positions)[size_t(r)])] = std::move(patchRecords[size_t(r)]);
            patchRecords.swap(records);
        }
        recordOwners = owners;
        for (int32_t p = 0; p < kMaxPatches; ++p) {
            std::vector<std::unique_ptr<KeyVoiceLists>>& fresh = arrays[size_t(p)];
            if (fresh.empty())
                continue;
            // The voices keep their (channel, key) list where the channel remains.
            PatchVoiceLists& lists = *patchRecords[size_t(p)];
            for (size_t c = 0; c < lists.byChannel.size(); ++c)
                for (size_t key = 0; key < size_t(kNumKeys); ++key)
                    while (IntrusiveListLink<Voice>* link = (*lists.byChannel[c])[key].GetFirst()) {
                        if (c < fresh.size())
                            (*fresh[c])[key].Append(*link);
                        else
                            link->Unlink();
                    }
            lists.byChannel.swap(fresh);
        }
        // A cluster on a channel that loses its table could never get its note-off.
        for (int32_t i = tableCount; i < currentTables; ++i) {
            ChannelKeyTable& table = *channelTables[size_t(i)];
            for (int32_t key = 0; key < kNumKeys; ++key)
                for (ClusterKeyLists* lists : {&table.byTriggerKey, &table.bySoundingKey})
                    while (VoiceCluster* cluster = lists->Oldest(key)) {
                        KillCluster(*cluster);
                        UnlinkFromChannelTable(*cluster);
                    }
        }
        for (int32_t i = 0; i < std::min(tableCount, currentTables); ++i)
            std::swap(tables[size_t(i)], channelTables[size_t(i)]);
        channelTables.swap(tables);
    };
    RunOnEngine(context, swapIn);
    // What was swapped out is freed here, on the edit side.
}

} // namespace Corvane
