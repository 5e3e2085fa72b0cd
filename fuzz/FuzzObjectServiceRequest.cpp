// Arbitrary requests to every method of the object service of a running engine: the first
// byte picks the method, the rest is the request. Whatever arrives, the handler answers
// exactly once and the engine keeps running.
#include "ObjectServiceImpl.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;

// Pool ids are kept few, or every new id would leave one more pooled performance behind.
constexpr int64_t kPoolIds = 4;

using Fixture = EngineService<ObjectServiceImpl>;

// Non-negative ids become live ones; negative ids stay, to name nothing.
void AimAtLiveObjects(google::protobuf::Message& message, const std::vector<int64_t>& ids)
{
    const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
    if (descriptor == TavuProtocolMessage::ObjectPath::descriptor()) {
        auto& path = static_cast<TavuProtocolMessage::ObjectPath&>(message);
        if (path.has_id() && path.id() >= 0)
            path.set_id(ids[size_t(path.id() % int64_t(ids.size()))]);
        return;
    }
    if (descriptor == TavuProtocolMessage::GetPerformanceFromPoolRequest::descriptor()) {
        auto& request = static_cast<TavuProtocolMessage::GetPerformanceFromPoolRequest&>(message);
        request.set_pool_id(int64_t(uint64_t(request.pool_id()) % kPoolIds));
        return;
    }
    const google::protobuf::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const google::protobuf::FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                AimAtLiveObjects(*reflection->MutableRepeatedMessage(&message, field, j), ids);
        } else if (reflection->HasField(message, field)) {
            AimAtLiveObjects(*reflection->MutableMessage(&message, field), ids);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lives to the end of the process; still reachable, so no leak is reported.
    static Fixture* fixture = new Fixture("objsvc-fuzz");
    CallMethod(fixture->service, data, size,
               [](const google::protobuf::MethodDescriptor&, google::protobuf::Message& request) {
                   AimAtLiveObjects(request, fixture->engine.LiveIds());
               });
    return 0;
}
