"""What the window tests share: skipping and failing, the X libraries, a private Xvfb server, the window."""
import os
import shutil
import subprocess
import sys

SKIP = 77


def skip(why):
    print(f"skipped: {why} (scripts/setup.sh installs xvfb, xdotool and python3-xlib for the tests)")
    sys.exit(SKIP)


def fail(why):
    print(f"FAIL: {why}")
    sys.exit(1)


def NeedX():
    """Skips without Xvfb, xdotool or python3-xlib; returns Xlib's X, display and protocol modules."""
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    try:
        from Xlib import X, display, protocol
    except ImportError:
        # Debian's package is for Debian's python3; another one (a virtualenv's) may be first on PATH.
        if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        skip("python3-xlib is not installed")
    return X, display, protocol


def StartXvfb(display_module, size="1024x768x24"):
    """Starts Xvfb on a free display and returns (process, number); skips when none would start.

    Xvfb servers started at the same moment (parallel test runs) can settle on one display number, and
    the loser's number then answers nothing: a server is taken only once a client has got through to it.
    """
    for _ in range(5):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = os.read(read_fd, 32).decode().strip()
        os.close(read_fd)
        if number and xvfb.poll() is None:
            try:
                display_module.Display(f":{number}").close()
                return xvfb, number
            except Exception:
                pass
        xvfb.kill()
        xvfb.wait()
    skip("Xvfb did not start")


def FindWindow(env, demo):
    """The id of zendel's window once it is shown; fails (with what zendel said) when it never is."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Zendel"], env=env,
                           capture_output=True, text=True, timeout=30)
    window = found.stdout.split()
    if not window:
        demo.kill()
        fail(f"the window did not appear (xdotool: {found.stderr.strip()}): "
             f"{demo.communicate()[1].decode(errors='replace')}")
    return window[0]
