#!/usr/bin/python3
"""The application as a user runs it: started as the README says, on a JACK server with its dummy
driver, played over JACK MIDI by our probe client, which records its outputs. Every run has its own
JACK server and a fresh HOME; the window cases have their own virtual display.

    e2e_test.py --app APP --probe PROBE [unittest arguments, e.g. a test class]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import numpy as np

APP = PROBE = ARTIFACTS = None
CLIENT = "Tarnwick Veltane Trell"
RATE = 48000
PERIOD = 256
DEFAULT_PROGRAM = 27
BASS = 9  # two factory presets whose colours differ clearly from each other and the default
KEYS = 3

# A saved state of the default preset made plain: one oscillator, no drift, no glide, no unison,
# no modulation and no effects, so a note's pitch is its tuning and nothing else.
PLAIN = {"oscAFreq": 0, "drift": 0, "detune": 0, "unison": 0, "glide": 0, "glideMode": 0, "mixB": 0, "mixNoise": 0,
         "oscASync": 0, "pmToFreqA": 0, "lfoAmount": 0, "fxOn": 0}

STARTUP_S = 40  # generous: a loaded machine may start the application slowly
QUIT_S = 15


def wait_until(predicate, timeout_s, step_s=0.05):
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step_s)
    return predicate()


def note_on(note, velocity=100):
    return bytes([0x90, note, velocity])


def note_off(note):
    return bytes([0x80, note, 0])


def program_change(program):
    return bytes([0xC0, program])


def frames(seconds):
    return int(round(seconds * RATE))


class JackServer:
    """jackd with its dummy driver under a server name of its own. With the rights for it (root),
    the server runs its cycle in real time: without, a loaded machine (a CI runner, a shared build
    host) keeps clients from their cycles often enough to lose MIDI events and blocks of audio.
    Where real time is refused it runs without, as a user's plain `jackd --no-realtime` does. Its
    client timeout is long, so a slow client is not thrown out."""

    count = 0

    def __init__(self):
        JackServer.count += 1
        self.name = f"trell-e2e-{os.getpid()}-{JackServer.count}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        self.process = None
        self.log = tempfile.TemporaryFile()

    def __enter__(self):
        modes = (["--realtime"], ["--no-realtime"]) if os.geteuid() == 0 else (["--no-realtime"],)
        for mode in modes:
            self.process = subprocess.Popen(
                ["jackd"] + mode + ["--timeout", "5000", "-n", self.name, "-d", "dummy", "-r", str(RATE), "-p",
                                    str(PERIOD)], env=self.env, stdout=self.log, stderr=self.log)
            if wait_until(lambda: "system:playback_1" in self.ports() or self.process.poll() is not None, 20, 0.1) \
                    and self.process.poll() is None:
                return self
            self.stop()
        self.log.close()
        raise RuntimeError("the JACK server did not start")

    def ports(self):
        result = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout.splitlines() if result.returncode == 0 else []

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __exit__(self, *args):
        self.stop()
        self.log.close()
        # The server leaves one semaphore file per client behind; unique names would pile them up.
        for entry in os.listdir("/dev/shm"):
            if entry.startswith("jack_sem.") and f"_{self.name}_" in entry:
                os.remove(os.path.join("/dev/shm", entry))


class VirtualDisplay:
    """Xvfb on a display number it picks itself, so two runs never share one."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.name = ":" + pipe.readline().strip()
        return self

    def __exit__(self, *args):
        self.process.terminate()
        self.process.wait(10)


