/*
 * Gives tests a small storable whose public fields steer what it writes, which version it reports
 * and which extra chunks it takes. The number travels inside a protobuf message and the extra text
 * as raw bytes. The flag withExtra governs both the header entry and the bytes that follow, so it
 * must keep its value from the one call to the other.
 */
#pragma once

#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "Object.h"
#include "ObjectFileHeader.h"
#include "Parameter/Value.pb.h"

#include <string>

namespace TestFiles
{
// A storable with one number as its stored form (a Value message) and, optionally, one
// extra chunk of text after it.
class TestStorable : public Corvane::StorableObjectBase
{
public:
    std::string GetTypeName() const override { return "Value"; }
    int GetFileVersion() const override { return version; }
    bool IsStorable() const override { return true; }

    void WriteToStream(Corvane::CodedStreamOutput& output) const override
    {
        TavuProtocolMessage::Value message;
        message.set_int_value(number);
        output.WriteMessage(message);
    }
    bool ReadFromStream(Corvane::CodedStreamInput& input) override
    {
        TavuProtocolMessage::Value message;
        if (!input.ReadMessage(message))
            return false;
        // Reached only after a successful read, so a message that cannot be read leaves the former
        // number in place.
        number = message.int_value();
        return true;
    }
    void AddExtraChunkInfos(Corvane::ObjectFileHeader& header) override
    {
        if (withExtra)
            header.AddPayload("Extra", 1, 1);
    }
    bool AcceptChunk(const Corvane::ObjectFileHeader& header, int entry) override
    {
        // With acceptChunks false even an "Extra" chunk is refused.
        return acceptChunks && header.payload_info(entry).type() == "Extra";
    }
    bool ReadExtraChunk(Corvane::CodedStreamInput& input, int) override { return input.ReadBytes(extra); }
    void WriteExtraChunks(Corvane::CodedStreamOutput& output) const override
    {
        if (withExtra)
            output.WriteBytes(extra);
    }

    int number = 0;
    int version = 3;
    bool withExtra = false;
    bool acceptChunks = true;
    std::string extra;
};
} // namespace TestFiles
