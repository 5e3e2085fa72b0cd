// The object service's frame, lookups, digests and values, over the wire against a
// running server.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "API/Message/UndoMessages.rpcz.h"
#include "ObjectServiceFixture.h"
#include "ServerParameterDescriptor.h"
#include "descriptors/SharedDescriptors.h"
#include "rpcz/rpc.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Stub = ObjectService_Stub;

// Level 7, two patches in the group.
class ObjectLookups : public ObjectServiceTest
{
protected:
    void SetUp() override
    {
        ObjectServiceTest::SetUp();
        patch.SetLevel(7);
        // The two patches are found under the names "0" and "1", and each has a Level child of its
        // own.
        AddGroupChildren(2);
    }

    // Taken from the tree itself and not over the wire, so that the service's answers can be held
    // against it.
    Object* Level() { return patch.FindChildByName("Level"); }

    // The result of a method asked about an object that does not exist.
    template <typename Request, typename Response>
    int ResultForMissing(void (Stub::*method)(const Request&, Response*, int32_t))
    {
        // Only the object path is filled in. Indices, values and file names keep their defaults,
        // so the handler has to notice the missing object before any of these matter. It works for
        // methods whose request has a single object_path and whose response has a result.
        Request request;
        *request.mutable_object_path() = ByPath("|Tree|Missing");
        return int(Call(method, request).result());
    }
};

// The expected object is given as a word, because ids are only known once the tree is built; the
// test turns it into an id when comparing.
struct PathCase
{
    const char* path;
    const char* expectedObject; // "root", "patch", or "" for none
};

// A leading bar is optional, empty components are skipped, and ".." goes up to the parent:
// "|Tree|P|..|.." goes down to P, then up to Tree and on to the root. An empty path is the root as
// well, while a component below Level, which has no children, finds nothing.
TEST_F(ObjectLookups, GetIdFollowsPathsFromTheRoot)
{
    const PathCase cases[] = {
        {"|", "root"},          {"", "root"},
        {"Tree|P", "patch"},    {"|Tree|P", "patch"},
        {"|Tree||P|", "patch"}, {"|Tree|P|..|..", "root"},
        {"|Tree|Nope", ""},     {"|Tree|P|Level|x", ""},
    };
    for (const PathCase& c : cases) {
        GetIDRequest request;
        request.set_object_path(c.path);
        const GetIDResponse response = Call(&Stub::GetID, request);
        const std::string expected = c.expectedObject;
        SCOPED_TRACE(c.path);
        if (expected.empty()) {
            EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
            // An id of 0 stands for no object, so a client can also tell from the id alone that
            // nothing was found.
            EXPECT_EQ(response.object_id(), 0);
        } else {
            EXPECT_EQ(response.result(), RESULT_OK);
            EXPECT_EQ(response.object_id(), expected == "root" ? running->GetServer().GetID() : patch.GetID());
        }
    }
}

// A NUL ends no name: a path with one in a component names nothing, in a lookup, a digest
// and a change, which then changes nothing. Cut at the NUL, each would name an object.
TEST_F(ObjectLookups, APathWithANulInANameNamesNothing)
{
    using namespace std::string_literals;
    // The s suffix makes strings that know their length, so the NUL and what follows it are kept.
    // Taken as plain C strings they would end at the NUL, and the test would send ordinary valid
    // paths.
    const std::string paths[] = {"|Tree\0garbage"s, "|Tree\0|P|Level"s, "|Tree|P\0"s, "|Tree|P|Level\0|.."s};
    for (const std::string& path : paths) {
        // Printed in escaped form, so the NUL shows in a failure message.
        SCOPED_TRACE(::testing::PrintToString(path));
        GetIDRequest id;
        id.set_object_path(path);
        const GetIDResponse found = Call(&Stub::GetID, id);
        EXPECT_EQ(found.result(), RESULT_NO_OBJECT);
        EXPECT_EQ(found.object_id(), 0);

        GetMultipleDigestsRequest digests;
        *digests.add_object_path() = ByPath(path);
        const GetMultipleDigestsResponse digested = Call(&Stub::GetMultipleDigests, digests);
        // There is still one entry for the path asked about, and the failure is reported within
        // that entry.
        ASSERT_EQ(digested.digest_size(), 1);
        EXPECT_EQ(digested.digest(0).result(), RESULT_NO_OBJECT);

        SetValueRequest change;
        *change.mutable_object_path() = ByPath(path);
        change.mutable_value()->set_int_value(42);
        EXPECT_EQ(Call(&Stub::SetValue, change).result(), RESULT_NO_OBJECT);
        ContextReadLock lock(&running->GetContext());
        // Level is still at the 7 from SetUp. Had the last path been cut at its NUL, it would have
        // named Level and the 42 would have arrived.
        EXPECT_EQ(patch.Level(), 7);
    }
}

