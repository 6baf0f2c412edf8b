/*
 * Turns key, pedal and reset calls into starts, steals and releases of voice slots. noteOn counts
 * the key per source, then startNote either drives slot 0 from the mono stack or takes slots from
 * findFreeVoice, stamping them with ages and a group from one shared counter. noteOff lowers the
 * count and uses the group to release the voices of one note-on together. The counts are kept
 * apart from the voices: setSustainPedal reads them to tell held keys from keys that only the
 * pedal keeps, and retriggerHeld rebuilds the sound from them.
 */
#include "Synth.h"

#include <algorithm>

// The note calls of the engine: note tracking per source, voice allocation and stealing, the
// pedal, mono mode with its note stack, and the restarts around preset changes.
namespace vltn
{
namespace
{
int clampNote (int note) { return std::clamp (note, 0, Synth::numNotes - 1); }
int clampSource (int source) { return std::clamp (source, 0, Synth::numSources - 1); }
bool sounds (const Voice& v) { return !v.isIdle(); }
} // namespace

void Synth::setVoiceCount (int n) { voiceCount = std::clamp (n, 1, 16); }

void Synth::setUnison (bool on, int n)
{
    unison = on;
    unisonCount = std::clamp (n, 1, 8);
}

// The clamp matters with unison: 8 voices of 5 each ask for 40 slots and get 32.
int Synth::voicePool() const { return std::clamp (voiceCount * (unison ? unisonCount : 1), 1, numVoices); }

int Synth::findFreeVoice() const
{
    const int pool = voicePool();
    for (int i = 0; i < pool; ++i)
        if (voices[i].isIdle() && !voices[i].pending)
            return i;

    // Oldest first; a later slot replaces the best only when strictly older.
    const auto oldest = [this, pool] (bool releasedOnly)
    {
        int best = -1;
        for (int i = 0; i < pool; ++i)
        {
            const auto& v = voices[i];
            // A pending voice already has a note waiting, and taking it again would lose that
            // note.
            if (v.pending || (releasedOnly && !v.released))
                continue;
            if (best < 0 || v.age < voices[best].age)
                best = i;
        }
        return best;
    };

    const int released = oldest (true);
    return released >= 0 ? released : oldest (false);
}

int Synth::oldestVoiceFor (int note, int source) const
{
    int best = -1;
    // Scans every slot and not just the pool, so a voice started before the pool shrank can still
    // be found and released.
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& v = voices[i];
        if (!sounds (v) || v.released || v.pending || v.note != note || v.source != source)
            continue;
        if (best < 0 || v.age < voices[best].age)
            best = i;
    }
    return best;
}

void Synth::noteOn (int note, float velocity, int source)
{
    note = clampNote (note);
    source = clampSource (source);
    // Read before the count goes up; afterwards every key would look held already.
    const bool alreadyHeld = noteCount[source][note] != 0;
    // Stops at the top of the 16-bit range, since wrapping to 0 would make a held key look
    // released.
    if (noteCount[source][note] != 65535)
        ++noteCount[source][note];
    noteVelocity[source][note] = velocity;
    startNote (note, velocity, source, alreadyHeld);
}

