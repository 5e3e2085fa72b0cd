// Creating, deleting and rearranging children through the object service.
#include <string>
#include <vector>

#include "ObjectServiceFixture.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Stub = ObjectService_Stub;

// Three patches in the group, their levels 0, 1, 2 naming them.
class ObjectChildren : public ObjectServiceTest
{
protected:
    void SetUp() override
    {
        ObjectServiceTest::SetUp();
        AddGroupChildren(3);
        // Taken only after AddGroupChildren, which takes and releases the context lock itself. New
        // children have level 0, so each gets its index as its level: 0, 1, 2 from front to back.
        ContextWriteLock lock(&running->GetContext());
        for (int i = 0; i < 3; ++i)
            group.PatchAt(i)->SetLevel(i);
    }

    // Reads the children directly, not through the service, and returns a copy, so the context
    // lock is free again before the next request is sent.
    std::vector<int> Levels()
    {
        ContextWriteLock lock(&running->GetContext());
        std::vector<int> levels;
        for (int i = 0; i < group.GetNumChildren(); ++i)
            levels.push_back(group.PatchAt(i)->Level());
        return levels;
    }

    // The ids in child order, so position i here is the child index a request would use.
    std::vector<int64_t> ChildIds()
    {
        ContextWriteLock lock(&running->GetContext());
        std::vector<int64_t> ids;
        for (int i = 0; i < group.GetNumChildren(); ++i)
            ids.push_back(group.GetChild(i)->GetID());
        return ids;
    }
};

TEST_F(ObjectChildren, ChildStructureReads)
{
    GetNumChildrenRequest count;
    *count.mutable_object_path() = ByPath("|Tree|Group");
    EXPECT_EQ(Call(&Stub::GetNumChildren, count).num_children(), 3);

    const std::vector<int64_t> ids = ChildIds();
    // An expected id of 0 stands for no child. With three children, index 3 is the first past the
    // end and -1 lies before the start.
    const std::pair<int, int64_t> childCases[] = {{0, ids[0]}, {2, ids[2]}, {3, 0}, {-1, 0}};
    for (const auto& [index, expected] : childCases) {
        GetChildRequest request;
        *request.mutable_object_path() = ByPath("|Tree|Group");
        request.set_child_index(index);
        const GetChildResponse response = Call(&Stub::GetChildObject, request);
        EXPECT_EQ(response.result(), expected != 0 ? RESULT_OK : RESULT_NO_OBJECT) << index;
        EXPECT_EQ(response.object_id(), expected) << index;
    }

    // One expectation serves both queries: the group has dynamic children and can create them, the
    // patch neither.
    const std::pair<const char*, bool> dynamicCases[] = {{"|Tree|Group", true}, {"|Tree|P", false}};
    for (const auto& [path, expected] : dynamicCases) {
        HasDynamicChildrenRequest dynamic;
        *dynamic.mutable_object_path() = ByPath(path);
        EXPECT_EQ(Call(&Stub::HasDynamicChildren, dynamic).has_dynamic_children(), expected) << path;
        CanCreateChildRequest creatable;
        *creatable.mutable_object_path() = ByPath(path);
        EXPECT_EQ(Call(&Stub::CanCreateChildObject, creatable).can_create_child(), expected) << path;
    }

    // By default only the object's own child type can be created.
    const std::pair<std::string, bool> typeCases[] = {{group.GetChildTypeName(), true}, {"Other", false}};
    for (const auto& [typeName, expected] : typeCases) {
        CanCreateTypeRequest request;
        *request.mutable_object_path() = ByPath("|Tree|Group");
        request.set_storage_type_name(typeName);
        const CanCreateTypeResponse response = Call(&Stub::CanCreateType, request);
        // A type that cannot be created is still a successful query: the refusal is in the flag,
        // not in the result.
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(response.can_create_type(), expected) << typeName;
    }
}

// One creation request and its outcome. answeredStart is the index where the first new child
// landed, and 0 when nothing was created.
struct CreateCase
{
    int startIndex;
    int numObjects;
    QueryResult result;
    int answeredStart;
    std::vector<int> levelsAfter; // -1 marks a new child (level 0 by construction)
};

