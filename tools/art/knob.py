"""The filmstrip knob: a fluted black body with a skirt and a turned silver cap, rendered in 101
frames (-135 to +135 degrees) under one fixed light, plus the light and shadow layers that the
page lays over every frame without turning them."""
import json
import math

import numpy as np

from shading import FILL, FILL_COLOUR, KEY, KEY_COLOUR, blur, cast_shadow, normals, save_png, srgb_to_linear

FRAME = 384
FRAMES = 101
COLUMNS, ROWS = 11, 10
CENTRE = (0.5, 0.492)
DIAMETER = 0.911
SS = 2  # supersampling
FLUTES = 30


def _grid():
    size = FRAME * SS
    y, x = np.mgrid[0:size, 0:size].astype(np.float64) + 0.5
    cx, cy = CENTRE[0] * size, CENTRE[1] * size
    radius = DIAMETER * size / 2
    dx, dy = x - cx, y - cy
    r = np.hypot(dx, dy) / radius
    theta = np.arctan2(dx, -dy)  # clockwise from straight up
    return r, theta, radius


def _smooth(t):
    t = np.clip(t, 0, 1)
    return t * t * (3 - 2 * t)


def _height(r, theta, turn, radius, flutes=True):
    """Height (pixels) of the knob turned by `turn` radians."""
    local = theta - turn
    outer = 0.785 + (0.018 * np.cos(FLUTES * local) if flutes else 0.0)
    skirt = 8 + 22 * _smooth((1.0 - r) / 0.2) + 2.5 * _smooth((r - 0.965) / -0.03)
    wall = 30 + 84 * _smooth((outer - r) / (outer - 0.655)) ** 0.8
    cap = 116 + 6 * (1 - (r / 0.64) ** 2) + 0.05 * np.sin(r * radius * 2 * math.pi / 3.2)
    h = np.where(r > outer, skirt, np.where(r > 0.655, wall, cap))
    # The pointer: a groove across the cap and an index line on the skirt.
    across = np.abs(np.sin(local)) * r
    along = np.cos(local) > 0
    groove = along & (across < 0.044) & (r > 0.14) & (r < 0.6)
    h = h - 2.5 * groove * _smooth((0.044 - across) / 0.012)
    return h, groove, along & (across < 0.02) & (r > 0.82) & (r < 0.975)


def _materials(r, groove, index):
    silver = srgb_to_linear("#c9ccce")
    bakelite = srgb_to_linear("#1a1714")
    cream = srgb_to_linear("#f1e7cf")
    enamel = srgb_to_linear("#15110d")
    albedo = np.where((r < 0.655)[..., None], silver, bakelite)
    # Spun silver is as bright as cream wherever it catches the light, so the cap's pointer is
    # filled with dark enamel; on the black skirt the index stays cream.
    albedo = np.where(groove[..., None], enamel, albedo)
    albedo = np.where(index[..., None], cream, albedo)
    metal = np.where(r < 0.655, 1.0, 0.0) * ~(groove | index)
    gloss = np.where(groove, 0.25, np.where(r < 0.655, 0.9, 0.55))
    return albedo, metal, gloss


