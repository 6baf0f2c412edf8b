#pragma once

#include "presets/LibraryFolder.h"
#include "presets/PresetLibrary.h"

namespace vltn::test
{
/** Empties the library folder of the test's HOME when made and when gone. */
struct EmptiedLibraryFolder
{
    EmptiedLibraryFolder() { libraryFolder().deleteRecursively(); }
    ~EmptiedLibraryFolder() { libraryFolder().deleteRecursively(); }
    EmptiedLibraryFolder (const EmptiedLibraryFolder&) = delete;
    EmptiedLibraryFolder& operator= (const EmptiedLibraryFolder&) = delete;
};

/** A preset library of the test's own, made in an empty library folder (the folder is emptied
    first, as the base comes first) and the folder emptied again after it. Nothing global is reset. */
struct FreshLibrary : private EmptiedLibraryFolder, PresetLibrary
{
};
} // namespace vltn::test