class App:
    """One run of the application, with HOME in `home`; under `display` when one is given."""

    def __init__(self, server, home, display=None):
        self.server, self.home = server, home
        env = dict(server.env, HOME=home)
        env.pop("DISPLAY", None)
        if display is not None:
            env["DISPLAY"] = display.name
        self.env = env
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([APP], env=env, stdout=self.log, stderr=self.log)
        self.client = self.midi = None

    def wait_for_ports(self, client=CLIENT):
        """Waits for the audio outputs and the MIDI input of the client JACK named `client`."""
        midi = client.replace(CLIENT, CLIENT + " MIDI", 1)
        wanted = {client + ":out_1", client + ":out_2", midi + ":midi_in"}
        if not wait_until(lambda: wanted <= set(self.server.ports()) or self.process.poll() is not None,
                          STARTUP_S, 0.2) or self.process.poll() is not None:
            raise AssertionError(f"no JACK ports {sorted(wanted)}; output:\n{self.output()}\n"
                                 f"JACK server:\n{self.server.output()[-3000:]}\nports: {self.server.ports()}")
        self.client, self.midi = client, midi
        return self

    def record(self, seconds, events=()):
        """Records `seconds` of the outputs while sending (frame, bytes) events; (frames, 2) floats."""
        return self.start_recording(seconds, events)()

    def start_recording(self, seconds, events=()):
        """Starts a recording as `record` does; returns the function that waits for it and gives it."""
        out = tempfile.NamedTemporaryFile(suffix=".f32")
        arguments = [PROBE, self.client, self.midi, repr(seconds), out.name]
        arguments += [f"{frame / RATE!r}:" + ",".join(f"{b:x}" for b in data) for frame, data in events]
        probe = subprocess.Popen(arguments, env=self.server.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)

        def finish():
            with out:
                _, errors = probe.communicate(timeout=seconds * 4 + 60)
                if probe.returncode != 0:
                    raise AssertionError(f"the probe failed: {errors}\napplication output:\n{self.output()}")
                return mark_stale_blocks(np.fromfile(out.name, dtype=np.float32).reshape(-1, 2))

        return finish

    def stop(self, sig):
        """Sends `sig` and returns the exit code (negative: killed by a signal; None: still running)."""
        self.process.send_signal(sig)
        return self.wait()

    def wait(self, timeout_s=QUIT_S):
        try:
            return self.process.wait(timeout_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def __del__(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


# ---- measures -------------------------------------------------------------------------------------

def mark_stale_blocks(x):
    """A cycle the application could not run in leaves its last block in its output ports: the
    recording repeats that block exactly, which real sound never does. Such blocks become NaN,
    like the cycles the probe itself missed."""
    for start in range(PERIOD, len(x) - PERIOD + 1, PERIOD):
        block = x[start:start + PERIOD]
        if np.array_equal(block, x[start - PERIOD:start]) and np.any(block != 0):
            x[start:start + PERIOD] = np.nan
    return x


def mono(x, start_s, end_s):
    return x[frames(start_s):frames(end_s), 0].astype(np.float64)


# A cycle missed on a loaded machine is NaN in a recording: levels leave it out, the pitch is taken
# from windows without one where there are such, and the other spectral measures see it as a short
# gap of silence, which leaves their peaks in place.

def level_db(x):
    return 20 * np.log10(np.sqrt(np.nanmean(np.square(x))) + 1e-12)


def pitch_hz(x, low_hz, high_hz):
    """Frequency of the strongest partial between low_hz and high_hz: the median over windows of
    0.3 s, each by a Hann window, a zero-padded FFT and parabolic interpolation of the log magnitude
    around the peak bin. The median keeps a dropout of a loaded machine from moving the result."""
    width, hop = frames(0.3), frames(0.1)
    windows = [x[start:start + width] for start in range(0, len(x) - width + 1, hop)]
    whole = [w for w in windows if not np.isnan(w).any()] or [np.nan_to_num(w) for w in windows]
    return float(np.median([partial_hz(w, low_hz, high_hz) for w in whole]))


def partial_hz(x, low_hz, high_hz):
    size = 1 << 21
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), size))
    bins = np.fft.rfftfreq(size, 1 / RATE)
    band = np.nonzero((bins > low_hz) & (bins < high_hz))[0]
    peak = band[np.argmax(spectrum[band])]
    a, b, c = np.log(spectrum[peak - 1:peak + 2])
    return bins[peak] + 0.5 * (a - c) / (a - 2 * b + c) * (bins[1] - bins[0])


