#!/usr/bin/env python3
"""The launcher's own pictures, drawn here and written as TGA files into assets/img.

The build runs it into every folder that holds a launcher (the product's and the window tests').
The brand mark is the runtime's icon (a PNG beside this project) re-encoded; the cover, pads,
memory card, verdict marks, the accessory pak and its cartridges are drawn from plain shapes,
two samples a pixel per axis. The
pad pictures are 24-bit on a flat key colour, as the launcher keys out their background; the
others carry their own alpha.

usage: launcher_art.py ICON.png OUT_DIR
"""
import math
import os
import struct
import sys
import zlib

SLATE = (0x1a, 0x1d, 0x24)
PANEL = (0x2b, 0x30, 0x3b)
AMBER = (0xf5, 0xa8, 0x33)
LIGHT = (0xe8, 0xe8, 0xe4)
KEY = (0xff, 0x00, 0xff)


def read_png_rgba(path):
    """An 8-bit RGBA, non-interlaced PNG (the icon's form) as rows of RGBA bytes."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit('%s: not a PNG' % path)
    pos, idat, w = 8, b'', 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour != 6 or interlace:
                raise SystemExit('%s: only 8-bit RGBA without interlace is read' % path)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


def write_tga(path, w, h, pixels, alpha):
    """Uncompressed true-colour TGA, rows from the top; pixels is a list of (r, g, b, a)."""
    depth = 32 if alpha else 24
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, depth, 0x20 | (8 if alpha else 0))
    body = bytearray()
    for r, g, b, a in pixels:
        body += bytes((b, g, r, a)) if alpha else bytes((b, g, r))
    with open(path, 'wb') as f:
        f.write(header + bytes(body))


def render(w, h, shade, background):
    """shade(x, y) gives (r, g, b, a) or None for the background at one sample point."""
    out = []
    for y in range(h):
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(2):
                for sx in range(2):
                    c = shade(x + (sx + 0.5) / 2, y + (sy + 0.5) / 2) or background
                    for k in range(4):
                        acc[k] += c[k] / 4.0
            out.append(tuple(int(round(v)) for v in acc))
    return out


def rounded_box(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(x, y, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half


def rgba(c, a=255):
    return (c[0], c[1], c[2], a)


def pad(analog):
    def shade(x, y):
        body = rounded_box(x, y, 12, 22, 148, 78, 24) or disc(x, y, 34, 74, 22) or disc(x, y, 126, 74, 22)
        if not body:
            return None
        if rounded_box(x, y, 28, 38, 34, 62, 1.5) or rounded_box(x, y, 19, 47, 43, 53, 1.5):
            return rgba(SLATE)
        for cx, cy in ((126, 38), (126, 62), (114, 50), (138, 50)):
            if disc(x, y, cx, cy, 5.5):
                return rgba(AMBER)
        if analog and (disc(x, y, 62, 70, 9) or disc(x, y, 98, 70, 9)):
            return rgba(SLATE) if not (disc(x, y, 62, 70, 6) or disc(x, y, 98, 70, 6)) else rgba(PANEL)
        if rounded_box(x, y, 66, 46, 76, 50, 2) or rounded_box(x, y, 84, 46, 94, 50, 2):
            return rgba(SLATE)
        return rgba(LIGHT)
    return render(160, 100, shade, rgba(KEY))


def memcard():
    def shade(x, y):
        inside = rounded_box(x, y, 6, 4, 84, 96, 6) and not (x > 64 and y < 4 + (x - 64))
        if not inside:
            return None
        if rounded_box(x, y, 16, 14, 74, 46, 3):
            return rgba(AMBER)
        if 20 <= x < 70 and 80 <= y < 90 and int(x - 20) % 6 < 3:
            return rgba(SLATE)
        return rgba(PANEL)
    return render(90, 100, shade, (0, 0, 0, 0))


def verdict(kind):
    colours = {'ok': (0x46, 0xe3, 0x9b), 'warn': (0xf5, 0xb2, 0x3c), 'bad': (0xe5, 0x4a, 0x40), 'none': (0x80, 0x86, 0x92)}
    c = colours[kind]

    def shade(x, y):
        if kind == 'warn':
            if not (y >= 4 and y <= 29 and abs(x - 16) <= (y - 4) * 0.56 + 1):
                return None
            if rounded_box(x, y, 14.5, 11, 17.5, 21, 1) or disc(x, y, 16, 25, 1.8):
                return rgba(SLATE)
            return rgba(c)
        if not disc(x, y, 16, 16, 14):
            return None
        mark = {'ok': near_segment(x, y, 9, 16.5, 14, 21.5, 2.2) or near_segment(x, y, 14, 21.5, 23, 11, 2.2),
                'bad': near_segment(x, y, 10.5, 10.5, 21.5, 21.5, 2.2) or near_segment(x, y, 21.5, 10.5, 10.5, 21.5, 2.2),
                'none': near_segment(x, y, 10, 16, 22, 16, 2.2)}[kind]
        return rgba(SLATE) if mark else rgba(c)
    return render(32, 32, shade, (0, 0, 0, 0))


CARTRIDGES = {'empty': (0x80, 0x86, 0x92), 'red': (0xe0, 0x3a, 0x2f), 'blue': (0x2e, 0x7d, 0xff),
              'yellow': (0xf5, 0xc5, 0x2e), 'green': (0x46, 0xb8, 0x5a)}


def cartridge(kind):
    """A handheld cartridge seen from the front: a shell with a cut corner, ridges and a label."""
    c = CARTRIDGES[kind]

    def shade(x, y):
        if not rounded_box(x, y, 4, 2, 44, 54, 3) or (x > 36 and y < 2 + (x - 36)):
            return None
        if rounded_box(x, y, 9, 14, 39, 40, 2):
            return rgba(c)
        if 8 <= x < 40 and 5 <= y < 10 and int(x - 8) % 4 < 2:
            return rgba(SLATE)
        return rgba(PANEL if kind == 'empty' else LIGHT)
    return render(48, 56, shade, (0, 0, 0, 0))


def tpak():
    """The transfer pak: a body with the cartridge slot along its top and the plug below."""
    def shade(x, y):
        if rounded_box(x, y, 28, 96, 60, 110, 3):
            return rgba(SLATE)
        if not rounded_box(x, y, 6, 10, 82, 98, 8):
            return None
        if rounded_box(x, y, 16, 16, 72, 26, 2):
            return rgba(SLATE)
        if rounded_box(x, y, 22, 44, 66, 74, 4):
            return rgba(AMBER)
        return rgba(PANEL)
    return render(88, 112, shade, (0, 0, 0, 0))


def boxart():
    def shade(x, y):
        t = y / 240.0
        base = tuple(int(SLATE[k] + (PANEL[k] - SLATE[k]) * t) for k in range(3))
        r = math.hypot(x - 120, y - 120)
        if r <= 84:
            if r <= 14:
                return rgba(SLATE)
            if r <= 22:
                return rgba(LIGHT)
            glow = 0.75 + 0.25 * math.cos(math.atan2(y - 120, x - 120) * 2)
            return rgba(tuple(int(AMBER[k] * glow) for k in range(3)))
        return rgba(base)
    return render(240, 240, shade, rgba(SLATE))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    icon, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    w, h, rows = read_png_rgba(icon)
    brand = [tuple(row[i:i + 4]) for row in rows for i in range(0, w * 4, 4)]
    write_tga(os.path.join(out, 'brand_psx.tga'), w, h, brand, True)
    write_tga(os.path.join(out, 'boxart.tga'), 240, 240, boxart(), True)
    write_tga(os.path.join(out, 'pad.tga'), 160, 100, pad(True), False)
    write_tga(os.path.join(out, 'pad_analog.tga'), 160, 100, pad(True), False)
    write_tga(os.path.join(out, 'pad_digital.tga'), 160, 100, pad(False), False)
    write_tga(os.path.join(out, 'memcard.tga'), 90, 100, memcard(), True)
    for kind in ('ok', 'warn', 'bad', 'none'):
        write_tga(os.path.join(out, 'verdict_%s.tga' % kind), 32, 32, verdict(kind), True)
    for kind in CARTRIDGES:
        write_tga(os.path.join(out, 'cart_%s.tga' % kind), 48, 56, cartridge(kind), True)
    write_tga(os.path.join(out, 'tpak_empty.tga'), 88, 112, tpak(), True)


if __name__ == '__main__':
    main()
