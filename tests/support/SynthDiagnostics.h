#pragma once

#include "engine/Synth.h"

#include <juce_core/juce_core.h>

#include <algorithm>

// Read-outs of the engine's note state for the tests, from its voices' snapshots.
namespace vltn::test
{
inline bool isHeld (const Voice::Snapshot& v) { return v.pending || (!v.ampEnv.isIdle() && !v.released); }

/** Voices that are pending, or sound and are not released. */
inline int heldVoiceCount (const Synth& s)
{
    int n = 0;
    for (int slot = 0; slot < Synth::numVoices; ++slot)
        n += isHeld (s.getVoice (slot).snapshot()) ? 1 : 0;
    return n;
}

/** One item per held voice: "pending n=" or "note n=", the note, " src=", the source, " count=",
    the held count of that note and source, " rel=", the released flag, and "; ". */
inline juce::String describeHeldVoices (const Synth& s)
{
    juce::String text;
    for (int slot = 0; slot < Synth::numVoices; ++slot)
    {
        const auto v = s.getVoice (slot).snapshot();
        if (!isHeld (v))
            continue;
        const int n = v.pending ? v.pendingNote : v.note;
        const int count =
            s.getNoteCount (std::clamp (v.source, 0, Synth::numSources - 1), std::clamp (n, 0, Synth::numNotes - 1));
        text << (v.pending ? "pending n=" : "note n=") << n << " src=" << v.source << " count=" << count
             << " rel=" << (v.released ? 1 : 0) << "; ";
    }
    return text;
}
} // namespace vltn::test
