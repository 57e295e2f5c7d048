#!/usr/bin/python3
"""Times one start of the program: from its exec to its first frame on screen.

  startwatch.py [--settle S] [--second] [--stop-cmd CMD] [--log FILE] -- PROGRAM [ARGS...]

Starts PROGRAM (its stderr into --log) and watches the screen where the main window
appears, centred on the X display: three rows of the window outside the oscilloscope
(whose picture changes once the first block is drawn), read with XGetImage every
millisecond or so. After --settle seconds the rows as they are then are the window's
picture; the first frame on screen is the first moment they showed it. Then the resident
memory of the process is read; with --second the program is started once more meanwhile
and timed until it ends (a second copy ends at once); then the first is ended (SIGTERM, or
--stop-cmd, run through the shell) and waited for.

The program's own start log (TONVALE_TRACE_START=1: "tonvale start: <ms> ms, thread
cpu <ms> ms: <step> [<monotonic s>]") gives the same moment from the inside: the step "first frame" on the
clock this script starts from (CLOCK_MONOTONIC). Prints one JSON object:
  screen_ms  exec to the picture on screen (null when it never showed)
  log_ms     exec to the program's own first present (null without the log line)
  main_ms    exec to the program's main (null without the log)
  rss_kb     resident memory after --settle seconds
  second_ms, second_rc   the second start's time from exec to its end, its exit code
  rc         exit code
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import re
import signal
import subprocess
import sys
import time

W, H = 428, 186
ROWS = (12, 60, 172)   # above, across and below the oscilloscope (y 81 to 157)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Rows of the root window through Xlib (ctypes: nothing to install)."""

    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x = x
        self.dpy = x.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("startwatch: no X display")
        self.root = x.XDefaultRootWindow(self.dpy)
        s = x.XDefaultScreen(self.dpy)
        self.left = (x.XDisplayWidth(self.dpy, s) - W) // 2
        self.top = (x.XDisplayHeight(self.dpy, s) - H) // 2

    def rows(self):
        out = []
        for y in ROWS:
            img = self.x.XGetImage(self.dpy, self.root, self.left, self.top + y, W, 1,
                                   0xFFFFFFFF, 2)   # AllPlanes, ZPixmap
            if not img:
                return None
            out.append(ctypes.string_at(img.contents.data, img.contents.bytes_per_line))
            self.x.XDestroyImage(img)
        return b"".join(out)


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def read_log(path, t0):
    steps = {}
    try:
        with open(path, errors="replace") as f:
            for line in f:
                m = re.match(r"tonvale start:.*?: (.*) \[([\d.]+)\]\s*$", line)
                if m and m.group(1) not in steps:
                    steps[m.group(1)] = round((float(m.group(2)) - t0) * 1000, 2)
    except OSError:
        pass
    return steps


def wait(pid, seconds):
    """The exit code, or None when the process is still there after `seconds`."""
    until = time.monotonic() + seconds
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() >= until:
            return None
        time.sleep(0.0005)


def spawn(cmd, log_fd):
    null = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
               (os.POSIX_SPAWN_DUP2, log_fd if log_fd is not None else null, 2)]
    t0 = time.monotonic()
    pid = os.posix_spawnp(cmd[0], cmd, os.environ, file_actions=actions)
    os.close(null)
    return t0, pid


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--settle", type=float, default=1.5)
    ap.add_argument("--second", action="store_true")
    ap.add_argument("--stop-cmd")
    ap.add_argument("--log", default=os.devnull)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd[:1] == ["--"] else a.cmd
    if not cmd:
        ap.error("no program")
    screen = Screen()
    before = screen.rows()
    log = os.open(a.log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    t0, pid = spawn(cmd, log)
    os.close(log)

    # Every change of the rows, with the moment the read that saw it began.
    seen = [(t0, before)]
    until = t0 + a.settle
    while True:
        t = time.monotonic()
        if t >= until:
            break
        r = screen.rows()
        if r is not None and r != seen[-1][1]:
            seen.append((t, r))
        time.sleep(0.001)
    final = seen[-1][1]
    screen_ms = None
    if final != before:
        screen_ms = round((next(t for t, r in seen if r == final) - t0) * 1000, 2)
    rss = rss_kb(pid)

    second_ms = second_rc = None
    if a.second:
        t1, pid2 = spawn(cmd, None)
        second_rc = wait(pid2, 30)
        if second_rc is None:
            os.kill(pid2, signal.SIGKILL)
            second_rc = os.waitstatus_to_exitcode(os.waitpid(pid2, 0)[1])
        else:
            second_ms = round((time.monotonic() - t1) * 1000, 2)

    if a.stop_cmd:
        subprocess.run(a.stop_cmd, shell=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    else:
        os.kill(pid, signal.SIGTERM)
    rc = wait(pid, 30)
    if rc is None:
        os.kill(pid, signal.SIGKILL)
        rc = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])

    steps = read_log(a.log, t0) if a.log != os.devnull else {}
    print(json.dumps({"screen_ms": screen_ms, "log_ms": steps.get("first frame"),
                      "main_ms": steps.get("main"), "rss_kb": rss, "second_ms": second_ms,
                      "second_rc": second_rc, "rc": rc}))


if __name__ == "__main__":
    sys.exit(main())
