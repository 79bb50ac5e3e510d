#!/usr/bin/python3
"""Draws the program's icon: the seed loop on a black tile, one square per cell, in the program's colours.

Usage: make_icons.py [--check]

Reads the seed rows from src/automaton/CellGrid.h and the colours from BuildPalette in
src/display/RenderPass.cpp, and writes langton.svg and langton-N.png (N by N pixels, for the hicolor
theme's usual sizes) beside this script. With --check it writes nothing and exits 1 when a file here
differs from what it would write (the pictures are compared pixel by pixel, not byte by byte).
"""
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..")
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
TILE = 16       # the tile is 16 by 16 cells; the seed (14 by 10) sits in its middle
CORNER = 1.5    # radius of the tile's rounded corners, in cells


def seed_rows():
    with open(os.path.join(SOURCE, "src", "automaton", "CellGrid.h"), encoding="utf-8") as header:
        text = header.read()
    block = re.search(r"SeedRows\s*\{(.*?)\};", text, re.S)
    if not block:
        sys.exit("make_icons.py: no SeedRows in src/automaton/CellGrid.h")
    return re.findall(r'"([^"]*)"', block.group(1))


def palette():
    with open(os.path.join(SOURCE, "src", "display", "RenderPass.cpp"), encoding="utf-8") as source:
        text = source.read()
    body = re.search(r"void BuildPalette\(.*?\n\}", text, re.S)
    colours = re.findall(r"MakeColour\((\d+),\s*(\d+),\s*(\d+)\)", body.group(0) if body else "")
    if len(colours) != 8:
        sys.exit("make_icons.py: BuildPalette in src/display/RenderPass.cpp does not list eight colours")
    return [tuple(int(channel) for channel in colour) for colour in colours]


def cells():
    """(x, y, state) of every non-blank seed cell, in tile cells."""
    rows = seed_rows()
    width = max(len(row) for row in rows)
    left, top = (TILE - width) // 2, (TILE - len(rows)) // 2
    return [(left + x, top + y, int(character)) for y, row in enumerate(rows)
            for x, character in enumerate(row) if character.isdigit() and character != "0"]


def svg(colours):
    def hex_colour(colour):
        return "#%02x%02x%02x" % colour
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 %d %d"'
             ' shape-rendering="crispEdges">' % (TILE, TILE),
             '  <title>Langton\'s loops</title>',
             '  <rect width="%d" height="%d" rx="%g" fill="%s"/>' % (TILE, TILE, CORNER, hex_colour(colours[0]))]
    for x, y, state in cells():
        lines.append('  <rect x="%d" y="%d" width="1" height="1" fill="%s"/>' % (x, y, hex_colour(colours[state])))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def inside_tile(x, y):
    """Whether the point (in cells) lies on the rounded tile."""
    nearest_x = min(max(x, CORNER), TILE - CORNER)
    nearest_y = min(max(y, CORNER), TILE - CORNER)
    return (x - nearest_x) ** 2 + (y - nearest_y) ** 2 <= CORNER ** 2


def pixels(size, colours):
    """Rows of RGBA bytes. Cells are whole pixels (the tile is scaled by a whole number and centred);
    only the rounded corners are blended, from 4 by 4 samples a pixel."""
    scale = size // TILE
    margin = (size - TILE * scale) // 2
    state_at = {(x, y): state for x, y, state in cells()}
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            cx, cy = px - margin, py - margin
            if not (0 <= cx < TILE * scale and 0 <= cy < TILE * scale):
                row += bytes(4)
                continue
            hits = sum(inside_tile((cx + (sx + 0.5) / 4) / scale, (cy + (sy + 0.5) / 4) / scale)
                       for sx in range(4) for sy in range(4))
            colour = colours[state_at.get((cx // scale, cy // scale), 0)]
            row += bytes(colour) + bytes([round(255 * hits / 16)])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = zlib.compress(b"".join(b"\0" + row for row in rows), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def read_png(path):
    """Rows of RGBA bytes of a PNG that this script wrote (8-bit RGBA, no filters); None for any other."""
    with open(path, "rb") as picture:
        data = picture.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    position, header, compressed = 8, None, b""
    while position < len(data):
        length, = struct.unpack(">I", data[position:position + 4])
        kind, body = data[position + 4:position + 8], data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    if header is None or header[2:] != (8, 6, 0, 0, 0):
        return None
    width, height = header[:2]
    raw = zlib.decompress(compressed)
    stride = 1 + 4 * width
    if len(raw) != stride * height or any(raw[y * stride] != 0 for y in range(height)):
        return None
    return [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__.strip())
    colours = palette()
    stale = []
    svg_path = os.path.join(HERE, "langton.svg")
    if check:
        with open(svg_path, encoding="utf-8") as current:
            if current.read() != svg(colours):
                stale.append(svg_path)
    else:
        with open(svg_path, "w", encoding="utf-8") as out:
            out.write(svg(colours))
    for size in SIZES:
        path = os.path.join(HERE, "langton-%d.png" % size)
        if check:
            if not os.path.exists(path) or read_png(path) != pixels(size, colours):
                stale.append(path)
        else:
            with open(path, "wb") as out:
                out.write(png(pixels(size, colours)))
    if stale:
        print("out of date (run data/icons/make_icons.py): " + ", ".join(os.path.relpath(path) for path in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
