"""Words of the face: the maker's logotype, the sheet of module-name decals and the caption
lettering atlases with their index files, all set in the build's cut Archivo fonts."""
import json

import numpy as np
from PIL import Image

from shading import bevel, blur, paste, save_png, shade, srgb_to_linear, text_mask

DECALS = {
    "DRIVE": (25, 209, 480, 188), "LOFI": (535, 211, 463, 188), "CHOP": (23, 515, 480, 186),
    "GRAIN": (537, 510, 465, 197), "VIBE": (25, 796, 478, 219), "SCAN": (537, 850, 464, 129),
    "DELAY": (25, 1176, 477, 191), "SPACE": (514, 1151, 493, 216),
}
# Decals on the light panels are dark enamel; those on the dark panels gold leaf.
DARK_DECALS = {"DRIVE", "LOFI", "DELAY", "SPACE"}

FACE_WORDS = ["DRIVE", "LOFI", "CHOP", "GRAIN", "VIBE", "SCAN", "DELAY", "SPACE", "TONE", "MIX", "BITS",
              "NOISE", "RATE", "DEPTH", "SIZE", "TEXTURE", "FREQ", "MOTION", "TIME", "FEEDBACK", "GLIDE",
              "OUTPUT", "PITCH", "MOD", "ADVANCED"]
GROUPS = {
    "mod": ["MODULATION", "VOICE", "PERFORMANCE", "RATE", "DEPTH", "MOD", "DRIFT", "DETUNE", "GLIDE",
            "SPREAD", "VELOCITY", "POLYPHONY", "UNISON", "TIME", "OUTPUT", "PITCH", "AFTERTOUCH", "WHEEL",
            "FREQ A", "FREQ B", "PW A", "PW B", "VCF", "FX", "ROUTING", "MST TUNE", "SRC MIX", "DRIVE", "LOW",
            "HIGH", "SAW", "TRI", "SQR", "SYNC", "DIV", "OSC B", "FILTER", "PW"],
    "modes": ["SYNTHESIS", "MODULATION", "EFFECTS", "ON", "OFF", "+", "POLY", "MONO", "LEGATO", "UNI",
              "SERIES", "PARALLEL", "MODEL", "POWER"],
    "synth": ["OSCILLATORS", "FILTER", "AMPLIFIER", "OSC A", "OSC B", "PULSE", "TUNE", "B WIDTH", "A MIX",
              "B MIX", "NOISE", "A SAW", "A PULSE", "SYNC", "B SAW", "B TRI", "B PULSE", "B LOW", "B TRACK",
              "CUTOFF", "RESONANCE", "ENVELOPE", "TRACKING", "ATTACK", "DECAY", "SUSTAIN", "RELEASE",
              "REVISION", "VELOCITY"],
}
INK_LIGHT, INK_DARK = "#e6d9b9", "#282019"
ATLAS_WIDTH = 1024
WORD_HEIGHT = 73  # pixels of an atlas entry's box; the page shows it 16 units tall


def _resized(mask, scale):
    size = (max(1, int(mask.shape[1] * scale)), max(1, int(mask.shape[0] * scale)))
    image = Image.fromarray(np.round(mask * 255).astype(np.uint8)).resize(size, Image.Resampling.LANCZOS)
    return np.asarray(image, dtype=np.float64) / 255


def _embossed(mask, colour, metal, depth, gloss=0.8, shininess=40.0):
    """Shades a word mask as raised letters; returns linear RGB and alpha."""
    height = depth * np.clip(blur(mask, 1.2) * 1.2, 0, 1)
    albedo = np.zeros(mask.shape + (3,)) + srgb_to_linear(colour)
    rgb = shade(height, albedo, gloss=gloss, shininess=shininess, metal=metal, ao_radius=3, shadow_steps=6,
                env=True, ambient=0.35)
    return rgb, mask


