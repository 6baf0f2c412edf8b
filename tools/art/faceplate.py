"""The faceplate of the shipped face: a walnut case holding a dark chassis with five enamelled
module panels, printed knob scales, screws, the preset window, the name plate, the slanted
performance bay and the key bay, all as one height field under the fixed studio light."""
import math

import numpy as np

from shading import (bevel, coverage, noise, paste, rounded_box, save_png, shade, srgb_to_linear, streaks,
                     text_mask)

# Panels: x range, enamel colour, ink of the knob scales on the panel and on its knob strip.
PANELS = [
    (84, 440, "#c79a55", "#2a2118", "#e6d9b9", "#3c2a19"),   # honey
    (446, 790, "#7b3a25", "#e6d9b9", "#e6d9b9", "#4a2316"),  # oxide
    (796, 1252, "#23211d", "#e6d9b9", "#e6d9b9", None),      # carbon
    (1258, 1618, "#25474a", "#e6d9b9", "#e6d9b9", "#183133"),  # petrol
    (1624, 1964, "#d8ccaf", "#282019", "#282019", None),     # ivory
]
PANEL_TOP, PANEL_BOTTOM = 50, 382
STRIP_TOP, STRIP_BOTTOM = 262, 348

# The printed frame around each module's three knobs (its centre x).
GROUPS = [178, 352, 526, 702, 1352, 1527, 1700, 1875]


def _wood(xx, yy, seed, vertical=False):
    """Walnut: long dark streaks and fine fibres along the grain, a slow figure across it."""
    shape = xx.shape
    streak = streaks(shape, 220, 5, seed, 4, vertical)
    fibre = streaks(shape, 40, 1.2, seed + 1, 2, vertical)
    figure = noise(shape, 260, seed + 2, 2)
    t = np.clip(0.5 + 0.42 * streak + 0.18 * fibre + 0.2 * figure, 0, 1) ** 1.3
    dark, light = srgb_to_linear("#24130a"), srgb_to_linear("#7a4a2a")
    return dark + (light - dark) * t[..., None], 0.5 * streak + 0.3 * fibre


def _screw(height, albedo, metal, cx, cy, r=6.5, turn=0.6):
    y0, y1, x0, x1 = int(cy - r - 2), int(cy + r + 3), int(cx - r - 2), int(cx + r + 3)
    yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64) + 0.5
    d = np.hypot(xx - cx, yy - cy)
    inside = coverage(d - r)
    dome = np.sqrt(np.clip(1 - (d / r) ** 2, 0, 1)) * 3.0
    along = np.abs((xx - cx) * math.sin(turn) - (yy - cy) * math.cos(turn))
    slot = (along < 1.1) & (d < r - 1.2)
    h = height[y0:y1, x0:x1]
    height[y0:y1, x0:x1] = np.where(inside > 0, h + inside * (dome - 1.5 * slot) + 0.6, h)
    a = albedo[y0:y1, x0:x1]
    albedo[y0:y1, x0:x1] = a + (srgb_to_linear("#b9b6ae") - a) * inside[..., None]
    metal[y0:y1, x0:x1] = np.maximum(metal[y0:y1, x0:x1], inside)


def _ticks(ink_mask, ink_colour, colours, cx, cy, radius, big):
    """Printed scale: eleven ticks from -135 to +135 degrees and dots at the ends."""
    r0, r1 = radius + (7 if big else 5), radius + (15 if big else 10)
    y0, y1 = int(cy - r1 - 4), int(cy + r1 + 5)
    x0, x1 = int(cx - r1 - 4), int(cx + r1 + 5)
    yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64) + 0.5
    dx, dy = xx - cx, yy - cy
    d = np.hypot(dx, dy)
    theta = np.degrees(np.arctan2(dx, -dy))
    mark = np.zeros_like(d)
    for i in range(11):
        a = -135 + 27 * i
        long = i in (0, 5, 10)
        rr1 = r1 + (3 if long and big else 0)
        off = np.abs(np.radians(theta - a) * d)
        m = coverage(off - (1.3 if big else 0.9)) * coverage(r0 - d) * coverage(d - rr1)
        m = m * (np.abs(theta - a) < 20)
        mark = np.maximum(mark, m)
    mark = np.clip(mark, 0, 1)
    paste(ink_mask, mark, x0, y0)
    region = colours[y0:y1, x0:x1]
    colours[y0:y1, x0:x1] = np.where((mark > 0)[..., None], ink_colour, region)