void Synth::startNote (int note, float velocity, int source, bool alreadyHeld)
{
    note = clampNote (note);
    source = clampSource (source);

    if (isMono())
    {
        // A full stack drops the note without touching the voice; its count from noteOn stays.
        if (monoDepth == monoStackSize)
            return;
        monoStack[monoDepth++] = {note, velocity, source};

        auto& v = voices[0];
        v.legatoNoRetrigger = params.glideMode == 2;
        // An idle or released voice starts afresh with no glide origin (-1); a voice still held
        // moves on from its current pitch as legato.
        if (v.isIdle() || v.released)
            v.start (note, velocity, -1.0f, false);
        else
            v.start (note, velocity, v.currentPitch, true);
        v.source = source;
        v.age = ageCounter++;
        lastNote = note;
        return;
    }

    float glideFrom = -1.0f;
    // The glide origin is the last note started, whether or not it still sounds; a repeat of the
    // same note gets none.
    if (params.glideMode != 0 && params.glide > 0.0f && lastNote >= 0 && lastNote != note)
        glideFrom = static_cast<float> (lastNote);

    // A key struck again while only the pedal holds its voice re-uses that one voice.
    if (sustain && !alreadyHeld)
    {
        const int held = oldestVoiceFor (note, source);
        if (held >= 0)
        {
            auto& v = voices[held];
            v.steal (note, velocity, glideFrom, source);
            // Age and group take two serials, so this voice leaves its former group and a release
            // of that group no longer reaches it.
            v.age = ageCounter;
            v.group = ageCounter + 1;
            ageCounter += 2;
            lastNote = note;
            return;
        }
    }

    // The group takes its serial before the voices do. With the counter at 10 and three unison
    // voices, the group is 10, the ages are 11, 12 and 13, and the next note begins at 14.
    const std::uint32_t group = ageCounter++;
    const int numPerNote = unison ? unisonCount : 1;
    for (int i = 0; i < numPerNote; ++i)
    {
        const int slot = findFreeVoice();
        // Every slot of the pool is pending: voices already taken for this note stay, and lastNote
        // keeps its former value.
        if (slot < 0)
            return;
        auto& v = voices[slot];
        v.steal (note, velocity, glideFrom, source);
        v.age = ageCounter++;
        v.group = group;
    }
    lastNote = note;
}

// A waiting note is only marked through releasePending, while a sounding voice is stopped unless
// the pedal keeps it. skipPending spares a voice whose waiting note was released earlier.
void Synth::releaseGroup (std::uint32_t group, bool honourSustain, bool keepForPedal, bool skipPending)
{
    for (auto& v : voices)
    {
        if (v.group != group)
            continue;
        if (v.pending && !v.pendingReleased)
        {
            v.releasePending (honourSustain);
        }
        else if (sounds (v) && !v.released && !(skipPending && v.pending) && !keepForPedal)
        {
            v.stop (true);
        }
    }
}

void Synth::removeMonoEntry (int note, int source)
{
    // Searches from the newest entry and removes one per call, so a key stacked twice needs two
    // note-offs. Shifting the rest down keeps their order.
    for (int i = monoDepth - 1; i >= 0; --i)
    {
        if (monoStack[i].note == note && monoStack[i].source == source)
        {
            for (int j = i; j < monoDepth - 1; ++j)
                monoStack[j] = monoStack[j + 1];
            --monoDepth;
            return;
        }
    }
}

void Synth::monoFollowTop()
{
    auto& v = voices[0];
    if (monoDepth == 0)
    {
        v.stop (true);
        return;
    }
    // Back to the newest key still held, without retriggering.
    const auto& top = monoStack[monoDepth - 1];
    // Set for this one start only; the value that follows the glide mode is put back below.
    v.legatoNoRetrigger = true;
    v.start (top.note, top.velocity, v.currentPitch, true);
    v.source = top.source;
    v.legatoNoRetrigger = params.glideMode == 2;
}

void Synth::noteOff (int note, int source, bool honourSustain)
{
    note = clampNote (note);
    source = clampSource (source);
    // A note-off without a counted note-on is ignored, which also keeps the unsigned count from
    // wrapping below 0.
    if (noteCount[source][note] == 0)
        return;
    --noteCount[source][note];

    const bool pedalHolds = honourSustain && sustain;

    // Waiting notes come first, because oldestVoiceFor skips pending voices and would miss them.
    // The whole group is released, including unison voices that already sound.
    for (auto& v : voices)
    {
        if (v.pending && !v.pendingReleased && v.pendingNote == note && v.pendingSource == source)
        {
            releaseGroup (v.group, honourSustain, pedalHolds, true);
            return;
        }
    }

    if (isMono())
    {
        // The key leaves the stack even while the pedal holds the voice, so a key let go never
        // sounds again and the stack cannot fill up with released keys.
        removeMonoEntry (note, source);
        if (!pedalHolds)
            monoFollowTop();
        return;
    }

    if (pedalHolds)
        return;

    // One note-off ends one group, the oldest, so a key struck twice in poly mode keeps its newer
    // voices until the second note-off.
    const int oldest = oldestVoiceFor (note, source);
    if (oldest >= 0)
        releaseGroup (voices[oldest].group, honourSustain, false, false);
}

