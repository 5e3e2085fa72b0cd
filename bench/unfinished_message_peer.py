#!/usr/bin/python3
"""Measures what a running instrument holds of messages that peers never finish.

Each peer speaks ZMTP 3.0 (NULL mechanism) over a plain TCP socket, which no ZeroMQ socket
would let it do: it sends frames that all announce more to come, and never the last one.
The instrument's resident memory (VmRSS of its process) is read before, at the peak, and
once the peers have closed; each peer reports whether the instrument reset it.

  unfinished_message_peer.py --pid PID --port P [--connections N] [--frames F]
                             [--frame-bytes B] [--socket-type DEALER|SUB] [--hold S]
                             [--sources A,B,...]
  unfinished_message_peer.py --pid PID --port P --idle N [--seconds S]

--sources spreads the connections over source addresses of this machine (127.0.0.1,
127.0.0.2, ...), each a host of its own to the instrument.

--idle opens N connections that finish their handshake and then send nothing, and prints
the share of a core that the instrument's input watch (its thread "rpcz watch") takes over
S seconds (20 by default) with them open, and over as long before, at rest.

Run by hand against tessary-instrument (scripts/instrument --port P), for example:

  big frames:   --connections 8 --frames 128 --frame-bytes 1048576
  tiny frames:  --connections 1 --frames 2000000 --frame-bytes 1
  notification: --port P+1 --socket-type SUB --connections 8 --frames 8192 --frame-bytes 4096
  idle:         --idle 1000
"""

import argparse
import os
import socket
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
    def __init__(self, host, port, source, socket_type, frames, frame_bytes):
        super().__init__(daemon=True)
        self.host, self.port, self.source, self.socket_type = host, port, source, socket_type
        self.frames, self.frame_bytes = frames, frame_bytes
        self.sent_frames = 0
        self.sent_bytes = 0
        self.reset = False
        self.done = threading.Event()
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
        if self.sock is not None:
            self.sock.close()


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
    parser.add_argument("--idle", type=int, default=None, help="idle connections to measure the input watch with")
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    if args.idle is not None:
        return idle(args)
    sources = args.sources.split(",")

    before = rss_mib(args.pid)
    peers = [Peer(args.host, args.port, sources[i % len(sources)], args.socket_type, args.frames, args.frame_bytes)
             for i in range(args.connections)]
    start = time.monotonic()
    for peer in peers:
        peer.start()
    peak = before
    while not all(peer.done.is_set() for peer in peers):
        peak = max(peak, rss_mib(args.pid))
        time.sleep(0.01)
    sent = time.monotonic() - start
    deadline = time.monotonic() + args.hold
    while time.monotonic() < deadline:
        peak = max(peak, rss_mib(args.pid))
        time.sleep(0.05)
    held = rss_mib(args.pid)
    resets = sum(1 for peer in peers if peer.wait_for_reset(0.5))
    for peer in peers:
        peer.close()
    time.sleep(1.0)
    after = rss_mib(args.pid)
    sent_mib = sum(peer.sent_bytes for peer in peers) / float(1 << 20)
    frames = sum(peer.sent_frames for peer in peers)
    print("%d connection(s), %d frames of %d bytes, %.1f MiB sent in %.2f s" %
          (args.connections, frames, args.frame_bytes, sent_mib, sent))
    print("RSS before %.0f MiB, peak %.0f MiB (+%.0f), held after %.1f s %.0f MiB, after closing %.0f MiB" %
          (before, peak, peak - before, args.hold, held, after))
    print("%d of %d connection(s) reset by the instrument" % (resets, args.connections))
    if after == 0.0:
        print("the instrument has ended")
    return 0


if __name__ == "__main__":
    sys.exit(main())
