#!/usr/bin/env python3
"""Writes simple stand-in blobs of the right sizes and formats into assets/.

Used only until the real generators have produced the content."""
import os, struct, sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'assets')
os.makedirs(out, exist_ok=True)

def palette(fn):
    b = bytearray()
    for i in range(256):
        b += bytes(min(63, max(0, v)) for v in fn(i))
    return b

# Module: M.K., three samples, song length 31, 16 patterns, speed 3 / tempo 152 on row 0.
mod = bytearray(20)
lengths = [3174, 3954, 92]
for s in range(31):
    h = bytearray(30)
    if s < 3:
        struct.pack_into('>H', h, 22, lengths[s] // 2)
        h[25] = 64
        if s == 2:
            struct.pack_into('>HH', h, 26, 5, 41)
    mod += h
mod += bytes([31, 127])
order = [i % 16 for i in range(31)] + [0] * 97
mod += bytes(order)
mod += b'M.K.'
def cell(sample, period, effect, param):
    return bytes([(sample & 0x10) | (period >> 8), period & 0xFF, ((sample & 15) << 4) | effect, param])
for p in range(16):
    for r in range(64):
        row = bytearray()
        row += cell(1, 428, 0xF, 3) if (p, r) == (0, 0) else (cell(1, 428, 0, 0) if r % 8 == 0 else bytes(4))
        row += cell(0, 0, 0xF, 152) if (p, r) == (0, 0) else (cell(2, 428, 0, 0) if r % 16 == 8 else bytes(4))
        row += cell(3, [428, 360, 320, 285][(r // 16) % 4], 0, 0) if r % 4 == 0 else bytes(4)
        row += bytes(4)
        mod += row
import math
kick = bytes(int(100 * math.sin(i * 0.2 * (1 - i / 3174))) & 0xFF for i in range(3174))
snare = bytes(((i * 7919) % 255 - 127) * (3954 - i) // 3954 & 0xFF for i in range(3954))
wave = bytes(int(90 * (1 if (i - 10) % 82 < 41 else -1)) & 0xFF for i in range(92))
mod += kick + snare + wave
assert len(mod) == 24688, len(mod)
open(os.path.join(out, 'module.mod'), 'wb').write(mod)

# Countdown strips: six crude digits per strip, index 1 on 0; leftmost column 0.
def strip(digit):
    b = bytearray(1800)
    for d in range(6):
        x0 = d * 15 + 3
        for y in range(3, 17):
            for x in range(x0, x0 + 9):
                edge = y in (3, 16) or x in (x0, x0 + 8)
                if edge and (digit != 1 or x == x0 + 8):
                    b[y * 90 + x] = 1
    return b
main = strip(1) + strip(2) + strip(3) + palette(lambda i: (0, 63, 0) if i == 1 else (0, 0, 0)) + strip(0)
pic_d = bytearray(15000)
for y in range(11, 66):
    for x in range(32, 190):
        pic_d[y * 200 + x] = (x + y) % 24
pic_e = bytes((x * 3 + y * 2) & 0xFF for y in range(64) for x in range(80))
pic_c = bytearray(12800)
for y in range(10, 60):
    for x in range(20, 180):
        pic_c[y * 200 + x] = 1 + ((x // 40) % 2)
main += pic_d + pic_e + pic_c + palette(lambda i: [(0, 0, 0), (60, 58, 48), (40, 38, 30)][i] if i < 3 else (0, 0, 0))
assert len(main) == 41656
open(os.path.join(out, 'main_data.bin'), 'wb').write(main)

pa = bytearray(41600)
for y in range(40, 90):
    for x in range(60, 260):
        pa[y * 320 + x] = 22 if (x // 20) % 2 == 0 else 11
pa += palette(lambda i: (i * 63 // 22,) * 3 if i <= 22 else (0, 0, 0))
open(os.path.join(out, 'picture_a.bin'), 'wb').write(pa)

pb = bytes((x ^ y) & 0xFF for y in range(130) for x in range(320))
pb += palette(lambda i: (i // 4, (i * 3) % 64, 63 - i // 4))
open(os.path.join(out, 'picture_b.bin'), 'wb').write(pb)

ep = bytearray(6880)
for y in range(5, 38):
    for x in range(160):
        if x not in (30, 52, 78, 105, 126):
            ep[y * 160 + x] = 1 + (y * 6) % 253
ep += palette(lambda i: (min(63, i // 3), i // 6, 0))
open(os.path.join(out, 'end_picture.bin'), 'wb').write(ep)

font = bytearray(1024)
for c in range(33, 127):
    font[c * 8:(c + 1) * 8] = bytes([0x7E, 0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00])
open(os.path.join(out, 'font8x8.bin'), 'wb').write(font)

lines = ['%-18s%s' % ('Group Number %d' % i, 'Crew %d' % i) for i in range(1, 31)]
open(os.path.join(out, 'greetings.txt'), 'w').write('\n'.join(lines) + '\n')
