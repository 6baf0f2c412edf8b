"""The face's picture generator: the build's pictures against a second run, their sizes, the
faceplate against the face's geometry, the knob manifest and the lettering index against what the
page's scripts read.

Run as: art_test.py ARTDIR FONTDIR (the build's generated tree and its cut fonts); the face's geometry
is read from the source tree.
"""
import json
import math
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
from PIL import Image

ART, FONTS = Path(sys.argv[1]), Path(sys.argv[2])
ROOT = Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "tools" / "art" / "make_art.py"
GEOMETRY = ROOT / "web" / "page" / "face-geometry.json"
ASSETS = ART / "assets"

# Every picture by role and the size the face draws it at (plane units); pictures may be drawn at a
# whole multiple of that size for sharper scaling.
SIZES = {
    "veltane-atelier/faceplate-clean-v1.png": (2048, 765, 1),
    "tarnwick-logotype.png": (252, 37, None),
    "knob-studies/heritage-v2/body-filmstrip.png": (11 * 384, 10 * 384, 1),
    "knob-studies/heritage-v2/fixed-light.png": (384, 384, 1),
    "knob-studies/heritage-v2/fixed-shadow.png": (384, 384, 1),
    "hardware/switch-off.png": (40, 68, None),
    "hardware/switch-on.png": (40, 68, None),
    "hardware/key-ivory.png": (59, 249, None),
    "atelier-logos/generated-sheet.png": (1024, 1536, 1),
    "atelier-advanced/nav-key.png": (132, 37, None),
}
DECALS = {
    "DRIVE": (25, 209, 480, 188), "LOFI": (535, 211, 463, 188), "CHOP": (23, 515, 480, 186),
    "GRAIN": (537, 510, 465, 197), "VIBE": (25, 796, 478, 219), "SCAN": (537, 850, 464, 129),
    "DELAY": (25, 1176, 477, 191), "SPACE": (514, 1151, 493, 216),
}
# The captions the face draws besides the module names, and the view switch's word.
FACE_CAPTIONS = ["TONE", "MIX", "BITS", "NOISE", "RATE", "DEPTH", "SIZE", "TEXTURE", "FREQ", "MOTION", "TIME",
                 "FEEDBACK", "GLIDE", "OUTPUT", "PITCH", "MOD", "ADVANCED"]


def relative_luminance(srgb):
    """Relative luminance of sRGB colours in 0..1 (last axis R, G, B)."""
    linear = np.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)
    return linear @ np.array([0.2126, 0.7152, 0.0722])


def bilinear(field, x, y):
    """Values of a 2-D field at pixel positions (x, y), pixel centres at half-integers."""
    x, y = np.asarray(x) - 0.5, np.asarray(y) - 0.5
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = x - x0, y - y0
    return (field[y0, x0] * (1 - fx) * (1 - fy) + field[y0, x0 + 1] * fx * (1 - fy) + field[y0 + 1, x0] * (1 - fx) * fy
            + field[y0 + 1, x0 + 1] * fx * fy)


def files(root):
    return sorted(p.relative_to(root) for p in root.rglob("*") if p.is_file())


