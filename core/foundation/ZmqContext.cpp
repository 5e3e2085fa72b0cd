#include "ZmqContext.h"

#include <atomic>
#include <mutex>

namespace Corvane {
namespace API {

namespace {
std::atomic<ZmqContext*> instance{nullptr};
std::mutex creationMutex;
} // namespace

zmq::context_t& ZmqContext::GetInstance()
{
    std::lock_guard<std::mutex> lock(creationMutex);
    if (instance == nullptr) {
        auto* created = new ZmqContext();
        try {
            created->context = std::make_unique<zmq::context_t>();
            created->context->set(zmq::ctxopt::io_threads, kIoThreads);
            created->context->set(zmq::ctxopt::max_sockets, kMaxSockets);
        } catch (...) {
            delete created;
            throw;
        }
        instance = created;
    }
    return *instance.load()->context;
}

ZmqContext::~ZmqContext()
{
    // Not under creationMutex: DeleteAll may run while GetInstance waits on it.
    if (instance == this)
        instance = nullptr;
    if (context)
        context->close();
}

} // namespace API
} // namespace Corvane
