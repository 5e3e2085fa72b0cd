#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Object.h"
#include "ParameterDescriptorStorage.h"
#include "ServerMessageListener.h"

namespace TavuProtocolMessage {
class GetParameterDescriptorDigestResponse;
}

namespace Corvane {

class Client;
class ParameterDescriptorRemapping;

// The client's form of one descriptor of an object server: the fixed data and the long
// lists of one digest answer, the server-side conversions one request each. A remapping
// that the client holds for the descriptor's name translates every value that crosses
// and supplies the client-facing type, range, flags and integer texts. One per id and
// client, shared by the object proxies; refreshed when the server says it changed.
class RemoteParameterDescriptor : public ParameterDescriptor,
                                  public SharedServerMessageListener<RemoteParameterDescriptor>,
                                  public Object::Listener
{
public:
    static constexpr const char* kInvalidText = "Invalid";

    // Fetches the digest at once.
    RemoteParameterDescriptor(Client* client, int64_t descriptorId);
    // Without a request.
    RemoteParameterDescriptor(Client* client, int64_t descriptorId,
                              const TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    ~RemoteParameterDescriptor() override;

    bool RefreshDigest();
    void ApplyDigest(const TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    // Whether a digest has ever been applied.
    bool IsLoaded() const;
    Value ConvertFromServerValue(const Value& value) const;
    Value ConvertToServerValue(const Value& value) const;
    // A server-side string list with texts: its value texts cannot be cached by value.
    bool HasStringListTexts() const;
    std::shared_ptr<ParameterDescriptorRemapping> GetRemapping() const;

    // ParameterDescriptor
    Value GetMinimumValue() const override;
    Value GetMaximumValue() const override;
    int32_t GetMinimumInt() const override;
    int32_t GetMaximumInt() const override;
    bool GetValidValues(std::vector<Value>& values) const override;
    bool AllowUndo() const override;
    bool IsValidValue(const Value& value) const override;
    ParameterType GetParameterType() const override;
    bool CanModulate() const override;
    Object* GetModulationSourceObject(int32_t sourceId) const override;
    const ParameterControlTaper* GetControlTaper() const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    int32_t GetValueGroup(const Value& value) const override;
    int32_t GetNumValueGroups() const override;
    std::string GetValueGroupName(int32_t index) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;
    const int* GetAssociatedDatabaseTypes() const override;
    Object* GetAssociatedRootObject() const override;
    bool IsAssociatedLeafObject(const Object* object) const override;

    // ServerMessageListener
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

    // Object::Listener of the associated root object
    void ObjectDeleted(Object* object) override;

private:
    void Register();
    // The client-facing data: the remapping's target, or the server's own.
    const ParameterDescriptorStorage& Target() const;

    Client* const client;

    // Guards everything below: the notification thread replaces it while callers read.
    mutable std::recursive_mutex dataMutex;
    bool loaded = false;
    ParameterDescriptorStorage storage;
    std::vector<std::string> stringList;
    std::vector<int32_t> valueGroups;
    bool hasValueGroups = false;
    mutable std::vector<Value> validValues;
    mutable bool hasValidValues = false;
    // Ends with 0; empty until the server names a type.
    std::vector<int> associatedDatabaseTypes;
    int64_t associatedRootObjectId = 0;
    mutable ObjectReference associatedRootObject;
    mutable std::map<int32_t, ObjectReference> modulationSourceObjects;
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    std::shared_ptr<ParameterControlTaper> controlTaper;
    // The form of the taper in use: a refresh that sends the same taper keeps the object,
    // so a pointer handed out stays valid.
    std::string controlTaperMessage;
};

} // namespace Corvane