TEST_F(ObjectLookups, NamesAndPathsByIdAndByPath)
{
    // The root has an empty name but the path "|". The first two cases ask for the same object by
    // path and by id and must get the same answer; the last one shows that a group's child is
    // named after its index.
    const std::pair<ObjectPath, std::pair<std::string, std::string>> cases[] = {
        {ByPath("|"), {"", "|"}},
        {ById(running->GetServer().GetID()), {"", "|"}},
        {ByPath("|Tree|P"), {"P", "|Tree|P"}},
        {ById(group.GetChild(1)->GetID()), {"1", "|Tree|Group|1"}},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.ShortDebugString());
        GetNameRequest nameRequest;
        *nameRequest.mutable_object_path() = path;
        const GetNameResponse name = Call(&Stub::GetName, nameRequest);
        EXPECT_EQ(name.result(), RESULT_OK);
        EXPECT_EQ(name.name(), expected.first);
        GetFullPathRequest pathRequest;
        *pathRequest.mutable_object_path() = path;
        const GetFullPathResponse fullPath = Call(&Stub::GetFullPath, pathRequest);
        EXPECT_EQ(fullPath.result(), RESULT_OK);
        EXPECT_EQ(fullPath.full_path(), expected.second);
    }
}

TEST_F(ObjectLookups, UnresolvableObjectsAnswerNoObject)
{
    int64_t deletedId = 0;
    {
        ContextWriteLock lock(&running->GetContext());
        // The id has to be noted before the deletion, as the child cannot be asked for it
        // afterwards.
        deletedId = group.GetChild(1)->GetID();
        // Deletes the last child, so the group keeps only "0" and the path "|Tree|Group|1" in the
        // cases below leads nowhere.
        ASSERT_TRUE(group.DeleteChildObjects(1, 1, kChangeModeDirect));
    }
    // An ObjectPath with neither id nor path set names no object, unlike an empty string sent as
    // the path, which GetID takes for the root.
    const ObjectPath cases[] = {ObjectPath(), ById(deletedId), ById(0), ById(-3), ByPath("|Tree|Group|1")};
    for (const ObjectPath& path : cases) {
        SCOPED_TRACE(path.ShortDebugString());
        GetNameRequest request;
        *request.mutable_object_path() = path;
        const GetNameResponse response = Call(&Stub::GetName, request);
        EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
        EXPECT_TRUE(response.name().empty());
    }
}

