#!/usr/bin/python3
"""The application started with a window but with no audio device at all (no JACK server, no sound
card): the window says so in the words it writes to standard error, offers the audio settings, and
stays open for the musician to choose a device. The words are read off the screen as a person
reads them, by optical character recognition of a screenshot.

    nodevice_test.py --app APP [--artifacts DIR] [unittest arguments]
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from e2e_test import CLIENT, STARTUP_S, VirtualDisplay, own_shared_memory, wait_until

APP = ARTIFACTS = None
NOTICE = "No audio device"
SETTINGS = "Audio/MIDI Settings"


def words(text):
    return re.findall(r"[a-z0-9]+", text.lower())


@unittest.skipIf(os.path.exists("/dev/snd"), "this machine has a sound card to play through")
class NoDevice(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.display = VirtualDisplay().__enter__()
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, HOME=self.home.name, DISPLAY=self.display.name,
                   JACK_DEFAULT_SERVER=f"trell-e2e-none-{os.getpid()}")
        self.env = env
        self.process = subprocess.Popen([APP], env=env, stdout=self.log, stderr=self.log)

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        self.display.__exit__()
        self.home.cleanup()

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def visible_window(self, name):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                                env=self.env, capture_output=True, text=True)
        ids = result.stdout.split()
        return ids[0] if ids else None

    def geometry(self, window):
        text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env, capture_output=True,
                              text=True).stdout
        values = dict(line.split("=") for line in text.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def screenshot(self, name):
        path = os.path.join(ARTIFACTS or self.home.name, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, capture_output=True)
        return path

    @staticmethod
    def read_text(shot, area):
        """The words in area of the screenshot and their boxes on the screen: light text on the dark
        dialog, turned dark on light and doubled in size, as the recogniser reads best."""
        x, y, w, h = area
        crop = shot + ".crop.png"
        subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-negate", "-scale", "200%", crop],
                       check=True)
        table = subprocess.run(["tesseract", crop, "-", "tsv"], capture_output=True, text=True, check=True).stdout
        os.remove(crop)
        found = []
        for row in table.splitlines()[1:]:
            cells = row.split("\t")
            if len(cells) == 12 and cells[11].strip():
                left, top, width, height = (int(c) for c in cells[6:10])
                found.append((cells[11], (x + (left + width / 2) / 2, y + (top + height / 2) / 2)))
        return found

    def test_the_window_says_there_is_no_device_and_opens_the_audio_settings(self):
        self.assertTrue(wait_until(lambda: self.visible_window(NOTICE) or self.process.poll() is not None, STARTUP_S,
                                   0.2), "no notice appeared:\n" + self.output())
        self.assertIsNone(self.process.poll(), "it quit:\n" + self.output())
        self.assertIsNotNone(self.visible_window(CLIENT), "the instrument's window is not shown")
        said = [line for line in self.output().splitlines() if "no audio device could be opened" in line]
        self.assertEqual(len(said), 1, self.output())

        # The same words as on standard error, read off the screen (a few may be misread).
        # The notice is mapped before it is painted: it is read again until its words are there.
        notice = self.geometry(self.visible_window(NOTICE))
        seen = []

        def painted():
            seen[:] = self.read_text(self.screenshot("nodevice-notice.png"), notice)
            return "opened" in [w for text, _ in seen for w in words(text)]

        wait_until(painted, 10, 0.2)
        shown = [w for text, _ in seen for w in words(text)]
        expected = words(said[0])
        missed = [w for w in expected if w not in shown]
        self.assertLessEqual(len(missed), len(expected) // 10, f"read on the screen: {' '.join(shown)}")
        self.assertIn("no audio device could be opened", " ".join(shown))

        # Its first button opens the framework's audio and MIDI settings, where a device is chosen.
        button = [place for text, place in seen if text.startswith("Settings")]
        self.assertTrue(button, f"no settings button among: {' '.join(shown)}")
        subprocess.run(["xdotool", "mousemove", str(round(button[0][0])), str(round(button[0][1])), "click", "1"],
                       env=self.env, check=True)
        self.assertTrue(wait_until(lambda: self.visible_window(SETTINGS) is not None, 20, 0.2),
                        "the settings did not open:\n" + self.output())
        self.screenshot("nodevice-settings.png")
        self.assertIsNone(self.visible_window(NOTICE))

        # Still an instrument waiting for a device, which quits as asked.
        self.assertIsNone(self.process.poll())
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(20), 0, self.output())


if __name__ == "__main__":
    arguments = own_shared_memory(sys.argv)
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts", help="folder for screenshots")
    known, rest = parser.parse_known_args(arguments[1:])
    APP, ARTIFACTS = known.app, known.artifacts
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(argv=[arguments[0]] + rest, verbosity=2)
