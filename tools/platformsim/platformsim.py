#!/usr/bin/env python3
"""platformsim: the installer-tool platform on loopback, for tests and manual runs.

An independent peer: it shares no code with the station. It listens on
127.0.0.1 with plain HTTP and, given a certificate, HTTPS (ephemeral ports,
printed as "LISTEN http=<port> https=<port>" once both listen), and answers
the platform's form POSTs:

  POST /CollectDeviceOwnership/deviceOwneDataUploadCms   the ownership upload
  POST /CollectDeviceOwnership/getDeviceOwnerList        the dealer list
       (also "//CollectDeviceOwnership/getDeviceOwnerList", as the stations send it)
  POST /ToolClientConfigManageApi/toolLogin               the production-tool login
  POST /CollectDeviceOwnership/toolLogin                  the ownership login
       (also "//CollectDeviceOwnership/toolLogin")
  POST /RequestToken/getToken                             a one-time request token
  POST /OpenToolApi/disTaviId                             a cloud-ID allocation

The token route ("token") issues a fresh request_id and nonce unless the
script gives a body; "omit": ["nonce"] (or "request_id") leaves members out.
The allocation route ("taviId") recomputes its sign with the nonce it issued
for the request_id (nonce + "taviid_type" + type + "login_token" + token +
"request_id" + id + "tool_id" + tool id + key); an unknown or already used
request_id counts as a wrong sign. Its default reply hands out the next of
the route's "deviceIds" or "TAVI-SIM-<n>".

The logins' route names are "toolLogin" and "ownerLogin"; their default
replies carry a login token, and the ownership login a "producterId" and a
UTF-8 "nickName". Sign texts: upload "taviIds" + ids + key; dealers
"loginToken" + token + "toolImei" + tool id + key; toolLogin account +
password + key; ownerLogin "account" + account + "password" + password +
"toolImei" + tool id + key.

Every request is decoded as a platform decodes a form ("+" is a blank, %XX a
byte; only under Content-Type application/x-www-form-urlencoded, else it has
no fields), the sign is recomputed over the decoded values with the key
given by --sign-key, and a mismatch (or a field given twice) is answered with
{"ack":"500","desc":"sign error"} whatever the script says.

Replies come from a scenario file (--scenario, JSON), read afresh for every
request so a test can rewrite it between requests:

  {"routes": {"upload": {...}, "dealers": [{...}, {...}], "/hop1": {...}}}

A route is looked up by the exact request target, then by its name ("upload",
"dealers"), then "*". A list is played in order, its last entry repeating. A
reply may hold:
  status (200), body (text), bodyJsonSize (a valid JSON object of exactly n
  bytes), bodySize + fill (n bytes of fill), html (an HTML page), headers
  ([[name, value]...]), delayMs (before the status line), never (answer
  nothing, hold the connection), closeMidBody (announce the whole body, send
  half, close), location (for redirects; {https}, {http}, {https-localhost}
  and {http-localhost} become this peer's own base URLs), checkSign (true),
  statusLine (the first line of the answer as given, e.g. "HTTP/1.1 abc").
Any method is answered this way on other targets; a named route asked with
another method than POST gets 405 (its script and sign check not used). A
HEAD request gets the head alone.

Each request is appended to --log as one JSON line: listener, requestLine,
head (raw), headers (in order), body, fields (decoded), signOk, ids (the
decoded taviIds array). Only 127.0.0.1 is ever bound.
"""

import argparse
import hashlib
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

UPLOAD = "CollectDeviceOwnership/deviceOwneDataUploadCms"
DEALERS = "CollectDeviceOwnership/getDeviceOwnerList"
TOOL_LOGIN = "ToolClientConfigManageApi/toolLogin"
OWNER_LOGIN = "CollectDeviceOwnership/toolLogin"
TOKEN = "RequestToken/getToken"
TAVI_ID = "OpenToolApi/disTaviId"
HEAD_CAP = 64 * 1024
BODY_CAP = 64 * 1024 * 1024

DEFAULTS = {
    "upload": {"status": 200, "body": '{"ack":"200","desc":"","data":"ok"}'},
    "dealers": {"status": 200, "body": '{"ack":"200","desc":"","data":[]}'},
    "toolLogin": {"status": 200,
                  "body": '{"ack":"200","desc":"","data":{"loginToken":"sim-tool-token-1"}}'},
    "ownerLogin": {"status": 200,
                   "body": '{"ack":"200","desc":"","data":{"loginToken":"sim-owner-token-1",'
                           '"producterId":7001,"nickName":"\u6d4b\u8bd5\u5382"}}'},
    "token": {"status": 200},
    "taviId": {"status": 200},
    "*": {"status": 404, "body": '{"ack":"404","desc":"no such route"}'},
}

