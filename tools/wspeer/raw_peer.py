#!/usr/bin/python3
"""A raw TCP peer for byte-level tests of the websocket client.

Listens on 127.0.0.1 (a port of the kernel's choice), takes connections one
after another, reads each upgrade request up to its empty line and answers
as the mode says. Every byte received on connection <i> is kept: the
request in <capture>.<i>.request, everything after it in <capture>.<i>.frames.

Modes:
    accept        101 with the right Sec-WebSocket-Accept
    accept-lower  the same with the header name in lower case
    accept-extra  the same with a few extra header lines, as cameras send
    wrong-accept  101 with an accept value for another key
    no-accept     101 without Sec-WebSocket-Accept
    401           401 with a Basic challenge
    200           200 OK
    split         the 101 head in two segments, the second only after the
                  client has closed or 2 s have passed
    accept-reset  101, then the connection is reset at once

Standard output, flushed at once:
    PORT <n>                       listening
    REQUEST <i> <bytes>            request of connection <i> read
    RESET <i>                      accept-reset: the connection was reset
    DONE <i> <frame bytes>         connection <i> ended (client closed)

Usage: raw_peer.py --mode MODE --capture PREFIX [--connections N]
"""
import argparse
import base64
import hashlib
import re
import select
import socket
import struct
import sys

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def accept_for(key):
    return base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()


def reply_for(mode, key):
    accept = accept_for(key)
    upgrade = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    if mode in ("accept", "split", "accept-reset"):
        return upgrade + f"Sec-WebSocket-Accept: {accept}\r\n\r\n"
    if mode == "accept-lower":
        return upgrade + f"sec-websocket-accept: {accept}\r\n\r\n"
    if mode == "accept-extra":
        return (upgrade + f"Sec-WebSocket-Accept: {accept}\r\n"
                "Date: Mon, 02 Jun 2025 08:00:00 GMT\r\n"
                "Server: IPCamera-Webs/2.5.0 (talk service)\r\n"
                "Cache-Control: no-cache, no-store, must-revalidate\r\n"
                "X-Frame-Options: SAMEORIGIN\r\n\r\n")
    if mode == "wrong-accept":
        return upgrade + f"Sec-WebSocket-Accept: {accept_for(b'AAAAAAAAAAAAAAAAAAAAAA==')}\r\n\r\n"
    if mode == "no-accept":
        return upgrade + "\r\n"
    if mode == "401":
        return ("HTTP/1.1 401 Unauthorized\r\n"
                "WWW-Authenticate: Basic realm=\"IPCamera Login\"\r\n"
                "Content-Length: 0\r\n\r\n")
    if mode == "200":
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"
    raise SystemExit(f"unknown mode {mode}")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    head, sep, rest = data.partition(b"\r\n\r\n")
    return head + sep, rest


def serve_one(conn, index, args):
    request, rest = read_request(conn)
    with open(f"{args.capture}.{index}.request", "wb") as f:
        f.write(request)
    print(f"REQUEST {index} {len(request)}", flush=True)
    match = re.search(rb"\r\nSec-WebSocket-Key: ([^\r]*)\r\n", request)
    key = match.group(1) if match else b""
    reply = reply_for(args.mode, key).encode()
    if args.mode == "split":
        cut = reply.index(b"\r\n") + 2
        conn.sendall(reply[:cut])
        # The second segment only once the client gave up or after 2 s.
        ready, _, _ = select.select([conn], [], [], 2.0)
        if ready:
            rest += conn.recv(65536)
        try:
            conn.sendall(reply[cut:])
        except OSError:
            pass
    else:
        try:
            conn.sendall(reply)
        except OSError:
            pass
    if args.mode == "accept-reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        print(f"RESET {index}", flush=True)
        return
    frames = bytearray(rest)
    while True:
        ready, _, _ = select.select([conn], [], [], 10.0)
        if not ready:
            break
        try:
            chunk = conn.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        frames += chunk
    with open(f"{args.capture}.{index}.frames", "wb") as f:
        f.write(frames)
    conn.close()
    print(f"DONE {index} {len(frames)}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--connections", type=int, default=1)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    for index in range(args.connections):
        conn, _ = listener.accept()
        serve_one(conn, index, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
