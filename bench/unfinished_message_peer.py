#!/usr/bin/python3
"""Measures what a running instrument holds of messages that peers never finish.

Each peer speaks ZMTP 3.0 (NULL mechanism) over a plain TCP socket, which no ZeroMQ socket
would let it do: it sends frames that all announce more to come, and never the last one.
The instrument's resident memory (VmRSS of its process) is read before, at the peak, and
once the peers have closed; each peer reports whether the instrument reset it.

  unfinished_message_peer.py --pid PID --port P [--connections N] [--frames F]
                             [--frame-bytes B] [--socket-type DEALER|SUB] [--hold S]
                             [--sources A,B,...] [--trickle S] [--probe]
  unfinished_message_peer.py --pid PID --port P --requests N [--sources A,B,...]
                             [--sender raw|zmq] [--probe]
  unfinished_message_peer.py --pid PID --port P --squatters N [--refill] [--writes W]
                             [--write-seconds S] [--write-sources A,B,...] [--root DIR]
  unfinished_message_peer.py --pid PID --port P --idle N [--seconds S]

--sources spreads the connections over source addresses of this machine (127.0.0.1,
127.0.0.2, ...), each a host of its own to the instrument.

--trickle S: once its frames are sent, each peer sends one more every S seconds while it is
held, so that none ever stalls.

--probe: while the peers hold, a client of another address (127.0.0.250) sends a small
request every half second and counts those answered within 2 s.

--requests N: each source pipelines N small GetValue requests on one connection, over
plain TCP (raw) or from a ZeroMQ DEALER socket (zmq), and reads the replies: the peak
tells what the queued requests hold, the replies how many were refused.

--squatters N: N addresses (127.0.0.10 on) each leave a bit less than one request of the
largest size unfinished and then send one more byte every 0.4 s; with --refill each opens
again what the instrument resets. Beside them --writes W WriteFile requests of
16,000 KiB, W at once from --write-sources, each sent over --write-seconds (0: as fast as
loopback takes them), to files in the instrument's --root; every write that is not
answered RESULT_OK is lost.

--idle opens N connections that finish their handshake and then send nothing, and prints
the share of a core that the instrument's input watch (its thread "rpcz watch") takes over
S seconds (20 by default) with them open, and over as long before, at rest.

Run by hand against tessary-instrument (scripts/instrument --port P), for example:

  big frames:   --connections 8 --frames 128 --frame-bytes 1048576
  tiny frames:  --connections 1 --frames 2000000 --frame-bytes 1
  empty frames: --connections 8 --sources 127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4
                --frames 8800000 --frame-bytes 0 --trickle 0.4 --probe
  notification: --port P+1 --socket-type SUB --connections 8 --frames 8192 --frame-bytes 4096
  requests:     --requests 400000 --sources 127.0.0.1,127.0.0.2 --sender zmq --probe
  squatters:    --squatters 34 --refill --writes 3 --write-seconds 4
  idle:         --idle 1000
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time


def rss_mib(pid):
    """0 once the process has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except FileNotFoundError:
        pass
    return 0.0


def greeting():
    raw = bytearray(64)
    raw[0] = 0xFF
    raw[9] = 0x7F
    raw[10] = 3
    raw[12:16] = b"NULL"
    return bytes(raw)


def ready(socket_type):
    name = b"Socket-Type"
    value = socket_type.encode()
    body = b"\x05READY" + bytes([len(name)]) + name + len(value).to_bytes(4, "big") + value
    return bytes([0x04, len(body)]) + body


