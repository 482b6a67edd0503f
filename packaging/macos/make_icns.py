#!/usr/bin/env python3
"""Assembles kestova.icns from PNG renderings of the icon: every size from 16
to 1024 pixels, with the Retina (2x) entries, each entry holding its PNG as
macOS reads it. Usage: make_icns.py OUTPUT PNG_FOLDER (PNGs named icon_N.png)."""
import struct
import sys
from pathlib import Path

# (type, pixels): the 1x entries, then the 2x entries of the point sizes.
ENTRIES = [
    ("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512),
    ("ic11", 32), ("ic12", 64), ("ic13", 256), ("ic14", 512), ("ic10", 1024),
]


def main() -> None:
    output, folder = Path(sys.argv[1]), Path(sys.argv[2])
    body = b""
    for kind, pixels in ENTRIES:
        png = (folder / f"icon_{pixels}.png").read_bytes()
        if not png.startswith(b"\x89PNG") or struct.unpack(">II", png[16:24]) != (pixels, pixels):
            sys.exit(f"make_icns: icon_{pixels}.png is not a {pixels}x{pixels} PNG")
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(png)) + png
    output.write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    main()
