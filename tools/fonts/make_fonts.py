#!/usr/bin/env python3
"""Cuts the native editor's four static TrueType fonts out of the open font packages.

Reads the variable Archivo (its Latin and Latin Extended subsets) and the static IBM Plex Mono that
`npm ci` put into tools/fonts/node_modules (tools/setup.sh does that) and writes, into OUTDIR:

    Archivo-Wordmark.ttf     Archivo, weight 800, width class 6 (semi-expanded)
    Archivo-Label.ttf        Archivo, weight 600, width class 5
    Archivo-Value.ttf        Archivo, weight 500, width class 5
    IBMPlexMono-Regular.ttf  IBM Plex Mono, weight 400

Each Archivo cut is pinned on both axes in both subsets, so no variation tables are left; the two
static subsets are then merged into one file, so that user preset names such as "Łódź" or "Őrség"
draw with their own glyphs rather than empty boxes. Each cut is renamed to its
own style ("ExtraBold SemiExpanded", "SemiBold", "Medium") under the family "Archivo": the
framework's glyph cache tells fonts apart by family and style, so three files that all called
themselves "Archivo SemiBold" would share cached glyphs. The head table's dates are fixed and
nothing else depends on the clock, so the same packages always give the same bytes.

    /usr/bin/python3 tools/fonts/make_fonts.py OUTDIR
"""

import io
import os
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = os.path.join(HERE, "node_modules")
ARCHIVO_SUBSETS = [
    os.path.join(MODULES, "@fontsource-variable", "archivo", "files", f"archivo-{subset}-standard-normal.woff2")
    for subset in ("latin", "latin-ext")
]
PLEX_MONO = os.path.join(MODULES, "@ibm", "plex-mono", "fonts", "complete", "woff2",
                         "IBMPlexMono-Regular.woff2")

# 2020-01-01 00:00:00 UTC in the head table's epoch (seconds since 1904-01-01).
FIXED_DATE = 3660681600

# OS/2 width class -> the wdth axis value (percent of normal width) it stands for.
WIDTH_PERCENT = {5: 100.0, 6: 112.5}

ARCHIVO_CUTS = [
    # file, weight class, width class, style name
    ("Archivo-Wordmark.ttf", 800, 6, "ExtraBold SemiExpanded"),
    ("Archivo-Label.ttf", 600, 5, "SemiBold"),
    ("Archivo-Value.ttf", 500, 5, "Medium"),
]

# Tables that only make sense for a variable font or would let a reader see the old axes.
VARIATION_TABLES = ("fvar", "gvar", "avar", "cvar", "HVAR", "VVAR", "MVAR", "STAT")


def set_names(font, family, style):
    """Gives the font one family and style in every name record a reader may look at."""
    full = family if style == "Regular" else f"{family} {style}"
    postscript = (family + "-" + style).replace(" ", "")
    name = font["name"]
    for record_id in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
        name.removeNames(nameID=record_id)
    for record_id, text in ((1, family), (2, style), (3, postscript), (4, full),
                            (6, postscript)):
        name.setName(text, record_id, 3, 1, 0x409)
    # The Windows family and style must stay a legal pair: a style other than the four basic
    # ones goes into the typographic names, which FreeType reads first.
    if style not in ("Regular", "Bold", "Italic", "Bold Italic"):
        name.setName(full, 1, 3, 1, 0x409)
        name.setName("Regular", 2, 3, 1, 0x409)
        name.setName(family, 16, 3, 1, 0x409)
        name.setName(style, 17, 3, 1, 0x409)


def finish(font, path, weight, width):
    for tag in VARIATION_TABLES:
        if tag in font:
            del font[tag]
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    os2.usWidthClass = width
    font["head"].created = FIXED_DATE
    font["head"].modified = FIXED_DATE
    font.recalcTimestamp = False  # a merged font is a new object that would stamp the clock on saving
    font.flavor = None
    font.save(path, reorderTables=True)


def static_subset(path, weight, width):
    """One subset pinned at a weight and width, as TrueType bytes the merger can read."""
    variable = TTFont(path, recalcTimestamp=False)
    static = instancer.instantiateVariableFont(variable, {"wght": weight, "wdth": WIDTH_PERCENT[width]})
    static.flavor = None
    data = io.BytesIO()
    static.save(data)
    data.seek(0)
    return data


def cut_archivo(out_dir):
    for file_name, weight, width, style in ARCHIVO_CUTS:
        # Glyphs both subsets hold (space, a few letters, the accents) come twice, the second copy
        # renamed and used only by the second subset's own accented letters; for a character in
        # both, the Latin subset's glyph is the one mapped.
        merged = Merger().merge([static_subset(path, weight, width) for path in ARCHIVO_SUBSETS])
        set_names(merged, "Archivo", style)
        finish(merged, os.path.join(out_dir, file_name), weight, width)


def cut_plex_mono(out_dir):
    font = TTFont(PLEX_MONO, recalcTimestamp=False)
    set_names(font, "IBM Plex Mono", "Regular")
    finish(font, os.path.join(out_dir, "IBMPlexMono-Regular.ttf"), 400, 5)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_fonts.py OUTDIR\n")
        return 2
    for source in ARCHIVO_SUBSETS + [PLEX_MONO]:
        if not os.path.isfile(source):
            sys.stderr.write(f"make_fonts: {source} is missing; run tools/setup.sh first\n")
            return 1
    out_dir = argv[1]
    os.makedirs(out_dir, exist_ok=True)
    cut_archivo(out_dir)
    cut_plex_mono(out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
