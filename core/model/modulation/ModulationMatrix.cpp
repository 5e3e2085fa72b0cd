/*
 * Keeps one row per modulation routing and carries out target changes as undoable moves. A row
 * refers to its modulation or selector by id, and also keeps a raw pointer, used to end its
 * listener registrations. When that object is deleted, ObjectDeleted detaches the row and has the
 * matrix remove and renumber. A new target chosen in a row becomes a TargetChangeAction, which
 * creates a modulation under the new target, copies the settings and deletes the old one.
 */
#include "ModulationMatrix.h"

#include <cmath>

#include "EngineContext.h"
#include "Modulation.h"
#include "ModulationContext.h"
#include "ObjectDirectory.h"

namespace Corvane {

namespace {

// From the modulation's own context towards the root: the first context that provides
// its source or its intensity-modulation source, else the root.
ModulationContext* ScopeOf(Modulation& modulation)
{
    ModulationContext* start = modulation.GetModulationContext();
    if (start == nullptr)
        return nullptr;
    // Null for a process-wide source such as Off, so that selector then has no say in where the
    // walk stops.
    const ModulationContext* bySource = start->FindContextProvidingSource(modulation.GetSourceSelector().GetSourceId());
    const ModulationContext* byIntensity =
        start->FindContextProvidingSource(modulation.GetIntensityModSourceSelector().GetSourceId());
    ModulationContext* context = start;
    // The nearer provider wins: with the source found two levels up and the intensity source one
    // level up, the walk stops after one step. If both are null, it ends at the context without a
    // parent.
    while (context != bySource && context != byIntensity && context->GetParentContext() != nullptr)
        context = context->GetParentContext();
    return context;
}

// Gives null for a missing engine context or directory and for an empty path, so callers need only
// the one check. They keep the reference in a local while they use the raw pointer taken from it.
ObjectReference Resolve(EngineContext* context, const std::string& path)
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    return directory != nullptr && !path.empty() ? directory->GetObject(path) : nullptr;
}

std::string PathOfObject(int64_t id)
{
    // Held until the path is built, not just for the lookup. An unknown id gives an empty path,
    // which Resolve later turns into null.
    auto lock = ObjectMapLock();
    ServerObject* object = CurrentObjectMap::GetInstance()->FindObject(id);
    return object != nullptr ? object->GetFullPath() : std::string();
}

// The intensity in the new target's units: scaled by the ratio of the two intensity
// ranges on its side of zero, rounded half away from zero (intensities are integers).
Value ConvertIntensity(const Value& intensity, const ParameterDescriptor& from, const ParameterDescriptor& to)
{
    double x = intensity.GetTag() == Value::kFloat ? double(FloatOfValue(intensity)) : double(IntOfValue(intensity));
    // From a range of -100 to 100 into -24 to 48, 50 becomes 24 and -50 becomes -12. On the
    // negative side the two minimums cancel their signs, so the result stays negative. A side
    // whose old limit is 0 has no ratio and gives 0.
    if (x >= 0)
        x = from.GetMaximumInt() == 0 ? 0.0 : x / from.GetMaximumInt() * to.GetMaximumInt();
    else
        x = from.GetMinimumInt() == 0 ? 0.0 : x / from.GetMinimumInt() * to.GetMinimumInt();
    return IntValue(int32_t(std::lround(x)));
}

// Creates a modulation at the end or at index of to, gives it the sources of like and the
// intensity, and deletes from's child at fromIndex; false when nothing was created.
bool MoveModulation(ServerObject& from, int fromIndex, ServerObject& to, int toIndex, ModulationBase& like,
                    const Value& intensity)
{
    bool moved = false;
    to.ExecuteEdit([&] {
        if (to.CreateChildObjects(toIndex, 1, kChangeModeRealTime) != 1)
            return;
        auto* created = dynamic_cast<Modulation*>(to.GetServerChild(toIndex));
        auto* likeModulation = dynamic_cast<Modulation*>(&like);
        if (created == nullptr || likeModulation == nullptr)
            return;
        // The modulation to copy from is the very child deleted below, so all its values must be
        // read before that deletion.
        created->GetSourceSelector().SetValue(like.GetSourceSelector().GetValue(), kChangeModeRealTime);
        created->GetIntensityParameter().SetValue(intensity, kChangeModeRealTime);
        created->GetIntensityModSourceSelector().SetValue(likeModulation->GetIntensityModSourceSelector().GetValue(),
                                                          kChangeModeRealTime);
        moved = from.DeleteChildObjects(fromIndex, 1, kChangeModeRealTime);
    });
    return moved;
}

} // namespace