// The frame answers a missing object the same way in every handler that looks one up.
TEST_F(ObjectLookups, EveryHandlerAnswersAMissingObjectWithNoObject)
{
    // The calls are made while this table is being built, one after the other, so all of them are
    // done before the first comparison. A new handler that looks up an object by its path belongs
    // in here as well.
    const std::pair<const char*, int> results[] = {
        {"GetName", ResultForMissing(&Stub::GetName)},
        {"IsEnabled", ResultForMissing(&Stub::IsEnabled)},
        {"GetFullPath", ResultForMissing(&Stub::GetFullPath)},
        {"GetDigest", ResultForMissing(&Stub::GetDigest)},
        {"GetDeepDigest", ResultForMissing(&Stub::GetDeepDigest)},
        {"GetNumChildren", ResultForMissing(&Stub::GetNumChildren)},
        {"GetChildObject", ResultForMissing(&Stub::GetChildObject)},
        {"HasDynamicChildren", ResultForMissing(&Stub::HasDynamicChildren)},
        {"DeleteChildObject", ResultForMissing(&Stub::DeleteChildObject)},
        {"RearrangeChildObject", ResultForMissing(&Stub::RearrangeChildObject)},
        {"CreateChildObject", ResultForMissing(&Stub::CreateChildObject)},
        {"CanCreateChildObject", ResultForMissing(&Stub::CanCreateChildObject)},
        {"CanCreateType", ResultForMissing(&Stub::CanCreateType)},
        {"GetParameterDescriptor", ResultForMissing(&Stub::GetParameterDescriptor)},
        {"GetValue", ResultForMissing(&Stub::GetValue)},
        {"SetValue", ResultForMissing(&Stub::SetValue)},
        {"SetValueByRelativeSteps", ResultForMissing(&Stub::SetValueByRelativeSteps)},
        {"SuggestValue", ResultForMissing(&Stub::SuggestValue)},
        {"SetObjectInfo", ResultForMissing(&Stub::SetObjectInfo)},
        {"WriteToFile", ResultForMissing(&Stub::WriteToFile)},
        {"ReadFromFile", ResultForMissing(&Stub::ReadFromFile)},
        {"WriteToBuffer", ResultForMissing(&Stub::WriteToBuffer)},
        {"ReadFromBuffer", ResultForMissing(&Stub::ReadFromBuffer)},
        {"WriteToDatabase", ResultForMissing(&Stub::WriteToDatabase)},
        {"CopyFromDatabase", ResultForMissing(&Stub::CopyFromDatabase)},
        {"HasDefaultSettings", ResultForMissing(&Stub::HasDefaultSettings)},
        {"WriteAsDefaults", ResultForMissing(&Stub::WriteAsDefaults)},
        {"RecallDefaultSettings", ResultForMissing(&Stub::RecallDefaultSettings)},
        {"DebugString", ResultForMissing(&Stub::DebugString)},
        {"CollectModulationTargets", ResultForMissing(&Stub::CollectModulationTargets)},
    };
    for (const auto& [name, result] : results)
        EXPECT_EQ(result, RESULT_NO_OBJECT) << name;
    // Several of these methods change, delete or create objects, so the tree has to be found
    // untouched as well.
    EXPECT_EQ(patch.Level(), 7);
    EXPECT_EQ(group.GetNumChildren(), 2);
}

TEST_F(ObjectLookups, HasValueIsLeftToTheNotImplementedAnswer)
{
    HasValueRequest request;
    *request.mutable_object_path() = ByPath("|Tree|P|Level");
    HasValueResponse response;
    try {
        // Called on the stub itself, so that the exception of the failed call reaches the catch
        // below.
        stub->HasValue(request, &response, kDeadlineMs);
        // Reached only if the call returns normally, which would mean that the method now has a
        // handler.
        ADD_FAILURE() << "HasValue answered";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_application_error_code(), -5);
        EXPECT_EQ(error.get_error_message(), "Method HasValue() not implemented.");
    }
}

TEST_F(ObjectLookups, EnabledFlagAndDebugString)
{
    {
        ContextWriteLock lock(&running->GetContext());
        // Changed in the tree itself, so the service is seen to report a state that it did not
        // set.
        group.GetServerChild(0)->SetEnabled(false);
    }
    const std::pair<ObjectPath, bool> enabled[] = {{ByPath("|Tree|Group|0"), false}, {ByPath("|Tree|P"), true}};
    for (const auto& [path, expected] : enabled) {
        IsEnabledRequest request;
        *request.mutable_object_path() = path;
        const IsEnabledResponse response = Call(&Stub::IsEnabled, request);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_EQ(response.enabled(), expected) << path.path();
    }
    DebugStringRequest request;
    *request.mutable_object_path() = ByPath("|Tree|P");
    const DebugStringResponse response = Call(&Stub::DebugString, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.debug_string(), patch.DebugString());
    // Two empty strings would be equal as well; looking for the level 7 makes sure the text says
    // something about the patch.
    EXPECT_NE(response.debug_string().find('7'), std::string::npos);
}

