#pragma once

// What every fuzz target shares beside HOME in a fresh temporary folder (the tests' own, set
// before main) and the loopback client of the web tests: libFuzzer's entry point and the abort
// that tells libFuzzer an input broke a promise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry point, called once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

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
