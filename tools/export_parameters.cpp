// Writes the 155 host parameters in host order as a tab-separated table for the preset generator
// (tools/make_factory_presets.py), which must not keep a copy of their ranges:
//     export_parameters <file>
// One line per parameter: id, kind (number, toggle, choice), lowest, highest, step, default (plain
// units) and whether presets store it. Exits 1 when the file cannot be written.

#include "presets/ParameterTable.h"

#include <cstdio>

namespace
{
const char* kindName (pid::Kind kind)
{
    switch (kind)
    {
        case pid::Kind::toggle:
            return "toggle";
        case pid::Kind::choice:
            return "choice";
        case pid::Kind::number:
        default:
            return "number";
    }
}

// %.9g prints every float so that it reads back to the same value.
void writeRow (std::FILE* out, const char* prefix, const pid::Row& row)
{
    std::fprintf (out, "%s%s\t%s\t%.9g\t%.9g\t%.9g\t%.9g\t%d\n", prefix, row.id, kindName (row.kind), (double) row.start,
                  (double) row.end, (double) row.step, (double) row.defaultValue, row.isStored ? 1 : 0);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: export_parameters <file>\n");
        return 2;
    }
    std::FILE* out = std::fopen (argv[1], "w");
    if (out == nullptr)
        return 1;

    std::fprintf (out, "# id\tkind\tlowest\thighest\tstep\tdefault\tstored\n");
    for (const auto& row : pid::voiceRows)
        writeRow (out, "", row);

    for (int m = 0; m < vltn::numModules; ++m)
    {
        const auto module = static_cast<vltn::ModuleId> (m);
        for (int k = 0; k < pid::numModuleParams; ++k)
        {
            const auto row = pid::moduleRow (module, static_cast<pid::ModuleParam> (k));
            writeRow (out, vltn::modulePrefix (module), row);
        }
    }
    // A write that failed part-way leaves the stream's error set even when the final flush succeeds.
    const bool written = std::ferror (out) == 0;
    return std::fclose (out) == 0 && written ? 0 : 1;
}
