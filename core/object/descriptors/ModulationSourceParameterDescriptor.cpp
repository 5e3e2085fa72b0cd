/*
 * Describes parameters that choose a modulation source or a modulation target. Sources are
 * integers resolved through a ModulationContext, and a descriptor bound to a context also listens
 * to the source descriptor of the parent context. Source ids exist in two numberings, and the
 * storage conversions translate between the internal and the stored one. The filtered form narrows
 * the choice to one category. Targets are object ids instead, looked up in the object map under
 * its lock and checked against the chain of contexts.
 */
#include "ModulationSourceParameterDescriptor.h"

#include "ModulationContext.h"
#include "ModulationSource.h"
#include "ServerObject.h"

namespace Corvane {

namespace {

// This is 835 + 127, so the limit admits 128 ids of the open-ended last range below, as many as
// each of the other ranges holds.
constexpr int32_t kBaseMaximumSourceId = 962;

bool IsInt(const Value& value)
{
    return value.GetTag() == Value::kInt;
}

// Grouped ranges: four internal ids per stored id.
struct GroupedRange
{
    int32_t firstInternal;
    int32_t lastInternal; // -1: no upper end
    int32_t firstStored;
    int32_t lastStored;
};

// The internal ranges leave out 443 to 450, which InternalIdToStored handles before it searches
// here. Each closed range has 128 internal ids for 32 stored ones.
const GroupedRange kGroupedRanges[] = {
    {315, 442, 1000, 1031},   {451, 578, 10000, 10031}, {579, 706, 30000, 30031},
    {707, 834, 20000, 20031}, {835, -1, 40000, 49999},
};

} // namespace

ModulationSourceParameterDescriptor::ModulationSourceParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

ModulationSourceParameterDescriptor::~ModulationSourceParameterDescriptor()
{
    // The registration sits with the parent's source descriptor, so the context and its parent
    // must still exist when a bound descriptor is destroyed.
    if (context != nullptr)
        RebindSourceList(context->GetParentContext(), nullptr);
}

// Binding adds a registration with the new parent and the destructor removes it, so bind a
// descriptor once. A null context registers nothing.
void ModulationSourceParameterDescriptor::SetModulationContext(ModulationContext* newContext)
{
    context = newContext;
    if (context != nullptr)
        RebindSourceList(nullptr, context->GetParentContext());
}

void ModulationSourceParameterDescriptor::RebindSourceList(ModulationContext* oldParent, ModulationContext* newParent)
{
    // Either side may be null: there is no old parent on binding, no new one on destruction, and a
    // context at the top has no parent at all.
    if (oldParent != nullptr)
        oldParent->GetSourceDescriptor().RemoveListener(this);
    if (newParent != nullptr)
        newParent->GetSourceDescriptor().AddListener(this);
}

int32_t ModulationSourceParameterDescriptor::GetMaximumInt() const
{
    return context != nullptr ? context->GetMaxSourceId() : kBaseMaximumSourceId;
}

bool ModulationSourceParameterDescriptor::IsAlwaysValidId(int32_t id)
{
    // These ids pass without a lookup. The gaps, such as 268 to 308 or 314 to 442, are valid if
    // the context finds a source for them.
    return (id >= 0 && id <= 267) || (id >= 309 && id <= 313) || (id >= 443 && id <= 450);
}

bool ModulationSourceParameterDescriptor::IsValidValue(const Value& value) const
{
    // Values that are not integers are accepted here; ConvertValueToStorage turns them into 0.
    if (!IsInt(value))
        return true;
    const int32_t id = value.ToInt();
    if (IsAlwaysValidId(id))
        return true;
    return ModulationContext::FindSource(context, id) != nullptr;
}

Object* ModulationSourceParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const
{
    const ModulationSource* source = ModulationContext::FindSource(context, sourceId);
    return source != nullptr ? source->GetOwnerObject() : nullptr;
}

void ModulationSourceParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t id = IntOfValue(value);
    const ModulationSource* source = ModulationContext::FindSource(context, id);
    // The source is given the id as well, which lets one source name several ids differently.
    out = source != nullptr ? source->GetName(id) : "Unused";
}

