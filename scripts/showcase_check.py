#!/usr/bin/env python3
"""Checks what a replayed showcase run wrote: its screenshots and its sound.

  showcase_check.py png GOT.png WANT.png     the pictures match (1 % of the pixels may differ)
  showcase_check.py wav FILE.wav START F...  the music plays from frame START on, and a click
                                              starts at each frame F (frames of 1/60 s, 1 first)

Standard library only. Every input is bounded: files of at most 64 MiB, pictures of at most
8192 pixels a side.
"""
import math
import struct
import sys
import wave
import zlib

MAX_BYTES = 64 << 20
MAX_SIDE = 8192


def fail(message):
    print("showcase_check: " + message, file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """The picture as (width, height, rows of RGBA byte strings); 8-bit RGB or RGBA only."""
    with open(path, "rb") as f:
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        fail(f"{path}: larger than {MAX_BYTES} bytes")
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG file")
    pos, header, idat = 8, None, bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail(f"{path}: no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail(f"{path}: only 8-bit RGB or RGBA pictures without interlacing are read")
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE):
        fail(f"{path}: size {width} x {height} out of bounds")
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    inflater = zlib.decompressobj()
    raw = inflater.decompress(bytes(idat), (stride + 1) * height + 1)
    if len(raw) != (stride + 1) * height:
        fail(f"{path}: the pixel data has the wrong length")
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                fail(f"{path}: unknown row filter {kind}")
        prev = line
        if bpp == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def compare_png(got_path, want_path, max_share=0.01):
    gw, gh, got = read_png(got_path)
    ww, wh, want = read_png(want_path)
    if (gw, gh) != (ww, wh):
        fail(f"{got_path} is {gw} x {gh}, the reference {want_path} {ww} x {wh}")
    # A pixel differs when a colour channel is off by more than a fifth (glyph edges and
    # filtering may shift a little between machines; a misplaced sprite or text does not pass).
    differing = 0
    for g, w in zip(got, want):
        for i in range(0, len(g), 4):
            if max(abs(g[i] - w[i]), abs(g[i + 1] - w[i + 1]), abs(g[i + 2] - w[i + 2])) > 51:
                differing += 1
    share = differing / (gw * gh)
    if share > max_share:
        fail(f"{got_path}: {share:.2%} of the pixels differ from {want_path} "
             f"(at most {max_share:.0%})")
    print(f"{got_path}: matches {want_path} ({share:.2%} of the pixels differ)")


def check_wav(path, start, clicks):
    with wave.open(path, "rb") as w:
        channels, width, rate, count = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        if width != 2 or channels not in (1, 2) or rate <= 0:
            fail(f"{path}: expected 16-bit samples")
        if count * channels * width > MAX_BYTES:
            fail(f"{path}: longer than {MAX_BYTES} bytes")
        raw = w.readframes(count)
    samples = struct.unpack(f"<{count * channels}h", raw)
    left = samples[::channels]

    # The mix of frame F (1 the first) is the F-th sixtieth of a second after the first frame's.
    def at(frame):
        return frame * rate // 60

    def peak(a, b):
        a, b = max(0, a), min(len(left), b)
        return max((abs(s) for s in left[a:b]), default=0) / 32768

    def rms(a, b):
        a, b = max(0, a), min(len(left), b)
        if b <= a:
            return 0.0
        return math.sqrt(sum(s * s for s in left[a:b]) / (b - a)) / 32768

    frame_len = rate // 60
    # Nothing plays before the start: the click of the start button is its first sound.
    if peak(0, at(start) - frame_len) > 0.001:
        fail(f"{path}: sound before frame {start}")
    # Each click starts in its frame (the frame before it is music at most) and is well above
    # the music.
    for f in clicks:
        before = peak(at(f) - frame_len, at(f) - 8)
        during = peak(at(f), at(f) + frame_len)
        if during < 0.4 or before > 0.3:
            fail(f"{path}: no click at frame {f} (peak {during:.2f}, the frame before {before:.2f})")
    # Between the clicks the music goes on: a quiet tone in every half second from the start
    # to the last click.
    busy = set()
    for f in clicks + [start]:
        busy.update(range(at(f) - frame_len, at(f) + 6 * frame_len))
    end = at(max(clicks + [start]))
    for a in range(at(start) + 6 * frame_len, end - rate // 2, rate // 2):
        quiet = [s for i, s in enumerate(left[a:a + rate // 2], a) if i not in busy]
        if not quiet:
            continue
        level = math.sqrt(sum(s * s for s in quiet) / len(quiet)) / 32768
        if not 0.005 < level < 0.3:
            fail(f"{path}: the music is missing or too loud near {a / rate:.2f} s (level {level:.3f})")
    print(f"{path}: silence before frame {start}, music after it, {len(clicks)} clicks in place "
          f"({count / rate:.2f} s)")


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        compare_png(argv[2], argv[3])
    elif len(argv) >= 4 and argv[1] == "wav":
        try:
            frames = [int(a) for a in argv[3:]]
        except ValueError:
            fail("frames must be whole numbers")
        if any(f < 1 for f in frames):
            fail("frames count from 1")
        check_wav(argv[2], frames[0], frames[1:])
    else:
        fail("usage: showcase_check.py png GOT WANT | wav FILE START FRAME...")


if __name__ == "__main__":
    main(sys.argv)
