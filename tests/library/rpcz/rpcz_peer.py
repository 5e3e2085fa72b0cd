#!/usr/bin/python3
"""An independent peer of the rpc protocol, written from the wire format alone.

It builds and reads every frame itself (headers by hand, cross-checked against the modules
that protoc generated from the project's schemas) and plays either side against the C++
runtime, through the test harness rpcz_peer_harness:

  rpcz_peer.py client --harness H [--port P]   the peer is the client; the harness serves
  rpcz_peer.py server --harness H [--port P]   the peer is the server; the harness calls it

Exits 0 when every check holds.
"""

import argparse
import fcntl
import os
import random
import socket
import tempfile
import subprocess
import sys

import zmq

from API.Message import UndoMessages_pb2
from rpcz.proto import rpcz_pb2

MODULUS = 2**63 - 165
WAIT_MS = 20000


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def length_field(number, data):
    return varint((number << 3) | 2) + varint(len(data)) + data


def varint_field(number, value):
    return varint(number << 3) + varint(value)


def request_header(service, method):
    return length_field(3, service.encode()) + length_field(4, method.encode())


def failure_header(code, text=""):
    header = varint_field(1, 4) + varint_field(2, code)
    if text:
        header += length_field(3, text.encode())
    return header


def status_request(manager_id):
    return varint_field(1, manager_id) if manager_id else b""


def status_response(description):
    response = UndoMessages_pb2.GetStatusResponse()
    response.status.undo_description = description
    return response.SerializeToString()


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, holds, what):
        print(("ok   " if holds else "FAIL ") + what, flush=True)
        if not holds:
            self.failures += 1
        return holds


def receive(socket):
    if not socket.poll(WAIT_MS):
        return None
    return socket.recv_multipart()


def check_encodings(checks):
    """The hand-made encodings are those of the generated messages."""
    header = rpcz_pb2.rpc_request_header(service="UndoService", method="GetStatus")
    checks.check(header.SerializeToString() == request_header("UndoService", "GetStatus"),
                 "request header: fields 3 and 4 only")
    failure = rpcz_pb2.rpc_response_header(status=rpcz_pb2.rpc_response_header.APPLICATION_ERROR,
                                           application_error=-5, error="x")
    checks.check(failure.SerializeToString() == failure_header(-5, "x"), "failure header encoding")
    checks.check(rpcz_pb2.rpc_response_header().SerializeToString() == b"", "success header is zero bytes")


