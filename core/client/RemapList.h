#pragma once

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/repeated_field.h>

namespace TavuProtocolMessage {
class ParameterDescriptorRemapping;
}

namespace Corvane {

class ParameterDescriptorRemapping;

// An ordered collection of remappings, each found by the name of the server descriptor it
// applies to; the first one added for a name wins.
class RemapList
{
public:
    using Messages = google::protobuf::RepeatedPtrField<TavuProtocolMessage::ParameterDescriptorRemapping>;

    // Duplicates are kept.
    void AddRemapping(std::shared_ptr<ParameterDescriptorRemapping> remapping);
    // The first entry that is this very remapping.
    void RemoveRemapping(std::shared_ptr<ParameterDescriptorRemapping> remapping);
    std::shared_ptr<ParameterDescriptorRemapping> FindBySourceName(const std::string& name) const;

    // Appends one element per entry; elements already there stay.
    void WriteToMessage(Messages& messages) const;
    // Replaces the list; elements of an unknown transform type are skipped.
    void ReadFromMessage(const Messages& messages);

    size_t GetNumRemappings() const { return remappings.size(); }
    const std::shared_ptr<ParameterDescriptorRemapping>& GetRemapping(size_t index) const { return remappings[index]; }

private:
    std::vector<std::shared_ptr<ParameterDescriptorRemapping>> remappings;
};

} // namespace Corvane
