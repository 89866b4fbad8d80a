#!/usr/bin/env python3
"""A label printer on loopback, for tests: the device of a CUPS raw queue
(socket://127.0.0.1:PORT) that saves every job it receives.

    rawprinter.py --dir OUT --port-file FILE [--mode MODE]
    rawprinter.py --unix PATH --mode deaf

Binds 127.0.0.1 on a free port, writes the port number to FILE (written
whole, then renamed, so a reader never sees half a number), then accepts
connections until it is terminated. Each connection's bytes are saved as
OUT/job-<n>.bin once the sender closes (job-<n>.part while it runs).

Modes (named faults):
    normal       save everything (default)
    close-after  read the first 1024 bytes of a job, then reset the
                 connection, as a printer that dies mid-job
    deaf         (with --unix) a hung print scheduler: accept connections
                 on a Unix socket and never answer a byte
"""
import argparse
import os
import socket
import struct


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir")
    ap.add_argument("--port-file")
    ap.add_argument("--unix")
    ap.add_argument("--mode", default="normal", choices=["normal", "close-after", "deaf"])
    args = ap.parse_args()

    if args.mode == "deaf":
        srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        srv.bind(args.unix)
        srv.listen(8)
        held = []
        while True:
            conn, _ = srv.accept()
            held.append(conn)  # kept open, never read, never answered

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, args.port_file)

    n = 0
    while True:
        conn, _ = srv.accept()
        n += 1
        part = os.path.join(args.dir, "job-%d.part" % n)
        done = os.path.join(args.dir, "job-%d.bin" % n)
        received = 0
        with open(part, "wb") as out:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                out.write(data)
                received += len(data)
                if args.mode == "close-after" and received >= 1024:
                    # RST instead of FIN: the sender sees a broken connection.
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    break
        # The job file is complete before the sender learns the job is done
        # (the socket backend waits for this close), so a test that sees the
        # job completed finds the whole file.
        os.rename(part, done)
        conn.close()


if __name__ == "__main__":
    main()
