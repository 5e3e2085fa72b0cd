#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Poco/UUID.h>

#include "Object.h"
#include "ParameterDescriptor.h"
#include "ServerMessageListener.h"
#include "Value.h"

#include "Storage/ObjectInfo.pb.h"

namespace TavuProtocolMessage {
class GetDigestResponse;
class ObjectPath;
} // namespace TavuProtocolMessage

namespace Corvane {

class Client;
class RemoteParameterDescriptor;
class RemoteUndoManager;

// The client's proxy of one object of an object server. It keeps what one digest told
// and the server's notifications keep current (name, path, storage facts, database
// identity, children, value and its text, descriptor); everything else is one request.
// Made and found only through the client's directory; reference counted, and deleted
// on the client thread after its last reference goes. No operation throws.
class RemoteObject : public Object, public ServerMessageListener, public ParameterDescriptor::Listener
{
public:
    // Each fetches the digest at once; a proxy whose digest cannot be had is invalid (id 0).
    RemoteObject(Client* client, int64_t id);
    RemoteObject(Client* client, const std::string& path);
    // Without a request.
    RemoteObject(Client* client, const TavuProtocolMessage::GetDigestResponse& digest);
    ~RemoteObject() override;

    bool IsUsable() const { return GetID() != 0 && client != nullptr; }
    Client* GetClient() const { return client; }
    // The parent's id first, then the further ancestors.
    std::vector<int64_t> GetAncestorIds() const;
    void SetFullPath(const std::string& path);

    void FetchDigest(const TavuProtocolMessage::ObjectPath& path);
    void ApplyDigest(const TavuProtocolMessage::GetDigestResponse& digest);
    void Invalidate();
    void StopListening();
    // Drops the children and reads the digest again.
    void Refresh();
    void InsertChildIds(int start, const std::vector<int64_t>& ids);

    // Deferred deletion asks first, under the client's directory lock: false, and the proxy
    // is in use again, when it was referenced since its count reached 0.
    bool ClaimForDeletion();
    // The value a SetValue call sent has been answered (or not).
    void SetValueCompleted(const Value& sent);
    // Whether a value this proxy sent is still waiting for the server's echo.
    bool HasPendingValue() const;

    // StorableObjectBase
    std::string GetTypeName() const override;
    int GetFileVersion() const override;
    TavuProtocolMessage::ObjectInfo* GetObjectInfo() override { return &objectInfo; }
    void SetObjectInfo(const TavuProtocolMessage::ObjectInfo& info) override;
    bool IsStorable() const override;
    bool ReadFromBuffer(const std::string& bytes) override;
    bool WriteToBuffer(std::string& bytes) const override;
    void WriteToStream(CodedStreamOutput& stream) const override;
    bool ReadFromStream(CodedStreamInput& stream) override;
    std::string DebugString() const override;
    bool HasDefaultSettings() override;
    bool WriteAsDefaults() override;
    bool RecallDefaultSettings() override;

