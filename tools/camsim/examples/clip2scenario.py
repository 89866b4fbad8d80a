#!/usr/bin/env python3
"""Writes a camsim scenario whose live stream plays an encoded clip.

    ffmpeg -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 50 -pix_fmt yuv420p \
        -c:v libx264 -x264-params repeat-headers=1:bframes=0 -f h264 clip.h264
    clip2scenario.py clip.h264 > camera.json       # H.265: clip.h265 (-f hevc)
    build/default/bin/camsim --scenario camera.json

The clip (Annex B) is cut into access units, one packet each, played in a
loop at 25 pictures a second. The camera listens on 127.0.0.1 and asks for
no login; edit "address", "port" and "auth" as camera.json shows.
"""
import json
import sys


def nal_units(data):
    """(offset of the start code, offset of the header byte) of every unit."""
    units = []
    i = 0
    while i + 3 <= len(data):
        if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1:
            start = i - 1 if i > 0 and data[i - 1] == 0 else i
            units.append((start, i + 3))
            i += 3
        else:
            i += 1
    return units


def access_units(data, hevc):
    out = []
    current_start = None
    seen_slice = False
    for start, header in nal_units(data):
        if header >= len(data):
            break
        if hevc:
            kind = (data[header] >> 1) & 0x3F
            is_slice = kind < 32
            first_slice = is_slice and header + 2 < len(data) and data[header + 2] & 0x80
            opens = kind in (32, 33, 34, 35, 39) or first_slice
        else:
            kind = data[header] & 0x1F
            is_slice = kind in (1, 5)
            first_slice = is_slice and header + 1 < len(data) and data[header + 1] & 0x80
            opens = kind in (6, 7, 8, 9) or first_slice
        if current_start is None:
            current_start = start
        elif opens and seen_slice:
            out.append(data[current_start:start])
            current_start = start
            seen_slice = False
        seen_slice = seen_slice or is_slice
    if current_start is not None:
        out.append(data[current_start:])
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: clip2scenario.py <clip.h264|clip.h265>")
    path = sys.argv[1]
    hevc = path.endswith((".h265", ".hevc", ".265"))
    with open(path, "rb") as f:
        data = f.read()
    packets = [{"type": 97 if hevc else 96, "hex": unit.hex()}
               for unit in access_units(data, hevc)]
    scenario = {
        "address": "127.0.0.1",
        "port": 0,
        "liveStream": {
            "videoCodec": "H265" if hevc else "H264",
            "audioCodec": "PCMA",
            "loop": True,
            "intervalMs": 40,
            "keyFrameStatus": 200,
            "packets": packets,
        },
    }
    json.dump(scenario, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
