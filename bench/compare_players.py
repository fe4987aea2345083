#!/usr/bin/env python3
"""Side-by-side speed of zendel-modplay -o on each sound device against the module players people use.

Renders the same modules to 44,100 Hz 16-bit stereo WAVs of the same length with zendel-modplay
(--device gus, sb, dac), openmpt123 --render and xmp -o, several times each, and prints a
table of wall time, CPU time (user + system of the child), real-time factor (seconds of
music per second of wall time) and the ratios against the two peers, each as
min / median / max over the runs. With --instructions it counts instead the instructions of one
run of each under valgrind (callgrind), per output frame, which the machine's load does not move.
A peer that is not installed is skipped, and the table says so. The modules are the embedded one
plus a few generated four-channel ones.

Interpolation matters to the cost, so the peers run with each of their settings beside their
defaults: zendel-modplay's GUS interpolates linearly (as the GF1 does), its DAC and Sound Blaster
mixes take the nearest sample, so compare gus with the peers' linear rows and dac/sb with their
nearest rows (openmpt123 --filter 1/2, default 8-tap sinc; xmp -i nearest/linear, default spline).

Lengths: --seconds takes one or more lengths in seconds, or "song" for one pass of the song (the
players' own end of song: zendel-modplay --loops 1, openmpt123 without repeat, xmp without --loop).
The default, 300 and song, are the lengths people render; at 60 s start-up still weighs in.

usage: compare_players.py [--modplay PATH] [--runs N] [--seconds S|song ...] [--instructions]
                          [--module FILE ...]
"""
import argparse
import os
import pathlib
import random
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
RATE = 44100


# --- generated four-channel modules -------------------------------------------------------

