#!/usr/bin/python3
"""The application as a musician plays it, measured by hand (never part of CTest), under Xvfb on a
JACK dummy server like the window tests:

- on-screen key press to first output sample: a press of a page key by XTest, stamped with JACK's
  frame clock when it is sent, to the first frame of the application's output above 1e-3 and
  above 1e-5 (median and 99th percentile over 200 presses at 0.3 to 0.8 s, seeded);
- the same for MIDI notes sent by the window tests' probe at known frames, spaced as the presses
  were: what the JACK graph and the synthesiser take without the page. The onset rule counts the
  synthesiser's attack (to 1e-3, or above twice the tail of the note before, which a press soon
  after the last one makes louder) in both figures alike; the application's MIDI input adds one
  period (5.3 ms) on purpose, so the page's own share is its figure less the MIDI figure plus a
  period;
- CPU of the web view's processes (its child and the engine processes below it) while 10 MIDI
  notes a second play, and while idle, in per cent of one core.

    bench/app_latency.py APP PROBE [PRESSES]
"""

import ctypes
import os
import random
import signal
import statistics
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_test as e2e  # noqa: E402

KEY_C4 = (252 + 18 * 0.14 + 7.5 / 29 * (1963 - 23 * 0.14 - 252 - 18 * 0.14), 620)
PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_void_p)


class Listener:
    """A JACK client of our own with one input on the application's first output; it keeps every
    cycle's start frame with its samples, so a frame stamp taken at a press finds its onset."""

    def __init__(self, env, source):
        os.environ.update(JACK_DEFAULT_SERVER=env["JACK_DEFAULT_SERVER"])
        self.jack = ctypes.CDLL("libjack.so.0")
        self.jack.jack_client_open.restype = ctypes.c_void_p
        self.jack.jack_port_register.restype = ctypes.c_void_p
        self.jack.jack_port_get_buffer.restype = ctypes.POINTER(ctypes.c_float)
        self.jack.jack_port_get_buffer.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        self.jack.jack_frame_time.restype = ctypes.c_uint32
        self.jack.jack_frame_time.argtypes = [ctypes.c_void_p]
        self.jack.jack_last_frame_time.restype = ctypes.c_uint32
        self.jack.jack_last_frame_time.argtypes = [ctypes.c_void_p]
        status = ctypes.c_int()
        self.client = self.jack.jack_client_open(b"trell-bench", 1, ctypes.byref(status))
        self.port = self.jack.jack_port_register(ctypes.c_void_p(self.client), b"in", b"32 bit float mono audio",
                                                 ctypes.c_ulong(1), ctypes.c_ulong(0))
        self.blocks, self.lock = [], threading.Lock()
        self.callback = PROCESS(self.process)
        self.jack.jack_set_process_callback(ctypes.c_void_p(self.client), self.callback, None)
        self.jack.jack_activate(ctypes.c_void_p(self.client))
        own = b"trell-bench:in"
        self.jack.jack_connect(ctypes.c_void_p(self.client), source.encode(), own)

    def process(self, frames, _):
        start = self.jack.jack_last_frame_time(self.client)
        data = np.ctypeslib.as_array(self.jack.jack_port_get_buffer(self.port, frames), shape=(frames,)).copy()
        with self.lock:
            self.blocks.append((start, data))
        return 0

    def now(self):
        return self.jack.jack_frame_time(self.client)

    def recording(self):
        """Everything heard so far as (first frame, samples); a cycle this client missed is silence."""
        with self.lock:
            blocks = list(self.blocks)
        first = blocks[0][0]
        samples = np.zeros(blocks[-1][0] + len(blocks[-1][1]) - first, dtype=np.float32)
        for start, data in blocks:
            samples[start - first:start - first + len(data)] = data
        return first, samples

    def close(self):
        self.jack.jack_client_close(ctypes.c_void_p(self.client))