def onset_frames(x, event_frame, threshold=1e-3):
    """Frames from an event to the first sample above threshold, or above twice what still sounds
    in the period before the event (a tail of the note before)."""
    x = np.nan_to_num(x)
    before = np.max(np.abs(x[max(0, event_frame - PERIOD):event_frame, 0]), initial=0.0)
    above = np.nonzero(np.abs(x[event_frame:, 0]) > max(threshold, 2 * before))[0]
    return int(above[0]) if len(above) else None


def partial_profile(x):
    """Levels of the partials of note 69 and its lower octaves (multiples of 55 Hz up to 2.2 kHz),
    each the strongest bin within 1.5 % of its frequency, in dB relative to the strongest partial
    and floored 40 dB below it: the colour of a sound, independent of its loudness and of the small
    pitch wander of an analogue voice."""
    size = 1 << 20
    spectrum = np.abs(np.fft.rfft(np.nan_to_num(x) * np.hanning(len(x)), size))
    bins = np.fft.rfftfreq(size, 1 / RATE)
    levels = np.array([20 * np.log10(np.max(spectrum[(bins > 55 * k * 0.985) & (bins < 55 * k * 1.015)]) + 1e-20)
                       for k in range(1, 41)])
    return np.maximum(levels - np.max(levels), -40)


def profile_distance_db(a, b):
    return float(np.sqrt(np.mean(np.square(partial_profile(a) - partial_profile(b)))))


# ---- files ----------------------------------------------------------------------------------------

def settings_path(home):
    return os.path.join(home, ".config", CLIENT + ".settings")


def settings_value(home, name):
    for value in ET.parse(settings_path(home)).getroot().iter("VALUE"):
        if value.get("name") == name:
            return value
    return None


def encode_memory_block(blob):
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(blob, "little")
    return f"{len(blob)}." + "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((8 * len(blob) + 5) // 6))


def write_plain_state(home):
    """A settings file holding only the instrument's state: PLAIN over the default preset."""
    params = "".join(f'<PARAM id="{name}" value="{value}"/>' for name, value in PLAIN.items())
    xml = f'<?xml version="1.0" encoding="UTF-8"?>\n<VELTANE preset="{DEFAULT_PROGRAM}">{params}</VELTANE>'.encode()
    blob = (0x21324356).to_bytes(4, "little") + len(xml).to_bytes(4, "little") + xml + b"\0"
    root = ET.Element("PROPERTIES")
    ET.SubElement(root, "VALUE", name="filterState", val=encode_memory_block(blob))
    os.makedirs(os.path.dirname(settings_path(home)), exist_ok=True)
    ET.ElementTree(root).write(settings_path(home), encoding="UTF-8", xml_declaration=True)


def decode_memory_block(text):
    """The framework's own base64 form: "size.chars", six bits per character, least significant
    bits first, in the alphabet below."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, chars = text.split(".", 1)
    bits = 0
    for i, ch in enumerate(chars):
        bits |= alphabet.index(ch) << (6 * i)
    return bits.to_bytes((6 * len(chars) + 7) // 8, "little")[:int(size)]


def saved_state(home):
    """The instrument's state from the settings file: its XML root."""
    blob = decode_memory_block(settings_value(home, "filterState").get("val"))
    magic, size = int.from_bytes(blob[0:4], "little"), int.from_bytes(blob[4:8], "little")
    if magic != 0x21324356:
        raise AssertionError("the saved state is not the framework's wrapped XML")
    return ET.fromstring(blob[8:8 + size].rstrip(b"\0").decode())


def saved_program(home):
    return int(saved_state(home).get("preset"))


def descendants(pid):
    """Every process below pid, found through the parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [pid]
    while frontier:
        children = [p for p, parent in parents.items() if parent in frontier]
        found += children
        frontier = children
    return found


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def web_view_child(pid):
    """The process the framework starts for the web view: the application run again with its flag."""
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                if b"--juce-gtkwebkitfork-child" in cmdline.read().split(b"\0"):
                    return child
        except OSError:
            pass
    return None


def is_running(pid):
    """True for a live process; a zombie has ended and only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- tests ----------------------------------------------------------------------------------------

