#pragma once

#include <string>

#include "ObjectId.h"
#include "ParameterStorageConverter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

// A choice among the entries of a process-wide registry (effect algorithms, voice
// models): the value is the entry's index. Range and names follow the registry at the time
// of each call; the stored form is the entry's id, and an id that no entry has reads back
// as index 0.
class RegistryIndexParameterDescriptor : public IntParameterDescriptor
{
public:
    class StorageConverter : public ParameterStorageConverter
    {
    public:
        void ToStorage(Value& out, const ParameterDescriptor* descriptor, const Value& value) const override;
        void FromStorage(Value& out, const ParameterDescriptor* descriptor, const Value& stored) const override;
        static const StorageConverter& GetInstance();
    };

    explicit RegistryIndexParameterDescriptor(const char* name);

    virtual int32_t GetEntryCount() const = 0;
    virtual const char* GetEntryName(int32_t index) const = 0;
    virtual ObjectId GetEntryId(int32_t index) const = 0;
    // The index of the entry with the id, 0 when none has it.
    virtual int32_t IndexOfEntryId(const ObjectId& id) const = 0;
    virtual bool IsEntryUsable(int32_t /*index*/) const { return true; }
    // What an index without an entry is stored as.
    virtual Value GetMissingEntryValue() const { return Value(); }

    int32_t GetMinimumInt() const override { return 0; }
    int32_t GetMaximumInt() const override { return GetEntryCount() - 1; }
    ParameterType GetParameterType() const override { return kStringList; }
    bool IsValidValue(const Value& value) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    // The index of the entry of that name, 0 when none has it.
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    int32_t GetMaxTextLength() const override;
};

} // namespace Corvane