    // Object
    bool HasParent() const override { return IsUsable(); }
    int64_t GetID() const override { return objectId.load(); }
    void SetName(const char* name) override;
    const char* GetName() const override;
    std::string GetFullPath() const override;
    std::string GetDisplayPath(const Object* root) const override;
    Object* GetParent() const override;
    const int* GetDatabaseDataType() const override;
    Poco::UUID GetUuid() const override;
    int64_t GetRowId() const override;
    Poco::UUID GetCopiedFromUuid() const override;
    int64_t GetCopiedFromRowId() const override;
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;
    bool CopyFromDatabase(int64_t rowId, int changeMode) override;
    ObjectReference MakeReference() override;
    int GetNumChildren() const override;
    Object* FindChildByName(const char* name) const override;
    Object* GetChild(int index) const override;
    Object* FindObjectByPath(const std::string& path) override;
    int IndexOfChildByName(const char* name) const override;
    int IndexOfChild(const Object* child) const override;
    bool HasDynamicChildren() const override;
    bool CanCreateChildObject() const override;
    std::string GetChildTypeName() const override;
    bool CanCreateType(const std::string& typeName) const override;
    int CreateChildObjects(int index, int count, int changeMode) override;
    bool DeleteChildObjects(int index, int count, int changeMode) override;
    void RearrangeChildObjects(const std::vector<int>& positions) override;
    void AddReference() override;
    void ReleaseReference() override;
    int GetReferenceCount() const override;
    ParameterDescriptor* GetParameterDescriptor() const override;
    bool HasValue() const override;
    Value GetValue() const override;
    void SetValue(const Value& value, int changeMode) override;
    void SetValueByRelativeSteps(int steps, bool coarse, int changeMode) override;
    void SuggestValue(const Value& value) override;
    bool IsUserSettable() const override;
    bool ReadFromBufferUndoable(const std::string& bytes) override;
    bool RecallDefaultSettingsUndoable() override;
    void CollectModulationTargets(std::vector<ObjectReference>& targets) override;
    std::string GetValueText(const Value& value) const override;
    UndoManagerBase* GetUndoManager() const override;
    void ApplyValue(const Value& value, int changeMode) override;
    void StoreValue(const Value& value) override;
    Object* ChildAt(int index) const override;
    void DetachChildren(int start, int count, bool deleteChildren) override;
    ListenerDomain& GetListenerDomain() const override;
    Object::Listener* GetNotificationPublisher() const override { return nullptr; }

    // ServerMessageListener
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

    // ParameterDescriptor::Listener
    void DescriptorChanged(ParameterDescriptor* descriptor) override;

    // Change modes (0 undoable, 1 real-time, 2 direct) as the requests carry them.
    static int ChangeTypeOfMode(int changeMode);
    static int CreateChangeTypeOfMode(int changeMode);
    static int CopyChangeTypeOfMode(int changeMode);

private:
    struct ChildEntry
    {
        ObjectReference proxy;
        int64_t id = 0;
    };

    void InitialiseFields();
    // Locks the children list; the parent link of every proxy is under the same lock.
    static std::recursive_mutex& ChildrenLock();
    // Whether the child may be reached through this proxy: it is not this one or one above
    // it, and no parent reaches it already. A server whose tree is no tree could otherwise
    // make proxies hold each other, and they would never go. Under the children lock.
    bool MayHoldChild(const RemoteObject* child) const;
    RemoteObject* MakeChildProxy(size_t index) const;
    bool ReadBuffer(const std::string& bytes, bool undoable);
    bool RecallDefaults(bool undoable);
    void HandleChildChanged(int index, int64_t newChildId);
    void HandleChildRearranged(const std::vector<int>& indices);
    void HandleValueChanged(const TavuProtocolMessage::ServerPublishMessage& message);
    void HandleDescriptorReassigned(int64_t descriptorId);

    Client* const client;
    std::atomic<int64_t> objectId{0};
    // The id this proxy receives notifications under, kept when it is invalidated.
    std::atomic<int64_t> listeningId{0};

    // Guards the digest fields, the descriptor link and the request paths.
    mutable std::recursive_mutex objectMutex;
    std::string name;
    bool isStorable = false;
    std::string storageTypeName;
    int32_t storageVersion = 0;
    TavuProtocolMessage::ObjectInfo objectInfo;
    int64_t databaseRowId = 0;
    int64_t copiedFromRowId = 0;
    Poco::UUID copiedFromUuid;
    std::string childStorageTypeName;
    bool valueEditable = false;
    // Ends with 0; empty before the first digest.
    std::vector<int> databaseTypes;
    std::shared_ptr<RemoteParameterDescriptor> descriptor;
    std::shared_ptr<RemoteUndoManager> undoManager;

    // Leaf lock of what the directory reads and rewrites: the path and the ancestor ids.
    mutable std::mutex pathMutex;
    std::string fullPath;
    std::vector<int64_t> parentIds;

    // Under the value-text lock.
    mutable std::optional<std::string> valueText;
    // Under the value lock.
    Value value;
    std::optional<Value> pendingValue;

    // Under the children lock.
    mutable std::vector<ChildEntry> children;
    mutable RemoteObject* parentPointer = nullptr;
    mutable ObjectReference parentHolder;

    // Under the reference-count lock.
    int referenceCount = 0;
    bool released = false;
};

} // namespace Corvane