def sample_data(kind, length, rng):
    """Signed 8-bit sample bytes of a simple waveform."""
    out = bytearray()
    for i in range(length):
        if kind == "square":
            v = 90 if (i // 16) % 2 == 0 else -90
        elif kind == "saw":
            v = (i * 4) % 200 - 100
        elif kind == "noise":
            v = rng.randint(-100, 100) * max(0, length - i) // length
        else:  # a decaying triangle
            p = i % 64
            v = (p * 4 - 128 if p < 64 else 128 - p * 4) * max(0, length - i) // length
        out.append(v & 0xFF)
    return bytes(out)


PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def build_module(name, seed, patterns, speed, effects):
    """A ProTracker M.K. module: 31 sample slots, `patterns` patterns played in order."""
    rng = random.Random(seed)
    kinds = ["square", "saw", "noise", "tri", "saw", "square", "tri", "noise"]
    samples = []
    for s in range(8):
        length = rng.choice([800, 1600, 3200, 6400, 12000])
        data = sample_data(kinds[s], length, rng)
        looped = s % 2 == 0
        loop_start = length // 4 if looped else 0
        loop_len = length - loop_start if looped else 2
        samples.append((data, 64 - 4 * s, loop_start, loop_len))
    header = name.encode()[:20].ljust(20, b"\0")
    for s in range(31):
        if s < len(samples):
            data, volume, loop_start, loop_len = samples[s]
            header += b"".ljust(22, b"\0")
            header += struct.pack(">HBBHH", len(data) // 2, 0, volume, loop_start // 2, max(1, loop_len // 2))
        else:
            header += b"".ljust(22, b"\0") + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    header += bytes([patterns, 127]) + bytes(range(patterns)) + bytes(128 - patterns) + b"M.K."
    body = b""
    for p in range(patterns):
        for row in range(64):
            for ch in range(4):
                if p == 0 and row == 0 and ch == 0:
                    sample, period, effect, param = 1, PERIODS[12], 0xF, speed
                elif (row + ch) % (1 + ch % 2) == 0:
                    sample = 1 + (ch * 2 + row // 8 + p) % 8
                    period = PERIODS[(row * 5 + ch * 7 + p * 3) % len(PERIODS)]
                    effect, param = rng.choice(effects)
                else:
                    sample, period = 0, 0
                    effect, param = rng.choice(effects)
                body += struct.pack(">BBBB", (sample & 0xF0) | (period >> 8), period & 0xFF,
                                    ((sample & 0x0F) << 4) | effect, param)
    return header + body + b"".join(s[0] for s in samples)


def generated_modules(directory):
    """Three modules of about a minute or more each: plain notes, effect-heavy, fast."""
    plain = [(0, 0), (0xC, 40), (0, 0)]
    busy = [(0, 0x37), (1, 3), (2, 3), (3, 8), (4, 0x46), (0xA, 0x04), (0xA, 0x20), (0xC, 48)]
    layouts = [("plain", 1, 24, 6, plain), ("effects", 2, 24, 6, busy), ("fast", 3, 48, 3, busy)]
    paths = []
    for name, seed, patterns, speed, effects in layouts:
        path = directory / f"{name}.mod"
        path.write_bytes(build_module(name, seed, patterns, speed, effects))
        paths.append(path)
    return paths


# --- running and timing -------------------------------------------------------------------

def wav_seconds(path):
    """Length of a PCM WAV's data chunk in seconds (other chunks, e.g. LIST, are skipped)."""
    with open(path, "rb") as f:
        riff = f.read(12)
        if len(riff) < 12 or riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
            return None
        byte_rate = None
        while True:
            chunk = f.read(8)
            if len(chunk) < 8:
                return None
            kind, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
            if kind == b"fmt ":
                fmt = f.read(size + (size & 1))
                byte_rate = struct.unpack("<I", fmt[8:12])[0]
            elif kind == b"data":
                if not byte_rate:
                    return None
                # A streaming writer may leave the size unpatched: take what the file holds.
                return min(size, os.path.getsize(path) - f.tell()) / byte_rate
            else:
                f.seek(size + (size & 1), 1)


def timed(command, cwd):
    """Wall and CPU seconds of one child run; raises when it fails."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')[-300:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


SONG = "song"


def players(modplay, seconds, work):
    """(label, command builder, output path) of every player present, for a length in seconds or SONG."""
    song = seconds == SONG
    out = []
    for device, interpolation in (("gus", "linear"), ("sb", "nearest"), ("dac", "nearest")):
        wav = work / f"zendel-modplay-{device}.wav"
        length = ["--loops", "1"] if song else ["--seconds", str(seconds), "--loops", "1000"]
        out.append((f"zendel-modplay {device} ({interpolation})", lambda m, d=device, w=wav, n=length: [
            str(modplay), str(m), "--device", d, *n, "-o", str(w)], lambda m, w=wav: w))
    missing = []
    if shutil.which("openmpt123"):
        length = [] if song else ["--repeat", "-1", "--end-time", str(seconds)]
        for taps, name in ((8, "default, 8-tap sinc"), (2, "linear"), (1, "nearest")):
            # --render writes FILE.wav next to the module.
            out.append((f"openmpt123 ({name})", lambda m, t=taps, n=length: [
                "openmpt123", "--quiet", "--render", "--force", "--output-type", "wav", "--samplerate", str(RATE),
                "--no-float", "--filter", str(t), *n, str(m)],
                lambda m: pathlib.Path(str(m) + ".wav")))
    else:
        missing.append("openmpt123")
    if shutil.which("xmp"):
        wav = work / "xmp.wav"
        length = [] if song else ["--loop", "-t", str(seconds)]
        for interpolation, name in (("spline", "default, spline"), ("linear", "linear"), ("nearest", "nearest")):
            out.append((f"xmp ({name})", lambda m, i=interpolation, w=wav, n=length: [
                "xmp", "--quiet", "--norc", "--nocmd", "-i", i, *n, "-f", str(RATE), "-o", str(w), str(m)],
                lambda m, w=wav: w))
    else:
        missing.append("xmp")
    return out, missing


def instructions(command, cwd):
    """Instructions of one run under valgrind's callgrind (its own output thrown away)."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed under valgrind ({done.returncode})")
    for line in done.stderr.decode(errors="replace").splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip().replace(",", ""))
    raise RuntimeError(f"no instruction count from valgrind for {command[0]}")


def table(rows, header):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def timed_table(modules, entries, runs, work, seconds):
    header = ["module", "player", "music s", "wall s", "CPU s", "x real time (wall)",
              "vs openmpt123 wall / CPU", "vs xmp wall / CPU"]
    rows = []
    for module in modules:
        results = {}
        # Interleaved runs, so a burst of load from elsewhere hits every player alike.
        times = {label: ([], []) for label, _, _ in entries}
        durations = {}
        for _ in range(runs):
            for label, command, output in entries:
                wall, cpu = timed(command(module), work)
                times[label][0].append(wall)
                times[label][1].append(cpu)
                durations[label] = wav_seconds(output(module))
        for label, (walls, cpus) in times.items():
            results[label] = (statistics.median(walls), statistics.median(cpus))
        for label, (walls, cpus) in times.items():
            music = durations[label] or 0.0
            def span(v):
                return f"{min(v):.3f} / {statistics.median(v):.3f} / {max(v):.3f}"
            rt = [music / w for w in walls]
            def ratio(peer):
                if peer not in results or label == peer:
                    return "-"
                pw, pc = results[peer]
                w, c = results[label]
                return f"{pw / w:.2f} / {pc / c:.2f}"
            rows.append([module.stem, label, f"{music:.2f}", span(walls), span(cpus),
                         f"{min(rt):.0f} / {statistics.median(rt):.0f} / {max(rt):.0f}",
                         ratio("openmpt123 (default, 8-tap sinc)"), ratio("xmp (default, spline)")])
    print(f"{runs} runs each, {seconds if seconds == SONG else str(seconds) + ' s'} of music, {RATE} Hz 16-bit "
          f"stereo WAV; times in seconds as min / median / max; ratio = the peer's (default settings) median / this "
          f"median (above 1: this is faster); load average {os.getloadavg()[0]:.1f}")
    table(rows, header)


def instruction_table(modules, entries, work, seconds):
    header = ["module", "player", "music s", "instructions", "per output frame"]
    rows = []
    for module in modules:
        for label, command, output in entries:
            count = instructions(command(module), work)
            music = wav_seconds(output(module)) or 0.0
            frames = music * RATE
            rows.append([module.stem, label, f"{music:.2f}", f"{count:,}",
                         f"{count / frames:.0f}" if frames else "-"])
    print(f"instructions of one run each under valgrind --tool=callgrind, "
          f"{seconds if seconds == SONG else str(seconds) + ' s'} of music, {RATE} Hz 16-bit stereo WAV")
    table(rows, header)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--modplay", default=str(ROOT / "build/release/zendel-modplay"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", nargs="+", default=["300", SONG],
                        help='lengths in seconds, or "song" for one pass of the song (default: 300 song)')
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under valgrind instead of timing (one run each)")
    parser.add_argument("--module", action="append", default=None,
                        help="a module to render (default: the embedded one and three generated ones)")
    args = parser.parse_args()
    # The players run in a scratch folder: a path given relative to here, or a name on PATH, is made
    # absolute first.
    found = shutil.which(args.modplay) if os.sep not in args.modplay else args.modplay
    modplay = pathlib.Path(found or args.modplay).absolute()
    if not os.access(modplay, os.X_OK) or modplay.is_dir():
        sys.exit(f"compare_players: no zendel-modplay at {modplay} (build the release preset first)")
    lengths = []
    for s in args.seconds:
        if s != SONG and not s.isdigit():
            sys.exit(f'compare_players: --seconds takes whole seconds or "{SONG}", not {s}')
        lengths.append(s if s == SONG else int(s))
    if args.instructions and not shutil.which("valgrind"):
        sys.exit("compare_players: --instructions needs valgrind (Debian package valgrind)")

    with tempfile.TemporaryDirectory(prefix="compare-players-") as tmp:
        work = pathlib.Path(tmp)
        if args.module:
            modules = []
            for m in args.module:
                copy = work / pathlib.Path(m).name
                shutil.copyfile(m, copy)
                modules.append(copy)
        else:
            embedded = work / "embedded.mod"
            shutil.copyfile(ROOT / "assets/module.mod", embedded)
            modules = [embedded] + generated_modules(work)
        for seconds in lengths:
            entries, missing = players(modplay, seconds, work)
            for name in missing:
                print(f"{name} is not installed: skipped (Debian package {name})")
            if args.instructions:
                instruction_table(modules, entries, work, seconds)
            else:
                timed_table(modules, entries, args.runs, work, seconds)
            print()


if __name__ == "__main__":
    main()
