#include "ModulationMatrix.h"

#include "Modulation.h"
#include "ModulationContext.h"

namespace Corvane {

namespace {

// From the modulation's own context towards the root: the first context that provides
// its source or its intensity-modulation source, else the root.
ModulationContext* ScopeOf(Modulation& modulation)
{
    ModulationContext* start = modulation.GetModulationContext();
    if (start == nullptr)
        return nullptr;
    const ModulationContext* bySource =
        start->FindContextProvidingSource(modulation.GetSourceSelector().GetSourceId());
    const ModulationContext* byIntensity =
        start->FindContextProvidingSource(modulation.GetIntensityModSourceSelector().GetSourceId());
    ModulationContext* context = start;
    while (context != bySource && context != byIntensity && context->GetParentContext() != nullptr)
        context = context->GetParentContext();
    return context;
}

} // namespace

ModulationMatrix::Row::Row() : ServerObject("")
{
    AddParameter(&targetSelector, "Modulation Target", &NullParameterDescriptor, Int64Value(0), 0);
}

ModulationMatrix::RowModulation::RowModulation(Modulation* modulation) : watched(modulation)
{
    AddParameter(&modulationAlias, "Modulation", &NullParameterDescriptor, Int64Value(modulation->GetID()), 1);
    modulation->AddListener(this);
}

ModulationMatrix::RowModulation::~RowModulation()
{
    if (watched != nullptr)
        RowModulation::StopListening(*watched);
}

void ModulationMatrix::RowModulation::StopListening(Modulation& modulation)
{
    modulation.RemoveListener(this);
    watched = nullptr;
}

Modulation* ModulationMatrix::RowModulation::GetRowModulation() const
{
    return dynamic_cast<Modulation*>(modulationAlias.GetAliasedObject());
}

void ModulationMatrix::RowModulation::ObjectDeleted(Object* object)
{
    if (object->GetID() != modulationAlias.GetStoredValue())
        return;
    modulationAlias.SetAliasedId(0);
    if (watched != nullptr)
        StopListening(*watched);
    if (auto* matrix = dynamic_cast<ModulationMatrix*>(GetServerParent()))
        matrix->RemoveRow(this); // deletes this row
}

ModulationMatrix::RowDynamic::RowDynamic(Modulation* modulation) : RowModulation(modulation)
{
    targetSelector.SetEnabled(true);
    modulation->GetSourceSelector().AddListener(this);
    modulation->GetIntensityModSourceSelector().AddListener(this);
    UpdateTargetDescriptor();
}

ModulationMatrix::RowDynamic::~RowDynamic()
{
    if (watched != nullptr)
        StopListening(*watched);
}

void ModulationMatrix::RowDynamic::StopListening(Modulation& modulation)
{
    modulation.GetSourceSelector().RemoveListener(this);
    modulation.GetIntensityModSourceSelector().RemoveListener(this);
    RowModulation::StopListening(modulation);
}

void ModulationMatrix::RowDynamic::ObjectValueChanged(Object*, int)
{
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
    DeleteChildObjects(0, GetNumChildren(), kChangeModeDirect);
}

void ModulationMatrix::AddRow(Row* row)
{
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
    for (int i = index; i < count; ++i)
        if (ServerObject* child = GetServerChild(i))
            child->SetNameAndNotify(GetChildName(i));
}

void ModulationMatrix::CreateModulation(Modulation* modulation)
{
    ServerObject* target = modulation->GetServerParent();
    auto* row = new RowDynamic(modulation);
    // The target is set up as the row is built, not changed through the selector.
    row->GetTargetSelector().StoreValue(Int64Value(target != nullptr ? target->GetID() : 0));
    AddRow(row);
}

} // namespace Corvane
