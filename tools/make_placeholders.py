#!/usr/bin/env python3
"""Writes a stand-in music module of the right size and format into assets/.

Used only until the music generator has produced the module; the pictures, font and texts
come from tools/art/gen_art."""
import os, struct, sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'assets')
os.makedirs(out, exist_ok=True)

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
