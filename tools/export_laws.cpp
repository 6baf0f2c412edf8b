// Writes the voice engine's laws that the preset generator (tools/make_factory_presets.py) designs
// with, so that it keeps no copy of them:
//     export_laws <file>
// One line per law: name and value, in the shortest form that reads back to the engine's float.
// Exits 1 when the file cannot be written.

#include "engine/VoiceLanes.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void writeLaw (std::FILE* out, const char* name, float value)
{
    char text[32];
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);
        if (std::strtof (text, nullptr) == value)
            break;
    }
    std::fprintf (out, "%s\t%s\n", name, text);
}

// The filter's control laws: cutoff = cutoffAtZeroHz x 2^(control x octavesPerControl), and the
// control the full envelope amount and keyboard tracking add; the oscillator mix's scale.
void writeLaws (std::FILE* out)
{
    std::fprintf (out, "# law\tvalue\n");
    writeLaw (out, "cutoffAtZeroHz", vltn::cutoffAtZeroHz);
    writeLaw (out, "octavesPerControl", vltn::log2Of900_6);
    writeLaw (out, "envelopeToControl", vltn::envelopeToControl);
    writeLaw (out, "keyToControl", vltn::keyToControl);
    writeLaw (out, "keyCentre", vltn::keyCentre);
    writeLaw (out, "mixScale", vltn::mixScale);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: export_laws <file>\n");
        return 2;
    }
    std::FILE* out = std::fopen (argv[1], "w");
    if (out == nullptr)
        return 1;
    writeLaws (out);
    // A write that failed part-way leaves the stream's error set even when the final flush succeeds.
    const bool written = std::ferror (out) == 0;
    return std::fclose (out) == 0 && written ? 0 : 1;
}
