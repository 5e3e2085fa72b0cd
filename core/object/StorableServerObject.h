#pragma once

#include <string>

#include <google/protobuf/arena.h>

#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "ServerObject.h"

namespace Corvane {

// Binds a storable class to its message: the class writes and reads the message, and
// gets the buffer and text forms from here.
template <typename Message, typename Base>
class TypedStorableObjectBase : public Base
{
public:
    using Base::Base;

    std::string GetTypeName() const override { return Message::descriptor()->name(); }
    bool IsStorable() const override { return true; }

    bool WriteToBuffer(std::string& bytes) const override
    {
        Message message;
        WriteToMessage(message);
        bytes.clear();
        return message.SerializeToString(&bytes);
    }

    bool ReadFromBuffer(const std::string& bytes) override
    {
        return ReadParsed([&](Message& message) { return message.ParseFromString(bytes); });
    }

    void WriteToStream(CodedStreamOutput& stream) const override
    {
        Message message;
        WriteToMessage(message);
        stream.WriteMessage(message);
    }

    bool ReadFromStream(CodedStreamInput& stream) override
    {
        return ReadParsed([&](Message& message) { return stream.ReadMessage(message); });
    }

    std::string DebugString() const override
    {
        Message message;
        WriteToMessage(message);
        return message.DebugString();
    }

    virtual void WriteToMessage(Message& message) const = 0;
    virtual void ReadFromMessage(const Message& message) = 0;

protected:
    static constexpr size_t kArenaInitialBlockSize = 8192;
    static constexpr size_t kArenaStartBlockSize = 256;
    static constexpr size_t kArenaMaxBlockSize = 8192;

    virtual void ReadStoredMessage(const Message& message) { ReadFromMessage(message); }

private:
    // Parses into an arena and reads the message when parsing succeeds. Small objects
    // read without touching the heap: the arena starts on the stack.
    template <typename Parse>
    bool ReadParsed(Parse&& parse)
    {
        alignas(8) char initialBlock[kArenaInitialBlockSize];
        google::protobuf::ArenaOptions options;
        options.initial_block = initialBlock;
        options.initial_block_size = sizeof initialBlock;
        options.start_block_size = kArenaStartBlockSize;
        options.max_block_size = kArenaMaxBlockSize;
        google::protobuf::Arena arena(options);
        Message* message = google::protobuf::Arena::CreateMessage<Message>(&arena);
        if (!parse(*message))
            return false;
        ReadStoredMessage(*message);
        return true;
    }
};

// A storable server object: every read of stored state is bracketed by the recall
// notifications, and ends any smoothing below the object first.
template <typename Message, typename Base, int Flag>
class StorableServerObject : public TypedStorableObjectBase<Message, Base>
{
public:
    using TypedStorableObjectBase<Message, Base>::TypedStorableObjectBase;

protected:
    void ReadStoredMessage(const Message& message) override
    {
        this->NotifyRecallStarted();
        ServerObject::PostEngineUpdate(this, this->GetContext(), false);
        this->ReadFromMessage(message);
        this->NotifyRecallCompleted();
    }
};

} // namespace Corvane
