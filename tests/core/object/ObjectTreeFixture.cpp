/*
 * Moves a patch through a coded stream as one message; a failed read returns false before the
 * stored level is touched.
 */
#include "ObjectTreeFixture.h"

#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"

namespace TestTree
{
void Patch::WriteToStream(CodedStreamOutput& output) const
{
    TavuProtocolMessage::Value message;
    WriteToMessage(message);
    output.WriteMessage(message);
}

bool Patch::ReadFromStream(CodedStreamInput& input)
{
    TavuProtocolMessage::Value message;
    if (!input.ReadMessage(message))
        return false;
    ReadStoredMessage(message);
    return true;
}
} // namespace TestTree
