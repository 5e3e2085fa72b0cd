/*
 * Registers descriptors under ids, tells listeners and client contexts about changes, and converts
 * integer values between text, storage and control positions. A server descriptor enters the
 * shared map in its constructor and leaves it in its destructor. Integer descriptors clip to their
 * inclusive range around each conversion, so converters can stay unaware of limits. A basic
 * descriptor may own a modulation intensity descriptor, which calls back into its target for
 * range, name and converters, so the target's own range must be set before the intensity
 * descriptor is built.
 */
#include "ServerParameterDescriptor.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "ContextManager.h"
#include "EngineContext.h"
#include "Parameter.h"

namespace Corvane {

// Derives from ParameterDescriptor directly, so it takes no id and its construction never touches
// the map below.
DummyParameterDescriptor NullParameterDescriptor;

namespace {
// Both globals are constant-initialised, so descriptors that are static objects in other
// translation units can register before this unit's dynamic initialisation has run.
std::atomic<ParameterDescriptorMap*> descriptorMap{nullptr};
std::once_flag descriptorMapOnce;

void DestroyDescriptorMap()
{
    delete descriptorMap.load();
}
} // namespace

ParameterDescriptorMap* ParameterDescriptorMap::GetInstance()
{
    std::call_once(descriptorMapOnce, [] {
        descriptorMap.store(new ParameterDescriptorMap());
        // Registered once, together with the creation. A static descriptor finishes its
        // constructor after this call and is therefore destroyed before the map.
        std::atexit(&DestroyDescriptorMap);
    });
    return descriptorMap.load();
}

ParameterDescriptorMap* ParameterDescriptorMap::GetExisting()
{
    return descriptorMap.load();
}

ParameterDescriptorMap::~ParameterDescriptorMap()
{
    // Runs before the base class tears down its entries, so GetExisting already answers null while
    // the map is going away.
    descriptorMap.store(nullptr);
}

ServerParameterDescriptor::ServerParameterDescriptor(const char* descriptorName) : ParameterDescriptor(descriptorName)
{
    // The id is set here in the base part, so the constructor bodies of derived descriptors can
    // already rely on it.
    SetID(ParameterDescriptorMap::GetInstance()->Register(this));
}

ServerParameterDescriptor::~ServerParameterDescriptor()
{
    // A descriptor can outlive the map during exit; it then has nothing to leave, and the null
    // check skips the call.
    if (ParameterDescriptorMap* map = ParameterDescriptorMap::GetExisting())
        map->Unregister(GetID());
}

void ServerParameterDescriptor::NotifyChanged(Callback callback)
{
    // Local listeners hear of the change whether or not the descriptor is published; the flag
    // gates just the contexts.
    CallListeners(callback);
    if (!IsPublished())
        return;
    ContextManager::GetInstance().ForEachContext([&](EngineContext* context) {
        // Returning from the lambda skips this one context, and the walk goes on with the next.
        if (!context->IsReady())
            return;
        if (Listener* publisher = context->GetDescriptorNotificationPublisher())
            (publisher->*callback)(this);
    });
}

void ServerParameterDescriptor::WriteToMessage(TavuProtocolMessage::ParameterDescriptor& message) const
{
    // A null or empty name leaves the field unset.
    if (GetName() != nullptr && GetName()[0] != '\0')
        message.set_name(GetName());
    GetMinimumValue().ToMessage(*message.mutable_min_value());
    GetMaximumValue().ToMessage(*message.mutable_max_value());
    message.set_can_modulate(CanModulate());
    message.set_allow_undo(AllowUndo());
    // The protocol numbers its types differently from the internal enum, so the kind passes
    // through the mapping table instead of a plain cast.
    Value type;
    ParameterTypeStorageConverter::GetInstance().ToStorage(type, this, IntValue(GetParameterType()));
    message.set_type(TavuProtocolMessage::ParameterDescriptor_Type(IntOfValue(type)));
    const std::string unit = GetUnitText();
    if (!unit.empty())
        message.set_unit_text(unit);
    if (GetMaxTextLength() != 0)
        message.set_max_text_length(GetMaxTextLength());
    // Calling mutable_control_taper() creates the submessage, so it stays inside the condition to
    // keep the field absent for descriptors without a taper.
    if (const ParameterControlTaper* taper = GetControlTaper())
        taper->WriteToMessage(*message.mutable_control_taper());
    for (int32_t i = 0; i < GetNumValueGroups(); ++i)
        message.add_value_group_name(GetValueGroupName(i));
}

IntParameterDescriptor::IntParameterDescriptor(const char* descriptorName, const ParameterTextConverter* text,
                                               const ParameterStorageConverter* storage)
    : ServerParameterDescriptor(descriptorName)
{
    SetConverters(text, storage);
}

// Null selects a default converter, so neither pointer is null afterwards and the conversion
// methods use them unchecked. The converters are not owned and must outlive the descriptor.
void IntParameterDescriptor::SetConverters(const ParameterTextConverter* text, const ParameterStorageConverter* storage)
{
    textConverter = text != nullptr ? text : &IntegerNumberParameterTextConverter<0>::GetInstance();
    storageConverter = storage != nullptr ? storage : &GenericParameterStorageConverter::GetInstance();
}

void IntParameterDescriptor::ClipValue(Value& value) const
{
    // The upper limit is applied last. In a range of 0 to 127, 200 becomes 127 and -5 becomes 0.
    value = IntValue(std::min(GetMaximumInt(), std::max(IntOfValue(value), GetMinimumInt())));
}

bool IntParameterDescriptor::IsValidValue(const Value& value) const
{
    const int32_t x = IntOfValue(value);
    return GetMinimumInt() <= x && x <= GetMaximumInt();
}

void IntParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // Clipping follows parsing, so a number typed beyond the range gives the nearest limit instead
    // of an error.
    out = IntValue(textConverter->TextToValue(text));
    ClipValue(out);
}

void IntParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    out = textConverter->ValueToText(IntOfValue(clipped));
}

void IntParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    storageConverter->ToStorage(out, this, clipped);
}

void IntParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    // Stored data may hold a value outside the present range, so the clip has to come after the
    // conversion, in internal units.
    storageConverter->FromStorage(out, this, stored);
    ClipValue(out);
}

float IntParameterDescriptor::GetModulatedControlPosition(const ServerObject& parameter,
                                                          const ModulationSourceData* voice, int lane) const
{
    // A parameter that can't be modulated, or a lane outside 0 to 3, falls back to the plain
    // value's position.
    auto* modulatable = dynamic_cast<const ModulatableIntParameterBase*>(&parameter);
    if (modulatable == nullptr || lane < 0 || lane > 3)
        return ValueToControlPosition(parameter.GetValue());
    return ValueToControlPosition(IntValue(modulatable->GetModulatedValue(voice)[size_t(lane)]));
}

BasicParameterDescriptor::BasicParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                   int32_t maximumValue, const ParameterTextConverter* text,
                                                   ParameterType parameterType,
                                                   const ParameterStorageConverter* storage,
                                                   bool withIntensityDescriptor, bool isRealTime)
    : IntParameterDescriptor(descriptorName, text, storage),
      minimum(minimumValue),
      maximum(maximumValue),
      realTime(isRealTime),
      type(parameterType)
{
    // Created in the body, once minimum and maximum are set, because the new descriptor reads its
    // range from this one. Virtual calls made now don't reach overrides of a further derived
    // class; such a class calls CreateIntensityDescriptor later.
    if (withIntensityDescriptor)
        intensityDescriptor = new ModulationIntensityParameterDescriptor(this, nullptr, nullptr, 0);
}

BasicParameterDescriptor::~BasicParameterDescriptor()
{
    delete intensityDescriptor;
}

ParameterDescriptor* BasicParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return intensityDescriptor;
}

// Also makes CanModulate true for a descriptor built without an intensity descriptor. Pointers
// obtained earlier from GetModulationIntensityDescriptor are dangling after this call.
void BasicParameterDescriptor::CreateIntensityDescriptor()
{
    delete intensityDescriptor;
    intensityDescriptor = new ModulationIntensityParameterDescriptor(this, nullptr, nullptr, 0);
}

namespace {
const ParameterTextConverter* TextConverterOf(ParameterDescriptor* descriptor)
{
    // A target that isn't an integer descriptor gives null, which SetConverters then turns into
    // the default. The order of choice is thus the explicit converter, the target's, the default.
    auto* integer = dynamic_cast<IntParameterDescriptor*>(descriptor);
    return integer != nullptr ? integer->GetTextConverter() : nullptr;
}
const ParameterStorageConverter* StorageConverterOf(ParameterDescriptor* descriptor)
{
    auto* integer = dynamic_cast<IntParameterDescriptor*>(descriptor);
    return integer != nullptr ? integer->GetStorageConverter() : nullptr;
}
} // namespace

// The base starts with an empty name because ownName, a member, doesn't exist until the base is
// complete. The target and its name must not be null; "Cutoff" gives "Cutoff Modulation
// Intensity".
ModulationIntensityParameterDescriptor::ModulationIntensityParameterDescriptor(ParameterDescriptor* targetDescriptor,
                                                                               const ParameterTextConverter* text,
                                                                               const ParameterStorageConverter* storage,
                                                                               int32_t defaultIntensityValue)
    : IntParameterDescriptor("", text != nullptr ? text : TextConverterOf(targetDescriptor),
                             storage != nullptr ? storage : StorageConverterOf(targetDescriptor)),
      target(targetDescriptor),
      ownName(std::string(targetDescriptor->GetName()) + " Modulation Intensity"),
      defaultIntensity(defaultIntensityValue)
{
    SetName(ownName.c_str());
    DeriveRange();
    // A new descriptor is still unpublished, so this goes no further than CallListeners.
    NotifyChanged(&Listener::DescriptorChanged);
}

// The intensity may span the full width of the target's range in both directions. A range of -64
// to 63 gives span 64, limits -127 and 127, and normalised bounds -1.0 and about 0.984. The sums
// run in 64 bits so that the differences don't overflow before they are narrowed.
void ModulationIntensityParameterDescriptor::DeriveRange()
{
    const int64_t lo = target->GetModulationRangeMinimum();
    const int64_t hi = target->GetModulationRangeMaximum();
    span = int32_t(std::max(std::llabs(lo), std::llabs(hi)));
    // A target range of 0 to 0 would divide by zero; a reciprocal of 0 makes both normalised
    // bounds 0.
    reciprocal = span != 0 ? 1.0 / double(span) : 0.0;
    minimum = int32_t(lo - hi);
    maximum = int32_t(hi - lo);
    normalizedMinimum = float(double(lo) * reciprocal);
    normalizedMaximum = float(double(hi) * reciprocal);
}

// The derived figures are cached, so a change of the target's range shows here only after this
// call.
void ModulationIntensityParameterDescriptor::UpdateRange()
{
    DeriveRange();
    NotifyChanged(&Listener::DescriptorChanged);
}

ParameterTypeStorageConverter::ParameterTypeStorageConverter()
    : TableMappingStorageConverter({0, 1, 2, 3, 4, 5, 8, 6, 7})
{
}

const ParameterTypeStorageConverter& ParameterTypeStorageConverter::GetInstance()
{
    static const ParameterTypeStorageConverter instance;
    return instance;
}

} // namespace Corvane
