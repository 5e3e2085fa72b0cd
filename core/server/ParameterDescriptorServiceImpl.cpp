/*
 * Answers clients' questions about parameter descriptors: their digests, valid values, value
 * groups and conversions between values, text and storage form. Most handlers give Answer a
 * lambda; it finds the descriptor by id under the context read lock, runs the lambda and replies
 * after the lock is released. GetMultipleDigests has its own loop instead, since it locks for each
 * id and reports a missing descriptor per entry. FillDigest is shared by both digest calls, so a
 * descriptor looks the same in either reply. The handlers see descriptors as const and work on
 * values from the request, so none of them sets a parameter.
 */
#include "ParameterDescriptorServiceImpl.h"

#include <exception>
#include <vector>

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "Server.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

namespace {
using TavuProtocolMessage::RESULT_GENERIC_FAILURE;
using TavuProtocolMessage::RESULT_MEMORY_ERROR;
using TavuProtocolMessage::RESULT_NO_OBJECT;

// A range of this many values or more is not listed (RESULT_MEMORY_ERROR), where the
// protocol would list every valid value: the list of a full 32-bit range would take the
// server tens of gigabytes and not fit in one message. Real lists are a few hundred values.
constexpr int64_t kMaxListedValues = int64_t(1) << 20;

// Gives null for an unknown id. Callers hold the context read lock from this lookup until they
// have finished with the pointer.
ServerParameterDescriptor* FindDescriptor(int64_t id)
{
    return ParameterDescriptorMap::GetInstance()->Find(id);
}

// An absent value field reads as the default value message.
Value ValueOf(const TavuProtocolMessage::Value& message)
{
    Value value;
    value.FromMessage(message);
    return value;
}

// Only ASCII letters change: the comparison must not depend on the locale.
std::string AsciiUpperCase(std::string text)
{
    // Letters are replaced one for one, so the length stays the same and a position found in the
    // result is valid in the original text too. RemoveUnitSuffix relies on this.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}
} // namespace

// Request can be any message with a value_descriptor_id(). The work runs only for a descriptor
// that exists, and may set a result of its own.
template <typename Request, typename Response, typename Work>
void ParameterDescriptorServiceImpl::Answer(const Request& request, const rpcz::reply_handle<Response>& reply,
                                            Work work)
{
    // Declared outside the try block, so that after an exception the reply can still be sent with
    // what was filled so far.
    Response response;
    try {
        ContextReadLock lock(server->GetContext());
        if (ServerParameterDescriptor* descriptor = FindDescriptor(request.value_descriptor_id()))
            work(*descriptor, response);
        else
            response.set_result(RESULT_NO_OBJECT);
    } catch (const std::exception&) {
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    // The read lock ended with the try block, so sending does not hold up writers.
    reply.send(response);
}

// Fills the digest in the caller's message. The text list is built for string lists only; other
// types send just the descriptor itself, its database types and its root object. The caller must
// hold the context lock, because the limits and texts are read from the live descriptor.
void ParameterDescriptorServiceImpl::FillDigest(const ServerParameterDescriptor& descriptor,
                                                TavuProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    descriptor.WriteToMessage(*digest.mutable_value_descriptor());
    if (descriptor.GetParameterType() == ParameterDescriptor::kStringList) {
        const bool hasValueGroups = descriptor.GetNumValueGroups() != 0;
        std::string text;
        // 64 bits, so that a range up to the largest integer ends; the maximum is asked
        // again for every value, as a list may change with its context.
        for (int64_t i = descriptor.GetMinimumInt(); i <= descriptor.GetMaximumInt(); ++i) {
            // The loop stays between two 32-bit limits, so narrowing the counter back loses
            // nothing.
            const Value value = IntValue(int32_t(i));
            text.clear();
            descriptor.ConvertValueToText(text, value);
            digest.add_string_list_value(text);
            // Groups are sent for every entry or for none, so when present they match the texts by
            // position.
            if (hasValueGroups)
                digest.add_value_group(descriptor.GetValueGroup(value));
            // Texts cover the whole range, but this list holds valid values only, so the two need
            // not line up. With limits 0 to 3 and 2 invalid, the digest gets four texts and three
            // valid values: 0, 1 and 3.
            if (descriptor.IsValidValue(value))
                value.ToMessage(*digest.add_valid_value());
        }
    }
    // The array ends with a 0, which is not sent. A null array means there are no associated
    // types.
    if (const int* types = descriptor.GetAssociatedDatabaseTypes())
        for (; *types != 0; ++types)
            digest.add_associated_database_type(*types);
    // Without a root object the id field stays unset.
    if (const Object* root = descriptor.GetAssociatedRootObject())
        digest.set_associated_root_object_id(root->GetID());
}

// Lets a client send back text that still carries its unit. Despite the name, the cut is made at
// the first place the unit occurs, ignoring ASCII case, and everything after it goes too.
std::string ParameterDescriptorServiceImpl::RemoveUnitSuffix(const std::string& text, const std::string& unit)
{
    // An empty unit would be found at position 0 and cut the whole text away.
    if (unit.empty())
        return text;
    // For "-6 db" and the unit "dB" the match is at position 3, which leaves "-6 " with its
    // trailing space.
    const size_t position = AsciiUpperCase(text).find(AsciiUpperCase(unit));
    return position == std::string::npos ? text : text.substr(0, position);
}

void ParameterDescriptorServiceImpl::GetDigest(
    const TavuProtocolMessage::GetParameterDescriptorDigestRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::GetParameterDescriptorDigestResponse> response)
{
    Answer(request, response,
           [](const ServerParameterDescriptor& descriptor, auto& answer) { FillDigest(descriptor, answer); });
}

void ParameterDescriptorServiceImpl::GetMultipleDigests(
    const TavuProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply)
{
    TavuProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
    try {
        for (const int64_t id : request.value_descriptor_id()) {
            // Locked per id, so that writers can run between two digests of a long list.
            ContextReadLock lock(server->GetContext());
            // The entry is added before the lookup, so digests keep the order and number of the
            // ids. An unknown id still takes its place, with RESULT_NO_OBJECT in that entry alone.
            TavuProtocolMessage::GetParameterDescriptorDigestResponse* digest = response.add_digest();
            if (const ServerParameterDescriptor* descriptor = FindDescriptor(id))
                FillDigest(*descriptor, *digest);
            else
                digest->set_result(RESULT_NO_OBJECT);
        }
    } catch (const std::exception&) {
        // A failure ends the loop and marks the whole reply. Digests added before it are still
        // sent, so there may be fewer than ids.
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    reply.send(response);
}

void ParameterDescriptorServiceImpl::IsValidValue(
    const TavuProtocolMessage::IsValidValueRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::IsValidValueResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        answer.set_is_valid(descriptor.IsValidValue(ValueOf(request.value())));
    });
}

void ParameterDescriptorServiceImpl::GetValidValues(
    const TavuProtocolMessage::GetValidValuesRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::GetValidValuesResponse> response)
{
    Answer(request, response, [](const ServerParameterDescriptor& descriptor, auto& answer) {
        // Widening the maximum first keeps the subtraction from overflowing: a full 32-bit range
        // gives 4294967295. A range of 0 to 1048575 is still listed, while 0 to 1048576 is refused
        // before the vector is built.
        if (int64_t(descriptor.GetMaximumInt()) - descriptor.GetMinimumInt() >= kMaxListedValues) {
            answer.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        std::vector<Value> values;
        descriptor.GetValidValues(values);
        for (const Value& value : values)
            value.ToMessage(*answer.add_valid_value());
    });
}

void ParameterDescriptorServiceImpl::ClipValue(const TavuProtocolMessage::ClipValueRequest& request,
                                               rpcz::reply_handle<TavuProtocolMessage::ClipValueResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        Value value = ValueOf(request.value());
        // Clips the local copy in place. The client gets the adjusted value back, and no object
        // changes.
        descriptor.ClipValue(value);
        value.ToMessage(*answer.mutable_value());
    });
}

