#pragma once

// What every fuzz target shares beside HOME in a fresh temporary folder (the tests' own, set
// before main) and the loopback client of the web tests: the abort that tells libFuzzer an input
// broke a promise.
#include <cstdio>
#include <cstdlib>

namespace vltn::fuzz
{
/** Ends the run as a crash when ok is false; what names the broken promise. */
inline void require (bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf (stderr, "broken promise: %s\n", what);
        std::abort();
    }
}
} // namespace vltn::fuzz
