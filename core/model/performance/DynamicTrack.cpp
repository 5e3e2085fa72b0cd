#include "DynamicTrack.h"

#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "PerformanceSignalList.h"

namespace Corvane {

DynamicTrack::DynamicTrack(const char* name, Performance* owner)
    : DynamicTrackBase(name), context(owner != nullptr ? owner->GetContext() : nullptr), performance(owner)
{
    InitialiseTypedObject(&TrackTypeDescriptor, TrackType::kOff);
}

DynamicTrack::~DynamicTrack()
{
    users.DetachUsers();
    NotifyDeletedOnce();
    // The track asks this holder for its context on its way out.
    DeleteTypedObject();
}

void DynamicTrack::ExecuteEdit(const std::function<void()>& edit)
{
    if (performance != nullptr)
        performance->ExecuteEdit(edit);
    else
        DynamicTrackBase::ExecuteEdit(edit);
}

Track* DynamicTrack::CreateObjectOfType(TrackType)
{
    // A change of kind drops what an earlier read kept for the old kind.
    keptKind.reset();
    return new OffTrack(*this);
}

void DynamicTrack::OnTypedObjectInstalled(Track* installed)
{
    if (installed->CanSound())
        installed->GetOutput().AttachToPerformance();
}

std::string DynamicTrack::GetNameText() const
{
    return TextOfValue(const_cast<DynamicTrack*>(this)->GetNameParameter().GetValue());
}

std::string DynamicTrack::GetDefaultName() const
{
    std::string name = typeParameter.GetValueText(typeParameter.GetValue()) + " Track";
    auto* list = dynamic_cast<TrackList*>(GetServerParent());
    if (list == nullptr)
        return name;
    int ordinal = 0;
    const int32_t type = GetTrackType();
    for (int i = 0; i < list->GetNumChildren(); ++i) {
        DynamicTrack* track = list->GetTrack(i);
        if (track == nullptr)
            continue;
        if (track->GetTrackType() == type)
            ++ordinal;
        if (track == this)
            break;
    }
    return name + " " + std::to_string(ordinal);
}

void DynamicTrack::RefreshDefaultName(int)
{
    ApplyDefaultName();
}

void DynamicTrack::WriteToMessage(TavuProtocolMessage::Track& message) const
{
    if (keptKind != nullptr) {
        message.CopyFrom(*keptKind);
    } else {
        switch (TrackType(GetTrackType())) {
        case TrackType::kInstrument:
            message.mutable_instrument_track();
            break;
        case TrackType::kAudio:
            message.mutable_audio_track();
            break;
        case TrackType::kAux:
            message.mutable_aux_track();
            break;
        case TrackType::kOff:
            message.clear_track_type();
            break;
        }
    }
    message.set_name(GetNameText());
}

void DynamicTrack::ReadFromMessage(const TavuProtocolMessage::Track& message)
{
    ReadTypeFromMessage(message);
    ReadNameAndContentFromMessage(message);
}

void DynamicTrack::ReadTypeFromMessage(const TavuProtocolMessage::Track& message)
{
    typeParameter.SetValueFromStorage(IntValue(int32_t(message.track_type_case())));
}

void DynamicTrack::ReadNameAndContentFromMessage(const TavuProtocolMessage::Track& message)
{
    GetNameParameter().SetValue(TextValue(message.name()), kChangeModeDirect);
    const int32_t type = GetTrackType();
    if (type != int32_t(TrackType::kOff)) {
        keptKind = std::make_unique<TavuProtocolMessage::Track>(message);
        keptKind->clear_name();
    } else {
        keptKind.reset();
    }
}

} // namespace Corvane
