#!/usr/bin/python3
"""Makes every picture of the page's face: make_art.py OUTDIR FONTDIR GEOMETRY.

OUTDIR receives the archive's "assets/" tree; FONTDIR holds the build's cut fonts; GEOMETRY is the
face's geometry (web/page/face-geometry.json), which the page places its controls by. The same
inputs give the same bytes.
"""
import json
import sys
from pathlib import Path

# The build runs this from the source tree, which must stay free of byte-code caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import faceplate  # noqa: E402
import hardware  # noqa: E402
import knob  # noqa: E402
import lettering  # noqa: E402

FOLDERS = {
    "knob": "assets/knob-studies/heritage-v2",
    "faceplate": "assets/veltane-atelier",
    "hardware": "assets/hardware",
    "lettering": "assets/atelier-advanced",
}


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    out, fonts = Path(argv[1]), Path(argv[2])
    geometry = json.loads(Path(argv[3]).read_text(encoding="utf-8"))
    for folder in FOLDERS.values():
        (out / folder).mkdir(parents=True, exist_ok=True)
    (out / "assets/atelier-logos").mkdir(parents=True, exist_ok=True)
    knob.render(out / FOLDERS["knob"])
    faceplate.render(out / FOLDERS["faceplate"], fonts, geometry)
    hardware.render(out / FOLDERS["hardware"], out / FOLDERS["lettering"], geometry)
    lettering.render(out / "assets", fonts, geometry)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