int32_t ModulationSourceParameterDescriptor::GetValueGroup(const Value& value) const
{
    if (!IsInt(value))
        return 0;
    const int32_t id = value.ToInt();
    if (id >= 256 && id <= 308)
        return 1;
    // These ids lie inside the two ranges tested below, so they must be picked out first: 139
    // gives group 0, while its neighbour 140 gives group 4.
    switch (id) {
    case 5:
    case 6:
    case 8:
    case 15:
    case 68:
    case 84:
    case 85:
    case 139:
        return 0;
    default:
        break;
    }
    if (id >= 5 && id <= 123)
        return 3;
    if (id >= 124 && id <= 242)
        return 4;
    if ((id >= 1 && id <= 3) || id == 250 || id == 251 || (id >= 309 && id <= 314))
        return 2;
    return 0;
}

std::string ModulationSourceParameterDescriptor::GetValueGroupName(int32_t group) const
{
    // Indexed by the result of GetValueGroup, so the order must match its return values. Other
    // groups give an empty name.
    static const char* const names[] = {"Main", "Macro Modifiers", "Utility", "CC +", "CC +/-"};
    return group >= 0 && group < 5 ? names[group] : std::string();
}

// Not reversible for every id: several internal ids can share a stored one, and ids without a
// counterpart become 0. A change here needs the matching change in StoredIdToInternal, or saved
// values load as another source.
int32_t ModulationSourceParameterDescriptor::InternalIdToStored(int32_t id)
{
    if (id == 1)
        return 265;
    if (id == 2)
        return 300;
    if (id == 3)
        return 301;
    if (id >= 5 && id <= 123)
        return id - 4;
    if (id >= 124 && id <= 242)
        return id + 4;
    if (id >= 243 && id <= 249)
        return id + 15;
    if (id == 250)
        return 310;
    if (id == 251)
        return 311;
    if (id >= 252 && id <= 255)
        return id + 14;
    if (id >= 256 && id <= 267)
        return id + 144;
    if (id >= 268 && id <= 273)
        return id + 232;
    if (id == 275 || id == 276)
        return id + 231;
    if (id >= 277 && id <= 308)
        return id + 323;
    if (id >= 309 && id <= 313)
        return id - 39;
    if (id == 314)
        return 312;
    // Four ids fold into one stored id: 445 is stored as 313 and comes back as 443.
    if (id >= 443 && id <= 446)
        return 313;
    if (id >= 447 && id <= 450)
        return 314;
    // Integer division drops the position within a group of four: 320 is 5 above 315, so it is
    // stored as 1001 and comes back as 319.
    for (const GroupedRange& range : kGroupedRanges)
        if (id >= range.firstInternal && (range.lastInternal < 0 || id <= range.lastInternal))
            return range.firstStored + (id - range.firstInternal) / 4;
    return 0; // 0, 4, 274 and negative ids
}

// Where several internal ids share a stored id, the first of them is returned. Unknown stored ids
// give 0.
int32_t ModulationSourceParameterDescriptor::StoredIdToInternal(int32_t stored)
{
    if (stored >= 1 && stored <= 119)
        return stored + 4;
    if (stored >= 128 && stored <= 246)
        return stored - 4;
    if (stored >= 258 && stored <= 264)
        return stored - 15;
    if (stored == 265)
        return 1;
    if (stored == 300)
        return 2;
    if (stored == 301)
        return 3;
    if (stored >= 266 && stored <= 269)
        return stored - 14;
    if (stored >= 270 && stored <= 274)
        return stored + 39;
    if (stored == 310)
        return 250;
    if (stored == 311)
        return 251;
    if (stored == 312)
        return 314;
    if (stored == 313)
        return 443;
    if (stored == 314)
        return 447;
    if (stored >= 400 && stored <= 411)
        return stored - 144;
    if (stored >= 500 && stored <= 505)
        return stored - 232;
    if (stored == 506 || stored == 507)
        return stored - 231;
    if (stored >= 600 && stored <= 631)
        return stored - 323;
    // Both ends are checked here, unlike the open-ended internal side: 40002 gives 835 + 8 = 843,
    // and 50000 matches no range.
    for (const GroupedRange& range : kGroupedRanges)
        if (stored >= range.firstStored && stored <= range.lastStored)
            return range.firstInternal + 4 * (stored - range.firstStored);
    return 0;
}

void ModulationSourceParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    out = IntValue(IsInt(value) ? InternalIdToStored(value.ToInt()) : 0);
}

void ModulationSourceParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    out = IntValue(IsInt(stored) ? StoredIdToInternal(stored.ToInt()) : 0);
}

ModulationSourceParameterDescriptor& ModulationSourceParameterDescriptor::Unbound()
{
    // Built on the first call and shared by its callers. With no context bound, its maximum is
    // kBaseMaximumSourceId.
    static ModulationSourceParameterDescriptor descriptor("Modulation Source");
    return descriptor;
}

const char* FilteredModulationSourceParameterDescriptor::GetCategoryName(int32_t category)
{
    static const char* const names[] = {"Off", "EG", "LFO", "KeyTrack", "Other"};
    return category >= 0 && category < 5 ? names[category] : "";
}

void FilteredModulationSourceParameterDescriptor::Init(const std::string& baseName, ModulationContext* boundContext,
                                                       int32_t newCategory)
{
    SetModulationContext(boundContext);
    category = newCategory;
    // The joined name lives in a member, so the characters given to SetName outlast this call. A
    // base name of "Source" with category 2 gives "Source LFO".
    ownName = baseName + " " + GetCategoryName(newCategory);
    SetName(ownName.c_str());
}

bool FilteredModulationSourceParameterDescriptor::IsValidValue(const Value& value) const
{
    // Zero fits every category. Other ids need a source of the right category, even those that
    // IsAlwaysValidId accepts without a lookup.
    if (!IsInt(value) || value.ToInt() == 0)
        return true;
    const ModulationSource* source = ModulationContext::FindSource(GetModulationContext(), value.ToInt());
    return source != nullptr && source->GetCategory() == category;
}

ModulationTargetParameterDescriptor::ModulationTargetParameterDescriptor(const char* descriptorName,
                                                                         ModulationContext* boundContext)
    : ServerParameterDescriptor(descriptorName), context(boundContext)
{
}

bool ModulationTargetParameterDescriptor::IsValidValue(const Value& value) const
{
    // The lock is held to the end of the method because the object found is still used after the
    // lookup.
    auto registryLock = ObjectMapLock();
    ServerObject* object = CurrentObjectMap::GetInstance()->FindObject(Int64OfValue(value));
    if (object == nullptr || !object->GetParameterDescriptor()->CanModulate())
        return false;
    // Walks from the object's own context outwards, so targets in nested contexts are valid too.
    // Without a bound context no target matches, since the loop stops at null before comparing.
    for (ModulationContext* own = object->GetModulationContext(); own != nullptr; own = own->GetParentContext())
        if (own == context)
            return true;
    return false;
}

void ModulationTargetParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    // Held while the path is built, not just for the lookup. An id without an object gives an
    // empty text.
    auto registryLock = ObjectMapLock();
    ServerObject* object = CurrentObjectMap::GetInstance()->FindObject(Int64OfValue(value));
    if (object == nullptr) {
        out.clear();
        return;
    }
    out = object->GetDisplayPath(context != nullptr ? context->GetOwnerObject() : nullptr);
}

Object* ModulationTargetParameterDescriptor::GetAssociatedRootObject() const
{
    return context != nullptr ? context->GetOwnerObject() : nullptr;
}

bool ModulationTargetParameterDescriptor::IsAssociatedLeafObject(const Object* object) const
{
    // Tests whether the object can be modulated, not which context it belongs to; IsValidValue
    // checks both.
    return object != nullptr && object->GetParameterDescriptor()->CanModulate();
}

} // namespace Corvane