def _box(place):
    """A rectangle of the face's geometry as left, top, right, bottom."""
    return place["x"], place["y"], place["x"] + place["w"], place["y"] + place["h"]


def render(out_dir, fonts, geometry):
    """Draws the faceplate registered to the face's geometry (the page places its controls by the same)."""
    shape = (geometry["plane"]["h"], geometry["plane"]["w"])
    yy, xx = np.mgrid[0:shape[0], 0:shape[1]].astype(np.float64) + 0.5
    height = np.zeros(shape)
    gloss = np.full(shape, 0.3)
    metal = np.zeros(shape)

    # Walnut case: horizontal grain on the rails, vertical on the cheeks.
    albedo, grain = _wood(xx, yy, 11)
    cheeks = (xx < 62) | (xx > 1986)
    wood_v, grain_v = _wood(xx, yy, 23, vertical=True)
    albedo = np.where(cheeks[..., None], wood_v, albedo)
    wood_relief = 0.35 * np.where(cheeks, grain_v, grain)
    height += 10 * bevel(np.minimum(xx - 62, 1986 - xx), 8)

    # Dark chassis with a brushed finish, under the module panels.
    deck = rounded_box(xx, yy, 66, 36, 1982, 394, 16)
    brushed = noise(shape, 1.5, 31, 1) * 0.4 + noise(shape, 40, 32, 2) * 0.2
    chassis = srgb_to_linear("#2e2a25") * (0.9 + 0.1 * brushed[..., None])
    inside_deck = coverage(deck)
    height += wood_relief * (1 - inside_deck)
    albedo = albedo + (chassis - albedo) * inside_deck[..., None]
    height += 7 * bevel(deck, 5)
    metal = np.maximum(metal, 0.45 * inside_deck)
    gloss = np.where(inside_deck > 0.5, 0.35, gloss)

    # Enamelled module panels, slightly domed at their edges, with a fine orange-peel texture.
    ink_mask = np.zeros(shape)
    ink = np.zeros(shape + (3,))
    peel = noise(shape, 2.2, 41, 2)
    for x0, x1, colour, ink_big, ink_small, strip in PANELS:
        d = rounded_box(xx, yy, x0, PANEL_TOP, x1, PANEL_BOTTOM, 9)
        inside = coverage(d)
        c = srgb_to_linear(colour) * (0.97 + 0.05 * noise(shape, 300, x0, 2)[..., None])
        albedo = albedo + (c - albedo) * inside[..., None]
        height += (3.5 * bevel(d, 4) + 0.06 * peel) * (inside > 0)
        metal = np.where(inside > 0.5, 0.0, metal)
        gloss = np.where(inside > 0.5, 0.42, gloss)
        if strip:
            s = rounded_box(xx, yy, x0 + 8, STRIP_TOP, x1 - 8, STRIP_BOTTOM, 7)
            si = coverage(s)
            albedo = albedo + (srgb_to_linear(strip) - albedo) * si[..., None]
            height -= 1.2 * bevel(s, 2.5)

    panel_of = lambda x: next(p for p in PANELS if p[0] <= x <= p[1])  # noqa: E731
    modules, small, master = geometry["moduleKnobs"], geometry["smallKnobs"], geometry["masterKnobs"]
    for _, cx in modules["centres"]:
        _ticks(ink_mask, srgb_to_linear(panel_of(cx)[3]), ink, cx, modules["y"], modules["diameter"] / 2, True)
    for _, cx in small["centres"]:
        _ticks(ink_mask, srgb_to_linear(panel_of(cx)[4]), ink, cx, small["y"], small["diameter"] / 2, False)
    for _, cx in master["centres"]:
        _ticks(ink_mask, srgb_to_linear("#e6d9b9"), ink, cx, master["y"], master["diameter"] / 2, True)

    # Printed frames around each module's three knobs.
    for cx in GROUPS:
        p = panel_of(cx)
        d = rounded_box(xx, yy, cx - 74, 96, cx + 74, 354, 14)
        line = coverage(np.abs(d) - 0.9) * 0.55
        colour = srgb_to_linear(p[3] if cx < 450 or cx > 1600 else p[4])
        ink = np.where((line > ink_mask)[..., None], colour, ink)
        ink_mask = np.maximum(ink_mask, line)
    albedo = albedo + (ink - albedo) * ink_mask[..., None]
    height += 0.25 * ink_mask

    # Preset window: a recessed pane of dark amber glass in a bevelled bezel.
    left, top, right, bottom = _box(geometry["preset"])
    bezel = rounded_box(xx, yy, left - 12, top - 10, right + 12, bottom + 10, 12)
    pane = rounded_box(xx, yy, left, top, right, bottom, 8)
    albedo = albedo + (srgb_to_linear("#3b3832") - albedo) * coverage(bezel)[..., None]
    metal = np.maximum(metal, 0.8 * coverage(bezel) * (1 - coverage(pane)))
    height += 2.5 * bevel(bezel, 3) - 6.5 * bevel(pane, 3)
    glass = srgb_to_linear("#060302") + srgb_to_linear("#2a1404") * np.clip(1 - np.abs(yy - (top + bottom) / 2) / 40, 0, 1)[..., None] * 0.5
    albedo = albedo + (glass - albedo) * coverage(pane)[..., None]
    # Glass is smooth: the panel's texture stops at the pane.
    height = np.where(pane < -3, -6.5, height)
    gloss = np.where(coverage(pane) > 0.5, 0.6, gloss)
    metal = np.where(coverage(pane) > 0.5, 0.0, metal)

    # Glide switch: a chrome plate under the toggle.
    left, top, right, bottom = _box(geometry["glide"])
    plate = rounded_box(xx, yy, left - 8, top - 10, right + 8, bottom + 2, 6)
    albedo = albedo + (srgb_to_linear("#77736b") - albedo) * coverage(plate)[..., None]
    metal = np.maximum(metal, coverage(plate))
    height += 3.0 * bevel(plate, 4)

    # Name plate: brushed brass with the product name stamped into it.
    left, top, right, bottom = _box(geometry["namePlate"])
    name_plate = rounded_box(xx, yy, left, top, right, bottom, 4)
    albedo = albedo + (srgb_to_linear("#b08d4e") - albedo) * coverage(name_plate)[..., None]
    metal = np.maximum(metal, coverage(name_plate))
    height += 1.6 * bevel(name_plate, 1.5)
    word = text_mask("VELTANE", str(fonts / "Archivo-Wordmark.ttf"), 22, tracking=0.55, padding=1)
    stamp = np.zeros(shape)
    paste(stamp, word, int((left + right) / 2 - word.shape[1] / 2), int((top + bottom) / 2 - word.shape[0] / 2))
    height -= 1.3 * stamp
    albedo = albedo * (1 - 0.55 * stamp[..., None])

    # Performance bay: a slanted dark panel for the wheels and the view switch.
    bay_geometry = geometry["bay"]
    angle = math.radians(bay_geometry["slant"])
    u = (xx - 162) * math.cos(angle) + (yy - 530) * math.sin(angle)
    v = -(xx - 162) * math.sin(angle) + (yy - 530) * math.cos(angle)
    bay = rounded_box(u, v, -80, -124, 80, 120, 12)
    albedo = albedo + (srgb_to_linear("#1d1a16") - albedo) * coverage(bay)[..., None]
    height += 5 * bevel(bay, 4) - wood_relief * coverage(bay)
    gloss = np.where(coverage(bay) > 0.5, 0.35, gloss)
    for wheel in (bay_geometry["pitchWheel"], bay_geometry["modWheel"]):
        wx, ww = wheel["x"], wheel["w"]
        cu = (wx + ww / 2 - 162) * math.cos(angle) + (wheel["y"] + wheel["h"] / 2 - 530) * math.sin(angle)
        well = rounded_box(u, v, cu - ww / 2 - 5, -56, cu + ww / 2 + 5, 80, 6)
        height -= 7 * bevel(well, 3)
        albedo = albedo * (1 - 0.6 * coverage(well)[..., None])
    # The view switch's recess, 6 units wider and 3 taller on each side than the switch, centred on it.
    switch = bay_geometry["viewSwitch"]
    sx, sy = switch["x"] + switch["w"] / 2 - 162, switch["y"] + switch["h"] / 2 - 530
    su, sv = sx * math.cos(angle) + sy * math.sin(angle), -sx * math.sin(angle) + sy * math.cos(angle)
    nav = rounded_box(u, v, su - switch["w"] / 2 - 6, sv - switch["h"] / 2 - 3, su + switch["w"] / 2 + 6,
                      sv + switch["h"] / 2 + 3, 6)
    height -= 3 * bevel(nav, 2)

    # Key bay: a deep trapezoid recess lined with dark felt and a red felt strip at the back.
    rear, front = geometry["keyboard"]["rear"], geometry["keyboard"]["front"]
    t = np.clip((yy - rear[2]) / (front[2] - rear[2]), 0, 1)
    left = rear[0] + (front[0] - rear[0]) * t - 6
    right = rear[1] + (front[1] - rear[1]) * t + 6
    keybay = np.maximum.reduce([left - xx, xx - right, rear[2] - 10 - yy, yy - front[2] - 6])
    inside_bay = coverage(keybay)
    felt = srgb_to_linear("#120e0b") * (0.85 + 0.3 * noise(shape, 1.2, 61, 1)[..., None])
    albedo = albedo + (felt - albedo) * inside_bay[..., None]
    red = coverage(np.maximum(keybay, yy - rear[2] - 2))
    albedo = albedo + (srgb_to_linear("#6e1612") - albedo) * red[..., None]
    height -= 12 * bevel(keybay, 5) + wood_relief * inside_bay
    gloss = np.where(inside_bay > 0.5, 0.05, gloss)
    metal = np.where(inside_bay > 0.5, 0.0, metal)

    # Front rail: a chrome trim line over the walnut lip.
    trim = (np.abs(yy - 666) < 2.2) & (xx > 64) & (xx < 1984)
    albedo = np.where(trim[..., None], srgb_to_linear("#c8c3b8"), albedo)
    metal = np.where(trim, 1.0, metal)
    height += 1.5 * trim

    for x, y in ((80, 52), (1968, 52), (80, 378), (1968, 378), (88, 700), (1960, 700),
                 (1020, 60), (1028, 372)):
        _screw(height, albedo, metal, x, y, 6.5, turn=0.3 + 0.37 * (x % 7))

    rgb = shade(height, albedo, gloss=gloss, shininess=38.0, metal=metal, ao_radius=8.0, shadow_steps=28,
                env=True)

    # The lamp's broad reflection in the glossy enamel and glass.
    hotspot = np.exp(-(((xx - 820) / 620) ** 2 + ((yy - 40) / 260) ** 2))
    rgb = rgb + (0.10 * np.clip(gloss, 0, 1) * hotspot)[..., None] * np.array([1.0, 0.9, 0.75])

    # The studio lamp: warmer and brighter towards the upper left, falling off to the corners.
    lamp = 1.18 - 0.32 * (((xx - 760) / 1500) ** 2 + ((yy + 120) / 1100) ** 2)
    rgb = rgb * lamp[..., None] * np.array([1.03, 1.0, 0.95])
    save_png(out_dir / "faceplate-clean-v1.png", rgb)
