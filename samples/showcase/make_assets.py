#!/usr/bin/env python3
"""Writes the showcase's pictures and sounds with the standard library only (zlib, struct, wave).

Run it again after changing a shape or a tone; the files it writes are checked in.
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, "Resources")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) bytes, y down from the top row."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    with open(path, "wb") as f:
        f.write(png + chunk(b"IEND", b""))


def coverage(inside, x, y, samples=4):
    """Antialiased coverage of a shape: the share of sub-pixel samples inside it."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def star_shape(size, points=5, inner=0.45):
    c = size / 2
    outer_r = size * 0.48

    def inside(px, py):
        dx, dy = px - c, c - py
        r = math.hypot(dx, dy)
        if r > outer_r:
            return False
        angle = (math.atan2(dx, dy) % (2 * math.pi / points)) / (2 * math.pi / points)
        # The edge runs straight from a tip (angle 0 or 1) to a notch (angle 0.5).
        t = abs(angle - 0.5) * 2
        edge = inner * outer_r + (outer_r - inner * outer_r) * t ** 1.6
        return r <= edge

    return inside


def star(path, size=64):
    inside = star_shape(size)

    def pixel(x, y):
        a = coverage(inside, x, y)
        # Warmer towards the centre.
        d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
        return (255, int(230 - 70 * d), int(90 - 60 * d), int(255 * a))

    write_png(path, size, size, pixel)


def rounded(path, width, height, radius, top, bottom):
    def inside(px, py):
        cx = min(max(px, radius), width - radius)
        cy = min(max(py, radius), height - radius)
        return math.hypot(px - cx, py - cy) <= radius

    def pixel(x, y):
        a = coverage(inside, x, y)
        t = y / max(1, height - 1)
        rgb = [int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)]
        return (*rgb, int(255 * a))

    write_png(path, width, height, pixel)


def hills(path, width=100, height=24):
    """Two rows of rolling hills along the bottom of the screen, the far ones lighter."""
    def far(px, py):
        return py >= height * (0.35 + 0.15 * math.sin(px / width * 2 * math.pi * 2 + 1.0))

    def near(px, py):
        return py >= height * (0.6 + 0.15 * math.sin(px / width * 2 * math.pi * 3))

    def pixel(x, y):
        a_near = coverage(near, x, y)
        a_far = coverage(far, x, y)
        rgb = [int(34 * a_near + 46 * (1 - a_near)), int(70 * a_near + 64 * (1 - a_near)),
               int(70 * a_near + 110 * (1 - a_near))]
        return (*rgb, int(255 * max(a_near, a_far)))

    write_png(path, width, height, pixel)


def write_wav(path, seconds, sample, rate=48000):
    frames = bytearray()
    for n in range(int(seconds * rate)):
        v = max(-1.0, min(1.0, sample(n / rate)))
        frames.extend(struct.pack("<h", int(v * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def theme(t):
    # Two bars of a quiet arpeggio, A minor then F major, four notes a second: it loops seamlessly.
    notes = [220.0, 261.63, 329.63, 261.63, 174.61, 220.0, 261.63, 220.0]
    i = int(t * 4) % len(notes)
    local = t * 4 - int(t * 4)
    envelope = min(1.0, local * 20) * (1 - 0.6 * local)
    f = notes[i]
    return 0.12 * envelope * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t))


def click(t):
    # A short bright blip, well above the music.
    return 0.7 * math.exp(-t * 60) * math.sin(2 * math.pi * 1760 * t)


if __name__ == "__main__":
    star(os.path.join(RES, "Textures", "star.png"))
    hills(os.path.join(RES, "Textures", "hills.png"))
    rounded(os.path.join(RES, "Textures", "button.png"), 120, 40, 12, (255, 170, 60), (220, 90, 30))
    rounded(os.path.join(RES, "Textures", "panel.png"), 96, 96, 12, (30, 40, 80), (20, 26, 56))
    write_wav(os.path.join(RES, "Audio", "Theme.wav"), 2.0, theme)
    write_wav(os.path.join(RES, "Audio", "Click.wav"), 0.08, click)
