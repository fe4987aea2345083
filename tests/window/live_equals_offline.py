#!/usr/bin/env python3
"""The window live equals the capture offline: zendel runs under Xvfb with SDL's disk audio driver, gets
its answer on the terminal, Esc tapped twice through the X server (XTEST, as a keyboard does) and its
window closed (WM_DELETE_WINDOW, as a window manager does), and writes --record-input. The sound it
handed the device must equal, byte for byte, the WAV data zendel-capture --replay writes for that log,
over the length the window played. Exit 77 (skipped) without Xvfb, xdotool or python3-xlib."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import FindWindow, NeedX, StartXvfb, fail  # noqa: E402


def main():
    if len(sys.argv) != 3:
        fail("usage: live_equals_offline.py ZENDEL ZENDEL_CAPTURE")
    zendel, capture = sys.argv[1], sys.argv[2]
    X, display, protocol = NeedX()

    work = tempfile.mkdtemp(prefix="zendel-live-")
    xvfb, number = StartXvfb(display)
    # A settings file of the user's (a volume turned down) must not reach the test, nor the test's theirs.
    env = dict(os.environ, DISPLAY=f":{number}", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(work, "device.raw"), XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    demo = None
    try:
        log = os.path.join(work, "input.log")
        demo = subprocess.Popen([zendel, "-q", "--record-input", log], cwd=work, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        demo.stdin.write(b"2\n")
        demo.stdin.flush()
        wid = FindWindow(env, demo)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=10)
        for _ in range(2):
            time.sleep(2)
            # Focused again each time: without a window manager nothing keeps the focus there.
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=10)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=10)
        time.sleep(1.5)
        # Closed as a window manager closes it.
        d = display.Display(f":{number}")
        w = d.create_resource_object("window", int(wid))
        protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
        w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        d.flush()
        demo.stdin.close()
        demo.stdin = None
        out, err = demo.communicate(timeout=60)
        d.close()
        err = err.decode(errors="replace")
        if demo.returncode != 0:
            fail(f"zendel exited with {demo.returncode}: {err}")
        if "underrun" in err:
            fail(f"the window's sound ran dry: {err}")
        text = open(log).read()
        keys = re.findall(r"^key \d+ ([0-9A-F]{2})$", text, re.M)
        if keys.count("01") < 2 or keys.count("81") < 2:
            fail(f"the log lacks the two Esc taps (make 01, break 81):\n{text}")
        # xdotool's taps take no time; each change still stays on the port for 20 ms of machine time.
        times = [int(t) for t in re.findall(r"^key (\d+) ", text, re.M)]
        if any(b - a < 20_000_000 for a, b in zip(times, times[1:])):
            fail(f"two key changes less than 20 ms of machine time apart:\n{text}")
        played = re.search(r"^# played (\d+) frames$", text, re.M)
        if not played:
            fail(f"the log does not say how much was played:\n{text}")
        played = int(played.group(1)) * 4
        if played < 4 * 44100 * 4:
            fail(f"the window played only {played // 4} frames")
        rc = subprocess.run([capture, "-q", "--replay", log, "--wav", "replay.wav"], cwd=work,
                            stdout=subprocess.DEVNULL, timeout=120).returncode
        if rc != 0:
            fail(f"zendel-capture --replay exited with {rc}")
        device = open(os.path.join(work, "device.raw"), "rb").read()
        wav = open(os.path.join(work, "replay.wav"), "rb").read()[44:]
        # SDL's disk driver writes silence while the device is still paused, before the window starts
        # it: whole buffers of zeros ahead of the stream.
        lead = next((i for i in range(0, len(device), 4) if device[i:i + 4] != b"\0\0\0\0"), len(device))
        first = next((i for i in range(0, len(wav), 4) if wav[i:i + 4] != b"\0\0\0\0"), len(wav))
        shift = lead - first
        if shift < 0 or len(device) < shift + played or len(wav) < played:
            fail(f"cannot line up the device's {len(device)} bytes with the capture's {len(wav)} (shift {shift})")
        if device[shift:shift + played] != wav[:played]:
            at = next(i for i in range(0, played, 4) if device[shift + i:shift + i + 4] != wav[i:i + 4])
            fail(f"the window's sound differs from the capture's at frame {at // 4} of {played // 4}")
        if any(device[shift + played:]):
            fail("the device played sound beyond what the window says it played")
        print(f"ok: {played // 4} frames ({played / 4 / 44100:.1f} s) identical, {len(keys)} key changes replayed")
    finally:
        if demo and demo.poll() is None:
            demo.kill()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