class Headless(unittest.TestCase):
    """No display: one run plays a timeline of MIDI, then gets SIGTERM. It starts from the plain
    state, changes to the bass preset by a program change, and plays short notes at chosen places
    within the JACK periods."""

    offsets = (0, 61, 128, 201, 255)
    staccato_start = 11 * 32768  # about 7.5 s; 32768 frames are a whole number of periods

    @classmethod
    def setUpClass(cls):
        with JackServer() as server, tempfile.TemporaryDirectory() as home:
            write_plain_state(home)
            app = App(server, home).wait_for_ports()
            events = [(frames(0.3), note_on(69)), (frames(1.8), note_off(69)),
                      (frames(3.5), program_change(BASS)),
                      (frames(3.8), note_on(69)), (frames(5.0), note_off(69)),
                      (frames(5.3), note_on(69)), (frames(6.5), note_off(69))]
            # Far enough apart that each note starts after the one before has died away.
            cls.staccato = [cls.staccato_start + k * 32768 + offset for k, offset in enumerate(cls.offsets)]
            for frame in cls.staccato:
                events += [(frame, note_on(69)), (frame + 4800, note_off(69))]
            cls.recording = app.record(11.2, events)
            cls.exit_code = app.stop(signal.SIGTERM)
            cls.ports_after = server.ports()
            cls.output = app.output()
            cls.program = saved_program(home)
            setup = settings_value(home, "audioSetup")
            cls.device_type = setup.find("DEVICESETUP").get("deviceType") if setup is not None else None

    def test_note_69_sounds_at_440_hz_within_50_ms(self):
        for on_s in (0.3, 3.8, 5.3):
            with self.subTest(note_at_s=on_s):
                latency = onset_frames(self.recording, frames(on_s))
                self.assertIsNotNone(latency)
                self.assertLessEqual(latency, frames(0.050))
        self.assertAlmostEqual(pitch_hz(mono(self.recording, 0.6, 1.75), 415, 466), 440.0, delta=0.5)
        self.assertGreater(level_db(mono(self.recording, 0.6, 1.75)), -40)

    def test_note_off_decays_to_silence(self):
        held = level_db(mono(self.recording, 6.0, 6.5))
        self.assertLess(level_db(mono(self.recording, 6.52, 6.6)), held)
        self.assertLess(level_db(mono(self.recording, 6.9, 7.3)), -80)
        self.assertLess(level_db(mono(self.recording, 10.8, 11.2)), -80)

    def test_events_keep_their_sample_positions_within_the_block(self):
        latencies = [onset_frames(self.recording, frame) for frame in self.staccato]
        self.assertNotIn(None, latencies)
        # Events placed by arrival time instead would scatter over a whole period (256 frames);
        # one note may come late from a dropout of a loaded machine.
        middle = np.median(latencies)
        self.assertGreaterEqual(sum(abs(latency - middle) <= 4 for latency in latencies), 4, latencies)
        self.assertLessEqual(middle, frames(0.050))

    def test_program_change_changes_the_sound(self):
        before = mono(self.recording, 0.6, 1.75)
        after = mono(self.recording, 4.2, 5.0)
        again = mono(self.recording, 5.7, 6.45)
        # Two notes after the change sound alike, and unlike the note before it.
        same = profile_distance_db(after, again)
        changed = profile_distance_db(before, again)
        self.assertGreater(changed, 6.0)
        self.assertGreater(changed, 3 * same, (same, changed))

    def test_sigterm_quits_cleanly_and_keeps_the_state(self):
        self.assertEqual(self.exit_code, 0, self.output)
        self.assertEqual(self.program, BASS)
        # Settings without an audio setup chose the running JACK server by themselves.
        self.assertEqual(self.device_type, "JACK")
        self.assertEqual([p for p in self.ports_after if p.startswith(CLIENT)], [])


