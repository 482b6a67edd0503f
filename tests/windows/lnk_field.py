#!/usr/bin/env python3
"""Prints one string of a Windows shortcut (.lnk): target, working folder or icon.

Usage: lnk_field.py FILE.lnk working_dir|arguments|icon
The shell link format: a 76-byte header with the link flags, the target's ID
list and link info when flagged, then the flagged strings in a fixed order.
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def strings(data):
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    out = {}
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative_path"),
                       (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                       (HAS_ICON_LOCATION, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            size = count * 2 if flags & IS_UNICODE else count
            raw = data[at:at + size]
            out[name] = raw.decode("utf-16-le" if flags & IS_UNICODE else "latin-1", "replace").rstrip("\0")
            at += size
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(strings(f.read()).get(sys.argv[2], ""))
