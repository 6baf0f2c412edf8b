#pragma once

// The literal factory table, kept apart from the code that builds presets from it. The source is
// written by tools/make_factory_presets.py; edit the generator or its tables, not the output.
namespace vltn::factory
{
constexpr int numEntries = 512;
constexpr int numValues = 161;
constexpr int numCatalogueNames = 80;

/** One factory preset: name, category and its plain values in preset id order. */
struct Entry
{
    const char* name;
    const char* category;
    float values[numValues];
};

extern const Entry entries[numEntries];

/** The names of the presets that the edition's catalogue shows. */
extern const char* const catalogueNames[numCatalogueNames];
} // namespace vltn::factory