// Only lookups and digests make objects client-visible: a child that is only counted or
// listed stays invisible, while every ancestor of a found object becomes visible.
TEST_F(ObjectLookups, ClientVisibilityFollowsLookupsAndDigests)
{
    // Held as a pointer, because looking the child up through the service would make it visible
    // and spoil the test.
    Object* first = group.GetChild(0);
    GetChildRequest childRequest;
    *childRequest.mutable_object_path() = ById(group.GetID());
    childRequest.set_child_index(0);
    const GetChildResponse child = Call(&Stub::GetChildObject, childRequest);
    EXPECT_EQ(child.object_id(), first->GetID());
    // Finding the group by id makes it visible together with its ancestors, the tree and the
    // server. The child whose id was in the answer does not become visible.
    EXPECT_TRUE(group.IsClientVisible());
    EXPECT_TRUE(tree.IsClientVisible());
    EXPECT_TRUE(running->GetServer().IsClientVisible());
    EXPECT_FALSE(first->IsClientVisible());

    GetDigestRequest digestRequest;
    *digestRequest.mutable_object_path() = ByPath("|Tree|Group");
    // The digest names both children by id, and still neither counts as looked up.
    EXPECT_EQ(Call(&Stub::GetDigest, digestRequest).child_id_size(), 2);
    EXPECT_FALSE(first->IsClientVisible());
    EXPECT_FALSE(patch.IsClientVisible());

    // Called for its effect only, so the returned id is dropped: a lookup of the child itself is
    // what makes it visible.
    IdOf("|Tree|Group|0");
    EXPECT_TRUE(first->IsClientVisible());
}

// ---- digests ----

TEST_F(ObjectLookups, DigestOfTheRoot)
{
    GetDigestRequest request;
    *request.mutable_object_path() = ByPath("|");
    const GetDigestResponse digest = Call(&Stub::GetDigest, request);
    EXPECT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(digest.object_id(), running->GetServer().GetID());
    EXPECT_EQ(digest.name(), "");
    EXPECT_EQ(digest.full_path(), "|");
    EXPECT_EQ(digest.parent_id_size(), 0);
    // The root carries no value, and the field is left out of the message, not sent as an empty
    // value.
    EXPECT_FALSE(digest.has_value());
    // The process-wide manager, named so that the undo service finds it and a client does
    // not take it for "none".
    EXPECT_NE(digest.undo_manager_id(), 0);
    EXPECT_EQ(UndoManager::FindLiveUndoManager(digest.undo_manager_id()), &UndoManager::GetStaticUndoManager());
    // The tree was added to the server last, so it is compared with the last child. This leaves
    // room for children that the server has of its own.
    EXPECT_EQ(digest.child_id(digest.child_id_size() - 1), tree.GetID());
}

// A patch is storable but holds no value and is no database object. The value fields stay unset,
// empty or 0, and so do the database fields, while the storage fields are filled in.
TEST_F(ObjectLookups, DigestOfAStorableObjectWithoutAValue)
{
    GetDigestRequest request;
    *request.mutable_object_path() = ById(patch.GetID());
    const GetDigestResponse digest = Call(&Stub::GetDigest, request);
    EXPECT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(digest.object_id(), patch.GetID());
    EXPECT_EQ(digest.name(), "P");
    EXPECT_EQ(digest.full_path(), "|Tree|P");
    EXPECT_TRUE(digest.enabled());
    // Compared with the object's own answer, so the test does not fix whether a patch is settable
    // by the user.
    EXPECT_EQ(digest.value_editable(), patch.IsUserSettable());
    EXPECT_FALSE(digest.has_value());
    EXPECT_EQ(digest.value_descriptor_id(), 0);
    EXPECT_TRUE(digest.value_as_text().empty());
    ASSERT_EQ(digest.child_id_size(), 1);
    EXPECT_EQ(digest.child_id(0), Level()->GetID());
    // Ancestors come nearest first: the tree, then the server as the root.
    ASSERT_EQ(digest.parent_id_size(), 2);
    EXPECT_EQ(digest.parent_id(0), tree.GetID());
    EXPECT_EQ(digest.parent_id(1), running->GetServer().GetID());
    // The history belongs to the tree above the patch, so the digest names the one that records
    // the patch's changes and not the process-wide one.
    EXPECT_EQ(digest.undo_manager_id(), tree.history.GetId());
    EXPECT_EQ(UndoManager::FindLiveUndoManager(digest.undo_manager_id()), &tree.history);
    EXPECT_TRUE(digest.is_storable());
    EXPECT_EQ(digest.storage_type_name(), patch.GetTypeName());
    EXPECT_EQ(digest.storage_version(), 2);
    EXPECT_EQ(digest.database_type_size(), 0);
    EXPECT_EQ(digest.database_row_id(), 0);
    EXPECT_FALSE(digest.has_object_info());
    EXPECT_TRUE(digest.copied_from_database_uuid().empty());
    EXPECT_EQ(digest.copied_from_database_row_id(), 0);
}

