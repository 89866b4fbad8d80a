#!/usr/bin/python3
"""A camera's talk-back websocket on loopback, for the websocket client's tests.

Serves "/cgi-bin/chat" on 127.0.0.1 (a port of the kernel's choice) with
HTTP Basic authentication, and appends every binary message it receives to
the record file, as a camera would play it. Run it with Debian's own
interpreter (/usr/bin/python3), which sees the python3-websockets package.

Standard output, one line per event, flushed at once:
    PORT <n>                                    listening
    CLOSED code=<c> messages=<m> bytes=<b> text=<t>   one connection ended

Usage: chat_server.py --record FILE [--user admin] [--password ""]
"""
import argparse
import asyncio
import http
import sys

import websockets
import websockets.auth


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="")
    parser.add_argument("--path", default="/cgi-bin/chat")
    args = parser.parse_args()

    async def process_request(path, headers):
        if path != args.path:
            return http.HTTPStatus.NOT_FOUND, [], b"no such path\n"
        return None

    async def chat(websocket, path=None):
        messages = 0
        size = 0
        texts = 0
        code = -1
        with open(args.record, "ab") as record:
            try:
                async for message in websocket:
                    if isinstance(message, bytes):
                        record.write(message)
                        record.flush()
                        messages += 1
                        size += len(message)
                    else:
                        texts += 1
            except websockets.ConnectionClosed:
                pass
            code = websocket.close_code if websocket.close_code is not None else -1
        print(f"CLOSED code={code} messages={messages} bytes={size} text={texts}", flush=True)

    async def serve():
        protocol = websockets.auth.basic_auth_protocol_factory(
            realm="talk", credentials=(args.user, args.password))
        async with websockets.serve(chat, "127.0.0.1", 0, create_protocol=protocol,
                                    process_request=process_request) as server:
            port = next(iter(server.sockets)).getsockname()[1]
            print(f"PORT {port}", flush=True)
            await asyncio.Future()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