def _logotype(fonts, out, place):
    """The maker's mark: chrome letters with a dark keyline, drawn at twice its place's size."""
    w, h = 2 * place["w"], 2 * place["h"]
    word = text_mask("TARNWICK", str(fonts / "Archivo-Wordmark.ttf"), 58, tracking=0.32, padding=2)
    word = _resized(word, min((w - 8) / word.shape[1], (h - 8) / word.shape[0]))
    mask = np.zeros((h, w))
    paste(mask, word, (w - word.shape[1]) // 2, (h - word.shape[0]) // 2)
    rgb, alpha = _embossed(mask, "#d9d6cf", 1.0, 4.0, gloss=1.0, shininess=50)
    keyline = np.clip(blur(mask, 1.5) * 2.5, 0, 1)
    rgb = rgb * mask[..., None] + srgb_to_linear("#0d0a07") * (1 - mask[..., None])
    save_png(out / "tarnwick-logotype.png", rgb, np.maximum(alpha, 0.85 * keyline))


def _decal_sheet(fonts, out):
    sheet = np.zeros((1536, 1024, 3))
    alpha = np.zeros((1536, 1024))
    for word, (x, y, w, h) in DECALS.items():
        mask = text_mask(word, str(fonts / "Archivo-Wordmark.ttf"), 150, tracking=0.1, padding=10)
        mask = _resized(mask, min(0.94 * w / mask.shape[1], 0.62 * h / mask.shape[0]))
        field = np.zeros((h, w))
        paste(field, mask, (w - mask.shape[1]) // 2, (h - mask.shape[0]) // 2)
        dark = word in DARK_DECALS
        rgb, a = _embossed(field, "#2a2118" if dark else "#d8ae62", 0.0 if dark else 1.0, 5.0,
                           gloss=0.5 if dark else 1.0, shininess=30 if dark else 45)
        sheet[y:y + h, x:x + w] = rgb
        alpha[y:y + h, x:x + w] = a
    save_png(out / "generated-sheet.png", sheet, alpha)


def _engraved_word(word, font, ink):
    """An engraved caption: a dark cut above, a light lip below, the ink between (sRGB, alpha)."""
    mask = text_mask(word, font, 64, tracking=0.07, padding=4)
    pad_h = max(0, WORD_HEIGHT - mask.shape[0])
    mask = np.pad(mask, ((pad_h // 2, pad_h - pad_h // 2), (0, 0)))[:WORD_HEIGHT]
    cut = np.roll(mask, -2, axis=0)
    lip = np.roll(mask, 2, axis=0)
    dark = INK_DARK == ink
    ink_rgb = srgb_to_linear(ink)
    cut_rgb = srgb_to_linear("#000000")
    lip_rgb = srgb_to_linear("#fff6e0")
    a_cut, a_lip = (0.55 if dark else 0.75) * cut, (0.6 if dark else 0.25) * lip
    rgb = np.zeros(mask.shape + (3,))
    alpha = np.zeros(mask.shape)
    for colour, a in ((cut_rgb, a_cut), (lip_rgb, a_lip), (ink_rgb, mask)):
        rgb = colour * a[..., None] + rgb * (1 - a[..., None])
        alpha = a + alpha * (1 - a)
    safe = np.where(alpha > 0, alpha, 1)[..., None]
    return rgb / safe * (alpha[..., None] > 0), alpha


def _atlas(entries, name, words, font, out_dir):
    """Packs words into rows of one picture; adds their boxes to entries."""
    pictures = [(key, _engraved_word(word, font, ink)) for key, word, ink in words]
    x = y = 0
    places = []
    for key, (rgb, alpha) in pictures:
        w = rgb.shape[1]
        if x + w > ATLAS_WIDTH:
            x, y = 0, y + WORD_HEIGHT
        places.append((key, x, y, w))
        x += w
    height = y + WORD_HEIGHT
    height += (-height) % 4
    sheet = np.zeros((height, ATLAS_WIDTH, 3))
    sheet_alpha = np.zeros((height, ATLAS_WIDTH))
    for (key, x, y, w), (_, (rgb, alpha)) in zip(places, pictures):
        sheet[y:y + WORD_HEIGHT, x:x + w] = rgb
        sheet_alpha[y:y + WORD_HEIGHT, x:x + w] = alpha
        entries[key] = {"file": name, "size": [ATLAS_WIDTH, height], "box": [x, y, w, WORD_HEIGHT]}
    save_png(out_dir / name, sheet, sheet_alpha)


def render(assets, fonts, geometry):
    _logotype(fonts, assets, geometry["logotype"])
    _decal_sheet(fonts, assets / "atelier-logos")
    label = str(fonts / "Archivo-Label.ttf")
    entries = {}
    main = [("main:" + w, w, INK_LIGHT) for w in FACE_WORDS] + [("main-dark:" + w, w, INK_DARK) for w in FACE_WORDS]
    _atlas(entries, "labels-main.png", main, label, assets / "atelier-advanced")
    for group, words in GROUPS.items():
        _atlas(entries, f"labels-{group}.png", [(f"{group}:{w}", w, INK_LIGHT) for w in words], label,
               assets / "atelier-advanced")
    lettering = {"version": 1, "wordHeight": WORD_HEIGHT, "scale": 16 / WORD_HEIGHT, "entries": entries}
    (assets / "atelier-advanced" / "lettering.json").write_text(json.dumps(lettering, indent=1) + "\n")
    complete = {
        "version": 1,
        "atlases": {g: f"labels-{g}.png" for g in ["main", "mod", "modes", "synth"]},
        "words": {"main": FACE_WORDS, **GROUPS},
        "inks": {"main": INK_LIGHT, "main-dark": INK_DARK, "mod": INK_LIGHT, "modes": INK_LIGHT, "synth": INK_LIGHT},
    }
    (assets / "atelier-advanced" / "labels-complete.json").write_text(json.dumps(complete, indent=1) + "\n")