def _downsample(a):
    h, w = a.shape[:2]
    return a.reshape(h // SS, SS, w // SS, SS, *a.shape[2:]).mean(axis=(1, 3))


def _lit_frame(r, theta, radius, turn, shadow):
    h, groove, index = _height(r, theta, turn, radius)
    albedo, metal, gloss = _materials(r, groove, index)
    # The knob's own cast shadow barely changes with its flutes, so it is marched once.
    n = normals(h)
    diffuse = np.clip(n @ KEY, 0, None) * shadow
    fill = np.clip(n @ FILL, 0, None)
    half = KEY + np.array([0.0, 0.0, 1.0])
    half /= np.linalg.norm(half)
    spec_tight = np.power(np.clip(n @ half, 0, None), 60.0) * shadow
    spec_broad = np.power(np.clip(n @ half, 0, None), 8.0) * shadow
    refl = 2 * n[..., 2:3] * n - np.array([0.0, 0.0, 1.0])
    sky = np.clip(0.55 - 0.6 * refl[..., 1:2] - 0.3 * refl[..., 0:1], 0, 1) ** 1.5
    m = metal[..., None]
    light = diffuse[..., None] * KEY_COLOUR + 0.3 * fill[..., None] * FILL_COLOUR + 0.16
    # Spun metal throws two bright sectors, towards the light and away from it; they never turn.
    spin = (0.5 + 0.5 * np.cos(2 * (theta + math.pi / 4))) ** 3
    sheen = (0.55 + 0.9 * spin)[..., None]
    rgb = albedo * light * (1 - 0.7 * m) + m * albedo * (0.05 + 0.9 * sky) * sheen * (0.5 + 0.5 * shadow[..., None])
    rgb = rgb + gloss[..., None] * (0.9 * spec_tight[..., None] + 0.06 * spec_broad[..., None]) * KEY_COLOUR
    alpha = np.clip((1.0 - r) * radius + 0.5, 0, 1)
    return rgb, alpha


def render(out_dir):
    r, theta, radius = _grid()
    still, _, _ = _height(r, theta, 0.0, radius, flutes=False)
    shadow = cast_shadow(still, steps=48, reach=1.0, softness=3.0)

    strip = np.zeros((ROWS * FRAME, COLUMNS * FRAME, 3))
    strip_alpha = np.zeros((ROWS * FRAME, COLUMNS * FRAME))
    for k in range(FRAMES):
        turn = math.radians(-135 + k * 270 / (FRAMES - 1))
        rgb, alpha = _lit_frame(r, theta, radius, turn, shadow)
        row, column = divmod(k, COLUMNS)
        strip[row * FRAME:(row + 1) * FRAME, column * FRAME:(column + 1) * FRAME] = _downsample(rgb)
        strip_alpha[row * FRAME:(row + 1) * FRAME, column * FRAME:(column + 1) * FRAME] = _downsample(alpha)
    # A palette of 256 shades keeps the strip a seventh of its true-colour size; a knob is drawn at
    # about a third of its frame size, where the palette's steps do not show.
    save_png(out_dir / "body-filmstrip.png", strip, strip_alpha, palette=256)

    # Fixed light: a warm bloom on the upper left of the cap and a rim light on the skirt.
    small_r = _downsample(r)
    small_t = _downsample(np.dstack([np.cos(theta), np.sin(theta)]))
    y, x = np.mgrid[0:FRAME, 0:FRAME].astype(np.float64) + 0.5
    cx, cy = CENTRE[0] * FRAME, CENTRE[1] * FRAME
    rad = DIAMETER * FRAME / 2
    bloom = np.exp(-(((x - (cx - 0.28 * rad)) ** 2 + (y - (cy - 0.32 * rad)) ** 2) / (2 * (0.22 * rad) ** 2)))
    facing = np.clip(-(small_t[..., 1] * 0.6 + small_t[..., 0] * 0.8), 0, 1)  # towards the upper left
    rim = np.exp(-((small_r - 0.93) / 0.04) ** 2) * facing ** 2
    light_alpha = np.clip(0.30 * bloom + 0.35 * rim, 0, 1)
    save_png(out_dir / "fixed-light.png", np.ones((FRAME, FRAME, 3)) * srgb_to_linear("#fff1d8"), light_alpha)

    # Fixed shadow: a soft cast shadow down and to the right, and a tight contact shadow.
    disc = np.clip((1.0 - np.hypot(x - cx, y - cy) / rad) * rad + 0.5, 0, 1)
    far = np.roll(np.roll(blur(disc, 14), 16, axis=0), 11, axis=1)
    near = np.roll(np.roll(blur(disc, 3), 4, axis=0), 3, axis=1)
    shadow_alpha = np.clip(0.62 * far + 0.55 * near, 0, 0.85)
    save_png(out_dir / "fixed-shadow.png", np.ones((FRAME, FRAME, 3)) * srgb_to_linear("#120b05"), shadow_alpha)

    polygon = [[round(CENTRE[0] + DIAMETER / 2 * math.sin(2 * math.pi * i / 24), 4),
                round(CENTRE[1] - DIAMETER / 2 * math.cos(2 * math.pi * i / 24), 4)] for i in range(24)]
    manifest = {
        "version": 2,
        "frameSize": FRAME,
        "frames": FRAMES,
        "columns": COLUMNS,
        "rows": ROWS,
        "angles": [-135, 135],
        "degreesPerFrame": 2.7,
        "centre": list(CENTRE),
        "diameter": DIAMETER,
        "hitPolygon": polygon,
        "pointerInBody": True,
        "lightRotates": False,
        "shadowRotates": False,
        "files": {"body": "body-filmstrip.png", "light": "fixed-light.png", "shadow": "fixed-shadow.png"},
    }
    (out_dir / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")
