#pragma once

#include <string>

namespace google {
namespace protobuf {
class Message;
class MethodDescriptor;
} // namespace protobuf
} // namespace google

namespace rpcz {

class closure;
class rpc;

// A client's channel over one connection to a server. call_method and call_method_raw
// return at once; when the call ends, on a worker thread, the response is filled on
// success, the call object holds the outcome and is signalled, and then the closure (if
// any) runs.
class rpc_channel
{
public:
    // rpc_ must be INACTIVE. Throws invalid_message_error when the request cannot be
    // serialized; nothing is sent then.
    virtual void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                             const google::protobuf::Message& request, google::protobuf::Message* response, rpc* rpc_,
                             closure* done) = 0;

    virtual void call_method_raw(const std::string& service_name, const std::string& method_name,
                                 const std::string& request, std::string* response, rpc* rpc_, closure* done) = 0;

    // The synchronous call: returns once the call has ended, rpc_ holding its outcome. The
    // calling thread may read the reply from the connection itself meanwhile.
    virtual void call_method_and_wait(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                                      const google::protobuf::Message& request, google::protobuf::Message* response,
                                      rpc* rpc_) = 0;

    virtual ~rpc_channel() {}
};

} // namespace rpcz
