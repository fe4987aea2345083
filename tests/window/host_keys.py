#!/usr/bin/env python3
"""The window's own keys never reach the program, and Esc does: zendel runs under Xvfb with SDL's disk
audio driver, the answer is typed into the window's DOS screen (the terminal stays silent), then the
window's keys are pressed through the X server (pause, mute, volume, help, scaling, seeks by time and by
part, restart), Esc is tapped and the window closed. The input log must hold the answer and Esc's make
and break codes only, and the settings written at exit must show what the keys did.
Exit 77 (skipped) without Xvfb, xdotool or python3-xlib."""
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
    if len(sys.argv) != 2:
        fail("usage: host_keys.py ZENDEL")
    zendel = sys.argv[1]
    X, display, protocol = NeedX()

    work = tempfile.mkdtemp(prefix="zendel-keys-")
    xvfb, number = StartXvfb(display)
    config = os.path.join(work, "config")
    env = dict(os.environ, DISPLAY=f":{number}", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(work, "device.raw"), XDG_CONFIG_HOME=config)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    demo = None
    try:
        log = os.path.join(work, "input.log")
        # The terminal is open but says nothing: the answer comes from the window.
        demo = subprocess.Popen([zendel, "-q", "--record-input", log], cwd=work, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wid = FindWindow(env, demo)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, timeout=10)
        time.sleep(0.5)

        def keys(*names, pause=0.4):
            for name in names:
                subprocess.run(["xdotool", "key", name], env=env, check=True, timeout=10)
                time.sleep(pause)

        keys("2", "Return")
        time.sleep(2)
        keys("space", "space", "Pause", "Pause", "m", "m", "plus", "minus", "minus", "equal", "F1", "question",
             "F10", "Right", "Left", "Next", "Prior", "Home", "KP_Add", "KP_Subtract")
        time.sleep(1.5)
        keys("Escape")
        time.sleep(1)
        d = display.Display(f":{number}")
        w = d.create_resource_object("window", int(wid))
        protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
        w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        d.flush()
        out, err = demo.communicate(timeout=60)
        d.close()
        err = err.decode(errors="replace")
        if demo.returncode != 0:
            fail(f"zendel exited with {demo.returncode}: {err}")
        text = open(log).read()
        if not re.search(r"^answer 2$", text, re.M):
            fail(f"the answer typed into the window is not in the log:\n{text}")
        codes = re.findall(r"^key \d+ ([0-9A-F]{2})$", text, re.M)
        if codes != ["01", "81"]:
            fail(f"the program got other keys than one Esc tap: {codes}\n{text}")
        settings = open(os.path.join(config, "zendel", "window.conf")).read()
        for want in ("volume = 90", "scaling = integer", "mute = no"):
            if want not in settings:
                fail(f"the settings lack '{want}':\n{settings}")
        print(f"ok: 22 window keys kept from the program, Esc reached it; settings kept:\n{settings}")
    finally:
        if demo and demo.poll() is None:
            demo.kill()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