void Synth::setSustainPedal (bool down)
{
    sustain = down;
    params.sustain = down;
    if (down)
        return;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voices[i];
        if (v.pending)
        {
            if (v.pendingReleased || v.pendingNote < 0 || v.pendingNote > 127)
                continue;
            bool held = false;
            for (int s = 0; s < numSources; ++s)
                held = held || noteCount[s][v.pendingNote] != 0;
            if (!held)
                v.releasePending (true);
        }
        else if (sounds (v) && !v.released && noteCount[clampSource (v.source)][clampNote (v.note)] == 0)
        {
            if (i == 0 && isMono())
                monoFollowTop(); // a key still held takes over; none releases the voice
            else
                v.stop (true);
        }
    }
}

void Synth::allNotesOff (bool soft)
{
    for (auto& v : voices)
    {
        // Dropped before the stop, so that no waiting note is left to start afterwards.
        v.pending = false;
        v.pendingReleased = false;
        if (sounds (v))
            v.stop (soft);
    }
    clearNoteTracking();
}

void Synth::hardKill()
{
    for (auto& v : voices)
    {
        v.pending = false;
        v.pendingReleased = false;
        v.kill();
    }
    clearNoteTracking();
}

void Synth::clearNoteTracking()
{
    for (auto& row : noteCount)
        std::fill (std::begin (row), std::end (row), std::uint16_t (0));
    for (auto& row : noteVelocity)
        std::fill (std::begin (row), std::end (row), 1.0f);
    monoDepth = 0;
    sustain = false;
    // With no last note, the next one starts without glide.
    lastNote = -1;
}

int Synth::countFreeVoices() const
{
    int n = 0;
    for (int i = 0; i < voicePool(); ++i)
        if (voices[i].isIdle() && !voices[i].pending)
            ++n;
    return n;
}

void Synth::retriggerHeld()
{
    for (auto& v : voices)
    {
        v.pending = false;
        v.pendingReleased = false;
        v.kill();
    }
    for (auto& b : banks)
        b.reset();
    // Makes the next render report every filter lane it uses as restarted.
    banksCleared = true;
    for (auto& d : decimators)
        d.reset();
    monoDepth = 0;

    // One voice group per held note, and only while free voices remain: re-triggering must not
    // steal the voices it has just started. The notes start where they are, without glide.
    const int savedLastNote = lastNote;
    if (isMono())
    {
        // The counts hold no order of playing, so the stack is rebuilt by source and then by note.
        // With 60 and 64 held on one source alone, 64 ends on top and sounds.
        for (int s = 0; s < numSources; ++s)
            for (int n = 0; n < numNotes && monoDepth < monoStackSize; ++n)
                if (noteCount[s][n] != 0)
                    monoStack[monoDepth++] = {n, noteVelocity[s][n], s};

        if (monoDepth > 0)
        {
            const auto& top = monoStack[monoDepth - 1];
            auto& v = voices[0];
            v.legatoNoRetrigger = params.glideMode == 2;
            v.start (top.note, top.velocity, -1.0f, false);
            v.source = top.source;
            v.age = ageCounter++;
        }
    }
    else
    {
        const int numPerNote = unison ? unisonCount : 1;
        for (int s = 0; s < numSources; ++s)
        {
            for (int n = 0; n < numNotes; ++n)
            {
                if (noteCount[s][n] == 0)
                    continue;
                // With 8 voices and 5 in unison the pool is 32: six notes take 30 slots, and a
                // seventh finds 2 free and ends the loop.
                if (countFreeVoices() < numPerNote)
                {
                    lastNote = savedLastNote;
                    return;
                }
                lastNote = -1;
                // Calls startNote directly, because noteOn would count the held key a second time.
                startNote (n, noteVelocity[s][n], s, false);
            }
        }
    }
    lastNote = savedLastNote;
}
} // namespace vltn