class Generator(unittest.TestCase):
    def test_a_second_run_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as again:
            subprocess.run(["/usr/bin/python3", str(GENERATOR), again, str(FONTS), str(GEOMETRY)], check=True)
            again = Path(again)
            self.assertEqual(files(again), files(ART))
            for name in files(ART):
                with self.subTest(name=str(name)):
                    self.assertEqual((again / name).read_bytes(), (ART / name).read_bytes())

    def test_every_picture_has_its_size(self):
        for name, (w, h, factor) in SIZES.items():
            with self.subTest(name=name):
                with Image.open(ASSETS / name) as image:
                    iw, ih = image.size
                    self.assertEqual(image.format, "PNG")
                if factor is None:
                    # Drawn at a whole multiple of its box, never squeezed.
                    self.assertEqual(iw % w, 0)
                    self.assertEqual(iw // w * h, ih)
                else:
                    self.assertEqual((iw, ih), (w * factor, h * factor))


class Registration(unittest.TestCase):
    """The faceplate drawn where the face's geometry, which the page places its controls by, says."""

    def setUp(self):
        self.geometry = json.loads(GEOMETRY.read_text(encoding="utf-8"))
        picture = Image.open(ASSETS / "veltane-atelier/faceplate-clean-v1.png").convert("RGB")
        self.luminance = relative_luminance(np.asarray(picture, dtype=np.float64) / 255)

    def test_each_knob_scale_rings_its_knob(self):
        # The scale's middle tick stands at twelve o'clock just outside the knob; six o'clock is
        # its gap. A scale off its knob by a few units misses the narrow window at twelve.
        lum = self.luminance
        for row, (near, far) in (("moduleKnobs", (8, 12)), ("smallKnobs", (6, 8)), ("masterKnobs", (8, 12))):
            knobs = self.geometry[row]
            radius, cy = knobs["diameter"] / 2, knobs["y"]
            for name, cx in knobs["centres"]:
                with self.subTest(knob=name):
                    tick = lum[int(cy - radius - far):int(cy - radius - near), int(cx - 1):int(cx + 2)].mean()
                    gap = lum[int(cy + radius + near):int(cy + radius + far), int(cx - 1):int(cx + 2)].mean()
                    self.assertGreater(abs(tick - gap), 0.15)

    def test_the_key_bay_is_the_keyboards_trapezoid(self):
        # Dark felt inside the keyboard's edges on every row, brighter walnut just beyond them.
        (rear_left, rear_right, rear_y), (front_left, front_right, front_y) = (self.geometry["keyboard"]["rear"],
                                                                                 self.geometry["keyboard"]["front"])
        for y in range(rear_y + 20, front_y - 10, 7):
            t = (y - rear_y) / (front_y - rear_y)
            left = int(rear_left + (front_left - rear_left) * t)
            right = int(rear_right + (front_right - rear_right) * t)
            row = self.luminance[y]
            with self.subTest(y=y):
                inside = row[left + 10:right - 10].mean()
                beyond = min(row[left - 24:left - 12].mean(), row[right + 12:right + 24].mean())
                self.assertLess(inside, 0.08)
                self.assertGreater(beyond, 1.5 * inside)

    def test_the_view_switch_sits_in_its_recess(self):
        # The page turns the switch by the bay's slant about its centre. Along its long axis the
        # recess's wall, lit on one side and shadowed on the other, must rise within 8 units
        # beyond both of its ends; a recess off-centre by 6 units leaves one end on flat panel.
        bay = self.geometry["bay"]
        switch, angle = bay["viewSwitch"], math.radians(bay["slant"])
        cx, cy = switch["x"] + switch["w"] / 2, switch["y"] + switch["h"] / 2

        def across(du):
            dv = np.arange(-12, 13)
            x = cx + du * math.cos(angle) - dv * math.sin(angle)
            y = cy + du * math.sin(angle) + dv * math.cos(angle)
            return self.luminance[y.astype(int), x.astype(int)].mean()

        for end in (-1, 1):
            with self.subTest(end=end):
                profile = [across(end * (switch["w"] / 2 + k)) for k in range(1, 9)]
                self.assertGreater(max(profile) - min(profile), 0.005)

    def test_the_preset_window_is_the_preset_box(self):
        box = self.geometry["preset"]
        left, top, right, bottom = box["x"], box["y"], box["x"] + box["w"], box["y"] + box["h"]
        glass = self.luminance[top + 8:bottom - 8, left + 8:right - 8].mean()
        bezel = np.r_[self.luminance[top - 8:top - 3, left:right].ravel(),
                      self.luminance[bottom + 3:bottom + 8, left:right].ravel()].mean()
        self.assertLess(glass, 0.8 * bezel)


class Knob(unittest.TestCase):
    def setUp(self):
        folder = ASSETS / "knob-studies/heritage-v2"
        self.manifest = json.loads((folder / "manifest.json").read_text())
        self.strip = np.asarray(Image.open(folder / "body-filmstrip.png").convert("RGBA"), dtype=np.float64)

    def test_manifest_describes_the_strip(self):
        m = self.manifest
        self.assertEqual((m["version"], m["frameSize"], m["frames"], m["columns"], m["rows"]), (2, 384, 101, 11, 10))
        self.assertEqual(m["angles"], [-135, 135])
        self.assertEqual(m["centre"], [0.5, 0.492])
        self.assertEqual(m["diameter"], 0.911)
        self.assertFalse(m["lightRotates"] or m["shadowRotates"])
        polygon = np.array(m["hitPolygon"])
        radii = np.hypot(polygon[:, 0] - 0.5, polygon[:, 1] - 0.492)
        self.assertGreaterEqual(len(polygon), 8)
        self.assertTrue(np.all(np.abs(radii - 0.911 / 2) < 0.01))

    def frame(self, k):
        row, column = divmod(k, 11)
        return self.strip[row * 384:(row + 1) * 384, column * 384:(column + 1) * 384]

    def test_each_frame_points_where_its_angle_says(self):
        # The pointer is the dark line on the silver cap: its pixels' mean direction from the centre.
        y, x = np.mgrid[0:384, 0:384] + 0.5
        on_cap = np.hypot(x - 0.5 * 384, y - 0.492 * 384) < 0.6 * 0.911 * 384 / 2
        for k in (0, 25, 50, 75, 100):
            with self.subTest(frame=k):
                f = self.frame(k)
                ys, xs = np.nonzero(on_cap & (f[..., :3].max(axis=2) < 80))
                self.assertGreater(len(xs), 500)
                dx, dy = xs + 0.5 - 0.5 * 384, ys + 0.5 - 0.492 * 384
                seen = math.degrees(math.atan2(dx.mean(), -dy.mean()))
                self.assertAlmostEqual(seen, -135 + 2.7 * k, delta=3)

    def test_every_pointer_stands_out_from_the_cap_beside_it(self):
        # Each frame as the face shows a small knob: the fixed light laid over the body's own
        # pixels, then 48 pixels across (a browser shrinks a picture by averaging its encoded
        # values). Along the pointer on the cap, the luminance contrast against the cap on either
        # side must reach 3:1, the usual floor for a control's graphics, wherever the pointer
        # points: the spun silver's highlights and the bloom are fixed, and it turns under them.
        light = np.asarray(Image.open(ASSETS / "knob-studies/heritage-v2/fixed-light.png").convert("RGBA"),
                           dtype=np.float64) / 255
        shrink, size = 8, 384 // 8
        radius = 0.911 * size / 2
        along = np.linspace(0.22, 0.55, 24) * radius
        for k in range(101):
            with self.subTest(frame=k):
                body = self.frame(k) / 255
                cover = light[..., 3:] * body[..., 3:]
                shown = body[..., :3] * (1 - cover) + light[..., :3] * cover
                luminance = relative_luminance(shown.reshape(size, shrink, size, shrink, 3).mean(axis=(1, 3)))
                angle = math.radians(-135 + 2.7 * k)
                ux, uy = math.sin(angle), -math.cos(angle)
                x, y = 0.5 * size + along * ux, 0.492 * size + along * uy
                line = bilinear(luminance, x, y)
                sides = [bilinear(luminance, x + s * 0.14 * radius * -uy, y + s * 0.14 * radius * ux) for s in (-1, 1)]
                contrast = np.min([(np.maximum(line, side) + 0.05) / (np.minimum(line, side) + 0.05) for side in sides],
                                  axis=0)
                self.assertGreaterEqual(np.median(contrast), 3.0)

    def test_frames_share_one_outline_and_stay_inside_the_frame(self):
        alphas = [self.frame(k)[..., 3] for k in (0, 50, 100)]
        for a in alphas:
            self.assertTrue(np.all(a[:4] == 0) and np.all(a[-4:] == 0))
        # The body's coverage is the same disc whatever the angle (the flutes move inside it).
        covered = [np.count_nonzero(a > 128) for a in alphas]
        self.assertLess(max(covered) - min(covered), 0.002 * covered[0])
        expected = math.pi * (0.911 * 384 / 2) ** 2
        self.assertAlmostEqual(covered[0] / expected, 1, delta=0.02)


class Lettering(unittest.TestCase):
    def setUp(self):
        folder = ASSETS / "atelier-advanced"
        self.folder = folder
        self.index = json.loads((folder / "lettering.json").read_text())
        self.complete = json.loads((folder / "labels-complete.json").read_text())

    def test_every_face_caption_has_a_light_and_a_dark_entry(self):
        entries = self.index["entries"]
        for word in FACE_CAPTIONS:
            for group in ("main", "main-dark"):
                with self.subTest(key=f"{group}:{word}"):
                    self.assertIn(f"{group}:{word}", entries)

    def test_entries_name_real_pictures_and_boxes_holding_ink(self):
        pictures = {}
        for key, entry in self.index["entries"].items():
            with self.subTest(key=key):
                if entry["file"] not in pictures:
                    pictures[entry["file"]] = np.asarray(Image.open(self.folder / entry["file"]).convert("RGBA"))
                picture = pictures[entry["file"]]
                self.assertEqual(list(entry["size"]), [picture.shape[1], picture.shape[0]])
                x, y, w, h = entry["box"]
                self.assertTrue(0 <= x and 0 <= y and x + w <= picture.shape[1] and y + h <= picture.shape[0])
                self.assertGreater(np.count_nonzero(picture[y:y + h, x:x + w, 3] > 128), 20)
        self.assertEqual(sorted(pictures), ["labels-main.png", "labels-mod.png", "labels-modes.png", "labels-synth.png"])

    def test_the_complete_list_matches_the_index(self):
        for group, words in self.complete["words"].items():
            for word in words:
                self.assertIn(f"{group}:{word}", self.index["entries"])
        for picture in self.complete["atlases"].values():
            self.assertTrue((self.folder / picture).is_file())

    def test_decals_stand_in_their_regions(self):
        sheet = np.asarray(Image.open(ASSETS / "atelier-logos/generated-sheet.png").convert("RGBA"))
        outside = np.ones(sheet.shape[:2], dtype=bool)
        for word, (x, y, w, h) in DECALS.items():
            with self.subTest(decal=word):
                region = sheet[y:y + h, x:x + w, 3]
                self.assertGreater(np.count_nonzero(region > 128), 0.08 * w * h)
                outside[y:y + h, x:x + w] = False
        self.assertEqual(np.count_nonzero(sheet[..., 3][outside]), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