TEST_F(ObjectChildren, CreateInsertsOrAppendsAndAnswersTheNewIds)
{
    // A start of -1 or 7 appends just as 3, the child count, does, and the answer gives the real
    // index 3 instead of the one asked for. A start of 1 puts the new child between levels 0 and
    // 1. Counts of 0 and -4 create nothing.
    const CreateCase cases[] = {
        {-1, 1, RESULT_OK, 3, {0, 1, 2, -1}},       {7, 1, RESULT_OK, 3, {0, 1, 2, -1}},
        {3, 2, RESULT_OK, 3, {0, 1, 2, -1, -1}},    {0, 2, RESULT_OK, 0, {-1, -1, 0, 1, 2}},
        {1, 1, RESULT_OK, 1, {0, -1, 1, 2}},        {0, 0, RESULT_MEMORY_ERROR, 0, {0, 1, 2}},
        {0, -4, RESULT_MEMORY_ERROR, 0, {0, 1, 2}},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.startIndex) + " x" + std::to_string(c.numObjects));
        const std::vector<int64_t> before = ChildIds();
        CreateChildRequest request;
        *request.mutable_object_path() = ByPath("|Tree|Group");
        request.set_start_index(c.startIndex);
        request.set_num_objects(c.numObjects);
        const CreateChildResponse response = Call(&Stub::CreateChildObject, request);
        EXPECT_EQ(response.result(), c.result);
        EXPECT_EQ(response.start_index(), c.answeredStart);

        const std::vector<int64_t> after = ChildIds();
        // Must stop the test on a mismatch, since the loops below index levelsAfter by positions
        // in the id list.
        ASSERT_EQ(after.size(), c.levelsAfter.size());
        std::vector<int64_t> newIds;
        for (size_t i = 0; i < after.size(); ++i)
            if (c.levelsAfter[i] < 0)
                newIds.push_back(after[i]);
        // The answer lists the new ids in child order. For start 0 and count 2 these are the ids
        // now at positions 0 and 1.
        EXPECT_EQ(std::vector<int64_t>(response.child_object_id().begin(), response.child_object_id().end()), newIds);
        for (size_t i = 0; i < after.size(); ++i) {
            if (c.levelsAfter[i] >= 0) {
                // An old child's level is also its index in the earlier list. For start 1 and
                // count 1, levelsAfter[2] is 1, so the id now at 2 must be the one that stood at
                // 1.
                EXPECT_EQ(after[i], before[size_t(c.levelsAfter[i])]) << i;
            }
        }

        // Undoable in the group's history, whatever the change type says.
        ContextWriteLock lock(&running->GetContext());
        EXPECT_EQ(tree.history.CanUndo(), c.result == RESULT_OK);
        if (c.result == RESULT_OK) {
            // A single undo takes back the whole request, also where it created two children.
            EXPECT_TRUE(tree.history.Undo());
        }
        // Keeps the rounds apart: CanUndo in the next one then speaks for that round's request
        // alone.
        tree.history.ClearUndoHistory();
        EXPECT_EQ(group.GetNumChildren(), 3);
    }
}

TEST_F(ObjectChildren, CreationMarkedInternalIsUndoableToo)
{
    CreateChildRequest request;
    *request.mutable_object_path() = ByPath("|Tree|Group");
    request.set_change_type(OBJECT_CHANGED_INTERNALLY);
    request.set_start_index(-1);
    request.set_num_objects(1);
    ASSERT_EQ(Call(&Stub::CreateChildObject, request).result(), RESULT_OK);
    // Taken once the call has returned, because the test now works on the tree and its history
    // directly.
    ContextWriteLock lock(&running->GetContext());
    EXPECT_EQ(group.GetNumChildren(), 4);
    EXPECT_TRUE(tree.history.Undo());
    EXPECT_EQ(group.GetNumChildren(), 3);
}

// One deletion request, with the levels that remain after it and before its undo.
struct DeleteCase
{
    int startIndex;
    int numObjects;
    QueryResult result;
    std::vector<int> levelsAfter;
};