class Instances(unittest.TestCase):
    def test_second_instance_plays_under_its_own_client_name(self):
        with JackServer() as server, tempfile.TemporaryDirectory() as home1, \
                tempfile.TemporaryDirectory() as home2:
            first = App(server, home1).wait_for_ports()
            write_plain_state(home2)
            second = App(server, home2).wait_for_ports(CLIENT + "-01")

            played = second.record(1.9, [(frames(0.1), note_on(69)), (frames(1.8), note_off(69))])
            self.assertAlmostEqual(pitch_hz(mono(played, 0.4, 1.75), 415, 466), 440.0, delta=0.5)
            quiet = first.record(0.5, [(0, program_change(KEYS))])
            self.assertLess(level_db(quiet[:, 0]), -80, "the first instance played the second one's notes")

            for app, sig in ((first, signal.SIGINT), (second, signal.SIGHUP)):
                with self.subTest(signal=sig.name):
                    self.assertEqual(app.stop(sig), 0, app.output())
            self.assertEqual(saved_program(home1), KEYS)
            self.assertEqual(saved_program(home2), DEFAULT_PROGRAM)
            self.assertEqual([p for p in server.ports() if p.startswith(CLIENT)], [])


class NoServer(unittest.TestCase):
    @unittest.skipIf(os.path.exists("/dev/snd"), "this machine has a sound card to play through")
    def test_without_an_audio_server_it_says_so_and_exits(self):
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"trell-e2e-none-{os.getpid()}")
        env.pop("DISPLAY", None)
        with tempfile.TemporaryDirectory() as home:
            env["HOME"] = home
            result = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("no audio device could be opened", result.stderr)
        self.assertIn("JACK", result.stderr)


class WindowFixture(unittest.TestCase):
    """Under a virtual display, with the editor's web view in its child process: what the window
    cases share (no cases of its own)."""

    def start(self, server, home, display):
        """Starts the application and waits for its ports, its window and the page in it."""
        app = App(server, home, display).wait_for_ports()
        self.assertTrue(wait_until(lambda: self.page_area(app) is not None, STARTUP_S, 0.2),
                        "no window:\n" + app.output())
        # The page is drawn by the web view's own process: wait until it shows the face, tens of
        # thousands of colours where the blank view has one and a page of text a few dozen.
        shot = os.path.join(ARTIFACTS or home, "e2e-window.png")
        self.assertTrue(wait_until(lambda: self.colours(app, self.page_area(app), shot) > 4000, STARTUP_S, 0.5),
                        "the page did not appear:\n" + app.output())
        return app

    @staticmethod
    def window(app):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{CLIENT}$"],
                                env=app.env, capture_output=True, text=True)
        ids = result.stdout.split()
        return ids[0] if ids else None

    def click_close_button(self, app):
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window(app)], env=app.env,
                                  capture_output=True, text=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        # The frame draws its own title bar; its close button is the last one on the right.
        x, y = int(values["X"]) + int(values["WIDTH"]) - 18, int(values["Y"]) + 14
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=app.env, check=True)

    @staticmethod
    def page_area(app):
        """Screen rectangle (x, y, width, height) of the web view: the named window inside the frame."""
        result = subprocess.run(["xdotool", "search", "--name", f"^{CLIENT}$"], env=app.env, capture_output=True,
                                text=True)
        areas = []
        for window in result.stdout.split():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=app.env,
                                      capture_output=True, text=True).stdout
            values = dict(line.split("=") for line in geometry.split())
            areas.append(tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
        # The frame (title bar included) and, once it is there, the web view's window inside it.
        areas = [a for a in areas if a[2] >= 200]
        return min(areas, key=lambda a: a[2] * a[3]) if len(areas) >= 2 else None

    @staticmethod
    def colours(app, area, path):
        """Number of colours on the screen within area, from a screenshot saved at path."""
        subprocess.run(["import", "-window", "root", path], env=app.env, capture_output=True)
        x, y, w, h = area
        result = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "-format", "%k", "info:"],
                                capture_output=True, text=True)
        return int(result.stdout or 0)

    @staticmethod
    def at_plane(area, px, py):
        """Screen position of a point of the page's 2048 x 765 art plane."""
        x, y, w, h = area
        return x + round(px * w / 2048), y + round(py * h / 765)

    @staticmethod
    def pointer(app, *actions):
        subprocess.run(["xdotool"] + [str(a) for a in actions], env=app.env, check=True)

    def press_until_bound(self, app, key):
        """The face is drawn before the page's script has bound it to the processor, and a key
        pressed before then plays nothing (as the page is made). Short presses until one sounds,
        then until the note has died away."""
        for _ in range(20):
            finish = app.start_recording(0.6)
            time.sleep(0.1)
            self.pointer(app, "mousemove", *key, "mousedown", 1)
            time.sleep(0.2)
            self.pointer(app, "mouseup", 1)
            if level_db(np.nan_to_num(finish())) > -60.0:
                return wait_until(lambda: level_db(np.nan_to_num(app.record(0.3))) < -80.0, 10.0, 0.0)
        return False

    def drag_output_down(self, app):
        """Drags the "Output" knob 60 pixels down with real X input."""
        knob = self.at_plane(self.page_area(app), 1095, 302)
        self.pointer(app, "mousemove", *knob, "mousedown", 1)
        for step in range(1, 7):
            self.pointer(app, "mousemove", knob[0], knob[1] + 10 * step)
            time.sleep(0.05)
        self.pointer(app, "mouseup", 1)
        time.sleep(0.3)

    @staticmethod
    def play_note(app):
        """One note 69 held for 1.9 s; the part of it that has settled. JACK drops the MIDI of a
        cycle that a client could not run in, which a throttled machine allows now and then: a
        note that gave no sound at all is played once more."""
        for _ in range(2):
            note = mono(app.record(2.1, [(frames(0.1), note_on(69)), (frames(2.0), note_off(69))]), 0.7, 1.95)
            if level_db(note) > -100:
                break
        return note



