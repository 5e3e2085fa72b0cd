#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "rpcz/proto/rpcz.pb.h"

namespace rpcz {

class sync_event;

typedef rpc_response_header::status_code status_code;
typedef rpc_response_header::application_error_code application_error_code;

namespace status {
constexpr status_code OK = rpc_response_header::OK;
constexpr status_code INACTIVE = rpc_response_header::INACTIVE;
constexpr status_code ACTIVE = rpc_response_header::ACTIVE;
constexpr status_code CANCELLED = rpc_response_header::CANCELLED;
constexpr status_code APPLICATION_ERROR = rpc_response_header::APPLICATION_ERROR;
constexpr status_code DEADLINE_EXCEEDED = rpc_response_header::DEADLINE_EXCEEDED;
constexpr status_code TERMINATED = rpc_response_header::TERMINATED;
} // namespace status

namespace application_error {
constexpr application_error_code NO_ERROR = rpc_response_header::NO_ERROR;
constexpr application_error_code INVALID_HEADER = rpc_response_header::INVALID_HEADER;
constexpr application_error_code NO_SUCH_SERVICE = rpc_response_header::NO_SUCH_SERVICE;
constexpr application_error_code NO_SUCH_METHOD = rpc_response_header::NO_SUCH_METHOD;
constexpr application_error_code INVALID_MESSAGE = rpc_response_header::INVALID_MESSAGE;
constexpr application_error_code METHOD_NOT_IMPLEMENTED = rpc_response_header::METHOD_NOT_IMPLEMENTED;
} // namespace application_error

// The caller's record of one call: made INACTIVE, ACTIVE once sent, then OK,
// APPLICATION_ERROR or DEADLINE_EXCEEDED. Serves one call only.
class rpc
{
public:
    rpc();
    rpc(const rpc&) = delete;
    rpc& operator=(const rpc&) = delete;
    ~rpc();

    status_code get_status() const { return status_.load(); }
    bool ok() const { return get_status() == status::OK; }
    const std::string& get_error_text() const { return error_text_; }
    std::int32_t get_application_error() const { return application_error_; }

    std::int64_t get_deadline_ms() const { return deadline_ms_; }
    // -1 for none; set before sending.
    void set_deadline_ms(std::int64_t deadline_ms) { deadline_ms_ = deadline_ms; }

    // Blocks until the call has ended; the deadline bounds it, nothing else does.
    void wait();

    // "status: " and the status name, "(code)" for an application error, ": text" when
    // there is a text.
    std::string describe_status() const;

    void set_status(status_code status);
    void set_failed(std::int32_t application_error, const std::string& error_text);

private:
    friend class rpc_channel_impl;

    // Atomic: a caller may look at it while a worker completes the call.
    std::atomic<status_code> status_;
    std::string error_text_;
    std::int32_t application_error_;
    std::int64_t deadline_ms_;
    // Shared with the reply's handler, which may still be signalling it when the call is gone.
    std::shared_ptr<sync_event> sync_event_;
};

// Thrown by a synchronous call whose status is not OK.
class rpc_error : public std::runtime_error
{
public:
    explicit rpc_error(const rpc& call);

    status_code get_status() const { return status_; }
    const std::string& get_error_message() const { return error_message_; }
    std::int32_t get_application_error_code() const { return application_error_; }

private:
    status_code status_;
    std::string error_message_;
    std::int32_t application_error_;
};

// A request or response message that cannot be serialized.
class invalid_message_error : public std::runtime_error
{
public:
    explicit invalid_message_error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace rpcz