def run_client(args, checks):
    """The peer calls the C++ server: every shape of request gets its answer or none."""
    endpoint = "tcp://127.0.0.1:%d" % args.port
    harness = subprocess.Popen([args.harness, "serve", endpoint], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    try:
        if not checks.check(harness.stdout.readline().strip() == "ready", "the C++ server is bound"):
            return
        context = zmq.Context()
        dealer = context.socket(zmq.DEALER)
        dealer.setsockopt(zmq.LINGER, 0)
        dealer.connect(endpoint)

        undo = "UndoService"
        rows = [
            # name, frames, expected: None (no reply), ("fail", code, text) or ("ok", payload)
            ("valid request", [b"", b"id-1", request_header(undo, "GetStatus"), status_request(5)],
             ("ok", status_response("manager 5"))),
            ("empty payload is a request of defaults", [b"", b"id-2", request_header(undo, "GetStatus"), b""],
             ("ok", status_response("manager 0"))),
            ("event id of any length", [b"", b"\x01\x02\x03", request_header(undo, "GetStatus"), status_request(3)],
             ("ok", status_response("manager 3"))),
            ("product service by its name",
             [b"", b"id-3", request_header("ProductService", "ShowPopupMessage"), length_field(1, b"hi")],
             ("ok", b"")),
            ("nothing after the event id", [b"", b"id-4"], None),
            ("frame after identity not empty", [b"x", b"id-5", request_header(undo, "GetStatus"), b""], None),
            ("ends before the event id", [b""], None),
            ("header without payload", [b"", b"id-6", request_header(undo, "GetStatus")], None),
            ("frame after the payload", [b"", b"id-7", request_header(undo, "GetStatus"), b"", b"more"], None),
            ("unreadable header", [b"", b"id-8", b"\xff\xff", b""], ("fail", -1, "")),
            ("header with invalid UTF-8", [b"", b"id-9", length_field(3, b"\xc3\x28") + length_field(4, b"M"), b""],
             ("fail", -1, "")),
            ("no such service", [b"", b"id-10", request_header("Nothing", "GetStatus"), b""], ("fail", -2, "")),
            ("package-qualified service",
             [b"", b"id-11", request_header("TavuProtocolMessage.UndoService", "GetStatus"), b""], ("fail", -2, "")),
            ("no such method", [b"", b"id-12", request_header(undo, "Nothing"), b""], ("fail", -3, "")),
            ("unreadable payload", [b"", b"id-13", request_header(undo, "GetStatus"), b"\x08"], ("fail", -4, "")),
            ("not implemented", [b"", b"id-14", request_header(undo, "SetDirty"), b""],
             ("fail", -5, "Method SetDirty() not implemented.")),
        ]
        probe = [b"", b"probe", request_header(undo, "GetStatus"), status_request(9)]
        for name, frames, expected in rows:
            dealer.send_multipart(frames)
            if expected is None:
                # One worker serves in order: the next reply must be the probe's.
                dealer.send_multipart(probe)
                reply = receive(dealer)
                checks.check(reply is not None and reply[1] == b"probe", "%s: no reply" % name)
                continue
            reply = receive(dealer)
            if not checks.check(reply is not None and len(reply) == 4 and reply[0] == b""
                                and reply[1] == frames[1], "%s: reply frames" % name):
                continue
            if expected[0] == "ok":
                checks.check(reply[2] == b"" and reply[3] == expected[1], "%s: success" % name)
            else:
                header = rpcz_pb2.rpc_response_header()
                header.ParseFromString(reply[2])
                checks.check(reply[2] == failure_header(expected[1], expected[2]) and reply[3] == b""
                             and header.status == rpcz_pb2.rpc_response_header.APPLICATION_ERROR
                             and header.application_error == expected[1] and header.error == expected[2],
                             "%s: failure %d" % (name, expected[1]))
        dealer.close()
        context.term()
    finally:
        harness.stdin.close()
        checks.check(harness.wait(timeout=WAIT_MS / 1000) == 0, "the C++ server ends cleanly")


def run_server(args, checks):
    """The peer serves the C++ client's scripted calls (see PeerHarness.cpp)."""
    endpoint = "tcp://127.0.0.1:%d" % args.port
    context = zmq.Context()
    router = context.socket(zmq.ROUTER)
    router.setsockopt(zmq.LINGER, 0)
    router.bind(endpoint)
    harness = subprocess.Popen([args.harness, "call", endpoint], stdout=subprocess.PIPE, text=True)

    def next_request(service, method, payload, what):
        request = receive(router)
        if request is None:
            checks.check(False, what + ": request arrives")
            return None
        ok = (len(request) == 5 and request[1] == b"" and len(request[2]) == 8
              and int.from_bytes(request[2], "little") < MODULUS
              and request[3] == request_header(service, method) and request[4] == payload)
        parsed = rpcz_pb2.rpc_request_header()
        parsed.ParseFromString(request[3])
        ok = ok and parsed.service == service and parsed.method == method
        ok = ok and parsed.event_id == 0 and parsed.deadline == 0
        checks.check(ok, what + ": request frames")
        return request

    def reply(request, header, payload):
        router.send_multipart([request[0], b"", request[2], header, payload])

    try:
        r = next_request("UndoService", "GetStatus", status_request(7), "success")
        if r:
            reply(r, b"", status_response("seven"))

        r = next_request("UndoService", "SetDirty", b"", "failure")
        if r:
            reply(r, failure_header(-5, "Method SetDirty() not implemented."), b"")

        r = next_request("UndoService", "GetStatus", status_request(8), "malformed replies")
        if r:
            identity, event_id = r[0], r[2]
            other = ((int.from_bytes(event_id, "little") ^ 1).to_bytes(8, "little"))
            for junk in ([b""], [b"x", event_id, b"", status_response("junk")],
                         [b"", event_id[:7], b"", status_response("junk")],
                         [b"", event_id + b"\x00", b"", status_response("junk")],
                         [b"", other, b"", status_response("junk")]):
                router.send_multipart([identity] + junk)
            reply(r, b"", status_response("eight"))

        late = next_request("UndoService", "GetStatus", status_request(9), "unanswered")
        r = next_request("UndoService", "GetStatus", status_request(10), "after the deadline")
        if late and r:
            reply(late, b"", status_response("nine"))
            reply(r, b"", status_response("ten"))

        popup = length_field(1, b"hello") + varint_field(2, -1)
        r = next_request("ProductService", "ShowPopupMessage", popup, "product service")
        if r:
            reply(r, b"", b"")

        first = next_request("UndoService", "GetStatus", status_request(11), "first of two")
        second = next_request("UndoService", "GetStatus", status_request(12), "second of two")
        if first and second:
            reply(second, b"", status_response("twelve"))
            reply(first, b"", status_response("eleven"))

        r = next_request("UndoService", "GetStatus", status_request(13), "reply without header")
        if r:
            router.send_multipart([r[0], b"", r[2]])

        r = next_request("UndoService", "GetStatus", status_request(14), "raw")
        if r:
            reply(r, b"", b"\x00\x01raw")

        output, _ = harness.communicate(timeout=WAIT_MS / 1000)
        print(output, end="")
        checks.check(harness.returncode == 0, "the C++ client saw every outcome it expected")
    finally:
        if harness.poll() is None:
            harness.kill()
        router.close()
        context.term()


def claim_port_pair():
    """A port P with P and P + 1 free, claimed as the C++ tests claim theirs (a lock on a file
    of the port's own for this process's life), below the kernel's ephemeral range."""
    low, high = 20000, 32766
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            high = max(20002, int(ports.read().split()[0])) - 2
    except (OSError, ValueError, IndexError):
        pass
    folder = os.path.join(tempfile.gettempdir(), "tessary-test-ports")
    os.makedirs(folder, exist_ok=True)
    while True:
        port = random.randint(low // 2, high // 2) * 2
        claim = os.open(os.path.join(folder, str(port)), os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(claim)
            continue
        if all(port_is_free(p) for p in (port, port + 1)):
            return port  # the descriptor stays open, and the claim with it


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["client", "server"])
    parser.add_argument("--harness", required=True)
    parser.add_argument("--port", type=int, default=0, help="0 claims a free one")
    args = parser.parse_args()
    if args.port == 0:
        args.port = claim_port_pair()
    checks = Checks()
    check_encodings(checks)
    (run_client if args.role == "client" else run_server)(args, checks)
    return 0 if checks.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