TEST_F(ObjectChildren, DeleteRemovesWhatExistsAndRefusesOutsideTheRange)
{
    // A count past the end is cut to what exists: start 1 with count 5 removes levels 1 and 2 and
    // leaves 0. A start of 3 or -1, or a count of 0, is refused and leaves the group as it was.
    const DeleteCase cases[] = {
        {1, 1, RESULT_OK, {0, 2}},
        {1, 5, RESULT_OK, {0}},
        {0, 3, RESULT_OK, {}},
        {3, 1, RESULT_NO_OBJECT, {0, 1, 2}},
        {-1, 1, RESULT_NO_OBJECT, {0, 1, 2}},
        {0, 0, RESULT_NO_OBJECT, {0, 1, 2}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.startIndex) + " x" + std::to_string(c.numObjects));
        DeleteChildRequest request;
        *request.mutable_object_path() = ByPath("|Tree|Group");
        request.set_start_index(c.startIndex);
        request.set_num_objects(c.numObjects);
        EXPECT_EQ(Call(&Stub::DeleteChildObject, request).result(), c.result);
        // Levels takes the context lock itself, so it runs before the lock below.
        EXPECT_EQ(Levels(), c.levelsAfter);
        ContextWriteLock lock(&running->GetContext());
        if (c.result == RESULT_OK) {
            EXPECT_TRUE(tree.history.Undo());
        }
        tree.history.ClearUndoHistory();
        ASSERT_EQ(group.GetNumChildren(), 3);
        // Names the children by position again, so the next case does not depend on the levels the
        // undo brought back.
        for (int i = 0; i < 3; ++i)
            group.PatchAt(i)->SetLevel(i);
    }
}

TEST_F(ObjectChildren, ChildrenThatAreMembersOfTheirParentAreNeverDeleted)
{
    // The tree's patch, and the system preferences of the root.
    const std::pair<const char*, int> fixed[] = {{"|Tree", 0}, {"|", 3}};
    for (const auto& [path, index] : fixed) {
        SCOPED_TRACE(path);
        DeleteChildRequest request;
        *request.mutable_object_path() = ByPath(path);
        request.set_start_index(index);
        request.set_num_objects(1);
        // Refused although the index may be that of an existing child: the patch is child 0 of the
        // tree.
        EXPECT_EQ(Call(&Stub::DeleteChildObject, request).result(), RESULT_NO_OBJECT);
    }
    // Both objects must still be found by path after the refusals.
    GetIDRequest lookup;
    lookup.set_object_path("|System Preferences|Version");
    EXPECT_EQ(Call(&Stub::GetID, lookup).result(), RESULT_OK);
    lookup.set_object_path("|Tree|P");
    EXPECT_EQ(Call(&Stub::GetID, lookup).result(), RESULT_OK);
}

// The indices sent, and the old levels in their new order.
struct RearrangeCase
{
    std::vector<int> indices;
    std::vector<int> levelsAfter;
};

TEST_F(ObjectChildren, RearrangeMovesByPermutationAndIgnoresAnythingElse)
{
    // Entry j is the new position of the child now at j: 1, 2, 0 on A, B, C gives C, A, B.
    const RearrangeCase cases[] = {
        {{1, 2, 0}, {2, 0, 1}}, {{0, 1, 2}, {0, 1, 2}},  {{1, 0}, {0, 1, 2}}, {{0, 0, 1}, {0, 1, 2}},
        {{0, 1, 3}, {0, 1, 2}}, {{-1, 0, 1}, {0, 1, 2}}, {{}, {0, 1, 2}},
    };
    for (const RearrangeCase& c : cases) {
        RearrangeChildRequest request;
        *request.mutable_object_path() = ByPath("|Tree|Group");
        for (int index : c.indices)
            request.add_index(index);
        // A list that is not a permutation (too short, repeated, out of range, negative or empty)
        // is answered with OK too, so only the order below shows that it was ignored.
        EXPECT_EQ(Call(&Stub::RearrangeChildObject, request).result(), RESULT_OK);
        EXPECT_EQ(Levels(), c.levelsAfter) << request.ShortDebugString();
        ContextWriteLock lock(&running->GetContext());
        // Each case starts from levels 0, 1, 2. Without this, the order 2, 0, 1 left by the first
        // case would carry over and fail the next.
        for (int i = 0; i < group.GetNumChildren(); ++i)
            group.PatchAt(i)->SetLevel(i);
    }
}

} // namespace
} // namespace Corvane::Testing