void ParameterDescriptorServiceImpl::ConvertValueToText(
    const TavuProtocolMessage::ConvertValueToTextRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::ConvertValueToTextResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        std::string text;
        descriptor.ConvertValueToText(text, ValueOf(request.value()));
        answer.set_text(text);
    });
}

void ParameterDescriptorServiceImpl::ConvertTextToValue(
    const TavuProtocolMessage::ConvertTextToValueRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::ConvertTextToValueResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        Value value;
        // The unit is removed first, so the descriptor converts only the text before it. The reply
        // carries whatever the conversion leaves in the value, which starts out
        // default-constructed.
        descriptor.ConvertTextToValue(value, RemoveUnitSuffix(request.text(), descriptor.GetUnitText()));
        value.ToMessage(*answer.mutable_value());
    });
}

void ParameterDescriptorServiceImpl::IsAssociatedLeafObject(
    const TavuProtocolMessage::IsAssociatedLeafObjectRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::IsAssociatedLeafObjectResponse> response)
{
    // RESULT_NO_OBJECT has two causes here, an unknown descriptor or an unknown object, and the
    // reply does not tell them apart.
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        // The lookup makes the object client-visible, as every lookup by id does.
        if (const ServerObject* object = server->FindObjectById(request.object_id()))
            answer.set_is_leaf(descriptor.IsAssociatedLeafObject(object));
        else
            answer.set_result(RESULT_NO_OBJECT);
    });
}

void ParameterDescriptorServiceImpl::GetModulationSourceObject(
    const TavuProtocolMessage::GetModulationSourceObjectRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::GetModulationSourceObjectResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        const Object* source = descriptor.GetModulationSourceObject(request.source_id());
        // Id 0 means that the source id leads to no object. This is a normal answer, unlike the
        // RESULT_NO_OBJECT that an unknown descriptor gets.
        answer.set_object_id(source != nullptr ? source->GetID() : 0);
    });
}

void ParameterDescriptorServiceImpl::GetValueGroup(
    const TavuProtocolMessage::GetValueGroupRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::GetValueGroupResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        // Asks for the group even when the descriptor has no value groups, a case in which
        // FillDigest sends none.
        answer.set_value_group(descriptor.GetValueGroup(ValueOf(request.value())));
    });
}

void ParameterDescriptorServiceImpl::ConvertValueToStorage(
    const TavuProtocolMessage::ConvertValueToStorageRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::ConvertValueToStorageResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        // The result goes into a separate value, so the conversion never reads from what it is
        // writing.
        Value stored;
        descriptor.ConvertValueToStorage(stored, ValueOf(request.value()));
        stored.ToMessage(*answer.mutable_value());
    });
}

void ParameterDescriptorServiceImpl::ConvertValueFromStorage(
    const TavuProtocolMessage::ConvertValueFromStorageRequest& request,
    rpcz::reply_handle<TavuProtocolMessage::ConvertValueFromStorageResponse> response)
{
    Answer(request, response, [&](const ServerParameterDescriptor& descriptor, auto& answer) {
        // The opposite direction to ConvertValueToStorage: the request holds the stored form and
        // the reply the parameter's own value.
        Value value;
        descriptor.ConvertValueFromStorage(value, ValueOf(request.value()));
        value.ToMessage(*answer.mutable_value());
    });
}

} // namespace Corvane
