/*
 * Keeps the state and outcome of one call. A waiting thread sleeps on the event that the reply's
 * handler shares, and rpc_error copies the outcome, so the exception may outlive the call.
 */
#include "rpcz/rpc.h"

#include <google/protobuf/stubs/logging.h>

#include "rpcz/sync_event.h"

namespace rpcz {

rpc::rpc()
    : status_(status::INACTIVE), application_error_(0), deadline_ms_(-1), sync_event_(std::make_shared<sync_event>())
{
}

rpc::~rpc() = default;

void rpc::wait()
{
    const status_code status = get_status();
    // A call that was never sent gets no reply to signal the event, so the wait would not end.
    GOOGLE_CHECK_NE(status, status::INACTIVE) << "Request must be sent before calling wait()";
    sync_event_->wait();
}

std::string rpc::describe_status() const
{
    // Code 7 with the text "full" gives "status: APPLICATION_ERROR(7): full".
    std::string description = "status: ";
    description += rpc_response_header::status_code_Name(get_status());
    if (get_status() == status::APPLICATION_ERROR)
        description += "(" + std::to_string(application_error_) + ")";
    if (!error_text_.empty())
        description += ": " + error_text_;
    return description;
}

void rpc::set_status(status_code status)
{
    status_ = status;
}

void rpc::set_failed(std::int32_t application_error, const std::string& error_text)
{
    status_ = status::APPLICATION_ERROR;
    error_text_ = error_text;
    application_error_ = application_error;
}

rpc_error::rpc_error(const rpc& call)
    : std::runtime_error(call.describe_status()),
      status_(call.get_status()),
      error_message_(call.get_error_text()),
      application_error_(call.get_application_error())
{
}

} // namespace rpcz
