#!/usr/bin/python3
"""The key bed in the real window, under a virtual display: the web view's WebGL is software GL
there, far too slow for the bed's first frame, so the DOM keys stand in for it. Notes played over
JACK MIDI must then cost the web view no more than drawing those keys.

    keybed_test.py --app APP --probe PROBE [--artifacts DIR] [unittest arguments]
"""

import os
import sys
import tempfile
import time
import unittest

import e2e_test as e2e
from e2e_test import JackServer, VirtualDisplay, cpu_seconds, descendants, frames, note_off, note_on, wait_until

NOTES = 20
SPACING_S = 0.15  # a brisk but ordinary pace: about seven notes a second, each held 0.1 s
HELD_S = 0.1


def web_view_cpu(app):
    """CPU seconds used so far by the web view's processes: the framework's child and the
    browser engine's processes that it starts."""
    total = 0.0
    for pid in descendants(app.process.pid):
        try:
            total += cpu_seconds(pid)
        except OSError:
            pass  # a process that ended meanwhile
    return total


class KeyBed(unittest.TestCase):
    start = e2e.Window.start
    page_area = staticmethod(e2e.Window.page_area)
    colours = staticmethod(e2e.Window.colours)

    def settle(self, app):
        """Waits until the page has loaded and given up on the bed: a second in which the web
        view's processes use less than a fifth of a core."""
        def quiet():
            before, start = web_view_cpu(app), time.monotonic()
            time.sleep(1.0)
            return (web_view_cpu(app) - before) / (time.monotonic() - start) < 0.2
        return wait_until(quiet, 40.0, 0.0)

    def test_a_burst_of_notes_costs_the_web_view_little(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start(server, home, display)
            self.assertTrue(self.settle(app), "the web view never came to rest")
            events = []
            for i in range(NOTES):
                events += [(frames(0.2 + i * SPACING_S), note_on(48 + i)),
                           (frames(0.2 + i * SPACING_S + HELD_S), note_off(48 + i))]
            # The last key drawn released comes a poll or two after its note-off.
            seconds = 0.2 + NOTES * SPACING_S + 0.8
            before, start = web_view_cpu(app), time.monotonic()
            finish = app.start_recording(seconds, events)
            time.sleep(seconds / 2)
            self.colours(app, self.page_area(app), os.path.join(e2e.ARTIFACTS or home, "e2e-keybed-burst.png"))
            played = finish()
            load = (web_view_cpu(app) - before) / (time.monotonic() - start)
            print(f"web view CPU during {NOTES} notes: {load * 100:.0f} % of one core", file=sys.stderr)
            self.assertGreater(e2e.level_db(played), -60.0, "the notes did not sound")
            # The DOM keys and the page's polls take under a tenth of a core here; one unseen frame
            # of the software-rendered bed per key change took six or seven cores. The bound is the
            # instrument's budget for its web view while it is played, with room for a loaded machine.
            self.assertLess(load, 0.3)
            self.assertEqual(app.stop(e2e.signal.SIGTERM), 0, app.output())


if __name__ == "__main__":
    arguments = e2e.own_shared_memory(sys.argv)
    parser = e2e.argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", help="folder for screenshots")
    known, rest = parser.parse_known_args(arguments[1:])
    e2e.APP, e2e.PROBE, e2e.ARTIFACTS = known.app, known.probe, known.artifacts
    if known.artifacts:
        os.makedirs(known.artifacts, exist_ok=True)
    unittest.main(argv=[arguments[0]] + rest, verbosity=2)
