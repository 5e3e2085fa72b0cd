#pragma once

#include <array>
#include <cstdint>

#include "ParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {

// Turns a descriptor value into its stored form and back. Stateless apart from tables,
// shared, and callable from any thread.
class ParameterStorageConverter
{
public:
    virtual ~ParameterStorageConverter() = default;
    virtual void ToStorage(Value& out, const ParameterDescriptor* descriptor, const Value& value) const = 0;
    virtual void FromStorage(Value& out, const ParameterDescriptor* descriptor, const Value& stored) const = 0;
};

// The stored value is the value.
class GenericParameterStorageConverter : public ParameterStorageConverter
{
public:
    void ToStorage(Value& out, const ParameterDescriptor*, const Value& value) const override { out = value; }
    void FromStorage(Value& out, const ParameterDescriptor*, const Value& stored) const override { out = stored; }
    static const GenericParameterStorageConverter& GetInstance();
};

// Integers of N steps per unit stored as floats in units.
template <int N>
class ScaledFloatParameterStorageConverter : public ParameterStorageConverter
{
public:
    void ToStorage(Value& out, const ParameterDescriptor*, const Value& value) const override;
    void FromStorage(Value& out, const ParameterDescriptor*, const Value& stored) const override;
    static const ScaledFloatParameterStorageConverter& GetInstance();
};

extern template class ScaledFloatParameterStorageConverter<1>;
extern template class ScaledFloatParameterStorageConverter<2>;
extern template class ScaledFloatParameterStorageConverter<10>;
extern template class ScaledFloatParameterStorageConverter<100>;
extern template class ScaledFloatParameterStorageConverter<1000>;

// Internal enumeration value i is stored as table[i]; a stored value that no entry holds
// reads back as Default.
template <typename ProtocolEnum, typename InternalEnum, int N, int Default>
class TableMappingStorageConverter : public ParameterStorageConverter
{
public:
    explicit TableMappingStorageConverter(const std::array<int32_t, N>& entries) : table(entries) {}

    void ToStorage(Value& out, const ParameterDescriptor*, const Value& value) const override
    {
        // The descriptor has clipped the index into the table.
        const int32_t index = value.GetTag() == Value::kInt ? value.ToInt() : 0;
        out = IntValue(table[size_t(index)]);
    }

    void FromStorage(Value& out, const ParameterDescriptor*, const Value& stored) const override
    {
        const int32_t code = IntOfValue(stored);
        for (int i = 0; i < N; ++i)
            if (table[size_t(i)] == code) {
                out = IntValue(i);
                return;
            }
        out = IntValue(Default);
    }

protected:
    std::array<int32_t, N> table;
};

// A choice stored as its index, with the index that an unknown stored value reads as.
template <int N, int Default>
class IndexStorageConverter : public TableMappingStorageConverter<int32_t, int32_t, N, Default>
{
public:
    IndexStorageConverter() : TableMappingStorageConverter<int32_t, int32_t, N, Default>(Identity()) {}

private:
    static std::array<int32_t, N> Identity()
    {
        std::array<int32_t, N> entries{};
        for (int i = 0; i < N; ++i)
            entries[size_t(i)] = i;
        return entries;
    }
};

} // namespace Corvane
