/*
 * Holds the requests that wait for a worker, within bounds counted in bytes, and hands them out in
 * turns. push measures a request, checks the bounds of its connection and its host, then makes
 * room under the bound in all by taking requests from a fuller host. pop serves the connection at
 * the front of turns_ and puts it at the back while it has more. Both ways out go through
 * take_out, which keeps the byte counts and the maps in step. No lock is taken here, so calls on
 * one queue must not overlap.
 */
#include "rpcz/request_queue.h"

#include <algorithm>

namespace rpcz {
namespace internal {

std::uint64_t request_queue::cost(const message_vector& request)
{
    // Five frames of 5, 0, 8, 20 and 100 bytes cost 64 + 5 * 128 + 133 = 837.
    std::uint64_t bytes = kRequestBytes;
    for (const zmq::message_t& frame : request)
        bytes += frame.size() + kFrameBytes;
    return bytes;
}

void request_queue::push(message_vector& request, std::vector<message_vector>& refused)
{
    const std::uint64_t bytes = cost(request);
    const std::string id = request.empty() ? std::string() : message_to_string(request[0]);
    // The frames that came over the wire know their connection's address; the routing id
    // does not always.
    const char* address = request.size() > 1 ? zmq_msg_gets(request[1].handle(), "Peer-Address") : nullptr;
    // Requests without an address count together as one host, under the empty name.
    const std::string host = address != nullptr ? address : "";
    const auto fits = [bytes](std::int64_t bound, std::uint64_t held) {
        return bound < 0 || held + bytes <= std::uint64_t(bound);
    };
    const auto known = connections_.find(id);
    // This may insert a zero; the refusals below take it out again, so that hosts_ keeps only
    // hosts that hold bytes.
    std::uint64_t& of_host = hosts_[host];
    if (!fits(bounds_.per_connection, known != connections_.end() ? known->second.bytes : 0)
        || !fits(bounds_.per_host, of_host)) {
        if (of_host == 0)
            hosts_.erase(host);
        refuse(request, refused);
        return;
    }
    while (!fits(bounds_.in_all, in_all_)) {
        const auto fullest = std::max_element(hosts_.begin(), hosts_.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        // A host gives way only if it holds more than the newcomer's host would with this request:
        // with 1000 in all, A at 700 and B at 200, a request of 300 from B displaces A's newest,
        // as 700 is more than 500.
        if (fullest->first == host || fullest->second <= hosts_[host] + bytes) {
            if (hosts_[host] == 0)
                hosts_.erase(host);
            refuse(request, refused);
            return;
        }
        give_up_newest_of(fullest->first, refused);
    }
    // The empty delimiter keeps what it tells of the connection.
    for (zmq::message_t& frame : request)
        if (frame.size() > 0 && frame.size() <= kCopiedFrameBytes)
            frame = zmq::message_t(frame.data(), frame.size());
    // The frames' array as received has room for more.
    request.shrink_to_fit();
    connection& waiting = connections_[id];
    // A connection stands in turns_ once, however many requests it has waiting.
    if (waiting.requests.empty())
        turns_.push_back(id);
    waiting.host = host;
    waiting.requests.push_back(entry{std::move(request), bytes, serial_++});
    waiting.bytes += bytes;
    hosts_[host] += bytes;
    in_all_ += bytes;
    ++count_;
    request.clear();
}

bool request_queue::pop(message_vector& request)
{
    if (turns_.empty())
        return false;
    const std::string id = std::move(turns_.front());
    turns_.pop_front();
    const auto waiting = connections_.find(id);
    entry next = std::move(waiting->second.requests.front());
    waiting->second.requests.pop_front();
    request = std::move(next.frames);
    // Must come before take_out, which erases a connection left without requests.
    if (!waiting->second.requests.empty())
        turns_.push_back(id);
    take_out(waiting, next.bytes);
    return true;
}

void request_queue::give_up_newest_of(const std::string& host, std::vector<message_vector>& refused)
{
    auto newest = connections_.end();
    for (auto waiting = connections_.begin(); waiting != connections_.end(); ++waiting)
        if (waiting->second.host == host && !waiting->second.requests.empty()
            && (newest == connections_.end()
                || waiting->second.requests.back().serial > newest->second.requests.back().serial))
            newest = waiting;
    // Each connection's newest request is at its back, so comparing the backs by serial was
    // enough.
    entry last = std::move(newest->second.requests.back());
    newest->second.requests.pop_back();
    // The turn goes before take_out erases the connection, and with it the key compared here.
    if (newest->second.requests.empty())
        turns_.erase(std::find(turns_.begin(), turns_.end(), newest->first));
    take_out(newest, last.bytes);
    refuse(last.frames, refused);
}

void request_queue::take_out(std::map<std::string, connection>::iterator waiting, std::uint64_t bytes)
{
    const auto host = hosts_.find(waiting->second.host);
    host->second -= bytes;
    if (host->second == 0)
        hosts_.erase(host);
    in_all_ -= bytes;
    --count_;
    waiting->second.bytes -= bytes;
    if (waiting->second.requests.empty())
        connections_.erase(waiting);
}

void request_queue::refuse(message_vector& request, std::vector<message_vector>& refused)
{
    if (request.size() != kRequestFrames) {
        request.clear();
        return;
    }
    // The answer needs the header only.
    request.back() = zmq::message_t();
    refused.push_back(std::move(request));
    request.clear();
}

} // namespace internal
} // namespace rpcz