class Window(WindowFixture):
    def test_state_comes_back_after_the_close_button_and_after_sigterm(self):
        """Each run chooses a preset by MIDI and turns "Output" down on the page, then quits; the
        next run must sound like that preset at that level, and the settings file names it."""
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start(server, home, display)
            default = self.play_note(app)
            chosen = {}
            for program, quit_by in ((BASS, "close button"), (KEYS, "SIGTERM")):
                with self.subTest(quit_by=quit_by):
                    app.record(0.3, [(0, program_change(program))])
                    loud = self.play_note(app)
                    self.drag_output_down(app)
                    chosen[program] = self.play_note(app)
                    self.assertLess(level_db(chosen[program]), level_db(loud) - 10.0)
                    if quit_by == "close button":
                        self.click_close_button(app)
                        self.assertEqual(app.wait(), 0, app.output())
                    else:
                        self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())
                    self.assertEqual(saved_program(home), program)

                    app = self.start(server, home, display)
                    again = self.play_note(app)
                    other = default if program == BASS else chosen[BASS]
                    # It sounds like the preset chosen, clearly nearer to it than to the one before.
                    self.assertLess(profile_distance_db(again, chosen[program]), 0.8 * profile_distance_db(again, other))
                    # The level turned down, not the preset's own: a reverb tail of the notes before
                    # the quit may add a little to the level measured then.
                    self.assertAlmostEqual(level_db(again), level_db(chosen[program]), delta=3.0)
                    self.assertLess(level_db(again), level_db(loud) - 10.0)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())

    def test_page_key_plays_c4_and_output_knob_sets_the_level(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            write_plain_state(home)
            app = self.start(server, home, display)
            area = self.page_area(app)
            shot = os.path.join(ARTIFACTS or home, "e2e-page-key.png")

            # C4, the eighth white key from the left (C3), pressed near its front edge where the
            # black keys do not reach; real X input at its place on the screen.
            bed_left, bed_right = 252 + (270 - 252) * 0.14, 1963 - (1963 - 1940) * 0.14
            key = self.at_plane(area, bed_left + (7 + 0.5) / 29 * (bed_right - bed_left), 620)
            self.assertTrue(self.press_until_bound(app, key), "no key press on the page sounded:\n" + app.output())
            finish = app.start_recording(3.2)
            time.sleep(0.6)
            self.pointer(app, "mousemove", *key, "mousedown", 1)
            time.sleep(2.2)
            self.colours(app, area, shot)
            self.pointer(app, "mouseup", 1)
            played = finish()
            sounding = np.nonzero(np.abs(np.nan_to_num(played[:, 0])) > 1e-3)[0]
            self.assertGreater(len(sounding), frames(0.5), f"the key gave no sound ({np.isnan(played).sum()} samples "
                               f"missed):\n{app.output()}")
            start = sounding[0] / RATE + 0.3
            self.assertAlmostEqual(pitch_hz(mono(played, start, start + 1.5), 247, 277), 261.63, delta=0.5)

            # A drag down on "Output" turns the volume down.
            before = level_db(self.play_note(app))
            self.drag_output_down(app)
            after = level_db(self.play_note(app))
            self.assertLess(after, before - 3.0, (before, after))
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())

    def test_open_window_idles_without_spinning(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start(server, home, display)
            self.assertTrue(wait_until(lambda: len(descendants(app.process.pid)) >= 1, STARTUP_S, 0.2))
            time.sleep(2.0)  # the page loads
            before, start = cpu_seconds(app.process.pid), time.monotonic()
            time.sleep(3.0)
            load = (cpu_seconds(app.process.pid) - before) / (time.monotonic() - start)
            # Idle, the window draws the page's snapshots and the instrument renders silence; a
            # thread that polls without waiting would take a whole core.
            self.assertLess(load, 0.4)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())

    def test_a_crashed_web_view_neither_spins_nor_holds_up_the_quit(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            app = self.start(server, home, display)
            child = web_view_child(app.process.pid)
            self.assertIsNotNone(child)
            os.kill(child, signal.SIGKILL)  # as a crash ends it, with no say of its own
            time.sleep(1.0)
            before, start = cpu_seconds(app.process.pid), time.monotonic()
            time.sleep(2.0)
            self.assertLess((cpu_seconds(app.process.pid) - before) / (time.monotonic() - start), 0.4)
            # Still an instrument: it plays, and it quits as asked with its state saved.
            app.record(0.3, [(0, program_change(BASS))])
            self.assertGreater(level_db(self.play_note(app)), -60.0)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())
            self.assertEqual(saved_program(home), BASS)

    def test_sigkill_leaves_no_process_behind_and_the_next_start_is_normal(self):
        with JackServer() as server, VirtualDisplay() as display, tempfile.TemporaryDirectory() as home:
            write_plain_state(home)
            app = self.start(server, home, display)
            # The web view's child and the engine processes it starts in turn.
            self.assertTrue(wait_until(lambda: len(descendants(app.process.pid)) >= 1, STARTUP_S, 0.2))
            time.sleep(1.0)
            family = descendants(app.process.pid)
            app.process.kill()
            app.process.wait()
            gone = wait_until(lambda: not any(is_running(p) for p in family), 2.0, 0.05)
            self.assertTrue(gone, [open(f"/proc/{p}/cmdline").read() for p in family if is_running(p)])

            app = self.start(server, home, display)
            self.assertAlmostEqual(pitch_hz(self.play_note(app), 415, 466), 440.0, delta=0.5)
            self.assertEqual(app.stop(signal.SIGTERM), 0, app.output())


def own_shared_memory(argv):
    """JACK names a client's sockets in /dev/shm after the client alone, not after its server, so
    any other JACK client of the same name on this machine (another test, a musician's own session)
    would take them over. As root, where the system allows it, the tests run with a /dev/shm of
    their own."""
    if "--own-shm" in argv:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m,mode=1777", "tmpfs", "/dev/shm"], check=True)
        return [a for a in argv if a != "--own-shm"]
    trial = ["unshare", "--mount", "--propagation", "private", "--", "mount", "-t", "tmpfs", "tmpfs", "/dev/shm"]
    if os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(trial, capture_output=True).returncode == 0:
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--", sys.executable] + argv +
                  ["--own-shm"])
    return argv


def main():
    """Runs the cases of the module started as the program, this one or one that imports it."""
    global APP, PROBE, ARTIFACTS
    arguments = own_shared_memory(sys.argv)
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artifacts", help="folder for screenshots")
    known, rest = parser.parse_known_args(arguments[1:])
    APP, PROBE, ARTIFACTS = known.app, known.probe, known.artifacts
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(module="__main__", argv=[arguments[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
