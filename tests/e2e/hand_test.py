#!/usr/bin/python3
"""The window as a musician's hand meets it: right-clicks, the ways a browser goes back, and drags
that leave the window, with real X input on the application's own web view (WebKitGTK), which
Chromium's page tests cannot show.

    hand_test.py --app APP --probe PROBE [--artifacts DIR] [unittest arguments]
"""

import os
import signal
import subprocess
import tempfile
import time

import numpy as np

import e2e_test as e2e
from e2e_test import JackServer, VirtualDisplay, frames, mono, note_off, note_on, pitch_hz, saved_state

DRIVE = (178, 161)  # centres on the art plane
PITCH_WHEEL = (125, 543)
PRESET_BOX = (1021, 208)
WOOD = (1000, 730)  # below the keys, where nothing answers a click
KEY_C4 = (252 + 18 * 0.14 + 7.5 / 29 * (1963 - 23 * 0.14 - 252 - 18 * 0.14), 620)


def saved_param(home, name):
    return float(next(p.get("value") for p in saved_state(home).iter("PARAM") if p.get("id") == name))


def screen(app, name):
    """A screenshot of the whole display as an array, also saved under the artifacts folder."""
    path = os.path.join(e2e.ARTIFACTS or tempfile.gettempdir(), f"hand-{name}.png")
    subprocess.run(["import", "-window", "root", path], env=app.env, check=True, capture_output=True)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(1000, 1600, 3).astype(np.int16)


def changed_share(before, after, x, y, w, h):
    """Share of the pixels in the rectangle whose colour changed clearly between two screenshots."""
    a, b = before[y:y + h, x:x + w], after[y:y + h, x:x + w]
    return float(np.mean(np.max(np.abs(a - b), axis=2) > 48))


class Hand(e2e.WindowFixture):
    def start_bound(self, server, home, display):
        """The application with its face bound to the processor, so the face's input reaches it."""
        app = self.start(server, home, display)
        self.assertTrue(self.press_until_bound(app, self.at_plane(self.page_area(app), *KEY_C4)),
                        "no key press on the page sounded:\n" + app.output())
        return app

    def frame(self, app):
        """Screen rectangle of the whole window, its title bar included."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window(app)], env=app.env,
                                  capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def glide(self, app, start, end, steps):
        """Moves the pointer from start to end in even steps, as a hand does, button state unchanged."""
        for i in range(1, steps + 1):
            self.pointer(app, "mousemove", round(start[0] + (end[0] - start[0]) * i / steps),
                         round(start[1] + (end[1] - start[1]) * i / steps))
            time.sleep(0.02)

    def test_right_click_shows_no_menu_and_nothing_leaves_the_face(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start_bound(server, home, display)
            area = self.page_area(app)
            for name, place in (("back", DRIVE), ("key-bed", KEY_C4), ("knob", DRIVE), ("preset-box", PRESET_BOX)):
                with self.subTest(on=name):
                    x, y = self.at_plane(area, *place)
                    self.pointer(app, "mousemove", x, y)
                    time.sleep(0.6)  # a tooltip shown on entering is part of the picture before
                    if name == "back":
                        # A browser's ways back: its keys, and a click where its menu's "Back" would be
                        # after a right-click (the first item, below and right of the pointer).
                        self.pointer(app, "click", 3)
                        time.sleep(0.5)
                        self.pointer(app, "mousemove", x + 20, y + 12, "click", 1)
                        time.sleep(0.5)
                        self.pointer(app, "mousemove", x, y, "key", "alt+Left", "key", "BackSpace", "key", "F5",
                                     "key", "ctrl+r")
                        time.sleep(2.0)
                        shot = os.path.join(e2e.ARTIFACTS or home, "hand-after-back.png")
                        self.assertGreater(self.colours(app, area, shot), 4000, "the face left the window")
                        continue
                    before = screen(app, f"{name}-before")
                    self.pointer(app, "click", 3)
                    time.sleep(1.0)
                    after = screen(app, f"{name}-right-click")
                    # The web view's menu opens below and right of the pointer, about 110 x 100 pixels.
                    self.assertLess(changed_share(before, after, x + 4, y + 4, 100, 90), 0.05)
                    # A menu left open would take the next click: a click on the bare wood closes it.
                    self.pointer(app, "mousemove", *self.at_plane(area, *WOOD), "click", 1)
                    time.sleep(0.5)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())

    def test_drive_dragged_far_above_the_window_ends_at_its_top(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start_bound(server, home, display)
            # Room above the window for a hand to go 250 pixels past its top.
            self.pointer(app, "windowmove", self.window(app), self.frame(app)[0], 300)
            self.assertTrue(e2e.wait_until(lambda: self.frame(app)[1] >= 290, 5.0), self.frame(app))
            knob = self.at_plane(self.page_area(app), *DRIVE)
            self.pointer(app, "mousemove", *knob, "click", 1, "key", "Home")  # Drive at 0
            time.sleep(0.5)
            self.pointer(app, "mousedown", 1)
            target = (knob[0], self.frame(app)[1] - 250)
            self.glide(app, knob, target, 40)
            time.sleep(0.3)
            screen(app, "drive-above-the-window")  # the tooltip still follows
            self.pointer(app, "mouseup", 1)
            time.sleep(0.5)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())
            self.assertEqual(saved_param(home, "mDriveA"), 10.0)  # the knob's range is 0 to 10

    def test_pitch_wheel_bends_outside_the_window_and_springs_back_when_released_there(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            e2e.write_plain_state(home)
            app = self.start_bound(server, home, display)
            wheel = self.at_plane(self.page_area(app), *PITCH_WHEEL)
            outside = (self.frame(app)[0] - 60, wheel[1])
            finish = app.start_recording(6.0, [(frames(0.2), note_on(69)), (frames(5.9), note_off(69))])
            begun = time.monotonic()
            time.sleep(0.5)
            self.pointer(app, "mousemove", *wheel, "mousedown", 1)
            self.glide(app, wheel, outside, 10)  # sideways: no change
            self.glide(app, outside, (outside[0], outside[1] - 40), 4)  # up, outside the window
            bent_from = time.monotonic() - begun
            time.sleep(2.0)
            self.pointer(app, "mouseup", 1)
            released_at = time.monotonic() - begun
            recording = finish()
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())

            # Forty pixels up is a quarter of the wheel's travel: half its range up, a tone or so.
            bent = pitch_hz(mono(recording, bent_from + 0.4, released_at - 0.5), 400, 560)
            self.assertGreater(bent, 450.0, "the wheel stopped following outside the window")
            back = pitch_hz(mono(recording, released_at + 0.6, 5.8), 400, 560)
            self.assertAlmostEqual(back, 440.0, delta=1.0)
            self.assertEqual(saved_param(home, "pitchWheel"), 0.0)


if __name__ == "__main__":
    e2e.main()