// Keeps paths and indices instead of pointers or ids, because each move deletes one modulation and
// creates another. The row and its selector can go with the deleted modulation, so the selector is
// used only during construction.
ModulationMatrix::Row::TargetSelector::TargetChangeAction::TargetChangeAction(TargetSelector& selector,
                                                                              int64_t newTargetId)
    : context(selector.GetContext()), newTargetPath(PathOfObject(newTargetId))
{
    auto* row = dynamic_cast<Row*>(selector.GetServerParent());
    Modulation* modulation = row != nullptr ? row->GetRowModulation() : nullptr;
    // Leaves the old path empty for a row without a user-created modulation. Perform then finds no
    // old target and returns false.
    if (modulation == nullptr || modulation->GetServerParent() == nullptr)
        return;
    oldTargetPath = PathOfObject(selector.GetStoredValue());
    oldIndex = modulation->GetServerParent()->IndexOfChild(modulation);
}

bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Perform()
{
    ObjectReference oldReference = Resolve(context, oldTargetPath);
    ObjectReference newReference = Resolve(context, newTargetPath);
    auto* oldTarget = dynamic_cast<ServerObject*>(oldReference.get());
    auto* newTarget = dynamic_cast<ServerObject*>(newReference.get());
    if (oldTarget == nullptr || newTarget == nullptr)
        return false;
    auto* modulation = dynamic_cast<ModulationBase*>(oldTarget->GetServerChild(oldIndex));
    const ParameterDescriptor* toIntensity = newTarget->GetParameterDescriptor()->GetModulationIntensityDescriptor();
    if (modulation == nullptr || toIntensity == nullptr)
        return false;
    // Undo restores this value instead of converting back, since rounding loses detail: 30 of 100
    // becomes 4 of 12, which would return as 33.
    savedIntensity = modulation->GetIntensityParameter().GetValue();
    const Value converted =
        ConvertIntensity(savedIntensity, *modulation->GetIntensityParameter().GetParameterDescriptor(), *toIntensity);
    // Taken before the new child exists, so the count is the index it will get. Undo looks for the
    // modulation there.
    newIndex = newTarget->GetNumChildren();
    return MoveModulation(*oldTarget, oldIndex, *newTarget, newIndex, *modulation, converted);
}

bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Undo()
{
    ObjectReference oldReference = Resolve(context, oldTargetPath);
    ObjectReference newReference = Resolve(context, newTargetPath);
    auto* oldTarget = dynamic_cast<ServerObject*>(oldReference.get());
    auto* newTarget = dynamic_cast<ServerObject*>(newReference.get());
    if (oldTarget == nullptr || newTarget == nullptr)
        return false;
    auto* modulation = dynamic_cast<ModulationBase*>(newTarget->GetServerChild(newIndex));
    if (modulation == nullptr)
        return false;
    // Inserting at the old index restores the order of the list, as the deletion had moved the
    // later siblings down by one.
    return MoveModulation(*newTarget, newIndex, *oldTarget, oldIndex, *modulation, savedIntensity);
}

std::unique_ptr<UndoableAction> ModulationMatrix::Row::TargetSelector::CreateValueChangeAction(const Value& value)
{
    return std::make_unique<TargetChangeAction>(*this, Int64OfValue(value));
}

ModulationMatrix::Row::Row() : ServerObject("")
{
    AddParameter(&targetSelector, "Modulation Target", &NullParameterDescriptor, Int64Value(0), 0);
}

ModulationMatrix::RowModulation::RowModulation(ModulationBase* modulation) : watched(modulation)
{
    AddParameter(&modulationAlias, "Modulation", &NullParameterDescriptor, Int64Value(modulation->GetID()), 1);
    modulation->AddListener(this);
}

ModulationMatrix::RowModulation::~RowModulation()
{
    // For a RowDynamic, its own destructor has already cleared the pointer, and nothing is left to
    // do here.
    if (watched != nullptr)
        RowModulation::StopListening(*watched);
}

void ModulationMatrix::RowModulation::StopListening(ModulationBase& modulation)
{
    modulation.RemoveListener(this);
    // Marks the registrations as ended, so the destructor does not touch a modulation that may be
    // gone by then.
    watched = nullptr;
}

// Null for a modulation that is only a ModulationBase, which keeps the target change action from
// moving it.
Modulation* ModulationMatrix::RowModulation::GetRowModulation() const
{
    return dynamic_cast<Modulation*>(modulationAlias.GetAliasedObject());
}

ModulationBase* ModulationMatrix::RowModulation::GetRowModulationBase() const
{
    return dynamic_cast<ModulationBase*>(modulationAlias.GetAliasedObject());
}

void ModulationMatrix::RowModulation::ObjectDeleted(Object* object)
{
    // A RowDynamic also listens to the modulation's selectors, whose deletion arrives here too.
    // Only the id of the modulation itself may remove the row.
    if (object->GetID() != modulationAlias.GetStoredValue())
        return;
    modulationAlias.SetAliasedId(0);
    // The virtual call lets a RowDynamic leave the selectors as well. It must come before
    // RemoveRow, after which no member of this row may be used.
    if (watched != nullptr)
        StopListening(*watched);
    if (auto* matrix = dynamic_cast<ModulationMatrix*>(GetServerParent()))
        matrix->RemoveRow(this); // deletes this row
}

ModulationMatrix::RowSource::RowSource(ModulationSourceSelector* selector) : watched(selector)
{
    modulationGroup.AddParameter(&sourceAlias, "Source", &NullParameterDescriptor, Int64Value(selector->GetID()), 1);
    AddChild(&modulationGroup);
    selector->AddListener(this);
}

