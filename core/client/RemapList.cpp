#include "RemapList.h"

#include <algorithm>

#include "ParameterDescriptorRemapping.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"

namespace Corvane {

void RemapList::AddRemapping(std::shared_ptr<ParameterDescriptorRemapping> remapping)
{
    remappings.push_back(std::move(remapping));
}

void RemapList::RemoveRemapping(std::shared_ptr<ParameterDescriptorRemapping> remapping)
{
    const auto found = std::find(remappings.begin(), remappings.end(), remapping);
    if (found != remappings.end())
        remappings.erase(found);
}

std::shared_ptr<ParameterDescriptorRemapping> RemapList::FindBySourceName(const std::string& name) const
{
    for (const auto& remapping : remappings)
        if (remapping != nullptr && remapping->GetSourceDescriptorName() == name)
            return remapping;
    return nullptr;
}

void RemapList::WriteToMessage(Messages& messages) const
{
    for (const auto& remapping : remappings)
        remapping->WriteToMessage(*messages.Add());
}

void RemapList::ReadFromMessage(const Messages& messages)
{
    remappings.clear();
    for (const auto& message : messages)
        if (auto remapping = ParameterDescriptorRemapping::Create(message))
            remappings.push_back(std::move(remapping));
}

} // namespace Corvane