TEST_F(ObjectLookups, DigestOfAValuePublishesItsDescriptor)
{
    GetDigestRequest request;
    *request.mutable_object_path() = ByPath("|Tree|P|Level");
    const GetDigestResponse digest = Call(&Stub::GetDigest, request);
    EXPECT_EQ(digest.result(), RESULT_OK);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest.value().int_value(), 7);
    // Compared with the object's own text, and then checked not to be empty, as two empty texts
    // would match too.
    EXPECT_EQ(digest.value_as_text(), Level()->GetValueText(Level()->GetValue()));
    EXPECT_FALSE(digest.value_as_text().empty());
    // Level uses one of the shared descriptors, which the digest names by its id only.
    EXPECT_EQ(digest.value_descriptor_id(), PercentUnsignedDescriptor.GetID());
    EXPECT_NE(digest.value_descriptor_id(), 0);
    // A client that gets the id needs the descriptor behind it, so building the digest must also
    // have published it.
    EXPECT_TRUE(PercentUnsignedDescriptor.IsPublished());
    EXPECT_EQ(digest.child_id_size(), 0);
    EXPECT_EQ(digest.parent_id(0), patch.GetID());
}

TEST_F(ObjectLookups, MultipleDigestsAnswerEveryPathInOrder)
{
    GetMultipleDigestsRequest request;
    *request.add_object_path() = ById(patch.GetID());
    *request.add_object_path() = ByPath("|Tree|Nope");
    *request.add_object_path() = ByPath("|Tree|Group|1");
    const GetMultipleDigestsResponse response = Call(&Stub::GetMultipleDigests, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_EQ(response.digest_size(), 3);
    EXPECT_EQ(response.digest(0).object_id(), patch.GetID());
    // The expected entry is built with nothing but the result in it. Comparing the serialized
    // bytes shows that no other field is set, without naming each of them.
    GetDigestResponse onlyResult;
    onlyResult.set_result(RESULT_NO_OBJECT);
    EXPECT_EQ(response.digest(1).SerializeAsString(), onlyResult.SerializeAsString());
    EXPECT_EQ(response.digest(2).object_id(), group.GetChild(1)->GetID());

    // A request without paths is no error: the result is OK and the list is empty.
    const GetMultipleDigestsResponse none = Call(&Stub::GetMultipleDigests, GetMultipleDigestsRequest());
    EXPECT_EQ(none.result(), RESULT_OK);
    EXPECT_EQ(none.digest_size(), 0);
}

TEST_F(ObjectLookups, DeepDigestIsDepthFirstInChildOrder)
{
    GetDeepDigestRequest request;
    *request.mutable_object_path() = ByPath("|Tree");
    const GetDeepDigestResponse response = Call(&Stub::GetDeepDigest, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    // Each object comes before its children, and a child's whole subtree before the next child: P
    // and its Level come ahead of the group, and patch 0 with its Level ahead of patch 1. That
    // makes eight digests.
    const std::vector<const Object*> expected = {
        &tree,
        &patch,
        Level(),
        &group,
        group.GetChild(0),
        group.GetChild(0)->GetChild(0),
        group.GetChild(1),
        group.GetChild(1)->GetChild(0),
    };
    ASSERT_EQ(response.digest_size(), int(expected.size()));
    // Compared by id and position, so a digest in the wrong place fails under its own index.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(response.digest(int(i)).object_id(), expected[i]->GetID()) << i;

    *request.mutable_object_path() = ByPath("|Tree|P|Level");
    // An object without children gives a digest of itself and nothing more.
    EXPECT_EQ(Call(&Stub::GetDeepDigest, request).digest_size(), 1);

    *request.mutable_object_path() = ByPath("|Tree|Nope");
    const GetDeepDigestResponse missing = Call(&Stub::GetDeepDigest, request);
    EXPECT_EQ(missing.result(), RESULT_NO_OBJECT);
    // Unlike GetMultipleDigests, which keeps an entry for a path that names nothing, a deep digest
    // of a missing object has no entries at all.
    EXPECT_EQ(missing.digest_size(), 0);
}

// The tree has objects with values, but none of their parameters can be modulated, so the answer
// is OK with an empty list and not an error.
TEST_F(ObjectLookups, ModulationTargetsOfObjectsWithoutModulatableParameters)
{
    CollectModulationTargetsRequest request;
    *request.mutable_object_path() = ByPath("|Tree");
    const CollectModulationTargetsResponse response = Call(&Stub::CollectModulationTargets, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.digest_size(), 0);
}

// ---- values ----

TEST_F(ObjectLookups, ValuesAndDescriptors)
{
    GetValueRequest valueRequest;
    *valueRequest.mutable_object_path() = ByPath("|Tree|P|Level");
    const GetValueResponse level = Call(&Stub::GetValue, valueRequest);
    EXPECT_EQ(level.result(), RESULT_OK);
    EXPECT_EQ(level.value().int_value(), 7);

    *valueRequest.mutable_object_path() = ByPath("|Tree|P");
    const GetValueResponse none = Call(&Stub::GetValue, valueRequest);
    EXPECT_EQ(none.result(), RESULT_OK);
    // Asking an object without a value is allowed: the result is OK and the value is explicitly
    // the null kind, so a client has to look at the kind before it reads a number.
    EXPECT_EQ(none.value().value_type_case(), TavuProtocolMessage::Value::kNullValue);

    GetParameterDescriptorRequest descriptorRequest;
    *descriptorRequest.mutable_object_path() = ByPath("|Tree|P|Level");
    EXPECT_EQ(Call(&Stub::GetParameterDescriptor, descriptorRequest).value_descriptor_id(),
              PercentUnsignedDescriptor.GetID());
    *descriptorRequest.mutable_object_path() = ByPath("|Tree|P");
    const GetParameterDescriptorResponse placeholder = Call(&Stub::GetParameterDescriptor, descriptorRequest);
    EXPECT_EQ(placeholder.result(), RESULT_OK);
    // The missing descriptor is likewise no error; an id of 0 says that there is none.
    EXPECT_EQ(placeholder.value_descriptor_id(), 0);
}

struct SetValueCase
{
    const char* name;
    std::function<void(TavuProtocolMessage::Value&)> value;
    // Kept as an int so that a case can also carry a number that is none of the named change
    // types.
    int changeType;
    int expectedLevel;
    bool recorded; // an undo step was added
};

// Every change arrives in change mode 0 whatever its change type: undoable through the
// history of the object's owner. What the object clips or refuses still answers OK.
TEST_F(ObjectLookups, SetValueAppliesUndoablyInEveryChangeType)
{
    // Level ends at 100, so 150 arrives as 100 and is still a recorded change from 7. Setting 7 on
    // a level of 7 changes nothing and must leave no empty step in the history.
    const SetValueCase cases[] = {
        {"by user", [](auto& v) { v.set_int_value(42); }, OBJECT_CHANGED_BY_USER_ACTION, 42, true},
        {"internally", [](auto& v) { v.set_int_value(43); }, OBJECT_CHANGED_INTERNALLY, 43, true},
        {"unknown type", [](auto& v) { v.set_int_value(44); }, 9, 44, true},
        {"clipped", [](auto& v) { v.set_int_value(150); }, OBJECT_CHANGED_BY_USER_ACTION, 100, true},
        {"current value", [](auto& v) { v.set_int_value(7); }, OBJECT_CHANGED_BY_USER_ACTION, 7, false},
    };
    for (const SetValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each case starts at 7 with an empty history, so CanUndo below speaks of this case
            // alone. The lock ends with the block, before the request is sent.
            ContextWriteLock lock(&running->GetContext());
            patch.SetLevel(7);
            tree.history.ClearUndoHistory();
        }
        SetValueRequest request;
        *request.mutable_object_path() = ByPath("|Tree|P|Level");
        c.value(*request.mutable_value());
        request.set_change_type(static_cast<ObjectChangeType>(c.changeType));
        EXPECT_EQ(Call(&Stub::SetValue, request).result(), RESULT_OK);
        // Held until the end of the round, as the undo below changes the tree as well.
        ContextWriteLock lock(&running->GetContext());
        EXPECT_EQ(patch.Level(), c.expectedLevel);
        EXPECT_EQ(tree.history.CanUndo(), c.recorded);
        if (c.recorded) {
            EXPECT_TRUE(tree.history.Undo());
            // One undo leads back to 7, so the whole change was recorded as a single step.
            EXPECT_EQ(patch.Level(), 7);
        }
    }
}

// The client's undo path: the digest names the history, and the undo service, asked by
// that name, undoes and redoes the change.
TEST_F(ObjectLookups, ValueChangeUndoesThroughTheManagerTheDigestNames)
{
    SetValueRequest request;
    *request.mutable_object_path() = ById(Level()->GetID());
    request.mutable_value()->set_int_value(55);
    ASSERT_EQ(Call(&Stub::SetValue, request).result(), RESULT_OK);
    EXPECT_EQ(patch.Level(), 55);

    GetDigestRequest digestRequest;
    *digestRequest.mutable_object_path() = ById(Level()->GetID());
    // Level has no history of its own. Its digest names the one of the tree it belongs to, and
    // this number is all a client needs in order to undo.
    const int64_t handle = Call(&Stub::GetDigest, digestRequest).undo_manager_id();
    EXPECT_EQ(UndoManager::FindLiveUndoManager(handle), &tree.history);

    // A second service reached over the same channel as the object service.
    UndoService_Stub undo(channel.get());
    UndoRequest undoRequest;
    undoRequest.set_undo_manager_id(handle);
    UndoResponse undone;
    undo.Undo(undoRequest, &undone, kDeadlineMs);
    EXPECT_EQ(undone.result(), RESULT_OK);
    // From 55 back to the 7 set in SetUp; the redo below then brings 55 back.
    EXPECT_EQ(patch.Level(), 7);
    RedoRequest redoRequest;
    redoRequest.set_undo_manager_id(handle);
    RedoResponse redone;
    undo.Redo(redoRequest, &redone, kDeadlineMs);
    EXPECT_EQ(redone.result(), RESULT_OK);
    EXPECT_EQ(patch.Level(), 55);

    // The root's handle names the process-wide manager to the undo service as well.
    *digestRequest.mutable_object_path() = ByPath("|");
    GetStatusRequest statusRequest;
    statusRequest.set_undo_manager_id(Call(&Stub::GetDigest, digestRequest).undo_manager_id());
    GetStatusResponse status;
    undo.GetStatus(statusRequest, &status, kDeadlineMs);
    EXPECT_EQ(status.result(), RESULT_OK);
    // The change to 55 was recorded in the tree's history, so the process-wide manager has nothing
    // to undo.
    EXPECT_FALSE(status.status().can_undo());
}

TEST_F(ObjectLookups, ObjectsOutsideAHistoryChangeDirectly)
{
    // A local object that the server is going to refer to, so it must be taken out again before
    // the test returns.
    TestTree::Patch loose("Loose");
    {
        ContextWriteLock lock(&running->GetContext());
        // Added directly below the root, beside the tree, so no ancestor provides a history for
        // it.
        running->GetServer().AddChild(&loose);
    }
    SetValueRequest request;
    *request.mutable_object_path() = ByPath("|Loose|Level");
    request.mutable_value()->set_int_value(30);
    EXPECT_EQ(Call(&Stub::SetValue, request).result(), RESULT_OK);
    ContextWriteLock lock(&running->GetContext());
    EXPECT_EQ(loose.Level(), 30);
    // The value did change, but nothing was recorded in the process-wide manager in place of the
    // missing history.
    EXPECT_FALSE(UndoManager::GetStaticUndoManager().CanUndo());
    Server& server = running->GetServer();
    // Done while the write lock is still held. The lock was declared after the patch, so it is
    // released before the patch is destroyed.
    server.RemoveChildren(server.IndexOfChild(&loose), 1, false);
}

TEST_F(ObjectLookups, RelativeStepsUseTheDescriptorsSteps)
{
    struct StepCase
    {
        int step;
        bool coarse;
        int expected;
    };
    // From 7, three fine steps up give 10, and ten down would give -3, which is held at the lower
    // limit 0. The coarse step is taken from the descriptor, so the case stays right if its size
    // changes.
    const StepCase cases[] = {
        {3, false, 10}, {-10, false, 0}, {1, true, 7 + PercentUnsignedDescriptor.GetCoarseStep()}};
    for (const StepCase& c : cases) {
        {
            ContextWriteLock lock(&running->GetContext());
            // Back to 7 before each case, as the steps count from the current value and would
            // otherwise add up.
            patch.SetLevel(7);
        }
        SetValueByRelativeStepsRequest request;
        *request.mutable_object_path() = ByPath("|Tree|P|Level");
        request.set_step(c.step);
        request.set_coarse_change(c.coarse);
        EXPECT_EQ(Call(&Stub::SetValueByRelativeSteps, request).result(), RESULT_OK);
        EXPECT_EQ(patch.Level(), c.expected) << c.step << (c.coarse ? " coarse" : "");
    }
    // Looked at once after the loop: changes by steps are recorded in the tree's history like
    // those made by SetValue.
    EXPECT_TRUE(tree.history.CanUndo());
}

TEST_F(ObjectLookups, SuggestionsAndObjectInfoLeaveTheValue)
{
    SuggestValueRequest suggest;
    *suggest.mutable_object_path() = ByPath("|Tree|P|Level");
    suggest.mutable_value()->set_int_value(60);
    EXPECT_EQ(Call(&Stub::SuggestValue, suggest).result(), RESULT_OK);
    // The suggestion is answered with OK, but the value stays at 7.
    EXPECT_EQ(patch.Level(), 7);

    // A patch keeps no object information and ignores it.
    SetObjectInfoRequest info;
    *info.mutable_object_path() = ByPath("|Tree|P");
    info.mutable_object_info()->set_name("Renamed");
    EXPECT_EQ(Call(&Stub::SetObjectInfo, info).result(), RESULT_OK);
    // The name in the object information is not the name the object has in the tree, which also
    // forms its path; that one stays "P".
    EXPECT_STREQ(patch.GetName(), "P");
}

// The same service over tcp on 127.0.0.1, as a client on the network reaches it.
class ObjectLookupsOverTcp : public ObjectLookups
{
protected:
    // Only the transport differs; tree, helpers and levels are those of ObjectLookups. The tests
    // of the base class are not repeated for this one, so only those written for it run over tcp.
    bool UsesTcp() const override { return true; }
};

// One pass through a lookup by path, a change by the id it returned and a digest that shows the
// new value.
TEST_F(ObjectLookupsOverTcp, LookUpChangeAndDigest)
{
    const int64_t level = IdOf("|Tree|P|Level");
    EXPECT_EQ(level, Level()->GetID());
    SetValueRequest request;
    *request.mutable_object_path() = ById(level);
    request.mutable_value()->set_int_value(21);
    EXPECT_EQ(Call(&Stub::SetValue, request).result(), RESULT_OK);
    GetDeepDigestRequest deep;
    *deep.mutable_object_path() = ByPath("|Tree|P");
    const GetDeepDigestResponse response = Call(&Stub::GetDeepDigest, deep);
    // P and its Level, with the parent first, so the value is found in the second entry.
    ASSERT_EQ(response.digest_size(), 2);
    EXPECT_EQ(response.digest(1).value().int_value(), 21);
}

} // namespace
} // namespace Corvane::Testing
