/*
 * Maps a registry index to entry id, name and validity through the virtual accessors that a
 * concrete registry descriptor supplies. Storage keeps the id rather than the index, so a saved
 * choice still finds its entry after the registry is reordered. Nothing is cached: each conversion
 * asks the registry again.
 */
#include "RegistryIndexParameterDescriptor.h"

#include <algorithm>
#include <cstring>

#include "ParameterTextConverter.h"
#include "ValueKinds.h"

namespace Corvane {

// The converter holds no state and finds the registry through the descriptor argument, so one
// instance serves all registries. The unchecked cast requires that argument to be a
// RegistryIndexParameterDescriptor.
void RegistryIndexParameterDescriptor::StorageConverter::ToStorage(Value& out, const ParameterDescriptor* descriptor,
                                                                   const Value& value) const
{
    const auto* registry = static_cast<const RegistryIndexParameterDescriptor*>(descriptor);
    const int32_t index = IntOfValue(value);
    // With five entries, -1 and 5 both take this path, and GetEntryId is not asked for an entry
    // that doesn't exist.
    if (index < 0 || index >= registry->GetEntryCount()) {
        out = registry->GetMissingEntryValue();
        return;
    }
    out = UuidValue(registry->GetEntryId(index).ToUuid());
}

void RegistryIndexParameterDescriptor::StorageConverter::FromStorage(Value& out, const ParameterDescriptor* descriptor,
                                                                     const Value& stored) const
{
    const auto* registry = static_cast<const RegistryIndexParameterDescriptor*>(descriptor);
    // A stored value of another kind than a UUID gives index 0 without a lookup.
    out = IntValue(stored.GetTag() == Value::kUuid ? registry->IndexOfEntryId(ObjectId(stored.ToUuid())) : 0);
}

const RegistryIndexParameterDescriptor::StorageConverter&
RegistryIndexParameterDescriptor::StorageConverter::GetInstance()
{
    static const StorageConverter instance;
    return instance;
}

RegistryIndexParameterDescriptor::RegistryIndexParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, &IntegerNumberParameterTextConverter<0>::GetInstance(),
                             &StorageConverter::GetInstance())
{
}

// The base check runs first, so IsEntryUsable is not asked about a value that the base class
// refuses.
bool RegistryIndexParameterDescriptor::IsValidValue(const Value& value) const
{
    return IntParameterDescriptor::IsValidValue(value) && IsEntryUsable(IntOfValue(value));
}

void RegistryIndexParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t index = IntOfValue(value);
    out = index >= 0 && index < GetEntryCount() ? GetEntryName(index) : "";
}

void RegistryIndexParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // Starts at 1 because 0 is the result for no match anyway. The comparison is exact, and among
    // equal names from index 1 on the lowest index wins.
    for (int32_t index = 1; index < GetEntryCount(); ++index)
        if (text == GetEntryName(index)) {
            out = IntValue(index);
            return;
        }
    out = IntValue(0);
}

// Measured in bytes over the current entries, 0 for an empty registry. GetEntryName must not
// return null, since strlen reads through the pointer.
int32_t RegistryIndexParameterDescriptor::GetMaxTextLength() const
{
    size_t longest = 0;
    for (int32_t index = 0; index < GetEntryCount(); ++index)
        longest = std::max(longest, std::strlen(GetEntryName(index)));
    return int32_t(longest);
}

} // namespace Corvane
