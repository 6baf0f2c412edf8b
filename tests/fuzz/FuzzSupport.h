#pragma once

// What every fuzz target shares: HOME in a fresh temporary folder (set before main, so no target
// reads or writes the user's presets and ratings), a way to let posted messages run, and the
// abort that tells libFuzzer an input broke a promise.
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace vltn::fuzz
{
/** Lets every message already posted to this (the message) thread run. */
void dispatchPending();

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

/** libFuzzer's entry point: each fuzz target defines it, and it is called once per input. */
extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, std::size_t size);
