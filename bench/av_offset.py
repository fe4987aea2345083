#!/usr/bin/python3
"""A/V offset, underruns, key-to-picture latency and CPU of the windowed demo over a whole run.

Runs zendel on a private Xvfb with SDL's disk audio driver, answers the prompt, switches the window to
pure integer scaling (F10: the 320x200 picture pixel for pixel in a 320x240 window) and then watches it
from outside the process:
  - the sound: the disk driver's file grows by one device buffer per callback; what the listener hears
    at wall time t is the file's length at the last growth, less that buffer, plus the time since;
  - the picture: the window's pixels, read through the X server every few milliseconds, are looked up
    in zendel-capture's lossless video of the same run (one frame per retrace, k/70 s of machine time).
A picture found in exactly one retrace of the video gives a sample: its machine time minus the machine
time of the sound heard at that moment (negative: the picture is behind; within one retrace, 0 to
-14.3 ms, is in step). Once the end picture is up, Esc is pressed and the time until the window changes
is the key-to-picture latency. Needs xvfb, xdotool, python3-xlib, ffmpeg (and stress-ng for --load).

usage: bench/av_offset.py ZENDEL ZENDEL_CAPTURE [--cores 0,1] [--load N] [--label TEXT]
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RATE = 44100
BUFFER = 512  # the window's device buffer, in frames (both builds ask for 512)


def now():
    return time.monotonic()


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zendel")
    ap.add_argument("capture")
    ap.add_argument("--cores", default="", help="taskset CPU list for the demo (and the load)")
    ap.add_argument("--load", type=int, default=0, help="stress-ng CPU workers on the same cores")
    ap.add_argument("--label", default="")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    a = ap.parse_args()
    a.zendel, a.capture = os.path.abspath(a.zendel), os.path.abspath(a.capture)
    from Xlib import X, display  # python3-xlib

    work = tempfile.mkdtemp(prefix="zendel-av-")
    r_fd, w_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                            pass_fds=(w_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w_fd)
    disp = ":" + os.read(r_fd, 32).decode().strip()
    os.close(r_fd)
    raw = os.path.join(work, "device.raw")
    env = dict(os.environ, DISPLAY=disp, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    for k in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(k, None)
    taskset = ["taskset", "-c", a.cores] if a.cores else []
    load = None
    if a.load:
        load = subprocess.Popen(taskset + ["stress-ng", "--cpu", str(a.load), "--timeout", "600"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    help_text = subprocess.run([a.zendel, "--help"], capture_output=True, text=True).stdout
    log = os.path.join(work, "input.log")
    args = [a.zendel, "-q", "--window", "320x240"] + (["--record-input", log] if "--record-input" in help_text else [])
    demo = subprocess.Popen(taskset + args, cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    answered = now()
    demo.stdin.write(b"2\n")
    demo.stdin.flush()
    wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Zendel"], env=env,
                         capture_output=True, text=True, timeout=60).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=10)
    subprocess.run(["xdotool", "key", "F10"], env=env, timeout=10)
    cpu_start = (now(), cpu_seconds(demo.pid))
    cpu = None

    sizes = []  # (wall, bytes) at each growth of the device file
    stop = threading.Event()

    def watch_sound():
        last = -1
        while not stop.is_set():
            try:
                n = os.stat(raw).st_size
            except FileNotFoundError:
                n = 0
            if n != last:
                sizes.append((now(), n))
                last = n
            time.sleep(0.0005)

    sound = threading.Thread(target=watch_sound, daemon=True)
    sound.start()
    d = display.Display(disp)
    win = d.create_resource_object("window", int(wid))
    shots = []  # (wall, md5 of the 320x200 RGB picture)

    def grab():
        t0 = now()
        data = win.get_image(0, 20, 320, 200, X.ZPixmap, 0xFFFFFFFF).data
        t1 = now()
        rgb = bytearray(320 * 200 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return (t0 + t1) / 2, hashlib.md5(rgb).hexdigest()

    # The end picture: the window holds one picture for 5 s (the end scene's last drop is 1 s apart).
    latency = None
    held_since, held_md5 = now(), None
    try:
        while demo.poll() is None:
            t, h = grab()
            shots.append((t, h))
            if h != held_md5:
                held_md5, held_since = h, t
            elif t - held_since > 5 and t - answered > 100 and latency is None:
                cpu = (cpu_seconds(demo.pid) - cpu_start[1]) / (now() - cpu_start[0])
                pressed = now()
                subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=10)
                while True:
                    try:
                        t2, h2 = grab()
                    except Exception:  # the window is gone
                        t2, h2 = now(), None
                    if h2 != held_md5:
                        latency = t2 - pressed
                        break
                    time.sleep(0.001)
                break
            time.sleep(0.004)
    except Exception:
        pass
    try:
        _, err = demo.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        demo.kill()
        _, err = demo.communicate()
    stop.set()
    sound.join()
    if load:
        load.kill()
        load.wait()
    err = err.decode(errors="replace")
    # The reference: the same run headless (the window's own log when it writes one; else a run that
    # presses Esc where the window did, which only the pictures before it need).
    ref = os.path.join(work, "ref.mkv")
    cmd = [a.capture, "-q", "--video", ref, "--wav", os.path.join(work, "ref.wav")]
    if os.path.exists(log):
        text = open(log).read()
        cmd += ["--replay", log]
        m = re.search(r"^# time (\S+)", text, re.M)
        if m:
            cmd += ["--time", m.group(1)]
    subprocess.run(cmd, cwd=work, check=True)
    md5s = subprocess.run(["ffmpeg", "-v", "error", "-i", ref, "-an", "-f", "framemd5", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, text=True, check=True).stdout
    where = {}
    for line in md5s.splitlines():
        if line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split(",")]
        k, h = int(parts[1]), parts[5]
        where.setdefault(h, []).append(k)
    # The device file against the stream: the disk driver writes silence while the device is paused,
    # before the stream starts (whole buffers of it).
    wav = open(os.path.join(work, "ref.wav"), "rb").read()[44:]
    dev = open(raw, "rb").read()
    lead_dev = next((i for i in range(0, len(dev), 4) if dev[i:i + 4] != b"\0\0\0\0"), 0) // 4
    lead_wav = next((i for i in range(0, len(wav), 4) if wav[i:i + 4] != b"\0\0\0\0"), 0) // 4
    shift = max(0, lead_dev - lead_wav)

    def heard_ns(t):
        # The last growth at or before t.
        lo, hi = 0, len(sizes) - 1
        if hi < 0 or sizes[0][0] > t:
            return None
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if sizes[mid][0] <= t:
                lo = mid
            else:
                hi = mid - 1
        t0, n = sizes[lo]
        frames = n // 4 - shift - BUFFER + min(BUFFER, (t - t0) * RATE)
        return frames * 1e9 / RATE

    offsets = []
    for t, h in shots:
        ks = where.get(h)
        if not ks or len(ks) != 1:
            continue
        heard = heard_ns(t)
        if heard is None or heard <= 0:
            continue
        offsets.append((ks[0] * 1e9 / 70 - heard) / 1e6)
    under = re.search(r"(\d+) audio underruns?", err)
    print(f"== {a.label or a.zendel} (cores {a.cores or 'all'}, load {a.load})")
    if offsets:
        offsets.sort()
        worst = max(offsets, key=abs)
        spread = [o for o in offsets if -14.3 <= o <= 0]
        print(f"A/V offset (picture minus sound), {len(offsets)} samples: median {statistics.median(offsets):+.1f} ms, "
              f"worst {worst:+.1f} ms, 5%..95% {offsets[len(offsets) // 20]:+.1f}..{offsets[-1 - len(offsets) // 20]:+.1f} ms, "
              f"{100 * len(spread) / len(offsets):.0f}% within one retrace behind")
    else:
        print("A/V offset: no picture matched the capture")
    print(f"underruns: {under.group(1) if under else 0}" + (f" ({err.strip()})" if under else ""))
    print(f"key to picture (Esc on the end picture): {latency * 1e3:.0f} ms" if latency else "key to picture: not measured")
    print(f"CPU of the window process: {100 * cpu:.1f}% of one core from the first picture to the end picture"
          if cpu is not None else "CPU: not measured")
    print(f"device file: {len(dev) // 4} frames, stream shift {shift} frames; {len(shots)} screenshots")
    if a.keep:
        print("kept", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    xvfb.kill()
    xvfb.wait()


if __name__ == "__main__":
    main()
