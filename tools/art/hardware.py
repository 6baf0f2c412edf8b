"""Small hardware pictures: the glide toggle (off and on), the ivory key face used when the key
bed cannot be drawn, and the cap of the "Advanced" view switch."""
import numpy as np

from shading import bevel, coverage, noise, rounded_box, save_png, shade, srgb_to_linear, streaks


def _toggle(on):
    """A bat-handle toggle on a chrome nut in a 40 x 68 unit box, drawn at 2x."""
    w, h = 80, 136
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    cx, cy = 40.0, 68.0
    d = np.hypot(xx - cx, yy - cy)
    height = np.zeros((h, w))
    albedo = np.zeros((h, w, 3)) + srgb_to_linear("#1a1714")
    metal = np.zeros((h, w))
    alpha = np.zeros((h, w))

    # Hex nut and a domed washer.
    angle = np.arctan2(yy - cy, xx - cx)
    hexagon = d * np.cos((angle % (np.pi / 3)) - np.pi / 6) - 21
    nut = coverage(hexagon)
    height += 6 * bevel(hexagon, 3)
    washer = d - 14
    height += 3 * bevel(washer, 5)
    albedo = albedo + (srgb_to_linear("#bdb9b0") - albedo) * nut[..., None]
    metal = np.maximum(metal, nut)
    alpha = np.maximum(alpha, nut)

    # The lever leans towards the viewer's top (on) or bottom (off): a tapered capsule ending in a ball.
    direction = -1.0 if on else 1.0
    tip_y = cy + direction * 48
    t = np.clip((yy - cy) / (tip_y - cy), 0, 1)
    axis_y = cy + t * (tip_y - cy)
    radius = 7 + 3.5 * t
    along = np.hypot(xx - cx, yy - axis_y) - radius
    ball = np.hypot(xx - cx, yy - tip_y) - 11
    lever = np.minimum(along, ball)
    lever_cover = coverage(lever)
    lever_height = 14 + 26 * t + 9 * np.sqrt(np.clip(1 - ((xx - cx) / (radius + 0.1)) ** 2, 0, 1))
    ball_height = 40 + 10 * np.sqrt(np.clip(1 - (np.hypot(xx - cx, yy - tip_y) / 11) ** 2, 0, 1))
    height = np.where(lever_cover > 0, np.maximum(height, np.where(ball < along, ball_height, lever_height)), height)
    albedo = albedo + (srgb_to_linear("#d8d6d0") - albedo) * lever_cover[..., None]
    metal = np.maximum(metal, lever_cover)
    alpha = np.maximum(alpha, lever_cover)

    rgb = shade(height, albedo, gloss=1.0, shininess=60, metal=metal, ao_radius=3, shadow_steps=30, env=True)
    # The lever's own shadow on the plate below it.
    shadow = np.roll(np.roll(lever_cover, 7, axis=0), 5, axis=1)
    alpha = np.maximum(alpha, 0.45 * shadow * (1 - lever_cover))
    rgb = np.where((lever_cover + nut > 0)[..., None], rgb, np.zeros(3) + srgb_to_linear("#0a0705"))
    return rgb, alpha


def _ivory():
    """The white key's face: warm ivory with faint grain, a rounded front lip."""
    w, h = 118, 498
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    grain = streaks((h, w), 60, 2, 71, 3, vertical=True)
    base = srgb_to_linear("#efe5cc") * (0.96 + 0.04 * grain[..., None])
    height = 30 * bevel(rounded_box(xx, yy, 1, -20, w - 1, h - 1, 10), 9) + 0.2 * noise((h, w), 2, 72, 2)
    height -= 6 * np.clip((yy - (h - 34)) / 34, 0, 1) ** 2
    rgb = shade(height, base, gloss=0.5, shininess=30, ao_radius=6, shadow_steps=10, ambient=0.45)
    rgb *= (0.94 + 0.08 * (1 - yy / h))[..., None]
    return rgb * 1.15


def _nav_key(place):
    """The view switch's cap, drawn at twice its size: dark graphite, softly domed, a thin brass rim."""
    w, h = 2 * place["w"], 2 * place["h"]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    outer = rounded_box(xx, yy, 1, 1, w - 1, h - 1, 12)
    inner = rounded_box(xx, yy, 5, 5, w - 5, h - 5, 9)
    height = 3 * bevel(outer, 3) + 5 * bevel(inner, 10)
    albedo = np.zeros((h, w, 3)) + srgb_to_linear("#2a2621")
    rim = coverage(outer) * (1 - coverage(inner))
    albedo = albedo + (srgb_to_linear("#a8874c") - albedo) * rim[..., None]
    rgb = shade(height, albedo, gloss=0.6, shininess=30, metal=rim, ao_radius=4, shadow_steps=8, env=True)
    return rgb, coverage(outer)


def render(hardware_dir, advanced_dir, geometry):
    for name, on in (("switch-off.png", False), ("switch-on.png", True)):
        rgb, alpha = _toggle(on)
        save_png(hardware_dir / name, rgb, alpha)
    save_png(hardware_dir / "key-ivory.png", _ivory())
    rgb, alpha = _nav_key(geometry["bay"]["viewSwitch"])
    save_png(advanced_dir / "nav-key.png", rgb, alpha)
