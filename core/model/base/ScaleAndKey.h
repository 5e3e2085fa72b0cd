#pragma once

#include <cstdint>

#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/ScaleAndKey.pb.h"

namespace Corvane {

class ModulationSourceData;
class ObjectIndex;
class Scale;

// One entry of a scale list: a scale of the library, named by its UUID, and a base key.
class ScaleAndKey : public StorableServerObject<TavuProtocolMessage::ScaleAndKey, ServerObject, 0>
{
public:
    ScaleAndKey(const char* name, bool global);
    ~ScaleAndKey() override;

    UuidParameter& GetScaleId() { return scaleId; }
    IntParameter& GetBaseKey() { return baseKey; }
    // The library's scale for "Scale Id", or none without an engine context.
    Scale* GetScale() const { return scale; }
    bool IsGlobal() const { return global; }

    void OnChildValueChanged(Object* child, int changeMode) override;
    void WriteToMessage(TavuProtocolMessage::ScaleAndKey& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ScaleAndKey& message) override;

private:
    UuidParameter scaleId;
    IntParameter baseKey;
    Scale* scale = nullptr;
    bool global;
};

// "Scale List" of a performance, a program or the system preferences.
class ScaleAndKeyList : public DynamicSizeObjectGroupBase
{
public:
    ScaleAndKeyList(const char* name, bool global) : DynamicSizeObjectGroupBase(name), global(global) {}
    ~ScaleAndKeyList() override;

    std::string GetChildTypeName() const override { return "ScaleAndKey"; }
    ServerObject* CreateChild(int index) override;
    ScaleAndKey* GetEntry(int index) const { return dynamic_cast<ScaleAndKey*>(GetServerChild(index)); }
    // The stored entries in place of the present ones, as many as the list takes.
    void ReadEntries(const google::protobuf::RepeatedPtrField<TavuProtocolMessage::ScaleAndKey>& stored);
    void SetGlobal(bool flag) { global = flag; }
    bool IsGlobal() const { return global; }

    // The pitch offset of a key through the entry the index chooses; 0 without an entry,
    // a scale or a table. The first form takes the index as modulated for the voices.
    float GetPitchOffset(const ObjectIndex& index, const ModulationSourceData* voices, int32_t key) const;
    float GetPitchOffset(const ObjectIndex& index, int32_t key) const;

private:
    float GetPitchOffsetOfEntry(int32_t entry, int32_t key) const;

    bool global;
};

} // namespace Corvane