ModulationMatrix::RowSource::~RowSource()
{
    if (watched != nullptr)
        watched->RemoveListener(this);
}

ModulationSourceSelector* ModulationMatrix::RowSource::GetRowSelector() const
{
    return dynamic_cast<ModulationSourceSelector*>(sourceAlias.GetAliasedObject());
}

void ModulationMatrix::RowSource::ObjectDeleted(Object* object)
{
    if (object->GetID() != sourceAlias.GetStoredValue())
        return;
    sourceAlias.SetAliasedId(0);
    // Detaches before the row is removed, and the null pointer keeps the destructor from doing it
    // again.
    if (watched != nullptr) {
        watched->RemoveListener(this);
        watched = nullptr;
    }
    if (auto* matrix = dynamic_cast<ModulationMatrix*>(GetServerParent()))
        matrix->RemoveRow(this); // deletes this row
}

ModulationMatrix::RowDynamic::RowDynamic(Modulation* modulation) : RowModulation(modulation)
{
    targetSelector.SetEnabled(true);
    modulation->GetSourceSelector().AddListener(this);
    modulation->GetIntensityModSourceSelector().AddListener(this);
    // The listeners report only later changes, so the first descriptor is chosen here. This relies
    // on the base constructor having stored the modulation's id.
    UpdateTargetDescriptor();
}

ModulationMatrix::RowDynamic::~RowDynamic()
{
    // Must happen in this destructor: once the base destructor runs, calls no longer reach this
    // class's override, and the selectors would keep a listener that is gone.
    if (watched != nullptr)
        StopListening(*watched);
}

void ModulationMatrix::RowDynamic::StopListening(ModulationBase& modulation)
{
    modulation.GetSourceSelector().RemoveListener(this);
    if (auto* full = dynamic_cast<Modulation*>(&modulation))
        full->GetIntensityModSourceSelector().RemoveListener(this);
    // Comes last because it clears the pointer that marks the row as still registered.
    RowModulation::StopListening(modulation);
}

void ModulationMatrix::RowDynamic::ObjectValueChanged(Object*, int)
{
    // Either selector can move the scope. If the source changes from one the modulation's own
    // context provides to one its parent provides, the targets offered become the parent's, unless
    // the intensity source still comes from the nearer context.
    UpdateTargetDescriptor();
}

void ModulationMatrix::RowDynamic::UpdateTargetDescriptor()
{
    Modulation* modulation = GetRowModulation();
    if (modulation == nullptr)
        return;
    if (ModulationContext* scope = ScopeOf(*modulation))
        targetSelector.SetDescriptor(&scope->GetTargetDescriptor());
}

ModulationMatrix::~ModulationMatrix()
{
    DeleteAllChildObjects();
}

void ModulationMatrix::AddRow(Row* row)
{
    // The count before adding is the index of the new row, which its name is made from.
    row->SetName(GetChildName(GetNumChildren()));
    AddChild(row);
}

void ModulationMatrix::RemoveRow(Row* row)
{
    const int index = IndexOfChild(row);
    if (index < 0)
        return;
    DeleteChildObjects(index, 1, kChangeModeDirect);
    const int count = GetNumChildren();
    // Names follow positions: after row 2 of five is deleted, the former rows 3 and 4 are renamed
    // for indices 2 and 3. Earlier rows keep their names.
    for (int i = index; i < count; ++i)
        if (ServerObject* child = GetServerChild(i))
            child->SetNameAndNotify(GetChildName(i));
}

void ModulationMatrix::CreateRowModulation(ModulationBase* modulation, ServerObject* target, ModulationContext* context)
{
    auto* row = new RowModulation(modulation);
    if (context != nullptr)
        row->GetTargetSelector().SetDescriptor(&context->GetTargetDescriptor());
    // Stores the id without going through CreateValueChangeAction, so building a row moves
    // nothing. An id of 0 stands for no target.
    row->GetTargetSelector().StoreValue(Int64Value(target != nullptr ? target->GetID() : 0));
    AddRow(row);
}

void ModulationMatrix::CreateRowSource(ModulationSourceSelector* selector, ModulationContext* context)
{
    auto* row = new RowSource(selector);
    if (context != nullptr)
        row->GetTargetSelector().SetDescriptor(&context->GetTargetDescriptor());
    row->GetTargetSelector().StoreValue(Int64Value(selector->GetID()));
    AddRow(row);
}

void ModulationMatrix::CreateModulation(Modulation* modulation)
{
    // The modulation must already be under its parameter, as the parent is read once, here. No
    // context is passed in, because the RowDynamic constructor picks the target descriptor from
    // the modulation's own scope.
    ServerObject* target = modulation->GetServerParent();
    auto* row = new RowDynamic(modulation);
    // The target is set up as the row is built, not changed through the selector.
    row->GetTargetSelector().StoreValue(Int64Value(target != nullptr ? target->GetID() : 0));
    AddRow(row);
}

} // namespace Corvane
