#pragma once

#include "StorableServerObject.h"

namespace Corvane {

// A storable object whose settings are not objects of their own yet: it keeps the message
// it last read and writes it back unchanged, so that storing it again loses nothing.
template <typename Message, typename Base, int Flag>
class KeptStoredFormObject : public StorableServerObject<Message, Base, Flag>
{
public:
    using StorableServerObject<Message, Base, Flag>::StorableServerObject;

    void WriteToMessage(Message& message) const override { message.CopyFrom(kept); }
    void ReadFromMessage(const Message& message) override { kept.CopyFrom(message); }

    const Message& GetKeptMessage() const { return kept; }
    // Back to the settings of a new object.
    void ClearKeptMessage() { kept.Clear(); }

private:
    Message kept;
};

} // namespace Corvane