def frame_header(size, more):
    flags = 0x01 if more else 0x00
    if size < 256:
        return bytes([flags, size])
    return bytes([flags | 0x02]) + size.to_bytes(8, "big")


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def field(number, payload):
    """A length-delimited protobuf field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def request_frames(event_id, service, method, payload):
    header = field(3, service.encode()) + field(4, method.encode())
    return [b"", struct.pack("<Q", event_id), header, payload]


def zmtp_message(frames):
    return b"".join(frame_header(len(frame), i + 1 < len(frames)) + frame for i, frame in enumerate(frames))


# A GetValue of an object path, the size of an editor's (45 bytes of payload).
GET_VALUE = field(1, field(2, b"Current Performance/Part 1/Amp/Level xx"))
KIB = 1024
WRITE_BYTES = 16000 * KIB


def write_file(path):
    return field(1, path.encode()) + field(3, b"w" * WRITE_BYTES)


def result_of(payload, number):
    """The varint field of that number in a response (0 when absent, as proto3 leaves it)."""
    at = 0
    while at < len(payload):
        tag, at = read_varint(payload, at)
        kind = tag & 7
        if kind == 0:
            value, at = read_varint(payload, at)
            if tag >> 3 == number:
                return value
        elif kind == 2:
            length, at = read_varint(payload, at)
            at += length
        elif kind == 1:
            at += 8
        elif kind == 5:
            at += 4
        else:
            break
    return 0


def read_varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


class ZmtpConnection:
    """A DEALER over a plain TCP socket: handshake, whole messages out, replies in."""

    def __init__(self, host, port, source, socket_type="DEALER"):
        self.sock = socket.create_connection((host, port), source_address=(source, 0))
        self.sock.sendall(greeting())
        self.sock.recv(64, socket.MSG_WAITALL)
        self.sock.sendall(ready(socket_type))
        self.buffer = b""
        # Their READY: a command with a one-byte size.
        self.read_exactly(self.read_exactly(2)[1])

    def read_exactly(self, count):
        while len(self.buffer) < count:
            data = self.sock.recv(1 << 20)
            if not data:
                raise ConnectionError("closed")
            self.buffer += data
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def receive(self):
        """One message as its frames."""
        frames = []
        while True:
            flags = self.read_exactly(1)[0]
            size = int.from_bytes(self.read_exactly(8 if flags & 0x02 else 1), "big")
            frames.append(self.read_exactly(size) if size else b"")
            if not flags & 0x01:
                return frames

    def close(self):
        self.sock.close()


class Probe(threading.Thread):
    """A client of another host: a small request every half second, answered within 2 s or not."""

    def __init__(self, host, port):
        super().__init__(daemon=True)
        self.host, self.port = host, port
        self.sent = self.answered = 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.5):
            self.sent += 1
            try:
                peer = ZmtpConnection(self.host, self.port, "127.0.0.250")
                peer.sock.settimeout(2.0)
                peer.sock.sendall(zmtp_message(request_frames(self.sent, "ObjectService", "GetValue", GET_VALUE)))
                peer.receive()
                self.answered += 1
                peer.close()
            except OSError:
                pass


def watch_ticks(pid):
    """The processor time of the process's input watch threads so far, in clock ticks."""
    ticks = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                if comm.read().strip() != "rpcz watch":
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, task)) as stat:
                # After the name in parentheses: utime and stime are the 12th and 13th fields.
                fields = stat.read().rsplit(")", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return ticks


def watch_share(pid, seconds):
    """The share of a core, in per cent, that the input watch takes over the next seconds."""
    before = watch_ticks(pid)
    start = time.monotonic()
    time.sleep(seconds)
    used = watch_ticks(pid) - before
    return 100.0 * used / os.sysconf("SC_CLK_TCK") / (time.monotonic() - start)


def idle(args):
    at_rest = watch_share(args.pid, args.seconds)
    peers = []
    for i in range(args.idle):
        peer = socket.create_connection((args.host, args.port))
        peer.sendall(greeting())
        peer.recv(64, socket.MSG_WAITALL)
        peer.sendall(ready(args.socket_type))
        peers.append(peer)
    # Their handshakes settle first.
    time.sleep(1.0)
    with_peers = watch_share(args.pid, args.seconds)
    for peer in peers:
        peer.close()
    print("input watch at rest: %.2f %% of a core over %.0f s" % (at_rest, args.seconds))
    print("with %d idle connections: %.2f %% of a core over %.0f s" % (args.idle, with_peers, args.seconds))
    return 0


class Peer(threading.Thread):
    def __init__(self, host, port, source, socket_type, frames, frame_bytes, trickle=None):
        super().__init__(daemon=True)
        self.host, self.port, self.source, self.socket_type = host, port, source, socket_type
        self.frames, self.frame_bytes, self.trickle = frames, frame_bytes, trickle
        self.sent_frames = 0
        self.sent_bytes = 0
        self.reset = False
        self.done = threading.Event()
        self.stop = threading.Event()
        self.sock = None

    def run(self):
        try:
            self.sock = socket.create_connection((self.host, self.port), source_address=(self.source, 0))
            self.sock.sendall(greeting())
            self.sock.recv(64, socket.MSG_WAITALL)
            self.sock.sendall(ready(self.socket_type))
            # As many frames a send as fit in about 1 MiB.
            one = frame_header(self.frame_bytes, True) + b"x" * self.frame_bytes
            batch = max(1, (1 << 20) // len(one))
            while self.sent_frames < self.frames:
                count = min(batch, self.frames - self.sent_frames)
                self.sock.sendall(one * count)
                self.sent_frames += count
                self.sent_bytes += len(one) * count
            self.done.set()
            while self.trickle is not None and not self.stop.wait(self.trickle):
                self.sock.sendall(one)
                self.sent_frames += 1
                self.sent_bytes += len(one)
        except OSError:
            self.reset = True
        self.done.set()

    def wait_for_reset(self, seconds):
        """True once the instrument closed or reset the connection."""
        if self.reset:
            return True
        if self.sock is None:
            return False
        self.sock.settimeout(seconds)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return True
        except socket.timeout:
            return False
        except OSError:
            return True

    def close(self):
        self.stop.set()
        if self.sock is not None:
            self.sock.close()


class Sampler(threading.Thread):
    """The instrument's peak resident memory while it runs."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.rest = rss_mib(pid)
        self.peak = self.rest
        self.ended = False
        self.stop = threading.Event()

    def run(self):
        while not self.stop.wait(0.01):
            now = rss_mib(self.pid)
            if now == 0.0:
                self.ended = True
                return
            self.peak = max(self.peak, now)

    def finish(self):
        self.stop.set()
        self.join()


def start_probe(args):
    if not args.probe:
        return None
    probe = Probe(args.host, args.port)
    probe.start()
    return probe


def report_probe(probe):
    if probe is not None:
        probe.stop.set()
        probe.join()
        print("a client of another host: %d of %d small requests answered within 2 s" % (probe.answered, probe.sent))


def report_memory(sampler, args, hold_rss):
    after = rss_mib(args.pid)
    print("RSS before %.0f MiB, peak %.0f MiB (+%.0f), held %.0f MiB, after closing %.0f MiB" %
          (sampler.rest, sampler.peak, sampler.peak - sampler.rest, hold_rss, after))
    if sampler.ended or after == 0.0:
        print("the instrument has ended")


def floods(args):
    sources = args.sources.split(",")
    sampler = Sampler(args.pid)
    sampler.start()
    peers = [Peer(args.host, args.port, sources[i % len(sources)], args.socket_type, args.frames, args.frame_bytes,
                  args.trickle) for i in range(args.connections)]
    start = time.monotonic()
    for peer in peers:
        peer.start()
    probe = start_probe(args)
    while not all(peer.done.is_set() for peer in peers) and not sampler.ended:
        time.sleep(0.01)
    sent = time.monotonic() - start
    time.sleep(args.hold)
    held = rss_mib(args.pid)
    report_probe(probe)
    resets = sum(1 for peer in peers if peer.wait_for_reset(0.5))
    for peer in peers:
        peer.close()
    time.sleep(1.0)
    sampler.finish()
    sent_mib = sum(peer.sent_bytes for peer in peers) / float(1 << 20)
    frames = sum(peer.sent_frames for peer in peers)
    print("%d connection(s), %d frames of %d bytes, %.1f MiB sent in %.2f s" %
          (args.connections, frames, args.frame_bytes, sent_mib, sent))
    report_memory(sampler, args, held)
    print("%d of %d connection(s) reset by the instrument" % (resets, args.connections))
    return 0


class Pipeliner(threading.Thread):
    """One connection that pipelines small requests and reads every reply."""

    def __init__(self, args, source):
        super().__init__(daemon=True)
        self.args, self.source = args, source
        self.results = {}
        self.sent = 0
        self.error = None

    def run(self):
        try:
            if self.args.sender == "zmq":
                self.run_zmq()
            else:
                self.run_raw()
        except Exception as error:  # noqa: BLE001 - reported with the figures
            self.error = error

    def count(self, frames):
        if len(frames) == 4:
            result = result_of(frames[3], 2) if not frames[2] else -1
            self.results[result] = self.results.get(result, 0) + 1

    def run_raw(self):
        peer = ZmtpConnection(self.args.host, self.args.port, self.source)
        peer.sock.settimeout(30.0)
        reader = threading.Thread(target=lambda: [self.count(peer.receive()) for _ in range(self.args.requests)],
                                  daemon=True)
        reader.start()
        batch = 1000
        for first in range(0, self.args.requests, batch):
            peer.sock.sendall(b"".join(zmtp_message(request_frames(i + 1, "ObjectService", "GetValue", GET_VALUE))
                                       for i in range(first, min(first + batch, self.args.requests))))
            self.sent = min(first + batch, self.args.requests)
        reader.join(60.0)
        peer.close()

    def run_zmq(self):
        import zmq  # Debian's python3-zmq

        context = zmq.Context.instance()
        dealer = context.socket(zmq.DEALER)
        dealer.setsockopt(zmq.LINGER, 0)
        dealer.setsockopt(zmq.SNDHWM, 0)
        dealer.setsockopt(zmq.RCVHWM, 0)
        dealer.connect("tcp://%s:0;%s:%d" % (self.source, self.args.host, self.args.port))
        for i in range(self.args.requests):
            dealer.send_multipart(request_frames(i + 1, "ObjectService", "GetValue", GET_VALUE), copy=False)
            self.sent = i + 1
        deadline = time.monotonic() + 60.0
        while sum(self.results.values()) < self.args.requests and time.monotonic() < deadline:
            if dealer.poll(1000):
                self.count(dealer.recv_multipart())
        dealer.close()


def requests(args):
    sampler = Sampler(args.pid)
    sampler.start()
    pipeliners = [Pipeliner(args, source) for source in args.sources.split(",")]
    start = time.monotonic()
    for pipeliner in pipeliners:
        pipeliner.start()
    probe = start_probe(args)
    for pipeliner in pipeliners:
        pipeliner.join()
    took = time.monotonic() - start
    report_probe(probe)
    held = rss_mib(args.pid)
    time.sleep(1.0)
    sampler.finish()
    for pipeliner in pipeliners:
        refused = pipeliner.results.get(6, 0)
        answered = sum(pipeliner.results.values())
        print("%s: %d GetValue sent (%s), %d answered, %d of them RESULT_MEMORY_ERROR%s" %
              (pipeliner.source, pipeliner.sent, args.sender, answered, refused,
               ", " + str(pipeliner.error) if pipeliner.error else ""))
    print("%.1f s" % took)
    report_memory(sampler, args, held)
    return 0


class Squatter(threading.Thread):
    """Leaves a bit less than one request of the largest size unfinished, then one more byte
    every 0.4 s; with refill opens again once reset."""

    def __init__(self, args, source):
        super().__init__(daemon=True)
        self.args, self.source = args, source
        self.resets = 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                peer = ZmtpConnection(self.args.host, self.args.port, self.source)
                frames = request_frames(1, "FileSystemService", "WriteFile", b"")
                head = b"".join(frame_header(len(frame), True) + frame for frame in frames[:3])
                payload_size = 16 * 1024 * 1024 - 64
                peer.sock.sendall(head + frame_header(payload_size, False))
                chunk = b"s" * (1 << 20)
                left = payload_size - 4096
                while left > 0:
                    peer.sock.sendall(chunk[:min(left, len(chunk))])
                    left -= min(left, len(chunk))
                while not self.stop.wait(0.4):
                    peer.sock.sendall(b"s")
            except OSError:
                pass
            self.resets += 1
            if not self.args.refill:
                return


class Writer(threading.Thread):
    """One WriteFile of 16,000 KiB, sent over the given seconds; lost unless answered RESULT_OK."""

    def __init__(self, args, source, index):
        super().__init__(daemon=True)
        self.args, self.source, self.index = args, source, index
        self.ok = False
        self.what = ""

    def run(self):
        try:
            peer = ZmtpConnection(self.args.host, self.args.port, self.source)
            peer.sock.settimeout(30.0)
            message = zmtp_message(request_frames(self.index + 1, "FileSystemService", "WriteFile",
                                                  write_file("%s/bench-write-%d.bin" % (self.args.root, self.index))))
            pieces = 400 if self.args.write_seconds > 0 else 1
            step = (len(message) + pieces - 1) // pieces
            start = time.monotonic()
            for i in range(pieces):
                peer.sock.sendall(message[i * step:(i + 1) * step])
                pause = start + (i + 1) * self.args.write_seconds / pieces - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
            reply = peer.receive()
            self.ok = len(reply) == 4 and not reply[2] and result_of(reply[3], 1) == 0
            self.what = "answered %s" % ("RESULT_OK" if self.ok else "result %d" % result_of(reply[3], 1))
            peer.close()
        except OSError as error:
            self.what = "lost: %s" % error


def squatters(args):
    sampler = Sampler(args.pid)
    sampler.start()
    squatting = [Squatter(args, "127.0.0.%d" % (10 + i)) for i in range(args.squatters)]
    for squatter in squatting:
        squatter.start()
    # They settle first: each has sent its part, the watch has judged them.
    time.sleep(args.hold)
    write_sources = args.write_sources.split(",")
    lost = 0
    rounds = max(1, args.write_rounds)
    for round_ in range(rounds):
        writers = [Writer(args, write_sources[i % len(write_sources)], round_ * args.writes + i)
                   for i in range(args.writes)]
        for writer in writers:
            writer.start()
        for writer in writers:
            writer.join(60.0)
            if not writer.ok:
                lost += 1
                print("write %d from %s: %s" % (writer.index, writer.source, writer.what))
    held = rss_mib(args.pid)
    for squatter in squatting:
        squatter.stop.set()
    time.sleep(1.0)
    sampler.finish()
    print("%d squatters%s, %d writes of 16,000 KiB over %.1f s each from %s: %d lost; squatters reset %d times" %
          (args.squatters, " refilling" if args.refill else "", rounds * args.writes, args.write_seconds,
           args.write_sources, lost, sum(squatter.resets for squatter in squatting)))
    report_memory(sampler, args, held)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--frames", type=int, default=128)
    parser.add_argument("--frame-bytes", type=int, default=1 << 20)
    parser.add_argument("--socket-type", default="DEALER")
    parser.add_argument("--hold", type=float, default=3.0, help="seconds to hold the connections after sending")
    parser.add_argument("--sources", default="127.0.0.1")
    parser.add_argument("--trickle", type=float, default=None, help="then one more frame every S seconds")
    parser.add_argument("--probe", action="store_true", help="a client of another host asks while they hold")
    parser.add_argument("--requests", type=int, default=None, help="small requests each source pipelines")
    parser.add_argument("--sender", choices=("raw", "zmq"), default="raw")
    parser.add_argument("--squatters", type=int, default=None, help="addresses that squat thinly, trickling")
    parser.add_argument("--refill", action="store_true")
    parser.add_argument("--writes", type=int, default=3)
    parser.add_argument("--write-rounds", type=int, default=1)
    parser.add_argument("--write-seconds", type=float, default=0.0)
    parser.add_argument("--write-sources", default="127.0.0.1")
    parser.add_argument("--root", default="/tmp", help="the instrument's root, where the writes go")
    parser.add_argument("--idle", type=int, default=None, help="idle connections to measure the input watch with")
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    if args.idle is not None:
        return idle(args)
    if args.requests is not None:
        return requests(args)
    if args.squatters is not None:
        return squatters(args)
    return floods(args)


if __name__ == "__main__":
    sys.exit(main())
