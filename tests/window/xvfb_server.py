"""A private Xvfb server for the window tests."""
import os
import subprocess


def StartXvfb(display_module, size="1024x768x24"):
    """Starts Xvfb on a free display and returns (process, number), or (None, "") when none would start.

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
    return None, ""
