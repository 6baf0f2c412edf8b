#!/usr/bin/python3
"""How long the application takes to show its face, started as a musician starts it: under a
virtual display, on a JACK server with its dummy driver, from a fresh HOME. For each run, seconds
from launch to the window being listed, to the face drawn (the web view's area holding thousands of
colours, where the blank view has one: what the window tests wait for; the knobs may still be
missing then) and to the face complete (the first screenshot after which the view stays unchanged,
as an idle face does). A screenshot of the view takes about 50 ms, the resolution of the last two.
A benchmark: prints figures, checks nothing.

    /usr/bin/python3 bench/face_time.py APP [runs]
"""

import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_test import CLIENT, JackServer, VirtualDisplay, own_shared_memory  # noqa: E402

LIMIT_S = 40
QUIET_S = 1.5  # the face idles without drawing: this long unchanged, it is taken as complete


def windows(env):
    """Screen rectangles of the windows named after the application, smallest first."""
    ids = subprocess.run(["xdotool", "search", "--name", f"^{CLIENT}$"], env=env, capture_output=True,
                         text=True).stdout.split()
    areas = []
    for window in ids:
        text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                              text=True).stdout
        values = dict(line.split("=") for line in text.split())
        if "WIDTH" in values and int(values["WIDTH"]) >= 200:
            areas.append(tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
    return sorted(areas, key=lambda a: a[2] * a[3])


def look(env, area):
    """Number of colours within area of the screen, and its pixels' digest."""
    x, y, w, h = area
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "rgb:-"], env=env,
                         capture_output=True).stdout
    if len(raw) != w * h * 3:
        return 0, b""
    pixels = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.uint32)
    colours = len(np.unique((pixels[:, 0] << 16) | (pixels[:, 1] << 8) | pixels[:, 2]))
    return colours, hashlib.sha1(raw).digest()


def one_run(app, server, display):
    """Seconds from launch to the window, to the face drawn and to the face settled, and the mean
    time between two screenshots (the resolution of the last two)."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(server.env, HOME=home, DISPLAY=display.name)
        start = time.monotonic()
        process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        listed = drawn = area = None
        samples = []  # (seconds after launch, digest), once the face is drawn
        try:
            while time.monotonic() - start < LIMIT_S:
                if area is None:
                    areas = windows(env)
                    listed = listed or (time.monotonic() - start if areas else None)
                    # The window is listed before it has its size: its web view's window comes later.
                    area = areas[0] if len(areas) >= 2 else None
                    if area is None:
                        time.sleep(0.01)
                    continue
                when = time.monotonic() - start
                colours, digest = look(env, area)
                if colours > 4000:
                    drawn = drawn or when
                if drawn is not None:
                    samples.append((when, digest))
                    last_change = next(t for t, d in samples if d == samples[-1][1])
                    if when - last_change >= QUIET_S:
                        break
        finally:
            process.terminate()
            process.wait(20)
        if not samples:
            return listed, drawn, None, None
        settled = next(t for t, d in samples if d == samples[-1][1])
        step = (samples[-1][0] - samples[0][0]) / max(1, len(samples) - 1)
        return listed, drawn, settled, step


def main(argv):
    app = argv[1]
    runs = int(argv[2]) if len(argv) > 2 else 10
    results = []
    with JackServer() as server, VirtualDisplay() as display:
        for run in range(runs):
            result = one_run(app, server, display)
            print(f"run {run + 1}: " + ", ".join(f"{name} {value:.2f} s" if value is not None else f"{name} never"
                                                 for name, value in zip(("window", "drawn", "complete", "between shots"),
                                                                        result)))
            results.append(result)
    for index, name in enumerate(("window listed", "face drawn", "face complete", "time between screenshots")):
        values = [r[index] for r in results if r[index] is not None]
        if values:
            print(f"{name}: median {statistics.median(values):.2f} s, {min(values):.2f} to {max(values):.2f} s "
                  f"({len(values)} of {runs} runs)")
    for index, name in ((1, "face drawn"), (2, "face complete")):
        after = [r[index] - r[0] for r in results if r[0] is not None and r[index] is not None]
        if after:
            print(f"{name} after the window: median {statistics.median(after):.2f} s, {min(after):.2f} to "
                  f"{max(after):.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(own_shared_memory(sys.argv)))
