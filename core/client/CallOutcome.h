#pragma once

namespace Corvane::ClientCalls {

// How the calling thread's last synchronous call ended, for callers that tell an instrument
// that refused from one that did not answer.
struct CallOutcome
{
    enum Kind
    {
        kOk,
        kRefused,
        kUnanswered
    };
    Kind kind = kOk;
    // The answer's result code when refused; -1 when the rpc layer turned the call down.
    int result = 0;
};

inline CallOutcome& LastCallOutcome()
{
    thread_local CallOutcome outcome;
    return outcome;
}

} // namespace Corvane::ClientCalls