# The platform's requests are form POSTs: a named route asked with another
# method is refused, whatever the scenario says, and hands nothing out.
NOT_ALLOWED = {"status": 405, "reason": "Method Not Allowed", "headers": [["Allow", "POST"]],
               "body": '{"ack":"405","desc":"method not allowed"}'}


class Sim:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.counters = {}
        self.ports = {}
        self.nonces = {}
        self.issued = 0
        self.allocated = 0

    def scenario(self):
        if not self.args.scenario or not os.path.exists(self.args.scenario):
            return {}
        try:
            with open(self.args.scenario, "r", encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    @staticmethod
    def route_name(target):
        path = target.split("?", 1)[0]
        stripped = path.lstrip("/")
        if len(path) - len(stripped) > 2:
            return None
        if stripped == UPLOAD:
            return "upload"
        if stripped == DEALERS:
            return "dealers"
        if stripped == TOOL_LOGIN:
            return "toolLogin"
        if stripped == OWNER_LOGIN:
            return "ownerLogin"
        if stripped == TOKEN:
            return "token"
        if stripped == TAVI_ID:
            return "taviId"
        return None

    def pick(self, target, name):
        routes = self.scenario().get("routes", {})
        for key in (target, name, "*"):
            if key is not None and key in routes:
                entry = routes[key]
                break
        else:
            return DEFAULTS.get(name or "*", DEFAULTS["*"])
        if isinstance(entry, list):
            with self.lock:
                n = self.counters.get(key, 0)
                self.counters[key] = n + 1
            return entry[min(n, len(entry) - 1)] if entry else DEFAULTS["*"]
        return entry

    def check_sign(self, name, pairs):
        fields = {}
        for k, v in pairs:
            if k in fields:
                return False  # a field given twice: someone split a value
            fields[k] = v
        key = self.args.sign_key
        if name == "token":
            return None
        if name == "taviId":
            with self.lock:
                nonce = self.nonces.pop(fields.get("request_id", ""), None)
            if nonce is None:
                return False  # unknown or already used
            text = (nonce + "taviid_type" + fields.get("taviid_type", "") + "login_token" +
                    fields.get("login_token", "") + "request_id" + fields.get("request_id", "") +
                    "tool_id" + fields.get("tool_id", "") + key)
        elif name == "upload":
            text = "taviIds" + fields.get("taviIds", "") + key
        elif name == "toolLogin":
            text = fields.get("account", "") + fields.get("password", "") + key
        elif name == "ownerLogin":
            text = ("account" + fields.get("account", "") + "password" +
                    fields.get("password", "") + "toolImei" + fields.get("toolImei", "") + key)
        else:
            text = ("loginToken" + fields.get("loginToken", "") + "toolImei" +
                    fields.get("toolImei", "") + key)
        want = hashlib.md5(text.encode("latin-1")).hexdigest()
        return fields.get("sign") == want

    def issue_token(self, reply):
        with self.lock:
            self.issued += 1
            rid = "rid-%d" % self.issued
            nonce = "nonce%d" % (1000 + self.issued)
            self.nonces[rid] = nonce
        data = {"request_id": rid, "nonce": nonce}
        for member in reply.get("omit", []):
            data.pop(member, None)
        return json.dumps({"ack": "200", "desc": "", "data": data})

    def allocate(self, reply):
        ids = reply.get("deviceIds", [])
        with self.lock:
            n = self.allocated
            self.allocated += 1
        device = ids[min(n, len(ids) - 1)] if ids else "TAVI-SIM-%d" % (n + 1)
        return json.dumps({"ack": "200", "desc": "", "data": {"device_id": device}})

    def base(self, kind):
        scheme, host = {"https": ("https", "127.0.0.1"), "http": ("http", "127.0.0.1"),
                        "https-localhost": ("https", "localhost"),
                        "http-localhost": ("http", "localhost")}[kind]
        return "%s://%s:%d" % (scheme, host, self.ports.get(scheme, 0))

    def log(self, entry):
        if not self.args.log:
            return
        line = json.dumps(entry, ensure_ascii=True) + "\n"
        with self.lock:
            with open(self.args.log, "a", encoding="ascii") as f:
                f.write(line)


def read_request(stream):
    head = b""
    while True:
        line = stream.readline(HEAD_CAP)
        if not line:
            return None, None
        head += line
        if line in (b"\r\n", b"\n"):
            break
        if len(head) > HEAD_CAP:
            return None, None
    length = 0
    for raw in head.split(b"\r\n")[1:]:
        name, _, value = raw.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                return None, None
    if length < 0 or length > BODY_CAP:
        return None, None
    body = stream.read(length) if length else b""
    return head, body


def is_form_type(headers):
    """A platform reads a body as a form only under the form media type."""
    for name, value in headers:
        if name.strip().lower() == "content-type":
            media = value.split(";", 1)[0].strip().lower()
            return media == "application/x-www-form-urlencoded"
    return False


def make_body(reply):
    if "bodyJsonSize" in reply:
        size = int(reply["bodyJsonSize"])
        frame = '{"ack":"200","desc":"","data":"%s"}'
        pad = max(size - len(frame % ""), 0)
        return (frame % ("x" * pad)).encode()
    if "bodySize" in reply:
        fill = reply.get("fill", "x").encode() or b"x"
        size = int(reply["bodySize"])
        return (fill * (size // len(fill) + 1))[:size]
    if reply.get("html"):
        return b"<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>"
    return reply.get("body", "").encode("utf-8")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sim = self.server.sim
        conn = self.request
        conn.settimeout(30)
        if self.server.tls is not None:
            try:
                conn = self.server.tls.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate, or left
        try:
            self.serve(sim, conn)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, sim, conn):
        stream = conn.makefile("rb")
        head, body = read_request(stream)
        if head is None:
            return
        head_text = head.decode("latin-1")
        lines = head_text.split("\r\n")
        request_line = lines[0]
        parts = request_line.split(" ")
        target = parts[1] if len(parts) > 1 else ""
        headers = []
        for raw in lines[1:]:
            if raw:
                name, _, value = raw.partition(":")
                headers.append([name, value])
        name = sim.route_name(target)
        body_text = body.decode("latin-1")
        pairs = []
        if is_form_type(headers):
            pairs = urllib.parse.parse_qsl(body_text, keep_blank_values=True, encoding="latin-1")
        sign_ok = None
        if name is not None and parts[0] != "POST":
            reply = NOT_ALLOWED
        else:
            reply = sim.pick(target, name)
            if name is not None and reply.get("checkSign", True):
                sign_ok = sim.check_sign(name, pairs)
            if name == "token" and "body" not in reply:
                reply = dict(reply, body=sim.issue_token(reply))
            elif name == "taviId" and "body" not in reply:
                reply = dict(reply, body=sim.allocate(reply))
        ids = None
        if name == "upload":
            try:
                ids = json.loads(dict(pairs).get("taviIds", ""))
            except ValueError:
                ids = None
        sim.log({"listener": self.server.kind, "requestLine": request_line, "target": target,
                 "head": head_text, "headers": headers, "body": body_text,
                 "fields": [[k, v] for k, v in pairs], "signOk": sign_ok, "ids": ids})
        if sign_ok is False:
            reply = {"status": 200, "body": '{"ack":"500","desc":"sign error"}'}
        if reply.get("delayMs"):
            time.sleep(float(reply["delayMs"]) / 1000.0)
        if reply.get("never"):
            end = time.time() + 30
            conn.settimeout(0.5)
            while time.time() < end:
                try:
                    if not conn.recv(4096):
                        return
                except socket.timeout:
                    continue
            return
        payload = make_body(reply)
        status = int(reply.get("status", 200))
        reason = reply.get("reason", "OK" if status == 200 else "X")
        status_line = "HTTP/1.1 %d %s" % (status, reason)
        out = [reply.get("statusLine", status_line),
               "Content-Type: %s" % reply.get("contentType", "application/json;charset=UTF-8"),
               "Content-Length: %d" % len(payload), "Connection: close"]
        if "location" in reply:
            location = reply["location"]
            for kind in ("https-localhost", "http-localhost", "https", "http"):
                location = location.replace("{%s}" % kind, sim.base(kind))
            out.append("Location: " + location)
        for header in reply.get("headers", []):
            out.append("%s: %s" % (header[0], header[1]))
        data = ("\r\n".join(out) + "\r\n\r\n").encode("latin-1")
        if parts[0] == "HEAD":
            payload = b""  # announced by Content-Length, never sent
        if reply.get("closeMidBody"):
            conn.sendall(data + payload[: len(payload) // 2])
            return
        conn.sendall(data + payload)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def start(sim, kind, tls):
    server = Server(("127.0.0.1", 0), Handler)
    server.sim = sim
    server.kind = kind
    server.tls = tls
    sim.ports[kind] = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scenario", help="scenario file (JSON), read for every request")
    parser.add_argument("--cert", help="server certificate (PEM); enables HTTPS")
    parser.add_argument("--key", help="server key (PEM)")
    parser.add_argument("--sign-key", default="", help="the platform sign key")
    parser.add_argument("--log", help="request log (JSON lines)")
    args = parser.parse_args()
    sim = Sim(args)
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    start(sim, "http", None)
    if tls is not None:
        start(sim, "https", tls)
    print("LISTEN http=%d https=%d" % (sim.ports["http"], sim.ports.get("https", 0)), flush=True)
    try:
        # Runs until its standard input ends (the test closes it) or it is killed.
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