class Pointer:
    """XTest in this process: a press goes out the moment it is stamped, with no program started."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.display = ctypes.c_void_p(self.x11.XOpenDisplay(display.encode()))

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.display)


def web_view_family(pid):
    child = e2e.web_view_child(pid)
    return [child] + e2e.descendants(child) if child else []


def cpu_share(pids, seconds):
    """Per cent of one core the processes use over the next seconds."""
    before = sum(e2e.cpu_seconds(p) for p in pids)
    start = time.monotonic()
    time.sleep(seconds)
    return 100 * (sum(e2e.cpu_seconds(p) for p in pids) - before) / (time.monotonic() - start)


def onset_ms(samples, frame, until, threshold):
    """Milliseconds from frame to the first sample above threshold, or above twice what still sounds
    in the two periods before (a tail of the note before), looking no further than until."""
    before = np.max(np.abs(samples[max(0, frame - 2 * e2e.PERIOD):frame]), initial=0.0)
    above = np.nonzero(np.abs(samples[frame:until]) > max(threshold, 2 * before))[0]
    return above[0] / e2e.RATE * 1000 if len(above) else None


def summary(name, values):
    heard = sorted(v for v in values if v is not None)
    return (f"{name}: median {statistics.median(heard):.1f} ms, p99 {np.percentile(heard, 99):.1f} ms, "
            f"max {heard[-1]:.1f} ms ({len(values) - len(heard)} of {len(values)} unheard)")


def main():
    arguments = [a for a in e2e.own_shared_memory(sys.argv) if a != "--own-shm"]
    e2e.APP, e2e.PROBE = arguments[1], arguments[2]
    presses = int(arguments[3]) if len(arguments) > 3 else 200
    rng = random.Random(26)
    window = e2e.WindowFixture("run")
    with e2e.JackServer() as server, e2e.VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
        e2e.write_plain_state(home)
        app = window.start(server, home, display)
        key = window.at_plane(window.page_area(app), *KEY_C4)
        assert window.press_until_bound(app, key), "the page never bound"
        time.sleep(2.0)
        family = web_view_family(app.process.pid)
        idle = cpu_share(family, 10.0)

        listener = Listener(server.env, app.client + ":out_1")
        pointer = Pointer(display.name)
        pointer.move(*key)
        time.sleep(1.0)
        stamps = []
        gaps = [rng.uniform(0.3, 0.8) for _ in range(presses)]
        for gap in gaps:
            time.sleep(gap - 0.12)
            pointer.button(True)
            stamps.append(listener.now())
            time.sleep(0.12)
            pointer.button(False)
        time.sleep(1.0)
        first, heard = listener.recording()
        listener.close()
        ends = stamps[1:] + [first + len(heard)]
        page = {threshold: [onset_ms(heard, s - first, e - first, threshold) for s, e in zip(stamps, ends)]
                for threshold in (1e-3, 1e-5)}

        # The same notes over MIDI, from frames known exactly and spaced as the presses: the part of
        # the figure above that the synthesiser (its attack) and JACK take.
        starts = [e2e.frames(0.2 + sum(gaps[:k])) for k in range(presses)]
        recording = np.nan_to_num(app.record(0.2 + sum(gaps) + 0.5, [event for f in starts for event in (
            (f, e2e.note_on(60)), (f + e2e.frames(0.12), e2e.note_off(60)))]))[:, 0]
        ends = starts[1:] + [len(recording)]
        midi = {threshold: [onset_ms(recording, f, e, threshold) for f, e in zip(starts, ends)]
                for threshold in (1e-3, 1e-5)}

        notes = []
        for k in range(100):  # 10 s of ten notes a second, over MIDI
            notes += [(e2e.frames(0.5 + k * 0.1), e2e.note_on(60 + k % 12)),
                      (e2e.frames(0.55 + k * 0.1), e2e.note_off(60 + k % 12))]
        finish = app.start_recording(11.0, notes)
        time.sleep(1.0)
        playing = cpu_share(family, 9.0)
        finish()
        app.stop(signal.SIGTERM)

    for threshold in (1e-3, 1e-5):
        print(f"above {threshold:g}:")
        print("  " + summary("page key press to first sample", page[threshold]))
        print("  " + summary("MIDI note to first sample", midi[threshold]))
    print(f"web view CPU: idle {idle:.1f} %, 10 MIDI notes a second {playing:.1f} % of one core "
          f"({len(family)} processes)")


if __name__ == "__main__":
    main()
