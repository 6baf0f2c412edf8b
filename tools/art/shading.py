"""Shared drawing helpers of the art generator: height fields lit by one fixed studio light.

Every picture is built the same way: a height field (pixels) and an albedo map (linear RGB), lit
by a warm key light from the upper left with cast shadows marched over the height field, a cool
fill, ambient occlusion from the field's local relief and a glossy lobe. All randomness comes
from numpy generators with fixed seeds, and PNGs are written without time stamps, so the same
inputs give the same bytes.
"""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

KEY = np.array([-0.50, -0.62, 0.60])
KEY = KEY / np.linalg.norm(KEY)
FILL = np.array([0.55, 0.25, 0.80])
FILL = FILL / np.linalg.norm(FILL)
KEY_COLOUR = np.array([1.00, 0.90, 0.74])
FILL_COLOUR = np.array([0.42, 0.47, 0.55])


def srgb_to_linear(hex_colour):
    c = np.array([int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)], dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_srgb8(linear):
    c = np.clip(linear, 0.0, 1.0)
    c = np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1 / 2.4) - 0.055)
    return np.round(c * 255.0).astype(np.uint8)


def save_png(path, rgb, alpha=None, palette=0):
    """Writes linear RGB (and alpha 0..1) as an 8-bit PNG; palette > 0 quantises losslessly enough."""
    data = to_srgb8(rgb)
    if alpha is not None:
        a = np.round(np.clip(alpha, 0, 1) * 255).astype(np.uint8)
        image = Image.fromarray(np.dstack([data, a]), "RGBA")
    else:
        image = Image.fromarray(data, "RGB")
    if palette:
        image = image.quantize(colors=palette, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    image.save(path, format="PNG", optimize=True)


def _box(field, half, axis):
    pad = [(0, 0), (0, 0)]
    pad[axis] = (half + 1, half)
    c = np.cumsum(np.pad(field, pad, mode="edge"), axis=axis)
    n = field.shape[axis]
    upper = np.take(c, np.arange(2 * half + 1, 2 * half + 1 + n), axis=axis)
    lower = np.take(c, np.arange(0, n), axis=axis)
    return (upper - lower) / (2 * half + 1)


def blur(field, radius):
    """Near-Gaussian blur of a float field (three box passes each way; radius = sigma, pixels)."""
    if radius <= 0:
        return field
    half = max(1, int(round((np.sqrt(4 * radius * radius + 1) - 1) / 2)))
    out = np.asarray(field, dtype=np.float64)
    for _ in range(3):
        out = _box(_box(out, half, 0), half, 1)
    return out


def noise(shape, cell, seed, octaves=4):
    """Smooth value noise in -1..1: random grids upsampled bicubically, summed over octaves."""
    rng = np.random.default_rng(seed)
    h, w = shape
    out = np.zeros(shape)
    amplitude, total = 1.0, 0.0
    for _ in range(octaves):
        gh, gw = max(2, int(h / cell) + 3), max(2, int(w / cell) + 3)
        grid = rng.uniform(-1, 1, (gh, gw)).astype(np.float32)
        big = Image.fromarray(grid, "F").resize((int(gw * cell), int(gh * cell)), Image.Resampling.BICUBIC)
        out += amplitude * np.asarray(big, dtype=np.float64)[:h, :w]
        total += amplitude
        amplitude *= 0.5
        cell = max(1.0, cell / 2)
    return out / total


def streaks(shape, along, across, seed, octaves=3, vertical=False):
    """Value noise stretched along one axis (wood fibres, brushing): cells `along` x `across`."""
    rng = np.random.default_rng(seed)
    h, w = shape
    out = np.zeros(shape)
    amplitude, total = 1.0, 0.0
    for _ in range(octaves):
        cx, cy = (across, along) if vertical else (along, across)
        gh, gw = int(h / cy) + 3, int(w / cx) + 3
        grid = rng.uniform(-1, 1, (gh, gw)).astype(np.float32)
        big = Image.fromarray(grid, "F").resize((int(gw * cx), int(gh * cy)), Image.Resampling.BICUBIC)
        out += amplitude * np.asarray(big, dtype=np.float64)[:h, :w]
        total += amplitude
        amplitude *= 0.55
        along, across = max(2.0, along / 2), max(1.0, across / 2)
    return out / total


def rounded_box(xx, yy, x0, y0, x1, y1, radius):
    """Signed distance (pixels, negative inside) to a rounded rectangle."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = np.abs(xx - cx) - hx, np.abs(yy - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    return outside + np.minimum(np.maximum(qx, qy), 0) - radius


def bevel(distance, width):
    """0 outside, rising smoothly to 1 over `width` pixels inside a signed distance."""
    t = np.clip(-distance / width, 0, 1)
    return t * t * (3 - 2 * t)


def coverage(distance):
    """Anti-aliased inside-ness of a signed distance."""
    return np.clip(0.5 - distance, 0, 1)


def normals(height):
    gy, gx = np.gradient(height)
    n = np.dstack([-gx, -gy, np.ones_like(height)])
    return n / np.linalg.norm(n, axis=2, keepdims=True)


def cast_shadow(height, steps=24, reach=1.0, softness=1.5):
    """Light reaching each pixel past the field's relief, marched towards the key light."""
    h, w = height.shape
    dx, dy = -KEY[0], -KEY[1]
    length = np.hypot(dx, dy)
    dx, dy = dx / length, dy / length
    rise = KEY[2] / np.hypot(KEY[0], KEY[1])  # height gained per pixel along the light
    pad = steps + 2
    padded = np.pad(height, pad, mode="edge")
    occlusion = np.zeros_like(height)
    for k in range(1, steps + 1):
        d = k * reach
        ox, oy = int(round(-dx * d)), int(round(-dy * d))
        shifted = padded[pad + oy:pad + oy + h, pad + ox:pad + ox + w]
        occlusion = np.maximum(occlusion, shifted - height - d * rise)
    return np.clip(1 - occlusion / softness, 0, 1)


def shade(height, albedo, gloss=0.25, shininess=40.0, metal=0.0, ao_radius=6.0, shadow_steps=24,
          ambient=0.22, env=None):
    """Lights a height field: returns linear RGB."""
    n = normals(height)
    lit = cast_shadow(height, shadow_steps)
    diffuse = np.clip(n @ KEY, 0, None) * lit
    fill = np.clip(n @ FILL, 0, None)
    relief = height - blur(height, ao_radius)
    ao = np.clip(1 + 0.12 * np.minimum(relief, 0), 0.35, 1)
    half = KEY + np.array([0.0, 0.0, 1.0])
    half = half / np.linalg.norm(half)
    specular = np.power(np.clip(n @ half, 0, None), shininess) * lit
    gloss = np.broadcast_to(np.asarray(gloss, dtype=np.float64), height.shape)[..., None]
    metal = np.broadcast_to(np.asarray(metal, dtype=np.float64), height.shape)[..., None]
    light = (diffuse[..., None] * KEY_COLOUR * 1.05 + fill[..., None] * FILL_COLOUR * 0.35
             + ambient * ao[..., None] * np.array([0.95, 0.9, 0.85]))
    base = albedo * light * (1 - 0.6 * metal)
    if env is not None:
        # Metals mirror a soft studio: bright above and to the left, dark below.
        r = 2 * n[..., 2:3] * n - np.array([0.0, 0.0, 1.0])
        sky = np.clip(0.5 - 0.55 * r[..., 1:2] - 0.25 * r[..., 0:1], 0, 1) ** 1.6
        base = base + metal * albedo * (0.12 + 1.1 * sky) * ao[..., None] * (0.55 + 0.45 * lit[..., None])
    return base + gloss * specular[..., None] * KEY_COLOUR


def text_mask(text, font_path, size, tracking=0.0, padding=8):
    """White-on-black mask (0..1) of a word, tight to its ink plus padding, and its font."""
    font = ImageFont.truetype(font_path, size)
    widths = [font.getlength(ch) for ch in text]
    total = sum(widths) + tracking * size * (len(text) - 1)
    ascent, descent = font.getmetrics()
    w, h = int(np.ceil(total)) + 2 * padding, ascent + descent + 2 * padding
    image = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(image)
    x = float(padding)
    for ch, cw in zip(text, widths):
        draw.text((x, padding), ch, fill=255, font=font)
        x += cw + tracking * size
    mask = np.asarray(image, dtype=np.float64) / 255.0
    rows, cols = np.nonzero(mask > 0.02)
    if rows.size:
        mask = mask[max(0, rows.min() - padding):rows.max() + padding + 1,
                    max(0, cols.min() - padding):cols.max() + padding + 1]
    return mask


def paste(field, patch, x, y, op=np.maximum):
    """Combines patch into field with its top-left at (x, y), clipped to the field."""
    h, w = patch.shape[:2]
    H, W = field.shape[:2]
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(W, x + w), min(H, y + h)
    if x1 <= x0 or y1 <= y0:
        return
    field[y0:y1, x0:x1] = op(field[y0:y1, x0:x1], patch[y0 - y:y1 - y, x0 - x:x1 - x])
