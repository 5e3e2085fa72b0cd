#pragma once

#include <cstdint>

#include "ServerParameterDescriptor.h"
#include "SoundLibraryBase.h"

namespace Corvane {

class SoundDatabase;

// A descriptor whose values are sounds of the sound database: records of the listed data
// types, shown by name and stored by UUID. It tells its listeners when sounds come, go or
// change, as its range and texts may then have changed.
class DatabaseSelectorParameterDescriptorBase : public ServerParameterDescriptor, public SoundLibraryBase::Listener
{
public:
    // The list of data types ends with 0 and is not owned.
    DatabaseSelectorParameterDescriptorBase(const char* name, const int* associatedDatabaseTypes, bool allowUndo);
    ~DatabaseSelectorParameterDescriptorBase() override;

    bool AllowUndo() const override { return allowUndo; }
    const int* GetAssociatedDatabaseTypes() const override { return associatedDatabaseTypes; }
    void ConvertTextToValue(Value& out, const std::string& text) const override;

    void SoundsAdded(SoundLibraryBase*, const SparseSet<int64_t>&) override;
    void SoundsRemoved(SoundLibraryBase*, const SparseSet<int64_t>&) override;
    void SoundsChanged(SoundLibraryBase*, const SparseSet<int64_t>&) override;

protected:
    // The sound library's table, or null when no database is open.
    static SoundDatabase* GetDatabase();

private:
    const int* associatedDatabaseTypes;
    bool allowUndo;
};

// The value is the record's row id as a 64-bit integer, 0 for none.
class DatabaseSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase
{
public:
    static constexpr int kNumDataTypes = 20;

    // The shared descriptor of a data type 0 to 19, made on first use; null otherwise.
    static DatabaseSelectorParameterDescriptor* GetForDataType(int dataType);
    static void CreateAll();

    Value GetMinimumValue() const override;
    Value GetMaximumValue() const override;
    void ClipValue(Value& value) const override;
    bool IsValidValue(const Value& value) const override;
    ParameterType GetParameterType() const override { return kDatabaseSelector; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

protected:
    DatabaseSelectorParameterDescriptor(const char* name, const int* associatedDatabaseTypes, bool allowUndo);

private:
    // The highest row id that the table has issued.
    static int64_t GetMaximumRowId();
};

// The value is the record's UUID, the null UUID for none.
class DatabaseUuidSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase
{
public:
    static DatabaseUuidSelectorParameterDescriptor* GetForDataType(int dataType);
    static void CreateAll();

    ParameterType GetParameterType() const override { return kDatabaseUuidSelector; }
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

protected:
    DatabaseUuidSelectorParameterDescriptor(const char* name, const int* associatedDatabaseTypes, bool allowUndo);
};

} // namespace Corvane
