#!/usr/bin/python3
"""Writes the archive's layouts script: wrap_layouts.py GEOMETRY SCRIPT OUT.

The page's layouts script (SCRIPT) reads the face's geometry (GEOMETRY, the JSON file the faceplate
is drawn from as well) as `faceGeometry`. The start page runs it as a classic script and later
scripts read its layouts at once, so the geometry cannot be fetched: it is handed in as the argument
of a function wrapped round the script, which adds no global of its own. A geometry that is not
JSON fails the build.
"""
import json
import sys
from pathlib import Path


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    geometry = json.loads(Path(argv[1]).read_text(encoding="utf-8"))
    script = Path(argv[2]).read_text(encoding="utf-8")
    data = json.dumps(geometry, ensure_ascii=False, separators=(",", ":"))
    text = ("// Made by the build from face-geometry.json and veltane-live-layouts.js: edit those.\n"
            "(function (faceGeometry) {\n" + script + "})(" + data + ");\n")
    Path(argv[3]).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
